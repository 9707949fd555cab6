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
#include "stop_access.h"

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

// The look-up on a thread of its own, waited for until timeoutMs or a request of stop: Ready when
// it ended in time (its result in the job), Failed with the system error set when it could not
// run.
SharedJob<Lookup> run_lookup(const RemoteAddress& address, int timeoutMs, const SerPort_Stop* stop, Woken& waited) {
    SharedJob<Lookup> job;
    job->host = address.host;
    job->port = address.port;
    job->numeric = address.numericHost;
    if (!sockets_ready()) {
        waited = Woken::Failed;
        return job;
    }
    auto lookUp = [job] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV | (job->numeric ? AI_NUMERICHOST : 0);
        job->result = getaddrinfo(job->host.c_str(), job->port.c_str(), &hints, &job->found);
        job->socketError = last_socket_error();
    };
    // An address asks no resolver and cannot keep the caller waiting: no thread for it.
    if (job->numeric) {
        lookUp();
        waited = Woken::Ready;
        return job;
    }
    waited = run_bounded(lookUp, timeoutMs, stop_waitable(stop));
    return job;
}

}  // namespace

HostLookup look_up_host(const RemoteAddress& address, int timeoutMs, const SerPort_Stop* stop) {
    Woken waited = Woken::Failed;
    auto job = run_lookup(address, timeoutMs, stop, waited);
    if (waited == Woken::Stopped) return HostLookup::Stopped;
    if (waited != Woken::Ready) return HostLookup::Failed;
    if (job->result == 0) return HostLookup::Found;
    return no_such_host(job->result) ? HostLookup::NoSuchHost : HostLookup::Failed;
}

// The stop is looked at before each address as well: a request that came as the look-up ended
// lets no connection begin.
SocketHandle connect_to_host(const RemoteAddress& address, int timeoutMs, const SerPort_Stop* stop, Woken& ended) {
    Deadline deadline = Deadline::after(timeoutMs);
    auto job = run_lookup(address, timeoutMs, stop, ended);
    if (ended == Woken::Stopped) return NO_SOCKET;
    if (ended != Woken::Ready || job->result != 0) {
        if (ended == Woken::TimedOut) set_system_error(ANSWER_TIMEOUT_ERROR);
        if (ended == Woken::Ready) set_system_error(lookup_failure_error(job->result, job->socketError));
        ended = Woken::Failed;
        return NO_SOCKET;
    }
    set_system_error(ANSWER_TIMEOUT_ERROR);
    ended = Woken::Failed;
    for (const addrinfo* a = job->found; a != nullptr && !deadline.passed(); a = a->ai_next) {
        if (stop_requested(stop)) {
            ended = Woken::Stopped;
            return NO_SOCKET;
        }
        SocketHandle s = connect_one(*a, deadline, stop_waitable(stop), ended);
        if (s != NO_SOCKET || ended == Woken::Stopped) return s;
    }
    return NO_SOCKET;
}

}  // namespace serport_detail
