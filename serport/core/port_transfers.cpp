// The buffered operations: Write and Read on the rings, both waits, the purges.
#include "os_services.h"
#include "port_state.h"

using namespace serport_detail;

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

int SerPort::WaitForWrites() {
    if (!opened) return SERPORT_E_NOT_OPEN;
    Link& link = *state->link;
    while (link.txCount.load() != 0) {
        // A worker that has ended will never empty the ring.
        if (link.workerEnded) {
            set_system_error(worker_error(link));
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
