// Runs a call that the system gives no time-out of its own (a host name look-up) on a thread of
// its own, and stops waiting for it after a bound, or at once on a stop request. A call still
// running then finishes alone and frees what it shares with the caller; its result is dropped.
#ifndef QUORVANE_SERPORT_BOUNDED_TASK_H
#define QUORVANE_SERPORT_BOUNDED_TASK_H

#include <functional>

#include "os_services.h"

namespace serport_detail {

// Ready when task ended within timeoutMs, TimedOut or Stopped (by stop, a stop's waitable or
// NO_WAITABLE) when the wait ended first; the task must own everything it touches, since it may
// outlive the call. Failed, with the system error set, when no thread could be started (the
// task did not run).
Woken run_bounded(std::function<void()> task, int timeoutMs, Waitable stop);

}  // namespace serport_detail

#endif
