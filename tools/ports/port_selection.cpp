#include "port_selection.h"

#include <cctype>

namespace {

bool parse_id(const std::string& text, uint16_t& id) {
    if (text.empty() || text.size() > 4) return false;
    unsigned value = 0;
    for (char c : text) {
        if (!std::isxdigit((unsigned char)c)) return false;
        value = value * 16 + (unsigned)(std::isdigit((unsigned char)c) ? c - '0' : std::tolower((unsigned char)c) - 'a' + 10);
    }
    id = (uint16_t)value;
    return true;
}

}  // namespace

bool parse_usb_selection(const std::string& text, UsbSelection& selection) {
    size_t first = text.find(':');
    if (first == std::string::npos) return false;
    size_t second = text.find(':', first + 1);
    std::string product = text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    if (!parse_id(text.substr(0, first), selection.vendorId) || !parse_id(product, selection.productId)) return false;
    selection.serialGiven = second != std::string::npos;
    selection.serial = selection.serialGiven ? text.substr(second + 1) : std::string();
    return !(selection.serialGiven && selection.serial.empty());
}

bool port_matches(const UsbSelection& selection, const SerPort_PortInfo& port) {
    return port.kind == SERPORT_PORT_USB && port.usbVendorId == selection.vendorId &&
           port.usbProductId == selection.productId && (!selection.serialGiven || port.usbSerial == selection.serial);
}
