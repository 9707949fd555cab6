#include "network_transport.h"

#include <new>

#include "serport.h"

namespace serport_detail {

int NetworkTransport::Probe(const char* name) {
    RemoteAddress address;
    if (parse_remote_name(name, address) != RemoteNameForm::Remote) return SERPORT_CHECK_OTHER_ERROR;
    switch (look_up_host(address, LOOKUP_TIMEOUT_MS)) {
    case HostLookup::Found: return SERPORT_CHECK_USABLE;
    case HostLookup::NoSuchHost: return SERPORT_CHECK_NOT_FOUND;
    case HostLookup::Failed: return SERPORT_CHECK_OTHER_ERROR;
    }
    return SERPORT_CHECK_OTHER_ERROR;
}

int NetworkTransport::Connect(const char* name) {
    RemoteAddress address;
    if (parse_remote_name(name, address) != RemoteNameForm::Remote) {
        set_system_error(INVALID_NAME_ERROR);
        return SERPORT_E_CREATEFILE;
    }
    if (!connection_.connect(address, CONNECT_TIMEOUT_MS)) return SERPORT_E_CREATEFILE;
    return 0;
}

bool NetworkTransport::not_a_serial_line() {
    set_system_error(NOT_A_SERIAL_LINE_ERROR);
    return false;
}

Transport* make_network_transport(const char* name) {
    RemoteAddress address;
    parse_remote_name(name, address);
    return address.scheme == RemoteScheme::Rfc2217 ? make_rfc2217_transport() : make_socket_transport();
}

}  // namespace serport_detail
