// The network ports' TCP connection over Winsock. The worker waits on an event the socket
// signals (WSAEventSelect), together with its own wake-up event.
#include "remote_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>

#include <chrono>
#include <string>

#include "bounded_task.h"
#include "shared_job.h"

namespace serport_detail {

namespace {

// Winsock is started once for the process and left running until it ends.
bool winsock_started() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// A look-up's inputs and results, owned jointly by the caller and the look-up's thread, which
// may outlive the caller's wait.
struct Lookup {
    std::string host, port;
    bool numeric = false;
    int result = WSANO_RECOVERY;
    addrinfo* found = nullptr;
    ~Lookup() {
        if (found != nullptr) freeaddrinfo(found);
    }
};

SharedJob<Lookup> run_lookup(const RemoteAddress& address, int timeoutMs, bool& inTime) {
    SharedJob<Lookup> job;
    job->host = address.host;
    job->port = address.port;
    job->numeric = address.numericHost;
    inTime = winsock_started() && run_bounded([job] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV | (job->numeric ? AI_NUMERICHOST : 0);
        job->result = getaddrinfo(job->host.c_str(), job->port.c_str(), &hints, &job->found);
    }, timeoutMs);
    return job;
}

bool no_such_host(int result) { return result == WSAHOST_NOT_FOUND || result == WSANO_DATA; }

using Clock = std::chrono::steady_clock;

int ms_left(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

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

// Connects one address before the deadline; the socket, or INVALID_SOCKET with the error set.
SOCKET connect_one(const addrinfo& a, Clock::time_point deadline) {
    SOCKET s = ::socket(a.ai_family, a.ai_socktype, a.ai_protocol);
    if (s == INVALID_SOCKET) return s;
    u_long nonBlocking = 1;
    BOOL one = TRUE;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0 ||
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one) != 0 ||
        setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&one), sizeof one) != 0) {
        int error = WSAGetLastError();
        closesocket(s);
        WSASetLastError(error);
        return INVALID_SOCKET;
    }
    tune_keepalive(s);
    if (::connect(s, a.ai_addr, int(a.ai_addrlen)) == 0) return s;
    int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) {
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        timeval limit = as_timeval(ms_left(deadline));
        int ready = ::select(0, nullptr, &writable, &failed, &limit);
        int size = sizeof error;
        if (ready == 0) error = WSAETIMEDOUT;
        else if (ready < 0) error = WSAGetLastError();
        else if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0) error = WSAGetLastError();
        if (error == 0) return s;
    }
    closesocket(s);
    WSASetLastError(error);
    return INVALID_SOCKET;
}

}  // namespace

HostLookup look_up_host(const RemoteAddress& address, int timeoutMs) {
    bool inTime = false;
    auto job = run_lookup(address, timeoutMs, inTime);
    if (!inTime) return HostLookup::Failed;
    if (job->result == 0) return HostLookup::Found;
    return no_such_host(job->result) ? HostLookup::NoSuchHost : HostLookup::Failed;
}

SocketHandle connect_to_host(const RemoteAddress& address, int timeoutMs) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool inTime = false;
    auto job = run_lookup(address, timeoutMs, inTime);
    if (!inTime || job->result != 0) {
        WSASetLastError(!inTime ? WSAETIMEDOUT : job->result);
        return NO_SOCKET;
    }
    WSASetLastError(WSAETIMEDOUT);
    for (const addrinfo* a = job->found; a != nullptr && ms_left(deadline) > 0; a = a->ai_next) {
        SOCKET s = connect_one(*a, deadline);
        if (s != INVALID_SOCKET) return SocketHandle(s);
    }
    return NO_SOCKET;
}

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

void shut_down_sending(SocketHandle socket) { ::shutdown(SOCKET(socket), SD_SEND); }

bool wait_socket(SocketHandle socket, bool forReading, bool forWriting, int timeoutMs) {
    fd_set readable, writable, failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    if (forReading) FD_SET(SOCKET(socket), &readable);
    if (forWriting) FD_SET(SOCKET(socket), &writable);
    FD_SET(SOCKET(socket), &failed);
    timeval limit = as_timeval(timeoutMs);
    return ::select(0, &readable, &writable, &failed, &limit) > 0;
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
const int SERVER_BUSY_ERROR = ERROR_BUSY;
const int NO_COM_PORT_ERROR = WSAEPROTONOSUPPORT;
const int ANSWER_TIMEOUT_ERROR = WSAETIMEDOUT;
const int SETTING_REFUSED_ERROR = ERROR_INVALID_PARAMETER;  // as SetCommState refusing a setting
const int NOT_A_SERIAL_LINE_ERROR = ERROR_NOT_SUPPORTED;

bool connection_lost(int error) {
    return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAESHUTDOWN;
}

}  // namespace serport_detail
