// POSIX: the bell is a pipe that ring writes one byte to and nobody reads, so that it stays
// readable for every later wait.
#include "presence_stop_bell.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

bool make_pipe(int ends[2]) {
    if (::pipe(ends) != 0) return false;
    for (int i = 0; i < 2; ++i) {
        // Not handed to child processes; ring never blocks, even in a signal handler.
        if (::fcntl(ends[i], F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(ends[i], F_SETFL, O_NONBLOCK) != 0) {
            ::close(ends[0]);
            ::close(ends[1]);
            return false;
        }
    }
    return true;
}

}  // namespace

StopBell::StopBell() {
    int ends[2];
    if (!make_pipe(ends)) return;
    waitable = ends[0];
    ringer = ends[1];
}

void StopBell::close_handles() {
    if (waitable >= 0) ::close(waitable);
    if (ringer >= 0) ::close(ringer);
}

void StopBell::ring() {
    const int saved = errno;  // a signal handler must leave errno as it found it
    if (!ringing.exchange(true, std::memory_order_acq_rel) && ringer >= 0) {
        const char byte = 1;
        if (::write(ringer, &byte, 1) < 0) {
            // The pipe is empty and ours: a write cannot fail for want of room.
        }
    }
    errno = saved;
}

int wait_for_handles(const StopBell& bell, const std::vector<SerPort_WatchHandle>& handles, int timeoutMs) {
    if (bell.rung()) return -1;
    std::vector<struct pollfd> fds;
    fds.push_back(pollfd{bell.handle(), POLLIN, 0});  // poll skips negative descriptors
    for (SerPort_WatchHandle handle : handles) fds.push_back(pollfd{handle, POLLIN, 0});
    if (bell.handle() < 0 && (timeoutMs < 0 || timeoutMs > StopBell::NO_HANDLE_LOOK_MS))
        timeoutMs = StopBell::NO_HANDLE_LOOK_MS;
    if (::poll(fds.data(), (nfds_t)fds.size(), timeoutMs) <= 0) return -1;  // run out, or a signal
    for (size_t i = 1; i < fds.size(); ++i)
        if (fds[i].revents != 0) return (int)i - 1;
    return -1;
}
