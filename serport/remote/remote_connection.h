// A network port's TCP connection as its transports use it: one ordered stream out, shared by
// the worker's data and the application thread's commands, where what the socket cannot take at
// once waits in a queue, whole and in order; and the waits of Open and Close, which run while no
// worker does.
//
// The queue is bounded: a server that sends requests without taking the answers would otherwise
// grow it without end. Only the data in it counts as the line's pending output.
#ifndef QUORVANE_SERPORT_REMOTE_CONNECTION_H
#define QUORVANE_SERPORT_REMOTE_CONNECTION_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "os_services.h"
#include "remote_socket.h"
#include "telnet_protocol.h"

namespace serport_detail {

// The most the queue holds: one chunk of data with every byte doubled is 512, the commands of
// Open and Close a few dozen; what is beyond is a server that does not read.
const size_t MAX_QUEUED_BYTES = 16 * 1024;

class RemoteConnection {
public:
    RemoteConnection();
    ~RemoteConnection();
    RemoteConnection(const RemoteConnection&) = delete;
    RemoteConnection& operator=(const RemoteConnection&) = delete;

    // The stop request that ends the connect and the waits (null: none).
    void watch_stop(const SerPort_Stop* stop) { stop_ = stop; }
    // Ready once connected; Failed with the system error set (refused, unreachable, timed out, no
    // such host); Stopped by the stop request, with nothing connected.
    Woken connect(const RemoteAddress& address, int timeoutMs);
    bool connected() const { return socket_ != NO_SOCKET; }
    // How long the connect took, in milliseconds: about one round trip to the server.
    int64_t connect_ms() const { return connectMs_; }

    // Sends bytes after what is queued, in one send where the socket takes them all; the rest
    // is queued. False when the connection has failed, or with SERVER_NOT_READING_ERROR when
    // the queue would pass its bound. Data counts as pending output, commands do not.
    bool send(const uint8_t* bytes, size_t count, bool data = false);
    bool send(const Bytes& bytes) { return send(bytes.data(), bytes.size()); }
    bool send_data(const Bytes& bytes) { return send(bytes.data(), bytes.size(), true); }
    // Sends what the socket takes now, queueing nothing: the count taken, or -1.
    long send_now(const uint8_t* bytes, size_t count) { return send_some(socket_, bytes, count); }
    // Sends what is queued, as far as the socket takes it now.
    bool flush();
    bool queued() const { return queuedBytes_.load() > 0; }
    // The data bytes in the queue: the connection's share of the line's pending output.
    size_t queued_data() const { return queuedData_.load(); }

    // Bytes received, 0 when none wait, -1 with the system error set when the connection failed
    // or the server closed it (CONNECTION_CLOSED_ERROR).
    long receive(uint8_t* bytes, size_t count);

    // Waits for input, or for room while bytes are queued, until the deadline: TimedOut when
    // the deadline passed first; Stopped by the stop request, unless not stoppable.
    Woken wait_until(Deadline deadline, bool stoppable = true);
    // What the worker waits on: input when it has room for it, room when anything is queued.
    WorkerWait worker_wait(bool input, bool output) const;

    void close();

private:
    // A run of queued bytes of one kind, so that the socket's taking of some is told apart.
    struct Segment {
        size_t length;
        bool data;
    };

    bool flush_locked();
    void queue_locked(const uint8_t* bytes, size_t count, bool data);
    void taken_locked(size_t count);

    SocketHandle socket_ = NO_SOCKET;
    Waitable waitable_ = NO_WAITABLE;
    const SerPort_Stop* stop_ = nullptr;
    int64_t connectMs_ = 0;
    Lock lock_;                             // guards queue_, segments_ and the sends
    Bytes queue_;                           // accepted for sending, not yet taken by the socket
    std::deque<Segment> segments_;          // queue_ cut by kind, oldest first
    std::atomic<size_t> queuedBytes_{0};    // queue_'s size, for looks without the lock
    std::atomic<size_t> queuedData_{0};     // the data bytes among them
};

}  // namespace serport_detail

#endif
