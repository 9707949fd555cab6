// The OS services on POSIX: errno, mutexes, events on wake-up channels, pthreads, poll and the
// monotonic clock. Each platform call goes through posix_calls, with its failure beside it.
#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>

#include "os_services.h"
#include "posix_calls.h"
#include "posix_features.h"
#include "serport.h"

namespace serport_detail {

namespace {

const PosixCalls& sys() { return posix_calls; }

// Polls until something is ready or timeoutMs has passed; a signal does not cut the wait short.
int poll_for(struct pollfd* fds, nfds_t count, int timeoutMs) {
    int64_t deadline = monotonic_ms() + timeoutMs;
    for (;;) {
        int rc = sys().poll(fds, count, timeoutMs);
        if (rc >= 0 || errno != EINTR) return rc;
        int64_t left = deadline - monotonic_ms();
        timeoutMs = left > 0 ? (int)left : 0;
    }
}

}  // namespace

const int LINE_GONE_ERROR = EIO;
const int TIMED_OUT_ERROR = ETIMEDOUT;
const int NAME_TOO_LONG_ERROR = ENAMETOOLONG;
const int NOT_FOUND_ERROR = ENOENT;
const int NO_SUCH_DEVICE_ERROR = ENODEV;
const int BAD_NAME_ERROR = EINVAL;
const int OUT_OF_MEMORY_ERROR = ENOMEM;

int system_error() { return errno; }
void set_system_error(int error) { errno = error; }

void lock_init(Lock& lock) { pthread_mutex_init(&lock, nullptr); }
void lock_take(Lock& lock) { pthread_mutex_lock(&lock); }
void lock_give(Lock& lock) { pthread_mutex_unlock(&lock); }
void lock_destroy(Lock& lock) { pthread_mutex_destroy(&lock); }

bool event_create(Event& event) { return wake_channel_create(event); }

// Eight bytes: an eventfd takes nothing shorter, and a pipe reader drains whatever came.
void event_set(Event& event) {
    uint64_t one = 1;
    while (sys().write(event.signalFd, &one, sizeof one) < 0 && errno == EINTR) {}
}

void event_reset(Event& event) {
    uint64_t drained[8];
    ssize_t got;
    do got = sys().read(event.waitFd, drained, sizeof drained);
    while (got == (ssize_t)sizeof drained || (got < 0 && errno == EINTR));
}

int event_wait(Event& event, int timeoutMs) {
    struct pollfd fd = {event.waitFd, POLLIN, 0};
    int rc = poll_for(&fd, 1, timeoutMs);
    if (rc == 0) errno = ETIMEDOUT;
    return rc;
}

void event_close(Event& event) { wake_channel_close(event); }
bool event_exists(const Event& event) { return event.waitFd >= 0; }
Waitable event_waitable(const Event& event) { return event.waitFd; }

// The worker takes no signals: the stop signals belong to the application thread. A new thread
// starts with its creator's mask.
bool thread_start(Thread& thread, Link* link) {
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    bool started = thread_create(thread, SerPort::txrx_thread_start, link);
    int error = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return started;
}

// On the monotonic clock, so that a step of the wall clock neither cuts the wait short nor
// stretches it. A worker asked to stop ends within a few milliseconds, so looking every
// millisecond costs nothing.
bool thread_join(Thread& thread, int timeoutMs) {
    int64_t deadline = monotonic_ms() + timeoutMs;
    while (!thread_try_join(thread)) {
        if (monotonic_ms() >= deadline) { thread_abandon(thread); return false; }
        MilliSleep(1);
    }
    return true;
}

// No time-out: the worker's wake-up event and the transport's source are all that wake it.
WakeUp worker_wait(Event& kick, const WorkerWait& wait) {
    short events = (short)((wait.input ? POLLIN : 0) | (wait.output ? POLLOUT : 0));
    struct pollfd fds[2] = {{kick.waitFd, POLLIN, 0}, {wait.source, events, 0}};
    WakeUp woke = WakeUp();
    int ready = sys().poll(fds, 2, -1);
    if (ready < 0 && errno != EINTR) { woke.failed = true; woke.error = errno; return woke; }
    if (ready <= 0) return woke;
    if (fds[0].revents != 0) event_reset(kick);
    woke.input = (fds[1].revents & POLLIN) != 0;
    woke.hangup = (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    return woke;
}

void break_hold() { sleep_ms(250); }

int64_t monotonic_ms() {
    struct timespec now;
    sys().clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

}  // namespace serport_detail

void MilliSleep(int ms) {
    if (ms > 0) serport_detail::sleep_ms(ms);
}
