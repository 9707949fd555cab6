// What the POSIX and Winsock connections share: the host's look-up on a thread of its own with
// a bound, and the connect over each of its addresses within one deadline (host_lookup.cpp);
// and the platform parts these rest on (remote_socket_posix.cpp, remote_socket_win32.cpp).
#ifndef QUORVANE_SERPORT_HOST_LOOKUP_H
#define QUORVANE_SERPORT_HOST_LOOKUP_H

#include "clock.h"
#include "remote_socket.h"

struct addrinfo;

namespace serport_detail {

// ---- Platform parts ----
// The socket calls can be made (Winsock started); false with the system error set.
bool sockets_ready();
// The calling thread's last socket error (errno, WSAGetLastError).
int last_socket_error();
// getaddrinfo found no such host.
bool no_such_host(int result);
// The system error that describes a failed getaddrinfo, given the socket error it left.
int lookup_failure_error(int result, int socketError);
// Connects to one address before the deadline: a connected, non-blocking socket with
// TCP_NODELAY and keepalive (ended Ready), or NO_SOCKET, ended Failed with the system error set
// or Stopped by the stop's waitable (NO_WAITABLE for none).
SocketHandle connect_one(const addrinfo& address, Deadline deadline, Waitable stop, Woken& ended);

}  // namespace serport_detail

#endif
