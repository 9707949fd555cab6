/*
 * Small helpers for walking sysfs and /dev without opening a device: link resolution, splitting
 * paths, reading an attribute's first line and listing a folder. Paths are built under
 * sysfs_roots, which only the test build can redirect.
 */
#include "sysfs_read.h"

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <memory>

namespace serport_detail {

#ifdef SERPORT_TEST_SEAM
SysfsRoots sysfs_roots = {"/sys", "/dev"};
#else
const SysfsRoots sysfs_roots = {"/sys", "/dev"};
#endif

std::string resolved(const std::string& path) {
    // realpath with a null buffer allocates the result, which std::free releases here.
    std::unique_ptr<char, void (*)(void*)> real(::realpath(path.c_str(), nullptr), std::free);
    return real ? std::string(real.get()) : std::string();
}

std::string base_name(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parent_of(const std::string& path) {
    size_t slash = path.rfind('/');
    // "tty" and "/dev" both give "/".
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string attribute(const std::string& dir, const char* name) {
    std::ifstream file(dir + "/" + name);
    std::string line;
    // A file that cannot be opened leaves the line empty.
    std::getline(file, line);
    return line;
}

bool has_attribute(const std::string& dir, const char* name) {
    return std::ifstream(dir + "/" + name).is_open();
}

bool entries_of(const std::string& dir, std::vector<std::string>& names) {
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.c_str()), ::closedir);
    if (!listing) return false;
    while (const dirent* entry = ::readdir(listing.get())) {
        std::string name(entry->d_name);
        if (name != "." && name != "..") names.push_back(name);
    }
    return true;
}

}  // namespace serport_detail
