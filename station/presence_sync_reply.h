// A board in a fixture seen by its answer: the slot holds the fixture's port
// (presence_held_port.h) and sends the upload's sync request, one each probeMs, until the sync
// reply comes; the upload that follows syncs again, as it always does. Once the board has been
// flashed it is asked the same way, a request each probeMs (never faster, however soon it
// answers), and counts as taken out after silentProbes requests in a row without a reply, or
// when its line fails. A flashed board that runs its new firmware and no longer answers counts
// as taken out as well; it is not flashed again unless it answers again. The line carries
// nothing but sync requests while the slot waits.
#ifndef QUORVANE_STATION_PRESENCE_SYNC_REPLY_H
#define QUORVANE_STATION_PRESENCE_SYNC_REPLY_H

#include "presence_held_port.h"
#include "presence_slot_line.h"
#include "presence_stop_bell.h"
#include "presence_timing.h"
#include "station_config.h"

class SyncReplyPresence : public BoardPresence {
public:
    // portStop: the stop the held port watches (null for none).
    SyncReplyPresence(const SlotConfig& slot, const StopBell& stopBell, const PresenceTiming& presenceTiming,
                      const SerPort_Stop* portStop = nullptr)
        : port(slot.device, slot.bitrate, portStop), stop(stopBell), timing(presenceTiming) {}

    // The port it holds, for the slot's uploads.
    HeldPort& held_port() { return port; }

    bool await_arrival(SlotIdentity&) override;
    bool await_departure() override;

private:
    enum class Probe { Answered, Silent, LineFailed, Stopped };
    Probe probe(bool endAtReply);
    // The bell, or the port's stop, which the stop events request before they ring the bell.
    bool stopped() const { return stop.rung() || port.stop_requested(); }
    // A call of the held port that failed: the port's stop ended it (a wait, an open), or the
    // line failed, taking its board with it.
    Probe failed() const { return stopped() ? Probe::Stopped : Probe::LineFailed; }

    HeldPort port;
    const StopBell& stop;
    const PresenceTiming timing;
};

#endif
