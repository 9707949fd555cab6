// The network ports' TCP connection over POSIX sockets.
#include "remote_socket.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "bounded_task.h"
#include "shared_job.h"

#ifndef MSG_NOSIGNAL
#define MSG_NOSIGNAL 0  // where it is missing, SO_NOSIGPIPE is set on the socket instead
#endif

namespace serport_detail {

namespace {

// A look-up's inputs and results, owned jointly by the caller and the look-up's thread, which
// may outlive the caller's wait.
struct Lookup {
    std::string host, port;
    bool numeric = false;
    int result = EAI_FAIL;
    int systemError = 0;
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
    inTime = run_bounded([job] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV | (job->numeric ? AI_NUMERICHOST : 0);
        job->result = getaddrinfo(job->host.c_str(), job->port.c_str(), &hints, &job->found);
        job->systemError = errno;
    }, timeoutMs);
    return job;
}

bool no_such_host(int result) { return result == EAI_NONAME; }

// The errno that describes a failed look-up best.
int lookup_errno(const Lookup& job, bool inTime) {
    if (!inTime) return ETIMEDOUT;
    if (no_such_host(job.result)) return ENXIO;  // "No such device or address"
    if (job.result == EAI_SYSTEM) return job.systemError;
    return EIO;
}

using Clock = std::chrono::steady_clock;

int ms_left(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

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

// Connects one address before the deadline; the socket, or -1 with errno set.
int connect_one(const addrinfo& a, Clock::time_point deadline) {
    int fd = ::socket(a.ai_family, a.ai_socktype, a.ai_protocol);
    if (fd < 0) return -1;
    int one = 1;
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(fd, F_SETFL, O_NONBLOCK) != 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one) != 0) {
        int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    tune_keepalive(fd);
    no_sigpipe(fd);
    if (::connect(fd, a.ai_addr, a.ai_addrlen) == 0) return fd;
    int error = errno;
    if (error == EINPROGRESS) {
        pollfd p = {fd, POLLOUT, 0};
        int ready = ::poll(&p, 1, ms_left(deadline));
        socklen_t size = sizeof error;
        if (ready == 0) error = ETIMEDOUT;
        else if (ready < 0) error = errno;
        else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
        if (error == 0) return fd;
    }
    ::close(fd);
    errno = error;
    return -1;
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
        errno = lookup_errno(*job, inTime);
        return NO_SOCKET;
    }
    errno = ETIMEDOUT;
    for (const addrinfo* a = job->found; a != nullptr && ms_left(deadline) > 0; a = a->ai_next) {
        int fd = connect_one(*a, deadline);
        if (fd >= 0) return fd;
    }
    return NO_SOCKET;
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

void shut_down_sending(SocketHandle socket) { ::shutdown(int(socket), SHUT_WR); }

bool wait_socket(SocketHandle socket, bool forReading, bool forWriting, int timeoutMs) {
    pollfd p = {int(socket), short((forReading ? POLLIN : 0) | (forWriting ? POLLOUT : 0)), 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

void acknowledge_at_once(SocketHandle socket) { quick_ack(int(socket)); }

Waitable make_socket_waitable(SocketHandle socket) { return Waitable(socket); }
void release_socket_waitable(SocketHandle, Waitable) {}
void rearm_socket_waitable(Waitable) {}

const int CONNECTION_CLOSED_ERROR = ECONNRESET;
const int INVALID_NAME_ERROR = EINVAL;
const int SERVER_BUSY_ERROR = EBUSY;
const int NO_COM_PORT_ERROR = EPROTONOSUPPORT;
const int ANSWER_TIMEOUT_ERROR = ETIMEDOUT;
const int SETTING_REFUSED_ERROR = EINVAL;  // as a local line's read-back that differs

bool connection_lost(int error) { return error == ECONNRESET || error == EPIPE || error == ECONNABORTED; }
const int NOT_A_SERIAL_LINE_ERROR = ENOTTY;  // as a pty answers a modem-line request

void close_socket(SocketHandle socket) {
    if (socket != NO_SOCKET) ::close(int(socket));
}

}  // namespace serport_detail
