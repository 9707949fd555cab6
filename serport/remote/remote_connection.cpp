/*
 * Keeps one outbound byte stream over the socket. send flushes the queue first, writes new bytes
 * straight away only when nothing waits, and queues the rest under the lock, so the worker's data
 * and the application thread's commands keep their order. Segments mark which queued runs are
 * data, so that taken_locked keeps queuedData_ in step as the socket takes bytes from the front.
 * The atomics let queued and queued_data be read without the lock. close releases the waitable
 * before the socket.
 */
#include "remote_connection.h"

#include <algorithm>

#include "stop_access.h"

namespace serport_detail {

RemoteConnection::RemoteConnection() { lock_init(lock_); }

RemoteConnection::~RemoteConnection() {
    close();
    lock_destroy(lock_);
}

Woken RemoteConnection::connect(const RemoteAddress& address, int timeoutMs) {
    // The time covers the look-up as well as the connect.
    int64_t started = monotonic_ms();
    Woken ended = Woken::Failed;
    socket_ = connect_to_host(address, timeoutMs, stop_, ended);
    if (socket_ == NO_SOCKET) return ended;
    connectMs_ = monotonic_ms() - started;
    waitable_ = make_socket_waitable(socket_);
    if (waitable_ != NO_WAITABLE) return Woken::Ready;
    int error = system_error();
    close();
    set_system_error(error);
    return Woken::Failed;
}

void RemoteConnection::taken_locked(size_t count) {
    // Consumes segments from the front: with {3 command, 5 data} and count 4, the command run goes
    // and the data run keeps 4, so queuedData_ drops by 1.
    queue_.erase(queue_.begin(), queue_.begin() + long(count));
    size_t data = queuedData_.load();
    while (count > 0) {
        Segment& front = segments_.front();
        size_t part = std::min(count, front.length);
        if (front.data) data -= part;
        front.length -= part;
        count -= part;
        if (front.length == 0) segments_.pop_front();
    }
    queuedData_ = data;
    queuedBytes_ = queue_.size();
}

void RemoteConnection::queue_locked(const uint8_t* bytes, size_t count, bool data) {
    if (count == 0) return;
    queue_.insert(queue_.end(), bytes, bytes + count);
    // Adjacent runs of one kind merge into one segment.
    if (segments_.empty() || segments_.back().data != data)
        segments_.push_back(Segment{count, data});
    else
        segments_.back().length += count;
    if (data) queuedData_ += count;
    queuedBytes_ = queue_.size();
}

bool RemoteConnection::flush_locked() {
    while (!queue_.empty()) {
        long sent = send_some(socket_, queue_.data(), queue_.size());
        if (sent < 0) return false;
        // The socket took nothing now; the rest stays queued for a later flush.
        if (sent == 0) break;
        taken_locked(size_t(sent));
    }
    return true;
}

bool RemoteConnection::flush() {
    lock_take(lock_);
    bool ok = flush_locked();
    lock_give(lock_);
    return ok;
}

bool RemoteConnection::send(const uint8_t* bytes, size_t count, bool data) {
    lock_take(lock_);
    bool ok = flush_locked();
    size_t sent = 0;
    // New bytes go out directly only behind an empty queue, never ahead of queued ones.
    if (ok && queue_.empty()) {
        long n = send_some(socket_, bytes, count);
        ok = n >= 0;
        sent = ok ? size_t(n) : 0;
    }
    // The bound counts the queue plus the unsent rest: 16000 queued and 500 more passes 16384 and
    // fails.
    if (ok && queue_.size() + (count - sent) > MAX_QUEUED_BYTES) {
        set_system_error(SERVER_NOT_READING_ERROR);
        ok = false;
    }
    if (ok) queue_locked(bytes + sent, count - sent, data);
    lock_give(lock_);
    return ok;
}

long RemoteConnection::receive(uint8_t* bytes, size_t count) {
    // Rearmed before reading, so that input arriving afterwards signals the waitable again.
    rearm_socket_waitable(waitable_);
    long got = receive_some(socket_, bytes, count);
    // No input yet returns 0; a 0 from the socket means the server closed it.
    if (got == RECEIVE_NOTHING_YET) return 0;
    if (got == 0) {
        set_system_error(CONNECTION_CLOSED_ERROR);
        return -1;
    }
    return got;
}

// A request is looked at first: a socket that is always ready must not keep it from being seen.
Woken RemoteConnection::wait_until(Deadline deadline, bool stoppable) {
    if (stoppable && stop_requested(stop_)) return Woken::Stopped;
    acknowledge_at_once(socket_);
    int left = deadline.left_ms();
    // A deadline already passed returns at once, without waiting on the socket.
    if (left == 0) return Woken::TimedOut;
    // Room to send is waited for only while bytes are queued.
    return wait_socket(socket_, waitable_, true, queued(), left, stoppable ? stop_waitable(stop_) : NO_WAITABLE);
}

WorkerWait RemoteConnection::worker_wait(bool input, bool output) const {
    output = output || queued();
    // Nothing to wait for on the socket: a Windows event would stay set by unread input.
    if (!input && !output) return WorkerWait{NO_WAITABLE, false, false};
    return WorkerWait{waitable_, input, output};
}

void RemoteConnection::close() {
    if (waitable_ != NO_WAITABLE) release_socket_waitable(socket_, waitable_);
    // Both handles are reset, so a later call, such as the destructor's, finds nothing to release.
    waitable_ = NO_WAITABLE;
    close_socket(socket_);
    socket_ = NO_SOCKET;
}

}  // namespace serport_detail
