/*
 * Builds the text forms of a SerPort_PortInfo: a padded short line with an optional names line
 * under it, a watch event line, an indented list of fields, and a tab-separated script line. Every
 * device string goes through printable before it is appended. The small helpers supply padding,
 * four-digit hex ids and space-joined link lists. widest_name yields the nameWidth that short_line
 * and names_line both take, so the names line starts under the description column.
 */
#include "port_lines.h"

#include <cstdio>

namespace {

// The kind's column on a short line.
const size_t KIND_WIDTH = 9;

// Takes the text by value and edits the copy. The unsigned cast keeps bytes 0x80 and above, such
// as UTF-8, while bytes below 0x20 and 0x7f become spaces.
std::string printable(std::string text) {
    for (char& c : text)
        if ((unsigned char)c < 0x20 || c == 0x7f) c = ' ';
    return text;
}

std::string hex4(unsigned value) {
    char text[8];
    // The mask keeps at most four digits: 0x403 gives "0403", and 0x12345 gives "2345".
    std::snprintf(text, sizeof text, "%04x", value & 0xffffu);
    return text;
}

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    // The separator goes only after text that is already there, so an empty list gives "", and an
    // empty first item adds no leading space.
    for (const std::string& item : items) text += (text.empty() ? "" : " ") + printable(item);
    return text;
}

std::string padded(const std::string& text, size_t width) {
    // Pads and never truncates: "COM3" at width 6 gives "COM3  ", and a longer name is returned as
    // it is.
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

bool is_usb(const SerPort_PortInfo& port) { return port.kind == SERPORT_PORT_USB; }

std::string usb_ids(const SerPort_PortInfo& port) { return hex4(port.usbVendorId) + ":" + hex4(port.usbProductId); }

void add_field(std::string& text, const char* name, const std::string& value) {
    // An empty value adds no line at all, so all_fields shows only the fields that have values.
    if (!value.empty()) text += std::string("  ") + name + ": " + printable(value) + "\n";
}

}  // namespace

size_t widest_name(const std::vector<SerPort_PortInfo>& ports) {
    size_t width = 0;
    // Measures the raw name. printable keeps the length, so this matches the printed width.
    for (const SerPort_PortInfo& port : ports) width = port.name.size() > width ? port.name.size() : width;
    return width;
}

std::string short_line(const SerPort_PortInfo& port, size_t nameWidth) {
    // Columns are the name padded to nameWidth, two spaces, the kind padded to KIND_WIDTH, two
    // spaces, then the description.
    std::string line = padded(printable(port.name), nameWidth) + "  " + padded(SerPort_PortKindName(port.kind), KIND_WIDTH) +
                       "  " + printable(port.description);
    if (is_usb(port))
        line += " (" + usb_ids(port) + (port.usbSerial.empty() ? "" : ", serial " + printable(port.usbSerial)) + ")";
    return line;
}

std::string names_line(const SerPort_PortInfo& port, size_t nameWidth) {
    if (port.identityName.empty() && port.positionName.empty()) return std::string();
    std::string names = printable(port.identityName);
    if (!port.positionName.empty()) names += (names.empty() ? "" : "  ") + printable(port.positionName);
    // The indent is nameWidth + 2 + KIND_WIDTH + 2, the column where short_line's description
    // begins: nameWidth 12 gives 25 spaces.
    return std::string(nameWidth + 2 + KIND_WIDTH + 2, ' ') + names;
}

std::string event_line(const char* change, const SerPort_PortInfo& port) {
    // A nameWidth of 0 leaves the name unpadded. The change is padded to 8, so "arrived" gets one
    // trailing space.
    std::string line = padded(change, 8) + short_line(port, 0);
    for (const std::string* name : {&port.identityName, &port.positionName})
        if (!name->empty()) line += "  " + printable(*name);
    return line;
}

std::string all_fields(const SerPort_PortInfo& port) {
    std::string text = printable(port.name) + "\n";
    add_field(text, "kind", SerPort_PortKindName(port.kind));
    add_field(text, "description", port.description);
    if (is_usb(port)) {
        add_field(text, "usb ids", usb_ids(port));
        add_field(text, "serial", port.usbSerial);
        add_field(text, "manufacturer", port.usbManufacturer);
        add_field(text, "product", port.usbProduct);
        // A negative interface stands for none and becomes empty, so add_field skips it.
        add_field(text, "interface", port.usbInterface < 0 ? std::string() : std::to_string(port.usbInterface));
        add_field(text, "position", port.usbPortPath);
        add_field(text, "location", port.usbLocation);
        add_field(text, "identity name", port.identityName);
        add_field(text, "position name", port.positionName);
    }
    // Each link gets its own line.
    for (const std::string& link : port.byId) add_field(text, "by-id", link);
    for (const std::string& link : port.byPath) add_field(text, "by-path", link);
    return text;
}

std::string script_line(const SerPort_PortInfo& port) {
    bool usb = is_usb(port);
    // The field order is fixed. Non-USB ports get empty id and interface fields, but serial,
    // manufacturer and product come straight from the struct.
    std::vector<std::string> fields = {
        port.name,
        SerPort_PortKindName(port.kind),
        usb ? hex4(port.usbVendorId) : std::string(),
        usb ? hex4(port.usbProductId) : std::string(),
        port.usbSerial,
        usb && port.usbInterface >= 0 ? std::to_string(port.usbInterface) : std::string(),
        port.usbManufacturer,
        port.usbProduct,
        port.description,
        joined(port.byId),
        joined(port.byPath),
        port.identityName,
        port.positionName,
    };
    std::string line;
    // printable turns any tab inside a field into a space, so each line has exactly 12 tabs
    // between its 13 fields.
    for (size_t i = 0; i < fields.size(); ++i) line += (i == 0 ? "" : "\t") + printable(fields[i]);
    return line;
}

std::string change_line(const char* change, const SerPort_PortInfo& port, bool script) {
    // In the script form the change becomes its own first field, ahead of the script line's
    // fields.
    return script ? std::string(change) + "\t" + script_line(port) : event_line(change, port);
}
