// Linux: what a tty's device events mean for the ports present. An "add" is read from sysfs as
// the list reads it (a tty with no port behind it is none) and arrives once its node exists in
// /dev, or once it has waited PENDING_LIMIT_MS for it; a "remove" is the departure of the port
// listed under that sysfs path; a "move" both.
#ifndef QUORVANE_SERPORT_UEVENT_PORTS_H
#define QUORVANE_SERPORT_UEVENT_PORTS_H

#include <vector>

#include "serport_ports.h"
#include "uevent_message.h"

namespace serport_detail {

const long long PENDING_LIMIT_MS = 2000;

class UeventPorts {
public:
    void Apply(const Uevent& event, long long nowMs, std::vector<SerPort_PortInfo>& present,
               std::vector<SerPort_PortEvent>& events);
    // The arrivals whose nodes have come, or whose wait is over.
    void Settle(long long nowMs, std::vector<SerPort_PortInfo>& present, std::vector<SerPort_PortEvent>& events);
    bool Waiting() const { return !pending_.empty(); }
    void Forget() { pending_.clear(); }

private:
    struct Pending {
        SerPort_PortInfo port;
        long long deadlineMs;
    };
    void Added(const std::string& devpath, long long nowMs, std::vector<SerPort_PortInfo>& present,
               std::vector<SerPort_PortEvent>& events);
    void Removed(const std::string& devpath, std::vector<SerPort_PortInfo>& present,
                 std::vector<SerPort_PortEvent>& events);

    std::vector<Pending> pending_;
};

}  // namespace serport_detail

#endif
