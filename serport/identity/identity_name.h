// The names that pick a USB serial port by what it is rather than by the name the system gave
// it today:
//   usb://VID:PID[/IF][:SERIAL]   by the device's ids (hexadecimal, 1 to 4 digits), optionally the
//                                 interface number (decimal, on an adapter with several ports) and
//                                 the serial number, which comes last and may hold any character
//   usb-port://POSITION[/IF]      by the socket the device sits in: the USB port path on Linux
//                                 (1-1.4, a hub's ports after dots), the location path or the
//                                 location information on Windows
// The scheme's case does not matter; everything else is compared exactly.
#ifndef QUORVANE_SERPORT_IDENTITY_NAME_H
#define QUORVANE_SERPORT_IDENTITY_NAME_H

#include <string>

#include "serport_ports.h"

namespace serport_detail {

struct IdentityName {
    enum Kind { BY_IDS, BY_POSITION } kind = BY_IDS;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    int interfaceNumber = -1;  // -1: any interface
    bool serialGiven = false;
    std::string serial;
    std::string position;
};

enum class IdentityNameForm {
    NotIdentity,  // no usb:// or usb-port:// scheme: some other kind of port
    Malformed,    // the scheme, then something that cannot be a name of this kind
    Identity,     // parsed
};

// True for a name with one of the two schemes, well formed or not.
bool is_identity_name(const char* name);

IdentityNameForm parse_identity_name(const char* name, IdentityName& parsed);

// The port is a USB port that the name describes.
bool identity_selects(const IdentityName& name, const SerPort_PortInfo& port);

// The two names that select port on its own, "" where the port has no USB identity (or no
// position); with the interface number where the device has several (withInterface).
std::string identity_name_of(const SerPort_PortInfo& port, bool withInterface);
std::string position_name_of(const SerPort_PortInfo& port, bool withInterface);

}  // namespace serport_detail

#endif
