// Plain-POSIX stand-ins for the Linux calls, standing in for macOS and the BSDs: a non-blocking
// pipe for each event, a flag the worker's thread raises as it ends for a join that must not
// wait, relative sleeps, and no driver flags or line-error counts.
#include <atomic>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <new>

#include "posix_calls.h"
#include "posix_features.h"

namespace serport_detail {

// Held by the thread and by its joiner; the last to let go frees it.
struct ThreadEnd {
    void* (*entry)(void*);
    void* arg;
    std::atomic<bool> ended{false};
    std::atomic<int> holders{2};
};

namespace {

const PosixCalls& sys() { return posix_calls; }

void release(ThreadEnd* end) {
    if (end->holders.fetch_sub(1) == 1) delete end;
}

void* run_then_say_ended(void* arg) {
    ThreadEnd* end = static_cast<ThreadEnd*>(arg);
    end->entry(end->arg);
    end->ended = true;
    release(end);
    return nullptr;
}

bool make_nonblocking(int fd) {
    return sys().fcntl(fd, F_SETFL, O_NONBLOCK) == 0 && sys().fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

void close_quietly(int fd) {
    int saved = errno;
    sys().close(fd);
    errno = saved;
}

}  // namespace

int system_eventfd(unsigned, int) {
    errno = ENOSYS;
    return -1;
}

// Called only once the thread has said it ended, so the join returns at once.
int system_pthread_tryjoin(pthread_t thread, void** result) { return pthread_join(thread, result); }

bool wake_channel_create(Event& event) {
    int fds[2];
    if (sys().pipe(fds) != 0) return false;
    if (!make_nonblocking(fds[0]) || !make_nonblocking(fds[1])) {
        close_quietly(fds[0]);
        close_quietly(fds[1]);
        return false;
    }
    event.waitFd = fds[0];
    event.signalFd = fds[1];
    return true;
}

void wake_channel_close(Event& event) {
    sys().close(event.waitFd);
    sys().close(event.signalFd);
    event.waitFd = event.signalFd = -1;
}

bool thread_create(Thread& thread, void* (*entry)(void*), void* arg) {
    ThreadEnd* end = new (std::nothrow) ThreadEnd;
    if (end == nullptr) { errno = ENOMEM; return false; }
    end->entry = entry;
    end->arg = arg;
    int rc = sys().pthread_create(&thread.id, nullptr, run_then_say_ended, end);
    thread.end = end;
    if (rc == 0) return true;
    delete end;
    thread.end = nullptr;
    errno = rc;
    return false;
}

bool thread_try_join(Thread& thread) {
    if (!thread.end->ended || sys().pthread_tryjoin_np(thread.id, nullptr) != 0) return false;
    release(thread.end);
    thread.end = nullptr;
    return true;
}

void thread_abandon(Thread& thread) {
    pthread_detach(thread.id);
    release(thread.end);
    thread.end = nullptr;
}

// TIOCGEXCL is Linux's: a tty whose mode cannot be read counts as not exclusive.
bool exclusive_mode_on(int) { return false; }

bool request_low_latency(int) { return false; }
void end_low_latency(int) {}

bool read_error_counts(int, ErrorCounts&) {
    errno = ENOTSUP;
    return false;
}

void sleep_ms(int ms) {
    struct timespec left = {ms / 1000, (long)(ms % 1000) * 1000000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

}  // namespace serport_detail
