// POSIX systems other than Linux: the list knows ports by name alone, so no identity name selects
// one and these checks are never reached with a port; they hold the node to the name's device.
#include <sys/stat.h>

#include "opened_port.h"

namespace serport_detail {

bool node_is_expected(const char* path, const ExpectedPort& expected) {
    struct stat node;
    return expected.port.name == path && ::stat(path, &node) == 0 && S_ISCHR(node.st_mode);
}

bool descriptor_is_expected(int fd, const ExpectedPort& expected) {
    struct stat opened, named;
    return ::fstat(fd, &opened) == 0 && ::stat(expected.port.name.c_str(), &named) == 0 &&
           opened.st_rdev == named.st_rdev;
}

}  // namespace serport_detail
