#include "identity_name.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace serport_detail {

namespace {

const char IDS_SCHEME[] = "usb://";
const char POSITION_SCHEME[] = "usb-port://";

// A name shorter than the scheme stops the loop at its terminator, since '\0' never equals a
// scheme character.
bool has_scheme(const char* name, const char* scheme) {
    for (size_t i = 0; scheme[i] != '\0'; ++i)
        if (std::tolower((unsigned char)name[i]) != scheme[i]) return false;
    return true;
}

// At most four hex digits, so the value never exceeds 0xffff and the cast keeps it whole: "6001"
// gives 0x6001, while "" and "10000" fail.
bool parse_hex_id(const std::string& text, uint16_t& id) {
    if (text.empty() || text.size() > 4) return false;
    unsigned value = 0;
    for (char c : text) {
        if (!std::isxdigit((unsigned char)c)) return false;
        value = value * 16 + (unsigned)(std::isdigit((unsigned char)c) ? c - '0' : std::tolower((unsigned char)c) - 'a' + 10);
    }
    id = (uint16_t)value;
    return true;
}

// An interface number: 1 to 3 decimal digits, 0..255, as a USB configuration numbers them.
bool parse_interface(const std::string& text, int& number) {
    if (text.empty() || text.size() > 3) return false;
    int value = 0;
    for (char c : text) {
        if (!std::isdigit((unsigned char)c)) return false;
        value = value * 10 + (c - '0');
    }
    // Three digits can reach 999, so the range is checked after the loop: "255" passes, "256"
    // fails, and "007" gives 7.
    if (value > 255) return false;
    number = value;
    return true;
}

// VID:PID[/IF][:SERIAL]; the serial is everything after the colon that ends the ids.
bool parse_ids(const std::string& text, IdentityName& parsed) {
    size_t colon = text.find(':');
    if (colon == std::string::npos || !parse_hex_id(text.substr(0, colon), parsed.vendorId)) return false;
    // Only the second colon is searched for, so a serial may itself hold colons:
    // "0403:6001/2:AB:C" gives ids 0x0403 and 0x6001, interface 2 and serial "AB:C".
    size_t serialColon = text.find(':', colon + 1);
    std::string product = text.substr(colon + 1, serialColon == std::string::npos ? std::string::npos : serialColon - colon - 1);
    size_t slash = product.find('/');
    if (slash != std::string::npos && !parse_interface(product.substr(slash + 1), parsed.interfaceNumber)) return false;
    if (!parse_hex_id(product.substr(0, slash), parsed.productId)) return false;
    parsed.serialGiven = serialColon != std::string::npos;
    if (parsed.serialGiven) parsed.serial = text.substr(serialColon + 1);
    // An empty serial would select only the devices that have none: a position says that better.
    return !(parsed.serialGiven && parsed.serial.empty());
}

// POSITION[/IF]: no position of either system holds a '/', so the last one starts the interface.
bool parse_position(const std::string& text, IdentityName& parsed) {
    // With no slash the position is the whole text and the interface stays -1; "1-1.4/2" gives
    // position "1-1.4" and interface 2, and "/2" fails for its empty position.
    size_t slash = text.rfind('/');
    if (slash != std::string::npos && !parse_interface(text.substr(slash + 1), parsed.interfaceNumber)) return false;
    parsed.position = text.substr(0, slash);
    if (parsed.position.empty()) return false;
    for (char c : parsed.position)
        if ((unsigned char)c <= ' ' || c == 0x7f) return false;
    return true;
}

std::string hex4(unsigned value) {
    char text[8];
    // Padded with zeros to four lowercase digits: 0x403 gives "0403".
    std::snprintf(text, sizeof text, "%04x", value & 0xffffu);
    return text;
}

// Written with snprintf: std::to_string would leave the standard library's digit table among the
// library's global names.
std::string interface_suffix(const SerPort_PortInfo& port, bool withInterface) {
    if (!withInterface || port.usbInterface < 0) return std::string();
    char text[8];
    std::snprintf(text, sizeof text, "/%d", port.usbInterface & 0xff);
    return text;
}

}  // namespace

bool is_identity_name(const char* name) {
    return has_scheme(name, IDS_SCHEME) || has_scheme(name, POSITION_SCHEME);
}

IdentityNameForm parse_identity_name(const char* name, IdentityName& parsed) {
    // Cleared first so that no field from an earlier parse carries into this one; kind is set even
    // when the rest turns out malformed.
    parsed = IdentityName();
    if (has_scheme(name, IDS_SCHEME)) {
        parsed.kind = IdentityName::BY_IDS;
        return parse_ids(name + std::strlen(IDS_SCHEME), parsed) ? IdentityNameForm::Identity : IdentityNameForm::Malformed;
    }
    if (has_scheme(name, POSITION_SCHEME)) {
        parsed.kind = IdentityName::BY_POSITION;
        return parse_position(name + std::strlen(POSITION_SCHEME), parsed) ? IdentityNameForm::Identity
                                                                           : IdentityNameForm::Malformed;
    }
    return IdentityNameForm::NotIdentity;
}

bool identity_selects(const IdentityName& name, const SerPort_PortInfo& port) {
    if (port.kind != SERPORT_PORT_USB) return false;
    // An interface is compared only when the name gave one, so a name without "/IF" selects every
    // interface of the device.
    if (name.interfaceNumber >= 0 && port.usbInterface != name.interfaceNumber) return false;
    if (name.kind == IdentityName::BY_POSITION)
        return name.position == port.usbPortPath || name.position == port.usbLocation;
    return port.usbVendorId == name.vendorId && port.usbProductId == name.productId &&
           (!name.serialGiven || port.usbSerial == name.serial);
}

std::string identity_name_of(const SerPort_PortInfo& port, bool withInterface) {
    if (port.kind != SERPORT_PORT_USB) return std::string();
    return IDS_SCHEME + hex4(port.usbVendorId) + ":" + hex4(port.usbProductId) + interface_suffix(port, withInterface) +
           (port.usbSerial.empty() ? std::string() : ":" + port.usbSerial);
}

std::string position_name_of(const SerPort_PortInfo& port, bool withInterface) {
    // The port path is preferred; the location is used only when the path is empty.
    std::string position = !port.usbPortPath.empty() ? port.usbPortPath : port.usbLocation;
    if (port.kind != SERPORT_PORT_USB || position.empty()) return std::string();
    return POSITION_SCHEME + position + interface_suffix(port, withInterface);
}

}  // namespace serport_detail
