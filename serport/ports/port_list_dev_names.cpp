// The character devices in a /dev folder named as serial drivers name their call-out devices
// (macOS cu.*, the BSDs' cua*), which need no carrier to open. Nothing else is known of them;
// nothing is opened to learn more.
#include <dirent.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "port_list_detail.h"

namespace {

bool starts_with(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// cu.* on macOS; cuaU0, cuau0 on FreeBSD, cua00 on OpenBSD. The lock and init variants
// (cuau0.lock, cuau0.init) are no ports.
bool is_call_out_name(const std::string& name) {
    if (name.find(".lock") != std::string::npos || name.find(".init") != std::string::npos) return false;
    return (starts_with(name, "cu.") && name.size() > 3) || (starts_with(name, "cua") && name.size() > 3);
}

bool is_character_device(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

}  // namespace

namespace serport_detail {

bool list_dev_ports(const std::string& devRoot, std::vector<SerPort_PortInfo>& ports) {
    ports.clear();
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(devRoot.c_str()), ::closedir);
    if (!listing) return false;
    while (const dirent* entry = ::readdir(listing.get())) {
        std::string name(entry->d_name);
        if (!is_call_out_name(name) || !is_character_device(devRoot + "/" + name)) continue;
        SerPort_PortInfo port;
        port.name = devRoot + "/" + name;
        port.systemId = port.name;
        port.description = "serial device";
        ports.push_back(port);
    }
    sort_ports_by_name(ports);
    return true;
}

}  // namespace serport_detail
