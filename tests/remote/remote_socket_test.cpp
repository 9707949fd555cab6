// The network ports' TCP connection on this platform: what a connected socket is set up with,
// and how each way of failing to get one is reported; and the bound on calls with no time-out.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <vector>
#include <unistd.h>

#include "bounded_task.h"
#include "remote_socket.h"

using namespace serport_detail;

namespace {

using Clock = std::chrono::steady_clock;

long ms_since(Clock::time_point start) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A loopback listener on a port of the system's choosing.
class Listener {
public:
    explicit Listener(int backlog = 4) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), size), 0);
        EXPECT_EQ(::listen(fd, backlog), 0);
        EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size), 0);
        port = std::to_string(ntohs(a.sin_port));
    }
    ~Listener() { ::close(fd); }
    RemoteAddress address(const char* host = "127.0.0.1") const {
        return RemoteAddress{RemoteScheme::RawSocket, host, port, host[0] >= '0' && host[0] <= '9'};
    }
    int fd;
    std::string port;
};

int option(SocketHandle s, int level, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    EXPECT_EQ(::getsockopt(int(s), level, name, &value, &size), 0);
    return value;
}

TEST(RemoteSocket, ConnectsWithNoDelayAndKeepaliveAndNeverBlocks) {
    Listener listener;
    SocketHandle s = connect_to_host(listener.address("localhost"), 5000);
    ASSERT_NE(s, NO_SOCKET) << std::strerror(errno);
    EXPECT_NE(option(s, IPPROTO_TCP, TCP_NODELAY), 0);
    EXPECT_NE(option(s, SOL_SOCKET, SO_KEEPALIVE), 0);
    uint8_t buf[16];
    EXPECT_EQ(receive_some(s, buf, sizeof buf), RECEIVE_NOTHING_YET);

    int peer = ::accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    const uint8_t hello[] = {'h', 0xFF, 'i'};
    EXPECT_EQ(send_some(s, hello, sizeof hello), 3);
    uint8_t got[3];
    EXPECT_EQ(::recv(peer, got, 3, MSG_WAITALL), 3);
    ::close(peer);
    ASSERT_TRUE(wait_socket(s, true, false, 5000));
    EXPECT_EQ(receive_some(s, buf, sizeof buf), 0) << "the peer's close reads as the end";
    close_socket(s);
}

TEST(RemoteSocket, ARefusedConnectionIsReportedAsRefused) {
    RemoteAddress nobody;
    {
        Listener gone;
        nobody = gone.address();
    }  // the port is free again, and nothing listens on it
    errno = 0;
    SocketHandle s = connect_to_host(nobody, 5000);
    EXPECT_EQ(s, NO_SOCKET);
    EXPECT_EQ(errno, ECONNREFUSED);
}

// A listener whose queue is full drops new connection requests, so the connect never ends.
TEST(RemoteSocket, AConnectionThatDoesNotCompleteTimesOut) {
    Listener full(0);
    std::vector<SocketHandle> queued;
    while (queued.size() < 8 && (queued.empty() || queued.back() != NO_SOCKET))
        queued.push_back(connect_to_host(full.address(), 50));  // until one finds the queue full
    Clock::time_point start = Clock::now();
    errno = 0;
    SocketHandle s = connect_to_host(full.address(), 300);
    long took = ms_since(start);
    EXPECT_EQ(s, NO_SOCKET);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_GE(took, 280);
    EXPECT_LT(took, 3000);
    for (SocketHandle q : queued) close_socket(q);
}

TEST(RemoteSocket, AnUnknownHostIsNotFoundAndAKnownOneIs) {
    RemoteAddress unknown{RemoteScheme::Rfc2217, "no-such-host.invalid", "3001", false};
    EXPECT_EQ(look_up_host(unknown, LOOKUP_TIMEOUT_MS), HostLookup::NoSuchHost);
    errno = 0;
    EXPECT_EQ(connect_to_host(unknown, 5000), NO_SOCKET);
    EXPECT_EQ(errno, ENXIO);
    for (const RemoteAddress& known : {RemoteAddress{RemoteScheme::Rfc2217, "localhost", "3001", false},
                                       RemoteAddress{RemoteScheme::Rfc2217, "::1", "3001", true},
                                       RemoteAddress{RemoteScheme::Rfc2217, "127.0.0.1", "3001", true}})
        EXPECT_EQ(look_up_host(known, LOOKUP_TIMEOUT_MS), HostLookup::Found) << known.host;
}

TEST(BoundedTask, GivesUpOnATaskThatOverrunsAndLetsItFinishAlone) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    Clock::time_point start = Clock::now();
    bool inTime = run_bounded([release, finished] {
        while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        *finished = true;
    }, 100);
    EXPECT_FALSE(inTime);
    EXPECT_GE(ms_since(start), 95);
    *release = true;
    while (!*finished) std::this_thread::yield();  // the task ends by itself, with its state intact
    EXPECT_TRUE(run_bounded([] {}, 5000));
}

}  // namespace
