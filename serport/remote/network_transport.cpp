/*
 * Holds what both network schemes share. Probe resolves the host without connecting and maps the
 * outcome to a check code. Connect opens the connection within CONNECT_TIMEOUT_MS, and
 * server_closed and not_a_serial_line turn failures into Open's results with the system error set.
 * make_network_transport picks the scheme's transport from the name's parse.
 */
#include "network_transport.h"

#include <new>

#include "error_words.h"
#include "serport.h"
#include "stop_access.h"

namespace serport_detail {

int NetworkTransport::Probe(const char*) {
    // A Malformed name is refused here, before any look-up.
    if (form_ != RemoteNameForm::Remote) return SERPORT_CHECK_OTHER_ERROR;
    switch (look_up_host(address_, LOOKUP_TIMEOUT_MS, stop_)) {
    case HostLookup::Found: return SERPORT_CHECK_USABLE;
    case HostLookup::NoSuchHost: return SERPORT_CHECK_NOT_FOUND;
    case HostLookup::Failed: return SERPORT_CHECK_OTHER_ERROR;
    case HostLookup::Stopped: return SERPORT_E_STOPPED;
    }
    // Reached only for a value outside the enum.
    return SERPORT_CHECK_OTHER_ERROR;
}

// A connection made as the stop was asked for is not kept: Close lets it go.
int NetworkTransport::Connect() {
    forget_error_words();
    if (form_ != RemoteNameForm::Remote) {
        set_system_error(INVALID_NAME_ERROR);
        return SERPORT_E_CREATEFILE;
    }
    switch (connection_.connect(address_, CONNECT_TIMEOUT_MS)) {
    // Even a made connection yields SERPORT_E_STOPPED when the stop was asked meanwhile; the
    // socket stays open until Close.
    case Woken::Ready: return stop_requested(stop_) ? SERPORT_E_STOPPED : 0;
    case Woken::Stopped: return SERPORT_E_STOPPED;
    // The connect already set the system error for either outcome.
    case Woken::TimedOut:
    case Woken::Failed: break;
    }
    return SERPORT_E_CREATEFILE;
}

int NetworkTransport::server_closed(const ServerWords& words, int code) {
    switch (words.refusal()) {
    case ServerRefusal::Silent: set_system_error(SERVER_REFUSED_ERROR); return SERPORT_E_CREATEFILE;
    case ServerRefusal::Busy: set_system_error(SERVER_BUSY_ERROR); return SERPORT_E_CREATEFILE;
    case ServerRefusal::InWords:
        keep_error_words(SERVER_REFUSED_ERROR, words.line().data(), words.line().size());
        return SERPORT_E_CREATEFILE;
    // No words at all gives the caller's own result with CONNECTION_CLOSED_ERROR.
    case ServerRefusal::NoWords: break;
    }
    set_system_error(CONNECTION_CLOSED_ERROR);
    return code;
}

bool NetworkTransport::not_a_serial_line() {
    set_system_error(NOT_A_SERIAL_LINE_ERROR);
    return false;
}

Transport* make_network_transport(RemoteNameForm form, const RemoteAddress& address) {
    return address.scheme == RemoteScheme::Rfc2217 ? make_rfc2217_transport(form, address)
                                                   : make_socket_transport(form, address);
}

}  // namespace serport_detail
