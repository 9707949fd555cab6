// Builds what a network port sends a telnet server, appended to one buffer so that a chunk of
// data and the commands that go with it leave in one send.
#ifndef QUORVANE_SERPORT_TELNET_ENCODER_H
#define QUORVANE_SERPORT_TELNET_ENCODER_H

#include <cstddef>
#include <cstdint>

#include "telnet_protocol.h"

namespace serport_detail {

// Data bytes, each 0xFF doubled so that the server does not take it for a command.
void append_telnet_data(Bytes& out, const uint8_t* data, size_t count);
// IAC WILL/WONT/DO/DONT option.
void append_telnet_negotiation(Bytes& out, uint8_t verb, uint8_t option);
// IAC SB option value IAC SE, each 0xFF of the value doubled.
void append_telnet_subnegotiation(Bytes& out, uint8_t option, const uint8_t* value, size_t count);

}  // namespace serport_detail

#endif
