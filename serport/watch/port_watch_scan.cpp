// POSIX systems other than Linux: no device events to listen to, so a thread of the watch's own
// lists /dev again every SCAN_INTERVAL_MS and, when the list has changed, keeps it for Take and
// writes a byte into the pipe the program waits on.
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <thread>
#include <unistd.h>
#include <vector>

#include "port_set.h"
#include "descriptor_wait.h"
#include "watch_source.h"

namespace {

// The scanner waits up to this long between listings, and a stop request wakes it sooner, so
// stopping takes at most one listing in progress.
const int SCAN_INTERVAL_MS = 500;

// Compares only systemId, and in order: [A,B] against [B,A] counts as a change, while a port whose
// other fields changed under the same id does not.
bool same_ports(const std::vector<SerPort_PortInfo>& a, const std::vector<SerPort_PortInfo>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].systemId != b[i].systemId) return false;
    return true;
}

}  // namespace

struct SerPort_PortWatch::Source {
    // These stay -1 until start creates the pipe, and the destructor closes only the ends that are
    // 0 or more.
    int readEnd = -1, writeEnd = -1;
    std::mutex lock;  // guards everything below
    std::condition_variable stopped;
    bool stopping = false;
    std::vector<SerPort_PortInfo> latest;  // the thread's last list
    std::thread scanner;

    void scan() {
        std::unique_lock<std::mutex> held(lock);
        // wait_for with a predicate returns false on time-out, which scans again, and true only
        // once stopping is set, which ends the loop with the lock held.
        while (!stopped.wait_for(held, std::chrono::milliseconds(SCAN_INTERVAL_MS), [this] { return stopping; })) {
            // The lock is let go while listing, so Take and the destructor never wait behind a
            // slow listing.
            held.unlock();
            std::vector<SerPort_PortInfo> listed;
            bool ok = SerPort_ListPorts(listed);
            held.lock();
            // A failed listing keeps the previous list and writes nothing, so a failure never
            // shows up as a change.
            if (!ok || same_ports(listed, latest)) continue;
            latest.swap(listed);
            char changed = 1;
            // Both ends are non-blocking, so a full pipe makes this write fail at once instead of
            // blocking with the lock held; Take drains every byte anyway.
            if (::write(writeEnd, &changed, 1) < 0) {}  // a full pipe already says so
        }
    }

    // stopping is set under the lock before the notify so the predicate cannot miss it, and the
    // thread is joined before the pipe closes so it never writes to a closed end.
    ~Source() {
        if (scanner.joinable()) {
            {
                std::lock_guard<std::mutex> held(lock);
                stopping = true;
            }
            stopped.notify_all();
            scanner.join();
        }
        if (readEnd >= 0) ::close(readEnd);
        if (writeEnd >= 0) ::close(writeEnd);
    }
};

namespace serport_detail {

WatchSource* watch_source_start(std::vector<SerPort_PortInfo>& ports) {
    WatchSource* source = new (std::nothrow) WatchSource;
    if (source == nullptr) { errno = ENOMEM; return nullptr; }
    int ends[2];
    if (::pipe(ends) != 0) {
        delete source;
        return nullptr;
    }
    source->readEnd = ends[0];
    source->writeEnd = ends[1];
    // The non-blocking read end lets Take's drain loop stop when the pipe is empty instead of
    // blocking.
    for (int end : ends) {
        ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
        ::fcntl(end, F_SETFD, FD_CLOEXEC);
    }
    if (!SerPort_ListPorts(ports)) {
        // errno is kept across delete because the destructor's close calls may change it.
        int error = errno;
        delete source;
        errno = error;
        return nullptr;
    }
    source->latest = ports;
    // The thread starts only after latest holds the starting list, so any change after that
    // listing is signalled.
    source->scanner = std::thread([source] { source->scan(); });
    return source;
}

void watch_source_stop(WatchSource* source) { delete source; }

SerPort_WatchHandle watch_source_handle(const WatchSource* source) { return source->readEnd; }

bool watch_source_take(WatchSource* source, std::vector<SerPort_PortInfo>& present,
                       std::vector<SerPort_PortEvent>& events) {
    char drained[64];
    // Drains before reading latest, so a byte written after the drain belongs to a list Take has
    // not yet seen, and the next wait still wakes.
    while (::read(source->readEnd, drained, sizeof drained) > 0) {}
    std::lock_guard<std::mutex> held(source->lock);
    ports_listed(present, source->latest, events);
    return true;
}

bool watch_source_wait(WatchSource* source, int timeoutMs) { return wait_readable(source->readEnd, timeoutMs); }

}  // namespace serport_detail
