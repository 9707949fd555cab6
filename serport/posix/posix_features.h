// What POSIX leaves to each system, behind one interface: the Linux calls (linux_features.cpp)
// or plain-POSIX stand-ins (portable_features.cpp), picked when the library is built
// (SERPORT_USE_LINUX).
#ifndef QUORVANE_SERPORT_POSIX_FEATURES_H
#define QUORVANE_SERPORT_POSIX_FEATURES_H

#include "os_types.h"

namespace serport_detail {

// A wake-up channel for an event: an eventfd, or a non-blocking pipe.
bool wake_channel_create(Event& event);
void wake_channel_close(Event& event);

// Starts entry(arg) on a new thread; false with errno set.
bool thread_create(Thread& thread, void* (*entry)(void*), void* arg);
// True once the thread has ended and been joined; false while it still runs.
bool thread_try_join(Thread& thread);
// Lets go of a thread that is left running.
void thread_abandon(Thread& thread);

// Whether the tty is in exclusive mode; false where the system cannot tell.
bool exclusive_mode_on(int fd);

// The driver's low-latency flag: true when this turned it on; false where the driver has no
// such setting, had it on already, or the system has no way to ask.
bool request_low_latency(int fd);
void end_low_latency(int fd);

// The driver's line-error counters; false where it keeps none or the system cannot tell.
struct ErrorCounts {
    int brk, parity, frame, overrun, bufOverrun;
    bool known;  // false while the counts could not be read
};
bool read_error_counts(int fd, ErrorCounts& counts);

// Sleeps ms milliseconds (ms > 0), whatever signals come.
void sleep_ms(int ms);

// The system's eventfd and pthread_tryjoin_np for the table of calls; where the system has
// none, stand-ins that fail with ENOSYS, which nothing calls.
int system_eventfd(unsigned initial, int flags);
int system_pthread_tryjoin(pthread_t thread, void** result);

}  // namespace serport_detail

#endif
