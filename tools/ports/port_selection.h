// The selection --usb VID:PID[:SERIAL]: a port on a USB device with these ids and, when given,
// this serial number.
#ifndef QUORVANE_TOOLS_PORT_SELECTION_H
#define QUORVANE_TOOLS_PORT_SELECTION_H

#include <cstdint>
#include <string>

#include "serport_ports.h"

struct UsbSelection {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    bool serialGiven = false;
    std::string serial;  // compared exactly: serial numbers tell adapters apart by case too
};

// Reads "0403:6001" or "0403:6001:A12345" (ids in hexadecimal, 1 to 4 digits; the serial is
// everything after the second colon). False when text is not of that form.
bool parse_usb_selection(const std::string& text, UsbSelection& selection);

bool port_matches(const UsbSelection& selection, const SerPort_PortInfo& port);

#endif
