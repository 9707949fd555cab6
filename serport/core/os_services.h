// The OS services the core and the transports rest on: the system's last error, locks, events,
// the worker thread and its wait, sleeps and the monotonic clock. One implementation per
// platform (os_posix.cpp, os_win32.cpp), picked when the library is built; the types are the
// platform's own (os_types.h).
#ifndef QUORVANE_SERPORT_OS_SERVICES_H
#define QUORVANE_SERPORT_OS_SERVICES_H

#include <cstdint>

#include "os_types.h"
#include "transport.h"

namespace serport_detail {

struct Link;

// The system error a worker reports when its line vanished without an error of its own.
extern const int LINE_GONE_ERROR;
// The system errors of a wait that ran out and of a device name too long to pass on.
extern const int TIMED_OUT_ERROR;
extern const int NAME_TOO_LONG_ERROR;
// The system errors of a name that selects no device, of a device that is not (or no longer)
// the one its name selects, of a malformed name, and of memory running out.
extern const int NOT_FOUND_ERROR;
extern const int NO_SUCH_DEVICE_ERROR;
extern const int BAD_NAME_ERROR;
extern const int OUT_OF_MEMORY_ERROR;
int system_error();
// Makes error the calling thread's last system error (errno, or the Windows last error).
void set_system_error(int error);

void lock_init(Lock& lock);
void lock_take(Lock& lock);
void lock_give(Lock& lock);
void lock_destroy(Lock& lock);

// Manual reset, not set, unnamed; false with the system error set when it cannot be made.
bool event_create(Event& event);
void event_set(Event& event);
void event_reset(Event& event);
// 1 when the event is set, 0 on time-out, -1 (system error set) when the wait failed.
int event_wait(Event& event, int timeoutMs);
void event_close(Event& event);
bool event_exists(const Event& event);
// What a transport gives the worker to wait on for this event.
Waitable event_waitable(const Event& event);

// Starts SerPort::txrx_thread_start on link; false with the system error set when it cannot.
bool thread_start(Thread& thread, Link* link);
// Waits for the thread to end and lets go of it; false when it still runs after timeoutMs.
bool thread_join(Thread& thread, int timeoutMs);

// What ended the worker's wait.
struct WakeUp {
    bool failed;  // the wait itself failed: error holds why
    int error;
    bool input;   // the transport's source reported input
    bool hangup;  // the transport's source reported a hang-up or an error
};
// The worker's wait on its wake-up event and on what the transport names; resets kick.
WakeUp worker_wait(Event& kick, const WorkerWait& wait);

// How long SendBreak holds the break.
void break_hold();
int64_t monotonic_ms();

}  // namespace serport_detail

#endif
