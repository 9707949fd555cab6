// The board presence of a station's slots in continuous mode: each slot's line made to wait for
// its boards as the slot's presence setting says, with one port watch for all the slots whose
// boards bring their own port, a held port for each fixture slot, and the stop bell ending every
// wait at once. Nothing is opened or watched until a slot first waits for a board, so in once
// mode the slots' lines are their uploads alone.
#ifndef QUORVANE_STATION_PRESENCE_STATION_H
#define QUORVANE_STATION_PRESENCE_STATION_H

#include <functional>
#include <memory>
#include <string>

#include "presence_port_dispatcher.h"
#include "presence_stop_bell.h"
#include "presence_timing.h"
#include "slot_driver.h"
#include "station_config.h"
#include "upload_port.h"

class StationPresence {
public:
    using PortChangesMaker = std::function<std::unique_ptr<PortChanges>()>;
    StationPresence(const StopBell& stop, const PortChangesMaker& makeChanges = make_library_port_changes,
                    const PresenceTiming& timing = PresenceTiming());

    // Makes the slot's uploads, given the port its presence holds (null when the presence holds
    // none and the upload opens the device itself).
    using UploadsMaker = std::function<std::unique_ptr<SlotLine>(UploadPort* heldPort)>;
    // The slot's line; it must be destroyed before this. A port the presence holds watches
    // portStop (null for none), the stop the slot's uploads are given.
    std::unique_ptr<SlotLine> line_for(const SlotConfig& slot, const SerPort_Stop* portStop,
                                       const UploadsMaker& makeUploads);

private:
    const StopBell& stopBell;
    const PresenceTiming presenceTiming;
    PortWatchDispatcher ports;
};

// False, with why, for a continuous-mode slot whose boards its presence can never see: a port
// that cannot come and go (a network or loopback line), a malformed usb:// name, or a modem line
// on a socket:// line, which carries none.
bool presence_can_see(const SlotConfig& slot, std::string& why);

#endif
