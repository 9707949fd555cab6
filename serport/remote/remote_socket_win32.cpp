// The network ports' TCP connection over Winsock. The worker waits on an event the socket
// signals (WSAEventSelect), together with its own wake-up event.
#include "remote_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>

#include "host_lookup.h"

namespace serport_detail {

namespace {

timeval as_timeval(int ms) {
    timeval t;
    t.tv_sec = ms / 1000;
    t.tv_usec = (ms % 1000) * 1000;
    return t;
}

// A silent peer is given up after about 10 s without a word, not the system's two hours.
void tune_keepalive(SOCKET s) {
    tcp_keepalive values = {1, 5000, 1000};
    DWORD returned = 0;
    WSAIoctl(s, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr, nullptr);
}

// Waits for the socket's event or the stop (NULL for none) up to timeoutMs. The stop comes first:
// a socket event that is set again and again must not keep a stop from being seen.
Woken wait_event_or_stop(HANDLE socketEvent, HANDLE stop, int timeoutMs) {
    HANDLE both[2] = {stop, socketEvent};
    DWORD waited = stop == NO_WAITABLE ? WaitForSingleObject(socketEvent, DWORD(timeoutMs))
                                       : WaitForMultipleObjects(2, both, FALSE, DWORD(timeoutMs));
    if (waited == (stop == NO_WAITABLE ? WAIT_OBJECT_0 : WAIT_OBJECT_0 + 1)) return Woken::Ready;
    if (waited == WAIT_OBJECT_0) return Woken::Stopped;
    return waited == WAIT_TIMEOUT ? Woken::TimedOut : Woken::Failed;
}

// Whether the socket is ready now, as asked: 1, 0, or -1 when select failed.
int ready_now(SocketHandle socket, bool forReading, bool forWriting) {
    fd_set readable, writable, failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    if (forReading) FD_SET(SOCKET(socket), &readable);
    if (forWriting) FD_SET(SOCKET(socket), &writable);
    FD_SET(SOCKET(socket), &failed);
    timeval now = as_timeval(0);
    int ready = ::select(0, &readable, &writable, &failed, &now);
    return ready > 0 ? 1 : ready;
}

// The connect, waited for on an event of its own (select cannot wait on a stop), chosen before
// the connect begins so that an end that comes at once is not missed: the connect's own error
// once it ends, WSAETIMEDOUT, or the wait's failure. ended says which.
int connect_within(SOCKET s, const addrinfo& a, Deadline deadline, Waitable stop, Woken& ended) {
    WSAEVENT done = WSACreateEvent();
    if (done == WSA_INVALID_EVENT) return WSAGetLastError();
    int error = WSAEventSelect(s, done, FD_CONNECT) == 0 ? 0 : WSAGetLastError();
    if (error == 0 && ::connect(s, a.ai_addr, int(a.ai_addrlen)) != 0) error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) {
        ended = wait_event_or_stop(done, stop, deadline.left_ms());
        WSANETWORKEVENTS happened;
        if (ended == Woken::TimedOut) error = WSAETIMEDOUT;
        else if (ended == Woken::Failed) error = int(GetLastError());
        else if (ended == Woken::Stopped) error = WSAEINTR;  // not reported: the connect was given up
        else if (WSAEnumNetworkEvents(s, done, &happened) != 0) error = WSAGetLastError();
        else error = (happened.lNetworkEvents & FD_CONNECT) ? happened.iErrorCode[FD_CONNECT_BIT] : WSAETIMEDOUT;
    }
    int kept = error;
    WSAEventSelect(s, nullptr, 0);
    WSACloseEvent(done);
    return kept;
}

}  // namespace

SocketHandle connect_one(const addrinfo& a, Deadline deadline, Waitable stop, Woken& ended) {
    ended = Woken::Failed;
    SOCKET s = ::socket(a.ai_family, a.ai_socktype, a.ai_protocol);
    if (s == INVALID_SOCKET) return NO_SOCKET;
    u_long nonBlocking = 1;
    BOOL one = TRUE;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0 ||
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one) != 0 ||
        setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&one), sizeof one) != 0) {
        int error = WSAGetLastError();
        closesocket(s);
        WSASetLastError(error);
        return NO_SOCKET;
    }
    tune_keepalive(s);
    int sendBuffer = SEND_BUFFER_BYTES;  // a smaller buffer only finds a stuck server sooner
    setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&sendBuffer), sizeof sendBuffer);
    int error = connect_within(s, a, deadline, stop, ended);
    if (error == 0) {
        ended = Woken::Ready;
        return SocketHandle(s);
    }
    if (ended != Woken::Stopped) ended = Woken::Failed;
    closesocket(s);
    WSASetLastError(error);
    return NO_SOCKET;
}

// Winsock is started once for the process and left running until it ends.
bool sockets_ready() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

int last_socket_error() { return WSAGetLastError(); }

bool no_such_host(int result) { return result == WSAHOST_NOT_FOUND || result == WSANO_DATA; }

int lookup_failure_error(int result, int) { return result; }  // getaddrinfo returns a WSA error

long send_some(SocketHandle socket, const uint8_t* bytes, size_t count) {
    int sent = ::send(SOCKET(socket), reinterpret_cast<const char*>(bytes), int(count), 0);
    if (sent >= 0) return long(sent);
    return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

long receive_some(SocketHandle socket, uint8_t* bytes, size_t count) {
    int got = ::recv(SOCKET(socket), reinterpret_cast<char*>(bytes), int(count), 0);
    if (got >= 0) return long(got);
    return WSAGetLastError() == WSAEWOULDBLOCK ? RECEIVE_NOTHING_YET : -1;
}


// The socket's event tells of what happened since the last receive or send, and is cleared
// before each receive, so a look at the socket as it is now comes first; the event then ends
// the wait for anything that happens after that look. Room to send is watched only when asked
// for (Wine sets the event again and again while the socket has room), and an event for what
// was not asked for is cleared and the wait goes on, rather than spinning to the deadline.
Woken wait_socket(SocketHandle socket, Waitable socketEvent, bool forReading, bool forWriting, int timeoutMs,
                  Waitable stop) {
    if (WSAEventSelect(SOCKET(socket), socketEvent, FD_READ | FD_CLOSE | (forWriting ? FD_WRITE : 0)) != 0)
        return Woken::Failed;
    Deadline deadline = Deadline::after(timeoutMs);
    Woken woke = Woken::TimedOut;
    for (;;) {
        int ready = ready_now(socket, forReading, forWriting);
        if (ready != 0) {
            woke = ready > 0 ? Woken::Ready : Woken::Failed;
            break;
        }
        int left = deadline.left_ms();
        if (left == 0) break;
        woke = wait_event_or_stop(socketEvent, stop, left);
        if (woke != Woken::Ready) break;
        WSAResetEvent(socketEvent);
    }
    int error = WSAGetLastError();
    WSAEventSelect(SOCKET(socket), socketEvent, FD_READ | FD_WRITE | FD_CLOSE);  // as the worker waits on it
    WSASetLastError(error);
    return woke;
}

void acknowledge_at_once(SocketHandle) {}  // Windows has no per-socket switch for it

Waitable make_socket_waitable(SocketHandle socket) {
    WSAEVENT event = WSACreateEvent();
    if (event == WSA_INVALID_EVENT) return NO_WAITABLE;
    if (WSAEventSelect(SOCKET(socket), event, FD_READ | FD_WRITE | FD_CLOSE) == 0) return event;
    int error = WSAGetLastError();
    WSACloseEvent(event);
    WSASetLastError(error);
    return NO_WAITABLE;
}

void release_socket_waitable(SocketHandle socket, Waitable waitable) {
    WSAEventSelect(SOCKET(socket), nullptr, 0);
    WSACloseEvent(waitable);
}

void rearm_socket_waitable(Waitable waitable) { WSAResetEvent(waitable); }

void close_socket(SocketHandle socket) {
    if (socket != NO_SOCKET) closesocket(SOCKET(socket));
}

const int CONNECTION_CLOSED_ERROR = WSAECONNRESET;
const int INVALID_NAME_ERROR = ERROR_INVALID_NAME;
const int SERVER_REFUSED_ERROR = WSAECONNREFUSED;
const int SERVER_BUSY_ERROR = ERROR_BUSY;
const int SERVER_NOT_READING_ERROR = WSAENOBUFS;
const int NO_COM_PORT_ERROR = WSAEPROTONOSUPPORT;
const int ANSWER_TIMEOUT_ERROR = WSAETIMEDOUT;
const int SETTING_REFUSED_ERROR = ERROR_INVALID_PARAMETER;  // as SetCommState refusing a setting
const int NOT_A_SERIAL_LINE_ERROR = ERROR_NOT_SUPPORTED;

bool connection_lost(int error) {
    return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAESHUTDOWN;
}

}  // namespace serport_detail
