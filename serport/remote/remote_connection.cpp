#include "remote_connection.h"

#include <algorithm>

namespace serport_detail {

RemoteConnection::RemoteConnection() { lock_init(lock_); }

RemoteConnection::~RemoteConnection() {
    close();
    lock_destroy(lock_);
}

bool RemoteConnection::connect(const RemoteAddress& address, int timeoutMs) {
    socket_ = connect_to_host(address, timeoutMs);
    if (socket_ == NO_SOCKET) return false;
    waitable_ = make_socket_waitable(socket_);
    if (waitable_ != NO_WAITABLE) return true;
    int error = system_error();
    close();
    set_system_error(error);
    return false;
}

bool RemoteConnection::flush_locked() {
    while (!queue_.empty()) {
        long sent = send_some(socket_, queue_.data(), queue_.size());
        if (sent < 0) return false;
        if (sent == 0) break;
        queue_.erase(queue_.begin(), queue_.begin() + sent);
    }
    queuedBytes_ = queue_.size();
    return true;
}

bool RemoteConnection::flush() {
    lock_take(lock_);
    bool ok = flush_locked();
    lock_give(lock_);
    return ok;
}

bool RemoteConnection::send(const uint8_t* bytes, size_t count) {
    lock_take(lock_);
    bool ok = flush_locked();
    size_t sent = 0;
    if (ok && queue_.empty()) {
        long n = send_some(socket_, bytes, count);
        ok = n >= 0;
        sent = ok ? size_t(n) : 0;
    }
    if (ok) queue_.insert(queue_.end(), bytes + sent, bytes + count);
    queuedBytes_ = queue_.size();
    lock_give(lock_);
    return ok;
}

long RemoteConnection::receive(uint8_t* bytes, size_t count) {
    rearm_socket_waitable(waitable_);
    long got = receive_some(socket_, bytes, count);
    if (got == RECEIVE_NOTHING_YET) return 0;
    if (got == 0) {
        set_system_error(CONNECTION_CLOSED_ERROR);
        return -1;
    }
    return got;
}

namespace {

// What is left until the deadline, 0 once it has passed.
int ms_until(int64_t deadlineMs) {
    int64_t left = deadlineMs - monotonic_ms();
    return left <= 0 ? 0 : int(std::min<int64_t>(left, 1000 * 1000));
}

}  // namespace

bool RemoteConnection::wait_until(int64_t deadlineMs) {
    acknowledge_at_once(socket_);
    int left = ms_until(deadlineMs);
    return left > 0 && wait_socket(socket_, true, queued(), left);
}

WorkerWait RemoteConnection::worker_wait(bool input, bool output) const {
    output = output || queued();
    // Nothing to wait for on the socket: a Windows event would stay set by unread input.
    if (!input && !output) return WorkerWait{NO_WAITABLE, false, false};
    return WorkerWait{waitable_, input, output};
}

void RemoteConnection::close() {
    if (waitable_ != NO_WAITABLE) release_socket_waitable(socket_, waitable_);
    waitable_ = NO_WAITABLE;
    close_socket(socket_);
    socket_ = NO_SOCKET;
}

}  // namespace serport_detail
