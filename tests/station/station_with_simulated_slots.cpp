// quorvane-station with simulated slots in place of uploads, for the tests of what a person and a
// script see: every slot's device is a sim:... name (simulated_slot_line.h).
#include "simulated_slot_line.h"
#include "station_main.h"

int main(int argc, char* argv[]) {
    return station_main(argc, argv, [](const SlotConfig& slot, const FirmwareImage&, const SlotStop& stop) {
        return make_simulated_slot_line(slot, stop.flag);
    });
}
