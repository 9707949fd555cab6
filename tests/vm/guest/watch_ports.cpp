// vm_watch_ports COUNT: watches the ports with the library's watch until it has reported COUNT
// changes, one console line each as it takes them:
//   @@RIG watch ready                              the watch has started: plug away
//   @@RIG watch + /dev/ttyUSB1 SERIAL POSITION US  an arrival, US microseconds after the watch's
//                                                  descriptor woke the program: the kernel's event
//                                                  had reached its socket (netlink stamps no time
//                                                  of its own on an event)
//   @@RIG watch - /dev/ttyUSB1 SERIAL              a departure
//   @@RIG watch end arrivals=N departures=M        at the end
// The exit status is 0 once COUNT changes came, 1 when the watch failed.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <vector>

#include "serport.h"

namespace {

int fail(const char* what) {
    std::printf("@@RIG fail watch_ports: %s: %s\n", what, std::strerror(errno));
    return 1;
}

long long monotonic_us() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

}  // namespace

int main(int argc, char** argv) {
    int wanted = argc > 1 ? std::atoi(argv[1]) : 0;
    SerPort_PortWatch watch;
    std::vector<SerPort_PortInfo> ports;
    if (!watch.Start(ports)) return fail("Start");
    std::printf("@@RIG watch ready\n");
    std::fflush(stdout);
    int arrivals = 0, departures = 0;
    while (arrivals + departures < wanted) {
        struct pollfd ready = {watch.Handle(), POLLIN, 0};
        if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return fail("poll");
        long long woke = monotonic_us();
        std::vector<SerPort_PortEvent> events;
        if (!watch.Take(events)) return fail("Take");
        long long taken = monotonic_us() - woke;
        for (const SerPort_PortEvent& event : events) {
            const SerPort_PortInfo& port = event.port;
            if (event.change == SERPORT_PORT_LEFT) {
                ++departures;
                std::printf("@@RIG watch - %s %s\n", port.name.c_str(), port.usbSerial.c_str());
            } else {
                ++arrivals;
                std::printf("@@RIG watch + %s %s %s %lld\n", port.name.c_str(), port.usbSerial.c_str(),
                            port.positionName.c_str(), taken);
            }
        }
        std::fflush(stdout);
    }
    std::printf("@@RIG watch end arrivals=%d departures=%d\n", arrivals, departures);
    return 0;
}
