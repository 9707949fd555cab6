// vm_watch_opens DEVICE -- COMMAND...: runs COMMAND while holding DEVICE open with DTR and RTS
// dropped, as a program using the line may keep it, and watches /dev for opens meanwhile:
//   @@RIG state before dtr=0 rts=0     DEVICE's lines before the command
//   @@RIG state after dtr=0 rts=0      and after it: an open of a held tty raises both
//   @@RIG state opened ttyUSB0,ttyS1   the nodes in /dev that were opened meanwhile, or "none"
// The command's output goes straight to the console; the exit status is the command's.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int fail(const char* what) {
    std::printf("@@RIG fail watch_opens: %s: %s\n", what, std::strerror(errno));
    return 125;
}

void print_lines(const char* phase, int fd) {
    int lines = 0;
    if (ioctl(fd, TIOCMGET, &lines) != 0)
        std::printf("@@RIG state %s unreadable: %s\n", phase, std::strerror(errno));
    else
        std::printf("@@RIG state %s dtr=%d rts=%d\n", phase, (lines & TIOCM_DTR) ? 1 : 0, (lines & TIOCM_RTS) ? 1 : 0);
    std::fflush(stdout);
}

// The names of the nodes the watch saw opened, comma-separated, each once.
std::string opened_names(int watch) {
    std::string names;
    alignas(inotify_event) char buffer[8192];
    ssize_t got;
    while ((got = read(watch, buffer, sizeof buffer)) > 0) {
        for (char* at = buffer; at < buffer + got;) {
            const inotify_event* event = reinterpret_cast<const inotify_event*>(at);
            std::string name = event->len > 0 ? event->name : "";
            if ((event->mask & IN_OPEN) && !name.empty() && ("," + names + ",").find("," + name + ",") == std::string::npos)
                names += (names.empty() ? "" : ",") + name;
            at += sizeof(inotify_event) + event->len;
        }
    }
    return names.empty() ? "none" : names;
}

int run(char** command) {
    pid_t child = fork();
    if (child == 0) {
        execv(command[0], command);
        _exit(127);
    }
    int status = 0;
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return child < 0 ? 126 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
        std::fprintf(stderr, "usage: vm_watch_opens DEVICE -- COMMAND...\n");
        return 2;
    }
    int fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return fail("open");
    int both = TIOCM_DTR | TIOCM_RTS;
    if (ioctl(fd, TIOCMBIC, &both) != 0) return fail("TIOCMBIC");
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, "/dev", IN_OPEN) < 0) return fail("inotify");
    print_lines("before", fd);
    int status = run(argv + 3);
    print_lines("after", fd);
    std::printf("@@RIG state opened %s\n", opened_names(watch).c_str());
    std::fflush(stdout);
    close(watch);
    close(fd);
    return status;
}
