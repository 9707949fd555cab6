// A board in a fixture whose adapter stays put, seen by one of the adapter's modem input lines
// (DSR, CTS or DCD) that the fixture makes active while a board is in. The slot holds the port
// (presence_held_port.h) and looks at the line every lineLookMs; a change counts once
// steadyLooks looks in a row agree. A line that fails (the adapter unplugged, a connection lost)
// took its board with it: it counts as gone, and the port is opened again for the next board.
#ifndef QUORVANE_STATION_PRESENCE_MODEM_LINE_H
#define QUORVANE_STATION_PRESENCE_MODEM_LINE_H

#include "presence_held_port.h"
#include "presence_slot_line.h"
#include "presence_stop_bell.h"
#include "presence_timing.h"
#include "station_config.h"

class ModemLinePresence : public BoardPresence {
public:
    // lineBit: SERPORT_LINE_DSR, SERPORT_LINE_CTS or SERPORT_LINE_DCD.
    // portStop: the stop the held port watches (null for none).
    ModemLinePresence(const SlotConfig& slot, int lineBit, const StopBell& stopBell, const PresenceTiming& presenceTiming,
                      const SerPort_Stop* portStop = nullptr)
        : port(slot.device, slot.bitrate, portStop), bit(lineBit), stop(stopBell), timing(presenceTiming) {}

    // The port it holds, for the slot's uploads.
    HeldPort& held_port() { return port; }

    // Nothing is known of the board itself: the port's record names the fixture's adapter.
    bool await_arrival(SlotIdentity&) override { return await_line(true); }
    bool await_departure() override { return await_line(false); }

private:
    bool await_line(bool active);
    // The bell, or the port's stop, which the stop events request before they ring the bell.
    bool stopped() const { return stop.rung() || port.stop_requested(); }

    HeldPort port;
    const int bit;
    const StopBell& stop;
    const PresenceTiming timing;
};

#endif
