// A network port's TCP connection as its transports use it: one ordered stream out, shared by
// the worker's data and the application thread's commands, where what the socket cannot take at
// once waits in a queue, whole and in order; and the waits of Open and Close, which run while no
// worker does.
#ifndef QUORVANE_SERPORT_REMOTE_CONNECTION_H
#define QUORVANE_SERPORT_REMOTE_CONNECTION_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "os_services.h"
#include "remote_socket.h"
#include "telnet_protocol.h"

namespace serport_detail {

class RemoteConnection {
public:
    RemoteConnection();
    ~RemoteConnection();
    RemoteConnection(const RemoteConnection&) = delete;
    RemoteConnection& operator=(const RemoteConnection&) = delete;

    // False with the system error set (refused, unreachable, timed out, no such host).
    bool connect(const RemoteAddress& address, int timeoutMs);
    bool connected() const { return socket_ != NO_SOCKET; }

    // Sends bytes after what is queued, in one send where the socket takes them all; the rest
    // is queued. False when the connection has failed.
    bool send(const uint8_t* bytes, size_t count);
    bool send(const Bytes& bytes) { return send(bytes.data(), bytes.size()); }
    // Sends what the socket takes now, queueing nothing: the count taken, or -1.
    long send_now(const uint8_t* bytes, size_t count) { return send_some(socket_, bytes, count); }
    // Sends what is queued, as far as the socket takes it now.
    bool flush();
    bool queued() const { return queuedBytes_.load() > 0; }
    size_t queued_bytes() const { return queuedBytes_.load(); }

    // Bytes received, 0 when none wait, -1 with the system error set when the connection failed
    // or the server closed it (CONNECTION_CLOSED_ERROR).
    long receive(uint8_t* bytes, size_t count);

    // Waits for input, or for room while bytes are queued, until the deadline (monotonic ms);
    // false when the deadline passed first.
    bool wait_until(int64_t deadlineMs);
    // What the worker waits on: input when it has room for it, room when anything is queued.
    WorkerWait worker_wait(bool input, bool output) const;

    void close();

private:
    bool flush_locked();

    SocketHandle socket_ = NO_SOCKET;
    Waitable waitable_ = NO_WAITABLE;
    Lock lock_;                             // guards queue_ and the sends
    Bytes queue_;                           // accepted for sending, not yet taken by the socket
    std::atomic<size_t> queuedBytes_{0};    // queue_'s size, for looks without the lock
};

}  // namespace serport_detail

#endif
