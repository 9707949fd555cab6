// vm_watch_ports COUNT: watches the ports with the library's watch until it has reported COUNT
// changes, one console line each as it takes them:
//   @@RIG watch ready                              the watch has started: plug away
//   @@RIG watch + /dev/ttyUSB1 SERIAL POSITION US  an arrival, US microseconds after the kernel
//                                                  sent its event (its receive time on a netlink
//                                                  socket of this program's own)
//   @@RIG watch - /dev/ttyUSB1 SERIAL              a departure
//   @@RIG watch end arrivals=N departures=M        at the end
// The exit status is 0 once COUNT changes came, 1 when the watch failed.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <linux/netlink.h>
#include <map>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "serport.h"

namespace {

int fail(const char* what) {
    std::printf("@@RIG fail watch_ports: %s: %s\n", what, std::strerror(errno));
    return 1;
}

long long realtime_us(const struct timespec& at) { return (long long)at.tv_sec * 1000000 + at.tv_nsec / 1000; }

// A kernel-group socket that only times the kernel's tty additions: when each reached it.
int open_timing_socket() {
    int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    int on = 1;
    struct sockaddr_nl address = {};
    address.nl_family = AF_NETLINK;
    address.nl_groups = 1;
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0 ||
        ::bind(fd, (struct sockaddr*)&address, sizeof address) != 0)
        return -1;
    return fd;
}

// "add@/devices/.../tty/ttyUSB1" with SUBSYSTEM=tty: the path, timed by the kernel's receive stamp.
void read_timings(int fd, std::map<std::string, long long>& addedAt) {
    for (;;) {
        char data[8192], control[256];
        struct iovec part = {data, sizeof data - 1};
        struct msghdr message = {};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        ssize_t got = ::recvmsg(fd, &message, MSG_DONTWAIT);
        if (got <= 0) return;
        data[got] = '\0';
        std::string header(data);
        bool tty = std::string(data, (size_t)got).find(std::string("SUBSYSTEM=tty") + '\0') != std::string::npos;
        if (header.compare(0, 4, "add@") != 0 || !tty) continue;
        for (struct cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                struct timespec stamp;
                std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
                addedAt["/sys" + header.substr(4)] = realtime_us(stamp);
            }
    }
}

}  // namespace

int main(int argc, char** argv) {
    int wanted = argc > 1 ? std::atoi(argv[1]) : 0;
    int timing = open_timing_socket();
    if (timing < 0) return fail("netlink");
    SerPort_PortWatch watch;
    std::vector<SerPort_PortInfo> ports;
    if (!watch.Start(ports)) return fail("Start");
    std::printf("@@RIG watch ready\n");
    std::fflush(stdout);
    std::map<std::string, long long> addedAt;
    int arrivals = 0, departures = 0;
    while (arrivals + departures < wanted) {
        struct pollfd ready[2] = {{watch.Handle(), POLLIN, 0}, {timing, POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0 && errno != EINTR) return fail("poll");
        read_timings(timing, addedAt);
        std::vector<SerPort_PortEvent> events;
        if (!watch.Take(events)) return fail("Take");
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        for (const SerPort_PortEvent& event : events) {
            const SerPort_PortInfo& port = event.port;
            if (event.change == SERPORT_PORT_LEFT) {
                ++departures;
                std::printf("@@RIG watch - %s %s\n", port.name.c_str(), port.usbSerial.c_str());
                continue;
            }
            ++arrivals;
            auto sent = addedAt.find(port.systemId);
            long long after = sent == addedAt.end() ? -1 : realtime_us(now) - sent->second;
            std::printf("@@RIG watch + %s %s %s %lld\n", port.name.c_str(), port.usbSerial.c_str(),
                        port.positionName.c_str(), after);
        }
        std::fflush(stdout);
    }
    std::printf("@@RIG watch end arrivals=%d departures=%d\n", arrivals, departures);
    return 0;
}
