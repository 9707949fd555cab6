/*
 * Detects a board in a fixture by whether it answers the upload's sync request on the held port.
 * await_arrival probes until a reply comes, and after a line failure it lets the port go and
 * pauses reopenMs before trying again. await_departure counts silent probes in a row and returns
 * true at silentProbes of them or at a line failure. Both return false once the bell or the port's
 * stop is seen.
 */
#include "presence_sync_reply.h"

#include <chrono>

bool SyncReplyPresence::await_arrival(SlotIdentity&) {
    for (;;) {
        if (stopped()) return false;
        // A hold() that fails is sorted by failed() into a stop or a line failure, so a port that
        // will not open is retried like a failed line.
        const Probe result = port.hold() ? probe(true) : failed();
        if (result == Probe::Answered) return true;
        if (result == Probe::Stopped) return false;
        if (result == Probe::LineFailed) {
            if (port.held()) port.let_go();
            // A true from sleep_ms ends the wait as a stop.
            if (stop.sleep_ms(timing.reopenMs)) return false;
        }
    }
}

bool SyncReplyPresence::await_departure() {
    for (int silent = 0;;) {
        if (stopped()) return false;
        // probe(false) always takes its whole probeMs, so departure probes never come faster than
        // one per probeMs.
        const Probe result = port.hold() ? probe(false) : failed();
        switch (result) {
        case Probe::Answered: silent = 0; break;
        case Probe::Silent:
            // An answer resets the count: with silentProbes 3, the run silent, answered, silent,
            // silent, silent returns only at the last of these.
            if (++silent >= timing.silentProbes) return true;
            break;
        case Probe::LineFailed:
            if (port.held()) port.let_go();
            return true;  // the line is gone, and its board with it
        case Probe::Stopped: return false;
        }
    }
}

// One sync request, then up to probeMs for the reply, matched as the upload matches it. Ends at
// the reply when endAtReply, else takes its whole time.
SyncReplyPresence::Probe SyncReplyPresence::probe(bool endAtReply) {
    using Clock = std::chrono::steady_clock;
    SerPort& line = port.line();
    // Purging first drops bytes left from earlier probes, so the matcher sees only what came after
    // this request.
    if (line.PurgeAll() < 0 || line.Write(&SYNC_REQUEST, 1) != 1 || line.WaitForWrites() < 0) return failed();
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timing.probeMs);
    SyncMatcher matcher;
    bool answered = false;
    for (;;) {
        if (stopped()) return Probe::Stopped;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return answered ? Probe::Answered : Probe::Silent;
        // Waits in slices of at most stopLookMs so the stop is looked at that often: with 120 ms
        // left and stopLookMs 50, it waits 50.
        if (line.WaitForReads(left < timing.stopLookMs ? (int)left : timing.stopLookMs) < 0) return failed();
        uint8_t bytes[64];
        // Drains every byte waiting; answered stays true once the matcher has matched.
        for (int got; (got = line.Read(bytes, sizeof bytes)) > 0;) {
            for (int i = 0; i < got; ++i) {
                matcher.take(bytes[i]);
                answered = answered || matcher.matched();
            }
        }
        if (answered && endAtReply) return Probe::Answered;
    }
}
