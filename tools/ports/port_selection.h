// The selection --usb VID:PID[/IF][:SERIAL]: the ports that the identity name usb://VID:PID[/IF]
// [:SERIAL] selects, so that quorvane-ports picks exactly what Check and Open would.
#ifndef QUORVANE_TOOLS_PORT_SELECTION_H
#define QUORVANE_TOOLS_PORT_SELECTION_H

#include <string>

#include "serport_ports.h"

struct UsbSelection {
    std::string name;  // usb://VID:PID[/IF][:SERIAL]
};

// Reads "0403:6001", "0403:6010/1" or "0403:6001:A12345" (ids in hexadecimal, 1 to 4 digits; the
// serial is everything after the colon that ends the ids). False when text is not of that form.
bool parse_usb_selection(const std::string& text, UsbSelection& selection);

bool port_matches(const UsbSelection& selection, const SerPort_PortInfo& port);

#endif
