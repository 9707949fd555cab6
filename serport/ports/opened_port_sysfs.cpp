// Linux: a character device number is the expected port when sysfs files it, now, under the tty
// the name resolved to, and the name still selects that tty. Device numbers are handed out again
// (an adapter unplugged and another plugged in can get ttyUSB0 and 188:0 both), so the number
// alone proves nothing; the tty's folder in sysfs and what the name selects there do.
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "opened_port.h"
#include "port_list_detail.h"
#include "sysfs_read.h"

namespace serport_detail {

namespace {

bool device_number_is_expected(dev_t number, const ExpectedPort& expected) {
    char numbers[32];
    std::snprintf(numbers, sizeof numbers, "/dev/char/%u:%u", major(number), minor(number));
    std::string tty = resolved(sysfs_roots.sys + std::string(numbers));
    if (tty.empty() || tty != expected.port.systemId) return false;
    SerPort_PortInfo now;
    return read_sysfs_port(sysfs_roots.sys, sysfs_roots.dev, base_name(tty), now) && now.name == expected.port.name &&
           identity_selects(expected.name, now);
}

}  // namespace

bool node_is_expected(const char* path, const ExpectedPort& expected) {
    struct stat node;
    return ::stat(path, &node) == 0 && S_ISCHR(node.st_mode) && device_number_is_expected(node.st_rdev, expected);
}

bool descriptor_is_expected(int fd, const ExpectedPort& expected) {
    struct stat opened;
    return ::fstat(fd, &opened) == 0 && S_ISCHR(opened.st_mode) && device_number_is_expected(opened.st_rdev, expected);
}

}  // namespace serport_detail
