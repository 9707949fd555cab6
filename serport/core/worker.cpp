// The worker: one loop for every kind of line, moving chunks between the rings and the
// transport, and its hand-over of a failed line to the waits.
#include "link.h"
#include "os_services.h"
#include "transport.h"

using namespace serport_detail;

namespace {

// A source that reports input but reads nothing this many times in a row has vanished; one
// such look alone can be a purge that came between the wait and the read.
const int EMPTY_READS_GONE = 3;

}  // namespace

namespace serport_detail {

void worker_wake(Link& link) { event_set(link.evTxKick); }

// The receive event wakes a WaitForReads, which reports the failure at once: an unplugged
// adapter is the cable's fault, not a silent target's.
void worker_failed(Link& link, int error) {
    link.workerError = error != 0 ? error : LINE_GONE_ERROR;
    event_set(link.evRxData);
}

int worker_error(const Link& link) {
    int error = link.workerError.load();
    return error != 0 ? error : LINE_GONE_ERROR;
}

}  // namespace serport_detail

SerPort_ThreadResult SERPORT_THREAD_CALL SerPort::txrx_thread_start(void* arg) {
    if (arg == nullptr) return SerPort_ThreadResult();
    Link* link = static_cast<Link*>(arg);
    txrx_thread_run(*link);
    link->workerEnded = true;
    link_release(link);
    return SerPort_ThreadResult();
}

// Each pass writes one chunk and reads one, so neither direction waits for the other for more
// than a chunk. Every pass reads, whatever the wait reported: a long run of chunks written must
// not keep arriving bytes waiting, and after a wake-up for room the source was not watched for
// input. No byte waits for a timer where the transport names a source: its input wakes the wait.
void SerPort::txrx_thread_run(Link& link) {
    Transport& line = *link.line;
    uint8_t chunk[SERPORT_MAX_CHUNK];
    bool txBlocked = false;  // the line took less than offered: wait until it has room
    bool lineGone = false;   // the source reported a hang-up or an error
    int emptyReads = 0;
    event_set(link.evStarted);
    for (;;) {
        bool input = ring_has_room(link);
        bool output = txBlocked && link.txCount.load() > 0;
        // A hang-up stays reported: a gone line is watched only while there is something to move.
        WorkerWait wait = lineGone && !input && !output ? WorkerWait{NO_WAITABLE, false, false}
                                                         : line.WaitFor(input, output);
        WakeUp woke = worker_wait(link.evTxKick, wait);
        if (woke.failed) { worker_failed(link, woke.error); return; }
        if (link.stopWorker) return;
        if (!woke.input) emptyReads = 0;
        if (woke.hangup) lineGone = true;
        for (bool firstRead = true;; firstRead = false) {
            long w = 0, r = 0;
            uint32_t purgeMark;
            uint32_t n = ring_copy_chunk(link, chunk, purgeMark);
            if (n > 0) {
                if ((w = line.Write(chunk, n)) < 0) { worker_failed(link, system_error()); return; }
                if (link.stopWorker) return;
                txBlocked = (uint32_t)w < n;
                if (w > 0) ring_commit_sent(link, (uint32_t)w, purgeMark);
            }
            if (ring_has_room(link)) {
                if ((r = line.Read(chunk, link.ioChunk)) < 0) { worker_failed(link, system_error()); return; }
                if (link.stopWorker) return;
                if (r > 0) {
                    ring_store_received(link, chunk, (uint32_t)r);
                    event_set(link.evRxData);
                    emptyReads = 0;
                } else if (lineGone || (firstRead && woke.input && !line.ReadReportsEnd() &&
                                       ++emptyReads >= EMPTY_READS_GONE)) {
                    worker_failed(link, LINE_GONE_ERROR);  // the line has vanished
                    return;
                }
            }
            if (w == 0 && r == 0) break;
        }
    }
}
