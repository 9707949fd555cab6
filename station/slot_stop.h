// The station's one stop request as a slot's parts look at it: the flag its thread and its upload
// engine check between steps, and the SerPort_Stop its ports watch, so that a call blocked in the
// port (a network name's look-up, connect or negotiation, a stalled write) ends at once too.
// quorvane-station's stop events request both (request_stop); tests may give a flag alone.
#ifndef QUORVANE_STATION_SLOT_STOP_H
#define QUORVANE_STATION_SLOT_STOP_H

#include <atomic>

#include "serport.h"

struct SlotStop {
    const std::atomic<bool>& flag;
    const SerPort_Stop* ports;  // null: the ports watch no stop

    // Either form asked for: the engine sees a stop that ended a port's call as the stop it is.
    bool requested() const {
        return flag.load(std::memory_order_relaxed) || (ports != nullptr && ports->isRequested());
    }
};

#endif
