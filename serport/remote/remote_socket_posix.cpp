// The network ports' TCP connection over POSIX sockets.
#include "remote_socket.h"

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host_lookup.h"

#ifndef MSG_NOSIGNAL
#define MSG_NOSIGNAL 0  // where it is missing, SO_NOSIGPIPE is set on the socket instead
#endif

namespace serport_detail {

namespace {

#if defined(TCP_KEEPIDLE) && defined(TCP_KEEPINTVL) && defined(TCP_KEEPCNT)
// A silent peer is given up after about 10 s without a word, not the system's two hours.
void tune_keepalive(int fd) {
    int idle = 5, interval = 1, count = 5;
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}
#else
void tune_keepalive(int) {}
#endif

#ifdef TCP_QUICKACK
void quick_ack(int fd) {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}
#else
void quick_ack(int) {}
#endif

#ifdef SO_NOSIGPIPE
void no_sigpipe(int fd) {
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
}
#else
void no_sigpipe(int) {}  // MSG_NOSIGNAL on every send does it
#endif

// Polls the socket for events and the stop for input until timeoutMs has passed: a signal does
// not cut the wait short, and is not taken for its end.
Woken poll_with_stop(int fd, short events, Waitable stop, int timeoutMs) {
    Deadline deadline = Deadline::after(timeoutMs);
    for (;;) {
        pollfd p[2] = {{fd, events, 0}, {stop, POLLIN, 0}};  // poll skips a stop of -1
        int ready = ::poll(p, 2, timeoutMs);
        if (ready > 0) return p[0].revents != 0 ? Woken::Ready : Woken::Stopped;
        if (ready == 0) return Woken::TimedOut;
        if (errno != EINTR) return Woken::Failed;
        timeoutMs = deadline.left_ms();
    }
}

}  // namespace

SocketHandle connect_one(const addrinfo& a, Deadline deadline, Waitable stop, Woken& ended) {
    ended = Woken::Failed;
    int fd = ::socket(a.ai_family, a.ai_socktype, a.ai_protocol);
    if (fd < 0) return NO_SOCKET;
    int one = 1;
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(fd, F_SETFL, O_NONBLOCK) != 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one) != 0) {
        int error = errno;
        ::close(fd);
        errno = error;
        return NO_SOCKET;
    }
    tune_keepalive(fd);
    no_sigpipe(fd);
    int sendBuffer = SEND_BUFFER_BYTES;  // a smaller buffer only finds a stuck server sooner
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    int error = ::connect(fd, a.ai_addr, a.ai_addrlen) == 0 ? 0 : errno;
    if (error == EINPROGRESS) {
        ended = poll_with_stop(fd, POLLOUT, stop, deadline.left_ms());
        socklen_t size = sizeof error;
        if (ended == Woken::TimedOut) error = ETIMEDOUT;
        else if (ended == Woken::Failed) error = errno;
        else if (ended == Woken::Stopped) error = EINTR;  // not reported: the connect was given up
        else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    }
    if (error == 0) {
        ended = Woken::Ready;
        return fd;
    }
    if (ended != Woken::Stopped) ended = Woken::Failed;
    ::close(fd);
    errno = error;
    return NO_SOCKET;
}

bool sockets_ready() { return true; }

int last_socket_error() { return errno; }

bool no_such_host(int result) { return result == EAI_NONAME; }

int lookup_failure_error(int result, int socketError) {
    if (no_such_host(result)) return ENXIO;  // "No such device or address"
    if (result == EAI_SYSTEM) return socketError;
    return EIO;
}

long send_some(SocketHandle socket, const uint8_t* bytes, size_t count) {
    for (;;) {
        ssize_t sent = ::send(int(socket), bytes, count, MSG_NOSIGNAL);
        if (sent >= 0) return long(sent);
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        if (errno != EINTR) return -1;
    }
}

long receive_some(SocketHandle socket, uint8_t* bytes, size_t count) {
    for (;;) {
        ssize_t got = ::recv(int(socket), bytes, count, 0);
        if (got >= 0) return long(got);
        if (errno == EAGAIN || errno == EWOULDBLOCK) return RECEIVE_NOTHING_YET;
        if (errno != EINTR) return -1;
    }
}


Woken wait_socket(SocketHandle socket, Waitable, bool forReading, bool forWriting, int timeoutMs, Waitable stop) {
    return poll_with_stop(int(socket), short((forReading ? POLLIN : 0) | (forWriting ? POLLOUT : 0)), stop, timeoutMs);
}

void acknowledge_at_once(SocketHandle socket) { quick_ack(int(socket)); }

Waitable make_socket_waitable(SocketHandle socket) { return Waitable(socket); }
void release_socket_waitable(SocketHandle, Waitable) {}
void rearm_socket_waitable(Waitable) {}

const int CONNECTION_CLOSED_ERROR = ECONNRESET;
const int INVALID_NAME_ERROR = EINVAL;
const int SERVER_REFUSED_ERROR = ECONNREFUSED;
const int SERVER_BUSY_ERROR = EBUSY;
const int SERVER_NOT_READING_ERROR = ENOBUFS;
const int NO_COM_PORT_ERROR = EPROTONOSUPPORT;
const int ANSWER_TIMEOUT_ERROR = ETIMEDOUT;
const int SETTING_REFUSED_ERROR = EINVAL;  // as a local line's read-back that differs

bool connection_lost(int error) { return error == ECONNRESET || error == EPIPE || error == ECONNABORTED; }
const int NOT_A_SERIAL_LINE_ERROR = ENOTTY;  // as a pty answers a modem-line request

void close_socket(SocketHandle socket) {
    if (socket != NO_SOCKET) ::close(int(socket));
}

}  // namespace serport_detail
