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
#include <pthread.h>
#include <csignal>
#include <sys/socket.h>
#include <thread>
#include <vector>
#include <unistd.h>

#include "bounded_task.h"
#include "remote_connection.h"
#include "remote_socket.h"
#include "stop_access.h"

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

// Connects with no stop request to watch; ended says how it ended.
SocketHandle connect(const RemoteAddress& address, int timeoutMs) {
    Woken ended;
    return connect_to_host(address, timeoutMs, nullptr, ended);
}

// A listener whose queue is full, and the connections that filled it: a new connection request
// is dropped, so its connect never ends.
class FullListener {
public:
    FullListener() : listener(0) {
        while (queued.size() < 8 && (queued.empty() || queued.back() != NO_SOCKET))
            queued.push_back(connect(listener.address(), 50));  // until one finds the queue full
    }
    ~FullListener() {
        for (SocketHandle q : queued) close_socket(q);
    }
    Listener listener;
    std::vector<SocketHandle> queued;
};

int option(SocketHandle s, int level, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    EXPECT_EQ(::getsockopt(int(s), level, name, &value, &size), 0);
    return value;
}

TEST(RemoteSocket, ConnectsWithNoDelayAndKeepaliveAndNeverBlocks) {
    Listener listener;
    SocketHandle s = connect(listener.address("localhost"), 5000);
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
    ASSERT_EQ(wait_socket(s, make_socket_waitable(s), true, false, 5000, NO_WAITABLE), Woken::Ready);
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
    SocketHandle s = connect(nobody, 5000);
    EXPECT_EQ(s, NO_SOCKET);
    EXPECT_EQ(errno, ECONNREFUSED);
}

TEST(RemoteSocket, AConnectionThatDoesNotCompleteTimesOut) {
    FullListener full;
    Clock::time_point start = Clock::now();
    errno = 0;
    SocketHandle s = connect(full.listener.address(), 300);
    long took = ms_since(start);
    EXPECT_EQ(s, NO_SOCKET);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_GE(took, 280);
    EXPECT_LT(took, 3000);
}

// A stop requested while the connect waits, from another thread or from a signal handler, gives
// the connect up at once; a signal that requests nothing is not taken for the end of the wait.
std::atomic<SerPort_Stop*> g_signalled_stop{nullptr};
void request_from_handler(int) {
    if (SerPort_Stop* stop = g_signalled_stop.load()) stop->Request();
}

TEST(RemoteSocket, AStopRequestEndsAConnectThatDoesNotComplete) {
    FullListener full;
    struct sigaction action {}, previous{};
    action.sa_handler = request_from_handler;
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    for (bool fromHandler : {false, true}) {
        SerPort_Stop stop;
        g_signalled_stop = nullptr;
        pthread_t self = pthread_self();
        std::thread other([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            pthread_kill(self, SIGUSR1);  // a signal while no stop is watched: the wait goes on
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            if (!fromHandler) {
                stop.Request();
                return;
            }
            g_signalled_stop = &stop;
            pthread_kill(self, SIGUSR1);
        });
        Clock::time_point start = Clock::now();
        Woken ended = Woken::Ready;
        EXPECT_EQ(connect_to_host(full.listener.address(), 4000, &stop, ended), NO_SOCKET);
        long took = ms_since(start);
        other.join();
        EXPECT_EQ(ended, Woken::Stopped) << "from the handler: " << fromHandler;
        EXPECT_GE(took, 290) << "the first signal ended the connect";
        EXPECT_LT(took, 2000) << "the stop did not end the connect";
        // Requested already: no connect is begun.
        EXPECT_EQ(connect_to_host(full.listener.address(), 4000, &stop, ended), NO_SOCKET);
        EXPECT_EQ(ended, Woken::Stopped);
    }
    g_signalled_stop = nullptr;
    sigaction(SIGUSR1, &previous, nullptr);
}

// A server that takes nothing: what the socket cannot take waits in the queue, in order, up to
// its bound, past which a send fails with ENOBUFS and keeps nothing; only data counts as output.
TEST(RemoteConnection, QueuesUpToItsBoundAndCountsOnlyData) {
    Listener listener;  // the handshake completes without an accept: nobody reads
    RemoteConnection connection;
    ASSERT_EQ(connection.connect(listener.address(), 5000), Woken::Ready);
    const Bytes command(512, 'c'), data(300, 'd');
    size_t commandsFirst = 0;
    while (!connection.queued()) {  // until the socket's buffers are full
        ASSERT_TRUE(connection.send(command));
        ASSERT_LT(++commandsFirst, 100000u);
    }
    EXPECT_EQ(connection.queued_data(), 0u);
    ASSERT_TRUE(connection.send_data(data));
    EXPECT_EQ(connection.queued_data(), data.size());
    size_t commandsAfter = 0;
    errno = 0;
    while (connection.send(command)) ASSERT_LT(++commandsAfter, 100000u);
    EXPECT_EQ(errno, ENOBUFS);
    EXPECT_LE((commandsAfter + 1) * command.size() + data.size(), MAX_QUEUED_BYTES);
    EXPECT_GT((commandsAfter + 2) * command.size() + data.size(), MAX_QUEUED_BYTES) << "it refused too soon";
    EXPECT_EQ(connection.queued_data(), data.size());

    // The server reads at last: everything comes out in order, and the queue empties.
    int peer = ::accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    std::string got;
    size_t total = (commandsFirst + commandsAfter) * command.size() + data.size();
    Clock::time_point start = Clock::now();
    while (got.size() < total && ms_since(start) < 10000) {
        char buf[65536];
        ssize_t n = ::recv(peer, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) got.append(buf, size_t(n));
        ASSERT_TRUE(connection.flush());
    }
    ::close(peer);
    EXPECT_FALSE(connection.queued());
    EXPECT_EQ(connection.queued_data(), 0u);
    EXPECT_EQ(got, std::string(commandsFirst * command.size(), 'c') + std::string(data.size(), 'd') +
                       std::string(commandsAfter * command.size(), 'c'));
}

TEST(RemoteSocket, AnUnknownHostIsNotFoundAndAKnownOneIs) {
    RemoteAddress unknown{RemoteScheme::Rfc2217, "no-such-host.invalid", "3001", false};
    EXPECT_EQ(look_up_host(unknown, LOOKUP_TIMEOUT_MS, nullptr), HostLookup::NoSuchHost);
    errno = 0;
    EXPECT_EQ(connect(unknown, 5000), NO_SOCKET);
    EXPECT_EQ(errno, ENXIO);
    for (const RemoteAddress& known : {RemoteAddress{RemoteScheme::Rfc2217, "localhost", "3001", false},
                                       RemoteAddress{RemoteScheme::Rfc2217, "::1", "3001", true},
                                       RemoteAddress{RemoteScheme::Rfc2217, "127.0.0.1", "3001", true}})
        EXPECT_EQ(look_up_host(known, LOOKUP_TIMEOUT_MS, nullptr), HostLookup::Found) << known.host;
}

// Given up on after its bound, or at once on a stop request; the task ends by itself, with its
// state intact.
TEST(BoundedTask, GivesUpOnATaskThatOverrunsOrIsStoppedAndLetsItFinishAlone) {
    SerPort_Stop stop;
    for (bool stopped : {false, true}) {
        auto release = std::make_shared<std::atomic<bool>>(false);
        auto finished = std::make_shared<std::atomic<bool>>(false);
        std::thread requester([&] {
            if (!stopped) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            stop.Request();
        });
        Clock::time_point start = Clock::now();
        Woken waited = run_bounded([release, finished] {
            while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            *finished = true;
        }, stopped ? 4000 : 100, stop_waitable(&stop));
        long took = ms_since(start);
        requester.join();
        EXPECT_EQ(waited, stopped ? Woken::Stopped : Woken::TimedOut);
        EXPECT_GE(took, 95);
        EXPECT_LT(took, 3000);
        *release = true;
        while (!*finished) std::this_thread::yield();
    }
    EXPECT_EQ(run_bounded([] {}, 5000, NO_WAITABLE), Woken::Ready);
}

}  // namespace
