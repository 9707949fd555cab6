/*
 * Reads Windows device instance ids as plain text: each id is upper-cased, fields such as VID_,
 * PID_ and MI_ count only where they begin after '\', '&' or '+', and buses are judged by prefix.
 * The port's kind, the USB device's place in the chain and its vendor, product, interface and
 * serial all come from walking the chain from the port's own id outwards, so the nearest matching
 * id decides.
 */
#include "port_list_win32_ids.h"

#include <cctype>
#include <cstdlib>

namespace {

std::string upper(std::string text) {
    for (char& c : text) c = (char)std::toupper((unsigned char)c);
    return text;
}

bool starts_with(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// The hexadecimal value after key ("VID_") where key starts a field (after '\', '&' or '+'), or
// -1 when there is none.
long field_value(const std::string& id, const char* key) {
    std::string text = upper(id);
    size_t keyLength = std::char_traits<char>::length(key);
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        // A key with no separator before it, as "VID_" inside a serial or at the very start of the
        // id, is passed over and the search goes on.
        bool fieldStart = at > 0 && (text[at - 1] == '\\' || text[at - 1] == '&' || text[at - 1] == '+');
        if (!fieldStart) continue;
        // At most four characters are read, and strtol stops at the first non-hex one:
        // "PID_6001+A12345A" gives 0x6001; with no digit at all the next match is tried.
        std::string digits = text.substr(at + keyLength, 4);
        char* end = nullptr;
        long value = std::strtol(digits.c_str(), &end, 16);
        if (end != digits.c_str()) return value;
    }
    return -1;
}

bool is_usb_id(const std::string& id) {
    std::string text = upper(id);
    return starts_with(text, "USB\\") || starts_with(text, "FTDIBUS\\") || starts_with(text, "USBSER");
}

}  // namespace

namespace serport_detail {

SerPort_PortKind kind_from_instance_ids(const std::vector<std::string>& chain) {
    for (const std::string& id : chain) {
        std::string text = upper(id);
        if (starts_with(text, "BTHENUM\\") || starts_with(text, "BTHMODEM\\")) return SERPORT_PORT_BLUETOOTH;
        if (is_usb_id(text)) return SERPORT_PORT_USB;
        if (starts_with(text, "PCI\\")) return SERPORT_PORT_PCI;
        // PNP0501 counts anywhere in the id, not only as a prefix.
        if (starts_with(text, "ACPI\\") || text.find("PNP0501") != std::string::npos) return SERPORT_PORT_UART;
    }
    return SERPORT_PORT_OTHER;
}

int usb_device_index(const std::vector<std::string>& chain) {
    for (size_t i = 0; i < chain.size(); ++i)
        if (starts_with(upper(chain[i]), "USB\\") && field_value(chain[i], "VID_") >= 0 && field_value(chain[i], "MI_") < 0)
            return (int)i;
    return -1;
}

void usb_fields_from_instance_ids(const std::vector<std::string>& chain, SerPort_PortInfo& port) {
    for (const std::string& id : chain) {
        if (!is_usb_id(id)) continue;
        long vendor = field_value(id, "VID_"), product = field_value(id, "PID_"), function = field_value(id, "MI_");
        if (vendor < 0 || product < 0) continue;
        port.usbVendorId = (uint16_t)vendor;
        port.usbProductId = (uint16_t)product;
        // Only the nearest MI_ is kept, and only while usbInterface is still negative.
        if (function >= 0 && port.usbInterface < 0) port.usbInterface = (int)function;
        // The USB device itself (no MI_, not the FTDI bus): its instance id ends in the serial.
        if (function < 0 && starts_with(upper(id), "USB\\")) {
            std::string last = id.substr(id.rfind('\\') + 1);
            if (last.find('&') == std::string::npos) port.usbSerial = last;
            return;
        }
    }
}

std::string without_port_name(const std::string& friendlyName, const std::string& portName) {
    std::string suffix = " (" + portName + ")";
    // The name must be longer than the suffix, so "(COM5)" alone is never cut down to nothing.
    if (friendlyName.size() > suffix.size() &&
        friendlyName.compare(friendlyName.size() - suffix.size(), suffix.size(), suffix) == 0)
        return friendlyName.substr(0, friendlyName.size() - suffix.size());
    return friendlyName;
}

}  // namespace serport_detail
