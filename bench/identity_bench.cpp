// Identity names and the watch: how long resolving a name takes on a machine with 64 USB ports (a
// made-up sysfs of 64 FTDI adapters, read through the library's test variant), Check on such a
// name, and how often a started watch wakes its program while no device comes or goes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <poll.h>
#include <string>
#include <vector>

#include "fake_sysfs.h"
#include "serport.h"
#include "sysfs_read.h"

namespace {

using Clock = std::chrono::steady_clock;
const int ADAPTERS = 64;
const int ROUNDS = 200;

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// 64 adapters, eight behind each of eight hubs, as a rack of boards is wired.
void build_rack(const FakeTree& tree) {
    const std::string usb = "sys/devices/pci0000:00/0000:00:14.0/usb1";
    for (int i = 0; i < ADAPTERS; ++i) {
        std::string position = "1-" + std::to_string(i / 8 + 1) + "." + std::to_string(i % 8 + 1);
        std::string device = usb + "/1-" + std::to_string(i / 8 + 1) + "/" + position, tty = "ttyUSB" + std::to_string(i);
        char serial[16];
        std::snprintf(serial, sizeof serial, "QV%04d", i);
        usb_device(tree, device, {"0403", "6001", serial, "FTDI", "FT232R USB UART"});
        usb_interface(tree, device + "/" + position + ":1.0", "00");
        tree.tty(device + "/" + position + ":1.0/" + tty, tty, "../../../" + tty);
    }
}

void report(const char* what, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    std::printf("%-44s median %6.2f ms  p99 %6.2f ms  max %6.2f ms\n", what, times[times.size() / 2],
                times[times.size() * 99 / 100], times.back());
}

void resolving() {
    FakeTree tree;
    build_rack(tree);
    std::string sys = tree.path("sys"), dev = tree.path("dev");
    serport_detail::sysfs_roots = {sys.c_str(), dev.c_str()};
    std::vector<double> resolve, check, position;
    std::vector<SerPort_PortInfo> matches;
    for (int round = 0; round < ROUNDS; ++round) {
        char name[40];
        std::snprintf(name, sizeof name, "usb://0403:6001:QV%04d", round % ADAPTERS);
        Clock::time_point start = Clock::now();
        SerPort_NameMatch match = SerPort_ResolveName(name, matches);
        resolve.push_back(ms_between(start, Clock::now()));
        if (match != SERPORT_NAME_ONE) { std::printf("%s: not one port\n", name); return; }
        start = Clock::now();
        SerPort_ResolveName("usb-port://1-8.8", matches);
        position.push_back(ms_between(start, Clock::now()));
        SerPort port;
        start = Clock::now();
        port.Check(name);  // the node is a plain file here: resolved, opened, found no terminal
        check.push_back(ms_between(start, Clock::now()));
    }
    serport_detail::sysfs_roots = {"/sys", "/dev"};
    std::printf("resolving a name among %d USB ports, %d rounds:\n", ADAPTERS, ROUNDS);
    report("  SerPort_ResolveName, by serial number", resolve);
    report("  SerPort_ResolveName, by position", position);
    report("  SerPort::Check", check);
}

void idle_watch() {
    SerPort_PortWatch watch;
    std::vector<SerPort_PortInfo> ports;
    if (!watch.Start(ports)) { std::puts("the watch did not start"); return; }
    const int seconds = 10;
    int wakeUps = 0;
    Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    for (Clock::time_point now = Clock::now(); now < end; now = Clock::now()) {
        struct pollfd ready = {watch.Handle(), POLLIN, 0};
        int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
        if (poll(&ready, 1, left) > 0) {
            ++wakeUps;
            std::vector<SerPort_PortEvent> events;
            watch.Take(events);
        }
    }
    std::printf("a started watch, %d ports, no device coming or going: %d wake-ups in %d s\n", (int)ports.size(),
                wakeUps, seconds);
}

}  // namespace

int main() {
    resolving();
    idle_watch();
    return 0;
}
