// socket://: a raw TCP byte stream to a serial port's server (ser2net's plain tcp accepter).
// Bytes only: no settings are sent, and the line operations are refused as on a line without
// modem lines.
#include <algorithm>
#include <atomic>
#include <new>

#include "network_transport.h"
#include "serport.h"

namespace serport_detail {

namespace {

// How long Open listens for a refusal after connecting, as a multiple of the connect's round
// trip, within bounds: ser2net says why it will not serve a client, and closes, at once.
const int REFUSAL_ROUND_TRIPS = 4;
const int MIN_REFUSAL_WAIT_MS = 50;
const int MAX_REFUSAL_WAIT_MS = 500;

class SocketTransport : public NetworkTransport {
public:
    SocketTransport(RemoteNameForm form, const RemoteAddress& address) : NetworkTransport(form, address) {
        lock_init(earlyLock_);
    }
    ~SocketTransport() override { lock_destroy(earlyLock_); }

    int Acquire(const char*, int) override;
    int Configure(const LineSettings&) override { return 0; }  // the server's own settings stand

    // What came while Open listened goes first.
    long Read(uint8_t* bytes, uint32_t len) override {
        long early = take_early(bytes, len);
        return early > 0 ? early : connection_.receive(bytes, len);
    }

    // The socket takes what it has room for; the worker offers the rest again.
    long Write(const uint8_t* bytes, uint32_t len) override { return connection_.send_now(bytes, len); }

    WorkerWait WaitFor(bool input, bool output) override { return connection_.worker_wait(input, output); }

    bool Drain() override { return true; }  // what the socket took is on its way
    bool Purge(Queue queues) override {  // nothing is held on this side but what Open heard
        if (queues & QUEUE_RX) {
            lock_take(earlyLock_);
            early_.clear();
            earlyLeft_ = false;
            lock_give(earlyLock_);
        }
        return true;
    }
    bool SetOutput(Output, bool) override { return not_a_serial_line(); }
    bool StartBreak(uint32_t) override { return not_a_serial_line(); }
    bool EndBreak() override { return not_a_serial_line(); }
    bool SetFlow(int) override { return not_a_serial_line(); }
    bool LineState(int&) override { return not_a_serial_line(); }
    bool LineErrors(unsigned&) override { return not_a_serial_line(); }
    void Restore() override {}

private:
    int listen_for_refusal();
    long take_early(uint8_t* bytes, uint32_t len);

    Bytes early_;                          // bytes that came while Open listened: the worker's first
    std::atomic<bool> earlyLeft_{false};   // early_ is not empty, for a look without the lock
    Lock earlyLock_;                       // guards early_ once the worker runs (purges race it)
};

long SocketTransport::take_early(uint8_t* bytes, uint32_t len) {
    if (!earlyLeft_) return 0;
    lock_take(earlyLock_);
    long n = long(std::min<size_t>(len, early_.size()));
    std::copy(early_.begin(), early_.begin() + n, bytes);
    early_.erase(early_.begin(), early_.begin() + n);
    earlyLeft_ = !early_.empty();
    lock_give(earlyLock_);
    return n;
}

int SocketTransport::Acquire(const char*, int) {
    int failed = Connect();
    return failed != 0 ? failed : listen_for_refusal();
}

// A server that will not serve this client says so and closes the connection at once. Bytes
// that come without a close are the line's: kept for the worker. More than a ring's worth ends
// the listening early: that is a line talking, not a server refusing.
int SocketTransport::listen_for_refusal() {
    int64_t wait = std::min<int64_t>(std::max<int64_t>(REFUSAL_ROUND_TRIPS * connection_.connect_ms(),
                                                       MIN_REFUSAL_WAIT_MS), MAX_REFUSAL_WAIT_MS);
    Deadline deadline = Deadline::after(wait);
    ServerWords words;
    uint8_t buffer[512];
    while (early_.size() < SERPORT_RING_SIZE) {
        switch (connection_.wait_until(deadline)) {
        case Woken::Ready: break;
        case Woken::TimedOut: return 0;  // what came, if anything, is the line's
        case Woken::Stopped: return SERPORT_E_STOPPED;
        case Woken::Failed: return SERPORT_E_CREATEFILE;
        }
        long got = connection_.receive(buffer, sizeof buffer);
        if (got < 0) return connection_lost(system_error()) ? server_closed(words, SERPORT_E_CREATEFILE)
                                                            : SERPORT_E_CREATEFILE;
        words.text(buffer, size_t(got));
        early_.insert(early_.end(), buffer, buffer + got);
        earlyLeft_ = !early_.empty();
    }
    return 0;
}

}  // namespace

Transport* make_socket_transport(RemoteNameForm form, const RemoteAddress& address) {
    return new (std::nothrow) SocketTransport(form, address);
}

}  // namespace serport_detail
