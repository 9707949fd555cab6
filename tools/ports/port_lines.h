// The ways quorvane-ports prints a port: one line for people, every field for people, and one
// line of tab-separated fields for scripts. Every text from a device is printed with its
// control characters (tabs and line breaks among them) turned into spaces, so that a strange
// USB string cannot break a line or a field apart.
#ifndef QUORVANE_TOOLS_PORT_LINES_H
#define QUORVANE_TOOLS_PORT_LINES_H

#include <string>
#include <vector>

#include "serport_ports.h"

// "/dev/ttyUSB0  usb   FT232R USB UART (0403:6001, serial A12345)", the name padded to nameWidth.
std::string short_line(const SerPort_PortInfo& port, size_t nameWidth);
size_t widest_name(const std::vector<SerPort_PortInfo>& ports);
// The names that select the port, under its description; "" for a port that has none.
std::string names_line(const SerPort_PortInfo& port, size_t nameWidth);

// One change the watch saw, on one line: "arrived ", "left    " or "present " and the short line,
// then the port's names.
std::string event_line(const char* change, const SerPort_PortInfo& port);

// The name, then one indented "field: value" line for each field the port has a value for.
std::string all_fields(const SerPort_PortInfo& port);

// name, kind, vendor id, product id, serial, interface, manufacturer, product, description,
// by-id links, by-path links, identity name, position name: tab-separated, empty where
// unknown, links separated by spaces.
std::string script_line(const SerPort_PortInfo& port);

// The line for a change the watch saw: event_line for people, or the change and the script
// line's fields, tab-separated.
std::string change_line(const char* change, const SerPort_PortInfo& port, bool script);

#endif
