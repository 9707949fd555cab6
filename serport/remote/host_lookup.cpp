// The host's look-up and the connect over its addresses, the same on POSIX and Windows: only
// the header that declares getaddrinfo differs.
#include "host_lookup.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

#include <string>

#include "bounded_task.h"
#include "os_services.h"
#include "shared_job.h"

namespace serport_detail {

namespace {

// A look-up's inputs and results, owned jointly by the caller and the look-up's thread, which
// may outlive the caller's wait.
struct Lookup {
    std::string host, port;
    bool numeric = false;
    int result = EAI_FAIL;
    int socketError = 0;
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
    inTime = sockets_ready() && run_bounded([job] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV | (job->numeric ? AI_NUMERICHOST : 0);
        job->result = getaddrinfo(job->host.c_str(), job->port.c_str(), &hints, &job->found);
        job->socketError = last_socket_error();
    }, timeoutMs);
    return job;
}

}  // namespace

int ms_left(SocketClock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SocketClock::now()).count();
    return left > 0 ? int(left) : 0;
}

HostLookup look_up_host(const RemoteAddress& address, int timeoutMs) {
    bool inTime = false;
    auto job = run_lookup(address, timeoutMs, inTime);
    if (!inTime) return HostLookup::Failed;
    if (job->result == 0) return HostLookup::Found;
    return no_such_host(job->result) ? HostLookup::NoSuchHost : HostLookup::Failed;
}

SocketHandle connect_to_host(const RemoteAddress& address, int timeoutMs) {
    SocketClock::time_point deadline = SocketClock::now() + std::chrono::milliseconds(timeoutMs);
    bool inTime = false;
    auto job = run_lookup(address, timeoutMs, inTime);
    if (!inTime || job->result != 0) {
        set_system_error(inTime ? lookup_failure_error(job->result, job->socketError) : ANSWER_TIMEOUT_ERROR);
        return NO_SOCKET;
    }
    set_system_error(ANSWER_TIMEOUT_ERROR);
    for (const addrinfo* a = job->found; a != nullptr && ms_left(deadline) > 0; a = a->ai_next) {
        SocketHandle s = connect_one(*a, deadline);
        if (s != NO_SOCKET) return s;
    }
    return NO_SOCKET;
}

}  // namespace serport_detail
