// Preloaded into quorvane by the end-to-end tests: each input flush waits 20 ms before it
// flushes, as on a busy host. A byte that arrives meanwhile is lost to a flush that comes after
// the command it answers.
#include <dlfcn.h>
#include <termios.h>
#include <time.h>

extern "C" int tcflush(int fd, int queue) {
    using Flush = int (*)(int, int);
    static Flush real = reinterpret_cast<Flush>(dlsym(RTLD_NEXT, "tcflush"));
    if (queue == TCIFLUSH) {
        struct timespec pause = {0, 20 * 1000000L};
        nanosleep(&pause, nullptr);
    }
    return real(fd, queue);
}
