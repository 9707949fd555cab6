// loop://: bytes written come back at once, not at the bit rate: the loop has no wire, and a
// program's test should not wait for a line's time. The loop holds queueKiB KiB, as a driver's
// queue would: once it is full, writes take nothing until the worker reads some back. DTR comes
// back as DSR and DCD, RTS as CTS; a break sent is seen as a break received. Settings are taken
// as given: nothing on the loop can refuse them.
#include "loop_transport.h"

#include <new>

#include "os_services.h"
#include "serport.h"

namespace serport_detail {

namespace {

class LoopTransport : public Transport {
public:
    ~LoopTransport() override { Close(); }

    int Probe(const char*) override { return SERPORT_CHECK_USABLE; }

    int Acquire(const char*, int queueKiB) override {
        lock_init(lock_);
        lockMade_ = true;
        if (!event_create(filled_)) return SERPORT_E_CREATEFILE;
        capacity_ = (size_t)queueKiB * 1024;
        buffer_ = new (std::nothrow) uint8_t[capacity_];
        if (buffer_ != nullptr) return 0;
        set_system_error(LINE_GONE_ERROR);
        return SERPORT_E_CREATEFILE;
    }

    // Open raises DTR and RTS on every line.
    int Configure(const LineSettings&) override {
        take();
        dtr_ = rts_ = true;
        give();
        return 0;
    }

    long Read(uint8_t* bytes, uint32_t len) override {
        take();
        uint32_t n = 0;
        for (; n < len && held_ > 0; ++n, --held_) {
            bytes[n] = buffer_[tail_];
            tail_ = (tail_ + 1) % capacity_;
        }
        if (held_ == 0) event_reset(filled_);
        give();
        return (long)n;
    }

    long Write(const uint8_t* bytes, uint32_t len) override {
        take();
        uint32_t n = 0;
        for (; n < len && held_ < capacity_; ++n, ++held_) buffer_[(tail_ + held_) % capacity_] = bytes[n];
        if (held_ > 0) event_set(filled_);
        give();
        return (long)n;
    }

    // Room to write comes only from the worker's own reads, so output is never waited for.
    WorkerWait WaitFor(bool input, bool) override {
        if (!input) return WorkerWait{NO_WAITABLE, false, false};
        return WorkerWait{event_waitable(filled_), true, false};
    }

    // What the worker hands over is on the line at once.
    uint32_t OutputQueued() override { return 0; }
    bool Drain() override { return true; }

    // The loop is the line's one queue, and what it holds has been sent: a purge of the
    // transmit side has nothing left to drop.
    bool Purge(Queue queues) override {
        if ((queues & QUEUE_RX) == 0) return true;
        take();
        held_ = tail_ = 0;
        event_reset(filled_);
        give();
        return true;
    }

    bool SetOutput(Output line, bool raised) override {
        take();
        (line == OUTPUT_RTS ? rts_ : dtr_) = raised;
        give();
        return true;
    }

    bool StartBreak(uint32_t) override {
        take();
        breakSeen_ = true;
        give();
        return true;
    }

    bool EndBreak() override { return true; }
    bool SetFlow(int) override { return true; }

    bool LineState(int& lines) override {
        take();
        lines = (dtr_ ? SERPORT_LINE_DSR | SERPORT_LINE_DCD : 0) | (rts_ ? SERPORT_LINE_CTS : 0);
        give();
        return true;
    }

    bool LineErrors(unsigned& errors) override {
        take();
        errors = breakSeen_ ? LINE_ERROR_BREAK : 0;
        breakSeen_ = false;
        give();
        return true;
    }

    void Restore() override {}

    void Close() override {
        if (event_exists(filled_)) event_close(filled_);
        if (lockMade_) lock_destroy(lock_);
        lockMade_ = false;
        delete[] buffer_;
        buffer_ = nullptr;
    }

private:
    void take() { lock_take(lock_); }
    void give() { lock_give(lock_); }

    Lock lock_;  // the worker reads and writes while the application drives the lines
    bool lockMade_ = false;
    Event filled_;  // set while the loop holds bytes
    uint8_t* buffer_ = nullptr;
    size_t capacity_ = 0, held_ = 0, tail_ = 0;
    bool dtr_ = false, rts_ = false, breakSeen_ = false;
};

}  // namespace

Transport* make_loop_transport() { return new (std::nothrow) LoopTransport; }

}  // namespace serport_detail
