#include "serial_upload_port.h"

#include <algorithm>
#include <vector>

SerPort_E::~SerPort_E() { SerPort::Close(); }

// The stop is watched before each of the calls that can block before the line is open; a stop
// that cannot make its wake-up fails the call, with the system's error for it.
int SerPort_E::Check(const char* device) {
    const int watched = WatchStop(stop);
    return watched < 0 ? watched : SerPort::Check(device);
}

int SerPort_E::Open(const char* device, int bitrate, const char* format, int queueKiB) {
    const int watched = WatchStop(stop);
    return watched < 0 ? watched : SerPort::Open(device, bitrate, format, queueKiB);
}

PortFailureText SerPort_E::DescribeFailure(int operation, int code) {
    const SerPort_Exception failure(operation, code);
    return PortFailureText{failure.what(), failure.SystemText()};
}

bool port_has_name(const SerPort_PortInfo& port, const std::string& device) {
    return port.name == device || port.name == "\\\\.\\" + device ||
           std::count(port.byId.begin(), port.byId.end(), device) > 0 ||
           std::count(port.byPath.begin(), port.byPath.end(), device) > 0;
}

// The list is read without opening any port, so asking costs the device nothing.
bool SerPort_E::Describe(const char* device, SerPort_PortInfo& info) {
    std::vector<SerPort_PortInfo> ports;
    if (!SerPort_ListPorts(ports)) return false;
    for (SerPort_PortInfo& port : ports) {
        if (!port_has_name(port, device)) continue;
        info = std::move(port);
        return true;
    }
    return false;
}
