// Runs a call that the system gives no time-out of its own (a host name look-up) on a thread of
// its own, and stops waiting for it after a bound. A call still running then finishes alone and
// frees what it shares with the caller; its result is dropped.
#ifndef QUORVANE_SERPORT_BOUNDED_TASK_H
#define QUORVANE_SERPORT_BOUNDED_TASK_H

#include <functional>

namespace serport_detail {

// True when task ended within timeoutMs; the task must own everything it touches, since it may
// outlive the call. False also when no thread could be started (the task did not run).
bool run_bounded(std::function<void()> task, int timeoutMs);

}  // namespace serport_detail

#endif
