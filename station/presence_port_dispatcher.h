// The machine's ports as they come and go, for every slot whose boards bring their own port: one
// port watch for the whole station, on a thread of its own that sleeps until the watch or the
// stop bell wakes it. Slots wait on it for their name to select a port, and for that port to go.
#ifndef QUORVANE_STATION_PRESENCE_PORT_DISPATCHER_H
#define QUORVANE_STATION_PRESENCE_PORT_DISPATCHER_H

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "presence_stop_bell.h"
#include "serport_ports.h"

// Where the ports' changes come from: the library's watch, or a test's stand-in. Used by the
// dispatcher's thread alone. Failures leave the system's error as SerPort_PortWatch does.
class PortChanges {
public:
    virtual ~PortChanges() = default;
    virtual bool start(std::vector<SerPort_PortInfo>& ports) = 0;
    virtual void stop() = 0;
    virtual SerPort_WatchHandle handle() = 0;
    virtual bool take(std::vector<SerPort_PortEvent>& events) = 0;
};

std::unique_ptr<PortChanges> make_library_port_changes();

// A port as the dispatcher has seen it: its record, and the number of its arrival, which tells
// a port that left and came back (or another port under the same name) from one that stayed.
struct SeenPort {
    SerPort_PortInfo info;
    uint64_t arrival = 0;
};

class PortWatchDispatcher {
public:
    // stop ends every wait, for good. The watch starts with the first wait.
    PortWatchDispatcher(std::unique_ptr<PortChanges> source, const StopBell& stop);
    ~PortWatchDispatcher();

    // Until name selects exactly one present port: a usb:// or usb-port:// name by the port's
    // identity, any other by the port's name or udev's links to it. A port present when the watch
    // starts counts. False at a stop.
    bool await_arrival(const std::string& name, SeenPort& port);
    // Until that arrival of the port has gone. False at a stop.
    bool await_departure(const SeenPort& port);

    // How long a watch that failed or could not start waits before it is started again.
    static const int RESTART_MS = 1000;

private:
    void start_watching();
    void watch();
    bool restart(bool& watching);
    void apply(const std::vector<SerPort_PortEvent>& events);
    void replace_present(const std::vector<SerPort_PortInfo>& ports);
    void end_waits();

    std::unique_ptr<PortChanges> changes;
    const StopBell& stopBell;
    StopBell closing;  // the dispatcher's own end

    std::mutex lock;  // guards everything below
    std::condition_variable changed;
    std::vector<SeenPort> present;
    uint64_t arrivals = 0;
    bool ended = false;
    std::thread watcher;
};

#endif
