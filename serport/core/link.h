// What the worker shares with its port: the rings, their locks and counters, the events and the
// line. Held by the port from Open to Close and by the worker while it runs; the last of the two
// to let go releases it.
#ifndef QUORVANE_SERPORT_LINK_H
#define QUORVANE_SERPORT_LINK_H

#include <atomic>
#include <cstdint>

#include "os_types.h"
#include "serport.h"

namespace serport_detail {

class Transport;

struct Link {
    Transport* line;
    Event evStarted, evTxKick, evRxData;  // manual-reset events
    Lock txLock, rxLock;
    std::atomic<bool> stopWorker;   // set by Close; the worker ends at its next look
    std::atomic<bool> workerEnded;  // set by the worker as it ends, for whatever reason
    std::atomic<int> workerError;   // the system error that ended the worker, 0 if none
    std::atomic<int> holders;       // the port and, while it runs, the worker
    bool ownsLine;                  // the line was left to a worker that outlived Close
    int bitrate;                    // the line's rate, which bounds the waits for bytes to leave
    uint32_t ioChunk;               // most bytes in one read or write on the line (1..256)
    uint32_t txPurges;              // counts transmit-ring purges, so the worker never
                                    // commits a chunk copied before a purge
    uint8_t txBuf[SERPORT_RING_SIZE];
    uint8_t rxBuf[SERPORT_RING_SIZE];
    std::atomic<uint32_t> txCount, rxCount;
    uint32_t txTail, rxTail, txHead, rxHead;
};

// A new link in its starting state: no events yet, no worker, empty rings, held by the port;
// null when memory ran out.
Link* link_create(Transport* line, int bitrate);
// The last holder of the link releases it, and the line too when it owns it.
void link_release(Link* link);

// ---- The application's side of the rings ----
uint32_t ring_put(Link& link, const uint8_t* bytes, uint32_t len);
uint32_t ring_take(Link& link, uint8_t* bytes, uint32_t len);
void ring_clear_tx(Link& link);
void ring_clear_rx(Link& link);

// ---- The worker's side ----
// Copies up to ioChunk bytes from the transmit ring without taking them out, and remembers the
// purge count they were copied under.
uint32_t ring_copy_chunk(Link& link, uint8_t* chunk, uint32_t& purgeMark);
// Takes out the sent bytes, unless the ring was purged since they were copied.
void ring_commit_sent(Link& link, uint32_t sent, uint32_t purgeMark);
// Room for one more chunk in the receive ring. It never fills up completely.
bool ring_has_room(const Link& link);
void ring_store_received(Link& link, const uint8_t* bytes, uint32_t count);

// Wakes the worker for what it would not see in its wait: a stop request, or room made in a
// receive ring that had too little to read into.
void worker_wake(Link& link);
// Ends the worker on a failed line, keeping the cause for the waits to report.
void worker_failed(Link& link, int error);
// The system error a worker that has ended reports.
int worker_error(const Link& link);

}  // namespace serport_detail

#endif
