// The settings Open offers, the same for every kind of line: the bit rates, the format
// characters, and the worker's chunk for a bit rate.
#ifndef QUORVANE_SERPORT_LINE_SETTINGS_H
#define QUORVANE_SERPORT_LINE_SETTINGS_H

#include <cstdint>

#include "transport.h"

namespace serport_detail {

bool offered_bitrate(int bitrate);
// Data bits '6'..'8', parity N/O/E in either case, stop bits '1' or '2'; false for any other.
bool parse_format(const char* format, LineSettings& settings);
// About 5.6 ms of line time, 1..256 bytes.
uint32_t chunk_for_bitrate(int bitrate);
// The widest frame: a start bit, 8 data bits, parity and 2 stop bits.
const int WIDEST_FRAME_BITS = 12;
// The usual frame: a start bit, 8 data bits and a stop bit.
const int FRAME_8N1_BITS = 10;
// How long bytes of bitsPerCharacter bits take on the line at bitrate, in milliseconds, rounded up.
long line_time_ms(uint32_t bytes, int bitsPerCharacter, int bitrate);

}  // namespace serport_detail

#endif
