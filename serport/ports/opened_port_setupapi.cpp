/*
 * Windows: a COM port is the expected one when SetupAPI lists it now under that name, case aside,
 * with the same system id, and the name still selects it.
 */
#include <vector>

#include "port_list_win32.h"

namespace serport_detail {

bool com_port_is_expected(const SetupApiCalls& calls, const ExpectedPort& expected) {
    std::vector<SerPort_PortInfo> ports;
    if (!list_setupapi_ports(calls, ports)) return false;
    // The first port with that name decides; a failed listing, or none with the name, counts as
    // not the expected port.
    for (const SerPort_PortInfo& port : ports)
        if (_stricmp(port.name.c_str(), expected.port.name.c_str()) == 0)
            return port.systemId == expected.port.systemId && identity_selects(expected.name, port);
    return false;
}

}  // namespace serport_detail
