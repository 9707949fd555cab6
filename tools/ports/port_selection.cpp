#include "port_selection.h"

#include <vector>

bool parse_usb_selection(const std::string& text, UsbSelection& selection) {
    selection.name = "usb://" + text;
    std::vector<SerPort_PortInfo> none, matches;
    // With an empty port list, only a malformed name fails; every other result counts as
    // well-formed.
    return SerPort_SelectPorts(selection.name.c_str(), none, matches) != SERPORT_NAME_MALFORMED;
}

bool port_matches(const UsbSelection& selection, const SerPort_PortInfo& port) {
    std::vector<SerPort_PortInfo> matches;
    return SerPort_SelectPorts(selection.name.c_str(), std::vector<SerPort_PortInfo>{port}, matches) == SERPORT_NAME_ONE;
}
