// The network ports' TCP connection, one implementation per platform (POSIX sockets, Winsock).
// Every failure leaves the system error (errno, or the thread's last error) describing it, so
// that a port's result code carries the system's own text.
#ifndef QUORVANE_SERPORT_REMOTE_SOCKET_H
#define QUORVANE_SERPORT_REMOTE_SOCKET_H

#include <cstddef>
#include <cstdint>

#include "os_services.h"
#include "remote_name.h"

class SerPort_Stop;

namespace serport_detail {

typedef intptr_t SocketHandle;
const SocketHandle NO_SOCKET = -1;

// The bound on a host name look-up, in Check and in Open.
const int LOOKUP_TIMEOUT_MS = 5000;
// The socket's send buffer: a second and more of the fastest serial line, where the system's own
// grows to megabytes, so that a server that stops reading is found within a second or two.
const int SEND_BUFFER_BYTES = 64 * 1024;

enum class HostLookup { Found, NoSuchHost, Failed, Stopped };

// Looks the host up without connecting to it. A resolver that does not answer in time is Failed;
// a request of stop (which may be null) ends the wait at once.
HostLookup look_up_host(const RemoteAddress& address, int timeoutMs, const SerPort_Stop* stop);

// Looks the host up and connects to it, trying each of its addresses, all within timeoutMs. On
// success (ended Ready): a non-blocking socket with TCP_NODELAY (a record must not wait for the
// answer to the one before) and keepalive (a peer that vanished without a word is found). On
// failure NO_SOCKET, ended Failed with the error of the last address tried (refused,
// unreachable, timed out), or Stopped by a request of stop, with no connection left behind and
// none begun after the request.
SocketHandle connect_to_host(const RemoteAddress& address, int timeoutMs, const SerPort_Stop* stop,
                             Woken& ended);

// Non-blocking send: the bytes taken (possibly 0 when the socket buffer is full), or -1.
long send_some(SocketHandle socket, const uint8_t* bytes, size_t count);

const long RECEIVE_NOTHING_YET = -2;
// Non-blocking receive: the bytes read; 0 when the peer closed the connection;
// RECEIVE_NOTHING_YET when nothing is waiting; -1 on a failure.
long receive_some(SocketHandle socket, uint8_t* bytes, size_t count);

// Waits up to timeoutMs for input (or a failure) when forReading and for room to send when
// forWriting, or for stop (a stop's waitable, NO_WAITABLE for none). socketEvent is the
// socket's waitable (make_socket_waitable).
Woken wait_socket(SocketHandle socket, Waitable socketEvent, bool forReading, bool forWriting, int timeoutMs,
                  Waitable stop);
// Asks the system to acknowledge what arrives next at once, where it can: a server that holds
// its next small answer until the one before is acknowledged (Nagle's rule, ser2net's default)
// would otherwise wait out the delayed acknowledgement, 40 ms, for every answer Open waits for.
void acknowledge_at_once(SocketHandle socket);
// What the worker waits on for this socket: the descriptor itself on POSIX, an event the socket
// signals on Windows. Made once a connection is made, released before the socket is closed.
Waitable make_socket_waitable(SocketHandle socket);
void release_socket_waitable(SocketHandle socket, Waitable waitable);
// Before each receive: a Windows event is cleared, and set again by what is still unread.
void rearm_socket_waitable(Waitable waitable);

// The system errors the network ports report in their own cases: the server closed the
// connection; a line operation that has no meaning over a bare TCP connection; a name Open
// cannot use; the server closed the connection before it sent a byte, or refused in words of
// its own; it said another client holds the port; it sends requests and does not take the
// answers; it refused the Com Port Control option; an answer that did not come in time; a
// setting the server answered with another value.
extern const int CONNECTION_CLOSED_ERROR;
extern const int INVALID_NAME_ERROR;
extern const int SERVER_REFUSED_ERROR;
extern const int SERVER_BUSY_ERROR;
extern const int SERVER_NOT_READING_ERROR;
extern const int NO_COM_PORT_ERROR;
extern const int ANSWER_TIMEOUT_ERROR;
extern const int SETTING_REFUSED_ERROR;
// True for the errors of a connection the peer closed or reset.
bool connection_lost(int error);
extern const int NOT_A_SERIAL_LINE_ERROR;

void close_socket(SocketHandle socket);

}  // namespace serport_detail

#endif
