// Picks the transport from the device name: a known scheme picks its own kind of line (usb:// and
// usb-port:// the platform's serial device that the name selects), every other name is the
// platform's serial device, passed on unchanged.
#include <cctype>
#include <cstring>

#include "identity_transport.h"
#include "loop_transport.h"
#include "network_transport.h"
#include "transport.h"

namespace serport_detail {

namespace {

// Schemes are compared without regard to case, as in a URL.
bool has_scheme(const char* name, const char* scheme) {
    size_t i = 0;
    for (; scheme[i] != '\0'; ++i)
        if (std::tolower((unsigned char)name[i]) != scheme[i]) return false;
    return true;
}

}  // namespace

Transport* pick_transport(const char* name) {
    if (Transport* seam = seam_transport(name)) return seam;
    if (has_scheme(name, "loop://")) return make_loop_transport();
    if (is_remote_name(name)) return make_network_transport(name);
    if (is_identity_name(name)) return make_identity_transport();
    return make_device_transport();
}

}  // namespace serport_detail
