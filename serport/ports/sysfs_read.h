// Reading sysfs and /dev without opening a device: attributes, links, folder listings.
#ifndef QUORVANE_SERPORT_SYSFS_READ_H
#define QUORVANE_SERPORT_SYSFS_READ_H

#include <string>
#include <vector>

namespace serport_detail {

// Where sysfs and the device nodes are: "/sys" and "/dev" on a live machine. The test variant
// of the library lets a test point them at a tree of its own.
struct SysfsRoots {
    const char* sys;
    const char* dev;
};
#ifdef SERPORT_TEST_SEAM
extern SysfsRoots sysfs_roots;
#else
extern const SysfsRoots sysfs_roots;
#endif

// The absolute path with every link resolved, or "" when it does not exist.
std::string resolved(const std::string& path);
std::string base_name(const std::string& path);
std::string parent_of(const std::string& path);
// A sysfs attribute's first line, or "" when it is missing. Reading a tty's attributes does not
// open the tty.
std::string attribute(const std::string& dir, const char* name);
bool has_attribute(const std::string& dir, const char* name);
// The names in a directory, "." and ".." left out; false when it cannot be read.
bool entries_of(const std::string& dir, std::vector<std::string>& names);

}  // namespace serport_detail

#endif
