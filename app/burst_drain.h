// Reading what the target sends in one go as one burst, however the line cuts it up.
//
// A USB adapter hands received bytes over packet by packet: at 9600 bit/s with its latency timer
// at 1 ms every byte of a reply comes in a packet of its own, and the receive ring runs empty
// between them. So an empty ring does not end a burst; a line that has stayed quiet does.
#ifndef QUORVANE_BURST_DRAIN_H
#define QUORVANE_BURST_DRAIN_H

#include <chrono>
#include <cstdint>

#include "stop_flag.h"

struct BurstTiming {
    int quietMs;    // silence after which a burst has ended
    int longestMs;  // a line that never goes quiet ends a burst after this long
};

// The timing at a line rate of bitrate bit/s, 10 bits a character.
BurstTiming burst_timing(int bitrate);

// Drains one burst from port (WaitForReads and Read as SerPort's): each byte goes to take(byte),
// with a stop check after it. When the ring runs empty and more_may_follow() says the bytes so
// far leave the answer open, waits up to the quiet time for more and drains again. Call it once
// a wait has reported bytes. The longest burst is ended by the time in the byte loop as well:
// a line faster than its reader never lets the ring run empty.
template <class Port, class Take, class MoreMayFollow>
void drain_burst(Port& port, const BurstTiming& timing, Take take, MoreMayFollow more_may_follow) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point giveUp = Clock::now() + std::chrono::milliseconds(timing.longestMs);
    for (;;) {
        uint8_t byte;
        while (port.Read(&byte, 1) == 1) {
            stop_check();
            take(byte);
            if (Clock::now() >= giveUp) return;
        }
        if (!more_may_follow() || Clock::now() >= giveUp) return;
        if (port.WaitForReads(timing.quietMs) == 0) return;
    }
}

#endif
