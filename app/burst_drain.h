// Reading what the target sends in one go as one burst, however the line cuts it up.
//
// A USB adapter hands received bytes over packet by packet: at 9600 bit/s with its latency timer
// at 1 ms every byte of a reply comes in a packet of its own, and the receive ring runs empty
// between them. So an empty ring does not end a burst; a line that has stayed quiet does.
#ifndef QUORVANE_BURST_DRAIN_H
#define QUORVANE_BURST_DRAIN_H

#include <cstdint>

struct BurstTiming {
    int quietMs;    // silence after which a burst has ended
    int longestMs;  // a line that never goes quiet ends a burst after this long
};

// The timing at a line rate of bitrate bit/s, in the upload's frame.
BurstTiming burst_timing(int bitrate);

// Drains one burst from port (WaitForReads and Read as SerPort's): each byte goes to take(byte),
// which may raise to end the drain (a stop request). When the ring runs empty and
// more_may_follow() says the bytes so far leave the answer open, waits up to the quiet time for
// more and drains again. nowUs() is the upload's monotonic clock. Call it once a wait has
// reported bytes.
template <class Port, class Now, class Take, class MoreMayFollow>
void drain_burst(Port& port, const BurstTiming& timing, Now nowUs, Take take, MoreMayFollow more_may_follow) {
    const int64_t giveUp = nowUs() + int64_t(timing.longestMs) * 1000;
    for (;;) {
        uint8_t byte;
        while (port.Read(&byte, 1) == 1) take(byte);
        if (!more_may_follow() || nowUs() >= giveUp) return;
        if (port.WaitForReads(timing.quietMs) == 0) return;
    }
}

#endif
