/*
 * Checks Open's bit rate against a fixed table, parses the three-character format into
 * LineSettings, and sizes the worker's chunk from the bit rate. SerPort_LineTimeUs gives line time
 * in microseconds, rounded up, and line_time_ms rounds that up again to whole milliseconds.
 */
#include "line_settings.h"

#include "serport.h"

namespace serport_detail {

bool offered_bitrate(int bitrate) {
    static const int rates[] = {110,   300,   600,   1200,   2400,   4800,  9600,
                                19200, 38400, 57600, 115200, 230400, 460800};
    for (int rate : rates)
        if (rate == bitrate) return true;
    return false;
}

bool parse_format(const char* format, LineSettings& settings) {
    // Reads format[0] to format[2] without a length check, so the caller must pass at least three
    // characters.
    if (format[0] < '6' || format[0] > '8') return false;
    settings.dataBits = format[0] - '0';
    switch (format[1]) {
    case 'N': case 'n': settings.parity = 'N'; break;
    case 'O': case 'o': settings.parity = 'O'; break;
    case 'E': case 'e': settings.parity = 'E'; break;
    default: return false;
    }
    if (format[2] != '1' && format[2] != '2') return false;
    settings.stopBits = format[2] - '0';
    return true;
}

uint32_t chunk_for_bitrate(int bitrate) {
    // At 10 bits a byte this is about 5.6 ms of line time: 115200 / 1800 gives 64 bytes, 9600
    // gives 5, and 110 gives 0, which is raised to 1.
    uint32_t chunk = (uint32_t)bitrate / 1800;
    if (chunk == 0) return 1;
    return chunk > SERPORT_MAX_CHUNK ? SERPORT_MAX_CHUNK : chunk;
}

long line_time_ms(uint32_t bytes, int bitsPerCharacter, int bitrate) {
    return (long)((SerPort_LineTimeUs(bytes, bitsPerCharacter, bitrate) + 999) / 1000);
}

}  // namespace serport_detail

int64_t SerPort_LineTimeUs(int64_t characters, int bitsPerCharacter, int bitrate) noexcept {
    if (bitrate <= 0) return 0;
    const int64_t bitMicroseconds = characters * bitsPerCharacter * 1000000;
    // Rounds up, so one 10-bit character at 9600 gives 10000000 / 9600, which is 1042
    // microseconds.
    return (bitMicroseconds + bitrate - 1) / bitrate;
}
