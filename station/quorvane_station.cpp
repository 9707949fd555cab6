// quorvane-station: flashes the boards of many slots at once, each slot bound to its device,
// with a live view, a log per board and a summary.
//
//   quorvane-station [OPTION]... FIRMWARE BITRATE [NAME=]DEVICE...
#include "presence_station.h"
#include "station_main.h"
#include "upload_slot_line.h"

int main(int argc, char* argv[]) {
    StopBell stopBell;
    ring_at_stop_requests(stopBell);
    StationPresence presence(stopBell);
    return station_main(argc, argv, [&](const SlotConfig& slot, const FirmwareImage& image, const SlotStop& stop) {
        return presence.line_for(slot, stop.ports,
                                 [&](UploadPort* held) { return make_upload_slot_line(slot, image, stop, held); });
    });
}
