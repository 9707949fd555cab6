/*
 * Appends telnet data, option verbs and subnegotiations to a caller's buffer.
 */
#include "telnet_encoder.h"

namespace serport_detail {

using namespace telnet;

void append_telnet_data(Bytes& out, const uint8_t* data, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (data[i] == IAC) out.push_back(IAC);
        out.push_back(data[i]);
    }
}

void append_telnet_negotiation(Bytes& out, uint8_t verb, uint8_t option) {
    // For example, WILL for BINARY appends 255 251 0.
    out.insert(out.end(), {IAC, verb, option});
}

void append_telnet_subnegotiation(Bytes& out, uint8_t option, const uint8_t* value, size_t count) {
    out.insert(out.end(), {IAC, SB, option});
    // The value goes through the data escaping, so 0xFF in a value becomes 0xFF 0xFF before IAC
    // SE.
    append_telnet_data(out, value, count);
    out.insert(out.end(), {IAC, SE});
}

}  // namespace serport_detail
