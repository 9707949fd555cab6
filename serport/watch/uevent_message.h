// A device event as Linux sends it over netlink, read without trusting it: the kernel's form
// ("add@/devices/...", then KEY=VALUE texts, each ended by a NUL) and udev's (a "libudev" header
// that says where the same KEY=VALUE texts are).
#ifndef QUORVANE_SERPORT_UEVENT_MESSAGE_H
#define QUORVANE_SERPORT_UEVENT_MESSAGE_H

#include <cstddef>
#include <string>

namespace serport_detail {

struct Uevent {
    std::string action;     // add, remove, move, change, bind, unbind
    std::string devpath;    // under sysfs: /devices/.../tty/ttyUSB0
    std::string devpathOld; // a move's former path
    std::string subsystem;  // tty
    std::string devname;    // the node under /dev: ttyUSB0
};

enum class UeventSource { Kernel, Udev };

// False for a message that is neither form, or lacks an action, a path or a subsystem, or whose
// parts run past its end.
bool parse_uevent(const char* data, size_t size, UeventSource source, Uevent& event);

}  // namespace serport_detail

#endif
