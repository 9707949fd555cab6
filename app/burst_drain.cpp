#include "burst_drain.h"

#include "serport.h"
#include "upload_protocol.h"

namespace {

// Gaps that one burst can show on arrival: a UART's pauses between characters (a few character
// times), and an adapter's packets: 1 ms apart with its latency timer lowered, up to 16 ms apart
// where it cannot be (an FTDI adapter's default, kept by its Windows driver), which also leaves
// room for a busy host handing the bytes over late. Far shorter than the gaps a target leaves
// between answers on purpose (hundreds of milliseconds).
const int QUIET_CHARACTERS = 4;
const int ADAPTER_PACKET_SPACING_MS = 16;

// As long as an attempt's wait: a line that chatters on still ends its attempt.
const int LONGEST_BURST_MS = ATTEMPT_WAIT_MS;

}  // namespace

BurstTiming burst_timing(int bitrate) {
    const int64_t charactersUs = SerPort_LineTimeUs(QUIET_CHARACTERS, LINE_FRAME_BITS, bitrate);
    return BurstTiming{ADAPTER_PACKET_SPACING_MS + (int)((charactersUs + 999) / 1000), LONGEST_BURST_MS};
}
