/*
 * Turns tty device events into changes of the ports present. Apply sends add, remove and move to
 * Added and Removed. Added reads the port from sysfs and reports it at once if its node exists;
 * otherwise it parks the port in pending_ with a deadline. The caller passes the time, and must
 * call Settle later, for example while Waiting() is true, for parked ports to arrive.
 */
#include "uevent_ports.h"

#include <sys/stat.h>

#include "port_list_detail.h"
#include "port_set.h"
#include "sysfs_read.h"

namespace serport_detail {

namespace {

bool node_exists(const std::string& path) {
    struct stat node;
    // Any successful stat counts; the kind of node is not checked.
    return ::stat(path.c_str(), &node) == 0;
}

}  // namespace

void UeventPorts::Apply(const Uevent& event, long long nowMs, std::vector<SerPort_PortInfo>& present,
                        std::vector<SerPort_PortEvent>& events) {
    // Other subsystems, and the actions change, bind and unbind, change nothing.
    if (event.subsystem != "tty") return;
    if (event.action == "add") {
        Added(event.devpath, nowMs, present, events);
    } else if (event.action == "remove") {
        Removed(event.devpath, present, events);
    } else if (event.action == "move") {
        // The old path leaves before the new one is read, so a move is reported as a departure
        // followed by an arrival.
        Removed(event.devpathOld, present, events);
        Added(event.devpath, nowMs, present, events);
    }
}

void UeventPorts::Added(const std::string& devpath, long long nowMs, std::vector<SerPort_PortInfo>& present,
                        std::vector<SerPort_PortEvent>& events) {
    SerPort_PortInfo port;
    if (!read_sysfs_port(sysfs_roots.sys, sysfs_roots.dev, base_name(devpath), port)) return;  // no port, or gone
    // A port already present or already waiting gives no second event.
    if (port_present(present, port.systemId)) return;
    for (const Pending& waiting : pending_)
        if (waiting.port.systemId == port.systemId) return;
    if (node_exists(port.name)) port_arrives(present, port, events);
    else pending_.push_back(Pending{port, nowMs + PENDING_LIMIT_MS});
}

void UeventPorts::Removed(const std::string& devpath, std::vector<SerPort_PortInfo>& present,
                          std::vector<SerPort_PortEvent>& events) {
    std::string systemId = std::string(sysfs_roots.sys) + devpath;
    for (size_t i = 0; i < pending_.size(); ++i)
        if (pending_[i].port.systemId == systemId) pending_.erase(pending_.begin() + (long)i--);
    port_leaves(present, systemId, events);
}

void UeventPorts::Settle(long long nowMs, std::vector<SerPort_PortInfo>& present, std::vector<SerPort_PortEvent>& events) {
    for (size_t i = 0; i < pending_.size(); ++i) {
        // Arrives once its node exists or the deadline is reached, even with no node. Added at
        // 1000 gives a deadline of 3000: at 2999 with no node it keeps waiting, and at 3000 it
        // arrives.
        if (!node_exists(pending_[i].port.name) && nowMs < pending_[i].deadlineMs) continue;
        port_arrives(present, pending_[i].port, events);
        // i-- makes the next pass revisit the same index; at 0 it wraps, and ++ brings it back to
        // 0.
        pending_.erase(pending_.begin() + (long)i--);
    }
}

}  // namespace serport_detail
