#include "presence_port_dispatcher.h"

#include <algorithm>

#include "serial_upload_port.h"

namespace {

class LibraryPortChanges : public PortChanges {
public:
    bool start(std::vector<SerPort_PortInfo>& ports) override { return watch.Start(ports); }
    void stop() override { watch.Stop(); }
    SerPort_WatchHandle handle() override { return watch.Handle(); }
    bool take(std::vector<SerPort_PortEvent>& events) override { return watch.Take(events); }

private:
    SerPort_PortWatch watch;
};

// The same device under the same name; whether it is the same arrival, only the number tells.
bool same_port(const SerPort_PortInfo& a, const SerPort_PortInfo& b) {
    return a.systemId == b.systemId && a.name == b.name;
}

// The one port name selects, or null: an identity name as the library selects by it, any other
// name as the upload's port list look-up finds it (udev's links under /dev/serial, COM5).
const SeenPort* selected_port(const std::string& name, const std::vector<SeenPort>& ports) {
    std::vector<const SeenPort*> found;
    if (SerPort_IsIdentityName(name.c_str())) {
        std::vector<SerPort_PortInfo> listed, matches;
        for (const SeenPort& seen : ports) listed.push_back(seen.info);
        if (SerPort_SelectPorts(name.c_str(), listed, matches) == SERPORT_NAME_ONE)
            for (const SeenPort& seen : ports)
                if (same_port(seen.info, matches[0])) found.push_back(&seen);
    } else {
        for (const SeenPort& seen : ports)
            if (port_has_name(seen.info, name)) found.push_back(&seen);
    }
    return found.size() == 1 ? found[0] : nullptr;
}

void forget(std::vector<SeenPort>& ports, const SerPort_PortInfo& port) {
    ports.erase(std::remove_if(ports.begin(), ports.end(), [&](const SeenPort& seen) { return same_port(seen.info, port); }),
                ports.end());
}

}  // namespace

std::unique_ptr<PortChanges> make_library_port_changes() { return std::unique_ptr<PortChanges>(new LibraryPortChanges); }

PortWatchDispatcher::PortWatchDispatcher(std::unique_ptr<PortChanges> source, const StopBell& stop)
    : changes(std::move(source)), stopBell(stop) {}

PortWatchDispatcher::~PortWatchDispatcher() {
    closing.ring();
    if (watcher.joinable()) watcher.join();
}

bool PortWatchDispatcher::await_arrival(const std::string& name, SeenPort& port) {
    std::unique_lock<std::mutex> held(lock);
    start_watching();
    for (;;) {
        if (ended || stopBell.rung()) return false;
        if (const SeenPort* selected = selected_port(name, present)) {
            port = *selected;
            return true;
        }
        changed.wait(held);
    }
}

bool PortWatchDispatcher::await_departure(const SeenPort& port) {
    std::unique_lock<std::mutex> held(lock);
    start_watching();
    for (;;) {
        if (ended || stopBell.rung()) return false;
        if (std::none_of(present.begin(), present.end(), [&](const SeenPort& seen) { return seen.arrival == port.arrival; }))
            return true;
        changed.wait(held);
    }
}

// Called with the lock held: the first wait starts the watch, so that a station that never
// waits for a port (once mode, fixtures) never watches.
void PortWatchDispatcher::start_watching() {
    if (!watcher.joinable() && !ended) watcher = std::thread([this] { watch(); });
}

// Sleeps until the watch has news or a stop comes: nothing wakes it while no port comes or goes.
void PortWatchDispatcher::watch() {
    // Without a handle of its own, the dispatcher's end is looked at now and then.
    const int longest = closing.handle() == SERPORT_NO_WATCH_HANDLE ? StopBell::NO_HANDLE_LOOK_MS : -1;
    bool watching = false;
    while (!stopBell.rung() && !closing.rung()) {
        if (!watching && !restart(watching)) continue;
        wait_for_handles(stopBell, {closing.handle(), changes->handle()}, longest);
        if (stopBell.rung() || closing.rung()) break;
        std::vector<SerPort_PortEvent> events;
        if (!changes->take(events)) {
            // Its events can no longer be read: a new watch lists the ports again.
            changes->stop();
            watching = false;
        } else if (!events.empty()) {
            apply(events);
        }
    }
    if (watching) changes->stop();
    end_waits();
}

// Starts the watch, or waits RESTART_MS when it cannot be had. True once watching.
bool PortWatchDispatcher::restart(bool& watching) {
    std::vector<SerPort_PortInfo> ports;
    watching = changes->start(ports);
    if (watching) replace_present(ports);
    else wait_for_handles(stopBell, {closing.handle()}, RESTART_MS);
    return watching;
}

// Each change in turn: a port that left and came back within one batch is a new arrival.
void PortWatchDispatcher::apply(const std::vector<SerPort_PortEvent>& events) {
    std::lock_guard<std::mutex> held(lock);
    for (const SerPort_PortEvent& event : events) {
        forget(present, event.port);
        if (event.change == SERPORT_PORT_ARRIVED) present.push_back(SeenPort{event.port, ++arrivals});
    }
    changed.notify_all();
}

// A fresh list after a (re)start: a port that was there before keeps its arrival, so that a
// watch restarted under a board is no new board.
void PortWatchDispatcher::replace_present(const std::vector<SerPort_PortInfo>& ports) {
    std::lock_guard<std::mutex> held(lock);
    std::vector<SeenPort> now;
    for (const SerPort_PortInfo& port : ports) {
        auto before = std::find_if(present.begin(), present.end(), [&](const SeenPort& seen) { return same_port(seen.info, port); });
        now.push_back(SeenPort{port, before != present.end() ? before->arrival : ++arrivals});
    }
    present.swap(now);
    changed.notify_all();
}

void PortWatchDispatcher::end_waits() {
    std::lock_guard<std::mutex> held(lock);
    ended = true;
    changed.notify_all();
}
