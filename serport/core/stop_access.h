// What the library's waits see of a SerPort_Stop: whether it was requested, and what to wait on
// beside their own cause so that a request ends the wait at once. A null stop is never requested.
#ifndef QUORVANE_SERPORT_STOP_ACCESS_H
#define QUORVANE_SERPORT_STOP_ACCESS_H

#include "os_types.h"
#include "serport.h"

namespace serport_detail {

// The stop's wake-up: an event set by the first request and never reset, so that every wait
// that includes it, then or later, ends at once.
struct StopWake {
    Event event;
};

struct StopAccess {
    static bool requested(const SerPort_Stop* stop) { return stop != nullptr && stop->isRequested(); }
    static Waitable waitable(const SerPort_Stop* stop);
    // False, with the system error that kept it from being made, for a stop without a wake-up.
    static bool usable(const SerPort_Stop& stop);
};

inline bool stop_requested(const SerPort_Stop* stop) { return StopAccess::requested(stop); }
// NO_WAITABLE for a null stop.
inline Waitable stop_waitable(const SerPort_Stop* stop) { return StopAccess::waitable(stop); }

}  // namespace serport_detail

#endif
