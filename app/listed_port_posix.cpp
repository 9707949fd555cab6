// The port list on POSIX: sysfs and the /dev names, read without opening any device.
#include "listed_port.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

bool names(const SerPort_PortInfo& port, const std::string& device) {
    return port.name == device || std::count(port.byId.begin(), port.byId.end(), device) > 0 ||
           std::count(port.byPath.begin(), port.byPath.end(), device) > 0;
}

}  // namespace

bool find_listed_port(const char* device, SerPort_PortInfo& info) {
    std::vector<SerPort_PortInfo> ports;
    if (!SerPort_ListPorts(ports)) return false;
    for (SerPort_PortInfo& port : ports) {
        if (!names(port, device)) continue;
        info = std::move(port);
        return true;
    }
    return false;
}
