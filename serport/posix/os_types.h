// The POSIX types behind the OS services: an event is a wake-up channel the worker can poll (an
// eventfd, or a pipe where there is none), a lock a mutex, the worker a pthread.
#ifndef QUORVANE_SERPORT_OS_TYPES_H
#define QUORVANE_SERPORT_OS_TYPES_H

#include <pthread.h>

namespace serport_detail {

// A pollable descriptor, -1 for none.
typedef int Waitable;
const Waitable NO_WAITABLE = -1;

struct Event {
    int waitFd = -1;    // polled and drained
    int signalFd = -1;  // written to set it; the same descriptor for an eventfd
};

typedef pthread_mutex_t Lock;

struct ThreadEnd;  // how a join without pthread_tryjoin_np learns that the worker has ended
struct Thread {
    pthread_t id;
    ThreadEnd* end;
};

}  // namespace serport_detail

#endif
