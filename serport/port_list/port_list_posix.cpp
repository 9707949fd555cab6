// POSIX systems other than Linux: no sysfs to ask, so the ports are the call-out devices in /dev,
// by name alone.
#include <cerrno>

#include "port_list_detail.h"

bool SerPort_ListPorts(std::vector<SerPort_PortInfo>& ports) noexcept {
    try {
        return serport_detail::list_dev_ports("/dev", ports);
    } catch (...) {  // only running out of memory throws here
        ports.clear();
        errno = ENOMEM;
        return false;
    }
}
