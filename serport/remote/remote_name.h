// The names that pick a network port: rfc2217://HOST:PORT (a serial port behind a telnet server
// that speaks the Com Port Control option) and socket://HOST:PORT (a raw TCP byte stream).
// HOST is a host name, a dotted IPv4 address or an IPv6 address in brackets.
#ifndef QUORVANE_SERPORT_REMOTE_NAME_H
#define QUORVANE_SERPORT_REMOTE_NAME_H

#include <string>

namespace serport_detail {

enum class RemoteScheme { Rfc2217, RawSocket };

struct RemoteAddress {
    RemoteScheme scheme = RemoteScheme::Rfc2217;
    std::string host;          // brackets taken off an IPv6 address
    std::string port;          // decimal, 1..65535, as the resolver takes a service
    bool numericHost = false;  // an address, which needs no name look-up
};

enum class RemoteNameForm {
    NotRemote,  // no network scheme: some other kind of port
    Malformed,  // a network scheme with a host or port that cannot be right
    Remote,     // parsed into the address
};

// Does not touch the network; safe to call on any name, including a local device's.
RemoteNameForm parse_remote_name(const char* name, RemoteAddress& address);

}  // namespace serport_detail

#endif
