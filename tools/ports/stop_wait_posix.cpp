// The stop signals write into a pipe that the wait polls beside the watch's descriptor.
#include "stop_wait.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

int stopPipe[2] = {-1, -1};

extern "C" void on_stop(int) {
    int saved = errno;
    char stop = 1;
    if (::write(stopPipe[1], &stop, 1) < 0) {}  // a full pipe already says so
    errno = saved;
}

}  // namespace

bool install_stop() {
    if (::pipe(stopPipe) != 0) return false;
    ::fcntl(stopPipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction action = {};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        if (::sigaction(signal, &action, nullptr) != 0) return false;
    ::signal(SIGPIPE, SIG_IGN);  // a reader that has gone ends the watch through a failed write
    return true;
}

bool wait_for_change(const SerPort_PortWatch& watch) {
    struct pollfd ready[2] = {{watch.Handle(), POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
    for (;;) {
        int rc = ::poll(ready, 2, -1);
        if (rc < 0 && errno == EINTR) continue;
        return rc > 0 && (ready[1].revents & POLLIN) == 0;
    }
}
