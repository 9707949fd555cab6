// The buffered operations: Write and Read on the rings, both waits, the purges.
#include "line_settings.h"
#include "os_services.h"
#include "port_state.h"

using namespace serport_detail;

namespace {

// How much longer than their line time the bytes still to send may take to leave: room for a
// busy host and for a driver that reports its queue in steps.
const int STALL_MARGIN_MS = 2000;

// Tells a wait on bytes to send that they have stopped leaving: none of them has left within
// their line time plus the margin. Each byte that leaves starts that time again, so a line that
// moves, however slowly, never stalls.
class StallWatch {
public:
    explicit StallWatch(int lineBitrate) : bitrate(lineBitrate), fewest(UINT32_MAX), deadline(0) {}

    // pending: the bytes still to send, now.
    bool stalled(uint32_t pending) {
        int64_t now = monotonic_ms();
        if (pending < fewest) {
            fewest = pending;
            // Whatever the format, the bytes cannot take longer than in the widest frame.
            deadline = now + line_time_ms(pending, WIDEST_FRAME_BITS, bitrate) + STALL_MARGIN_MS;
            return false;
        }
        return now >= deadline;
    }

private:
    int bitrate;
    uint32_t fewest;
    int64_t deadline;
};

}  // namespace

int SerPort::Write(const void* src, unsigned len) {
    if (!opened) return SERPORT_E_NOT_OPEN;
    if (src == nullptr) return SERPORT_E_INVALID_ARG;
    if (len == 0) return 0;
    uint32_t stored = ring_put(*state->link, static_cast<const uint8_t*>(src), len);
    event_set(state->link->evTxKick);
    return (int)stored;
}

int SerPort::Read(void* dst, unsigned len) {
    if (!opened) return SERPORT_E_NOT_OPEN;
    if (dst == nullptr) return SERPORT_E_INVALID_ARG;
    if (len == 0) return 0;
    return (int)ring_take(*state->link, static_cast<uint8_t*>(dst), len);
}

int SerPort::PendingReads() {
    if (!opened) return SERPORT_E_NOT_OPEN;
    return (int)state->link->rxCount.load();
}

// Waits until the ring and the line's queue are empty before the final drain, so that the drain
// itself never waits on a held line; the wait ends with a time-out once the bytes stop leaving.
int SerPort::WaitForWrites() {
    if (!opened) return SERPORT_E_NOT_OPEN;
    Link& link = *state->link;
    StallWatch watch(link.bitrate);
    for (;;) {
        uint32_t inRing = link.txCount.load();
        // A worker that has ended will never empty the ring.
        if (inRing != 0 && link.workerEnded) {
            set_system_error(worker_error(link));
            return SERPORT_E_FLUSHFILEBUFFERS;
        }
        uint32_t pending = inRing + state->line->OutputQueued();
        if (pending == 0) break;
        if (watch.stalled(pending)) {
            set_system_error(TIMED_OUT_ERROR);
            return SERPORT_E_FLUSHFILEBUFFERS;
        }
        MilliSleep(1);
    }
    if (!state->line->Drain()) return SERPORT_E_FLUSHFILEBUFFERS;
    return 0;
}

// Bytes already received come first; after them, a worker the line's failure ended is reported
// as a failed wait, with the line's error, instead of as silence.
int SerPort::WaitForReads(int timeoutMs) {
    if (!opened) return SERPORT_E_NOT_OPEN;
    if (timeoutMs <= 0) return SERPORT_E_INVALID_ARG;
    Link& link = *state->link;
    event_reset(link.evRxData);
    uint32_t waiting = link.rxCount.load();
    if (waiting != 0) return (int)waiting;
    if (link.workerError != 0) return DeviceFailed();
    // The event can come late for bytes already taken out: such a wake-up with nothing waiting
    // is not an answer, so wait on for the rest of the time.
    int64_t deadline = monotonic_ms() + timeoutMs;
    for (int left = timeoutMs;;) {
        int signalled = event_wait(link.evRxData, left);
        if (signalled < 0) return SERPORT_E_WAITFORSINGLEOBJECT;
        event_reset(link.evRxData);
        waiting = link.rxCount.load();
        if (waiting == 0 && link.workerError != 0) return DeviceFailed();
        left = (int)(deadline - monotonic_ms());
        if (waiting != 0 || signalled == 0 || left <= 0) return (int)waiting;
    }
}

int SerPort::DeviceFailed() {
    set_system_error(worker_error(*state->link));
    return SERPORT_E_WAITFORSINGLEOBJECT;
}

// PurgeWrites empties its ring before the line's purge, PurgeReads only once the line's purge
// succeeded.
int SerPort::PurgeWrites() {
    if (!opened) return SERPORT_E_NOT_OPEN;
    ring_clear_tx(*state->link);
    if (!state->line->Purge(QUEUE_TX)) return SERPORT_E_PURGECOMM;
    return 0;
}

int SerPort::PurgeReads() {
    if (!opened) return SERPORT_E_NOT_OPEN;
    if (!state->line->Purge(QUEUE_RX)) return SERPORT_E_PURGECOMM;
    ring_clear_rx(*state->link);
    return 0;
}

int SerPort::PurgeAll() {
    if (!opened) return SERPORT_E_NOT_OPEN;
    ring_clear_tx(*state->link);
    if (!state->line->Purge(QUEUE_BOTH)) return SERPORT_E_PURGECOMM;
    ring_clear_rx(*state->link);
    return 0;
}
