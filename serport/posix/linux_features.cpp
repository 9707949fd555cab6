// The Linux calls behind posix_features.h: eventfd, pthread_tryjoin_np, and the serial
// driver's low-latency flag and line-error counters from linux/serial.h.
#include <cerrno>
#include <ctime>
#include <linux/serial.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>

#include "posix_calls.h"
#include "posix_features.h"

namespace serport_detail {

namespace {

const PosixCalls& sys() { return posix_calls; }

}  // namespace

int system_eventfd(unsigned initial, int flags) { return ::eventfd(initial, flags); }
int system_pthread_tryjoin(pthread_t thread, void** result) { return ::pthread_tryjoin_np(thread, result); }

bool wake_channel_create(Event& event) {
    event.waitFd = event.signalFd = sys().eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return event.waitFd >= 0;
}

void wake_channel_close(Event& event) {
    sys().close(event.waitFd);
    event.waitFd = event.signalFd = -1;
}

bool thread_create(Thread& thread, void* (*entry)(void*), void* arg) {
    int rc = sys().pthread_create(&thread.id, nullptr, entry, arg);
    thread.end = nullptr;
    if (rc == 0) return true;
    errno = rc;
    return false;
}

bool thread_try_join(Thread& thread) { return sys().pthread_tryjoin_np(thread.id, nullptr) == 0; }

void thread_abandon(Thread& thread) { pthread_detach(thread.id); }

bool exclusive_mode_on(int fd) {
    int on = 0;
    return sys().ioctl(fd, TIOCGEXCL, &on) == 0 && on != 0;
}

// USB adapters hold received bytes for up to 16 ms unless asked for low latency.
bool request_low_latency(int fd) {
    struct serial_struct serial;
    if (sys().ioctl(fd, TIOCGSERIAL, &serial) != 0) return false;
    if (serial.flags & ASYNC_LOW_LATENCY) return false;
    serial.flags |= ASYNC_LOW_LATENCY;
    return sys().ioctl(fd, TIOCSSERIAL, &serial) == 0;
}

// Leaves every other driver flag as it stands.
void end_low_latency(int fd) {
    struct serial_struct serial;
    if (sys().ioctl(fd, TIOCGSERIAL, &serial) != 0) return;
    serial.flags &= ~ASYNC_LOW_LATENCY;
    sys().ioctl(fd, TIOCSSERIAL, &serial);
}

bool read_error_counts(int fd, ErrorCounts& counts) {
    struct serial_icounter_struct icount;
    if (sys().ioctl(fd, TIOCGICOUNT, &icount) != 0) return false;
    counts = {icount.brk, icount.parity, icount.frame, icount.overrun, icount.buf_overrun, true};
    return true;
}

// To a deadline on the monotonic clock, so that signals do not stretch the sleep.
void sleep_ms(int ms) {
    struct timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += ms / 1000;
    until.tv_nsec += (long)(ms % 1000) * 1000000;
    if (until.tv_nsec >= 1000000000) { until.tv_sec += 1; until.tv_nsec -= 1000000000; }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {}
}

}  // namespace serport_detail
