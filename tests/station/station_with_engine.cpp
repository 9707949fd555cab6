// quorvane-station with the upload engine on its slots (engine_slot_line.h) and their board
// presence, for the tests of continuous mode on simulated targets, in a pty and in the QEMU guest.
#include "engine_slot_line.h"
#include "presence_station.h"
#include "station_main.h"

int main(int argc, char* argv[]) {
    StopBell stopBell;
    ring_at_stop_requests(stopBell);
    StationPresence presence(stopBell);
    return station_main(argc, argv, [&](const SlotConfig& slot, const FirmwareImage& image, const std::atomic<bool>& stop) {
        return presence.line_for(slot, [&](UploadPort* held) { return make_engine_slot_line(slot, image, stop, held); });
    });
}
