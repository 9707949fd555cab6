// The link and both rings. Each ring and its counters change only under the ring's own lock;
// no lock is held across a call on the line.
#include "link.h"

#include <initializer_list>
#include <new>

#include "line_settings.h"
#include "os_services.h"
#include "transport.h"

namespace serport_detail {

namespace {

// Subtracts at most one ring size, so slot must be below twice SERPORT_RING_SIZE. Callers add 1,
// or a sent count no larger than the ring.
uint32_t wrap(uint32_t slot) { return slot >= SERPORT_RING_SIZE ? slot - SERPORT_RING_SIZE : slot; }

// Reading pauses while the receive ring lacks room for a chunk.
bool room_for_chunk(uint32_t held, uint32_t chunk) { return held < SERPORT_RING_SIZE - chunk; }

// Taking bytes out of the receive ring, from held down to left, may end a pause in reading.
void rx_taken(Link& link, uint32_t held, uint32_t left) {
    // Wakes only when this take crosses from too little room to enough. The worker, which paused
    // because ring_has_room was false, is woken once, and later takes do not wake it again.
    if (!room_for_chunk(held, link.ioChunk) && room_for_chunk(left, link.ioChunk)) worker_wake(link);
}

}  // namespace

Link* link_create(Transport* line, int bitrate) {
    Link* link = new (std::nothrow) Link;
    if (link == nullptr) return nullptr;
    link->line = line;
    link->stopWorker = false;
    // start_worker clears this just before the thread starts. Waits then see a missing worker as
    // ended.
    link->workerEnded = true;  // until a worker runs
    link->workerError = 0;
    // The port's hold; start_worker adds the worker's.
    link->holders = 1;
    link->ownsLine = false;
    link->bitrate = bitrate;
    link->ioChunk = chunk_for_bitrate(bitrate);
    link->txPurges = 0;
    link->txCount = link->rxCount = 0;
    link->txTail = link->rxTail = link->txHead = link->rxHead = 0;
    lock_init(link->txLock);
    lock_init(link->rxLock);
    return link;
}

void link_release(Link* link) {
    // fetch_sub returns the count before the drop, so only the holder that takes it from 1 to 0
    // goes on to free the link.
    if (link->holders.fetch_sub(1) != 1) return;
    // A StartWorker that failed part way leaves some events uncreated, hence the check on each.
    for (Event* event : {&link->evStarted, &link->evTxKick, &link->evRxData})
        if (event_exists(*event)) event_close(*event);
    lock_destroy(link->txLock);
    lock_destroy(link->rxLock);
    // Set when Close left the worker running. The worker, as the last holder, then closes and
    // deletes the line.
    if (link->ownsLine) {
        link->line->Close();
        delete link->line;
    }
    delete link;
}

uint32_t ring_put(Link& link, const uint8_t* bytes, uint32_t len) {
    uint32_t stored = 0;
    lock_take(link.txLock);
    uint32_t count = link.txCount.load();
    // Stops at a full ring, so fewer than len bytes may be stored; Write returns that count.
    while (stored < len && count < SERPORT_RING_SIZE) {
        link.txBuf[link.txHead] = bytes[stored++];
        link.txHead = wrap(link.txHead + 1);
        ++count;
    }
    link.txCount.store(count);
    lock_give(link.txLock);
    return stored;
}

uint32_t ring_take(Link& link, uint8_t* bytes, uint32_t len) {
    uint32_t copied = 0;
    lock_take(link.rxLock);
    uint32_t held = link.rxCount.load();
    uint32_t count = held;
    while (copied < len && count > 0) {
        bytes[copied++] = link.rxBuf[link.rxTail];
        link.rxTail = wrap(link.rxTail + 1);
        --count;
    }
    link.rxCount.store(count);
    lock_give(link.rxLock);
    // Called after the lock is given back, with the count before and after the take.
    rx_taken(link, held, count);
    return copied;
}

void ring_clear_tx(Link& link) {
    lock_take(link.txLock);
    link.txHead = link.txTail = 0;
    link.txCount.store(0);
    // Makes any purgeMark the worker took earlier stale, so its commit of that chunk is skipped.
    ++link.txPurges;
    lock_give(link.txLock);
}

void ring_clear_rx(Link& link) {
    lock_take(link.rxLock);
    uint32_t held = link.rxCount.load();
    link.rxHead = link.rxTail = 0;
    link.rxCount.store(0);
    lock_give(link.rxLock);
    rx_taken(link, held, 0);
}

// Leaves txTail and txCount alone; ring_commit_sent removes only what the line took.
uint32_t ring_copy_chunk(Link& link, uint8_t* chunk, uint32_t& purgeMark) {
    lock_take(link.txLock);
    uint32_t count = link.txCount.load();
    uint32_t n = count < link.ioChunk ? count : link.ioChunk;
    for (uint32_t i = 0, slot = link.txTail; i < n; ++i, slot = wrap(slot + 1)) chunk[i] = link.txBuf[slot];
    purgeMark = link.txPurges;
    lock_give(link.txLock);
    return n;
}

void ring_commit_sent(Link& link, uint32_t sent, uint32_t purgeMark) {
    lock_take(link.txLock);
    // A purge since the copy means those bytes are already gone, and moving txTail would skip
    // unsent ones.
    if (link.txPurges == purgeMark && link.txCount.load() >= sent) {
        link.txTail = wrap(link.txTail + sent);
        link.txCount.fetch_sub(sent);
    }
    lock_give(link.txLock);
}

// held below SERPORT_RING_SIZE minus chunk means a full chunk still leaves at least one slot free.
bool ring_has_room(const Link& link) { return room_for_chunk(link.rxCount.load(), link.ioChunk); }

// Does no capacity check: count must be no more than ioChunk, read after ring_has_room returned
// true.
void ring_store_received(Link& link, const uint8_t* bytes, uint32_t count) {
    lock_take(link.rxLock);
    for (uint32_t i = 0; i < count; ++i) {
        link.rxBuf[link.rxHead] = bytes[i];
        link.rxHead = wrap(link.rxHead + 1);
    }
    link.rxCount.fetch_add(count);
    lock_give(link.rxLock);
}

}  // namespace serport_detail
