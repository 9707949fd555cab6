// The process-wide stop request, set from the console stop handler and polled by the upload;
// the ports watch the same request, so that it also ends their blocked calls at once.
#ifndef QUORVANE_STOP_FLAG_H
#define QUORVANE_STOP_FLAG_H

#include <atomic>

class SerPort_Stop;

// Lock-free, so a signal handler or the console handler's thread may set it.
extern std::atomic<bool> quit;
static_assert(ATOMIC_BOOL_LOCK_FREE == 2, "quit must be settable from a signal handler");

// The stop the uploader's ports watch. Made on the first call: call it once before a stop
// handler is installed, so that the handler finds it made.
SerPort_Stop& port_stop();
// Sets quit and requests port_stop(): async-signal-safe once port_stop() has been made.
void request_stop();

// Raises GenericException "Terminated by user!" once quit is set.
void stop_check();

#endif
