// Telnet's command bytes and the options a network port negotiates.
#ifndef QUORVANE_SERPORT_TELNET_PROTOCOL_H
#define QUORVANE_SERPORT_TELNET_PROTOCOL_H

#include <cstdint>
#include <vector>

namespace serport_detail {

typedef std::vector<uint8_t> Bytes;

namespace telnet {
const uint8_t IAC = 255;
const uint8_t DONT = 254;
const uint8_t DO = 253;
const uint8_t WONT = 252;
const uint8_t WILL = 251;
const uint8_t SB = 250;
const uint8_t SE = 240;

const uint8_t OPT_BINARY = 0;
const uint8_t OPT_ECHO = 1;
const uint8_t OPT_SGA = 3;  // suppress go-ahead
const uint8_t OPT_COM_PORT = 44;
}  // namespace telnet

}  // namespace serport_detail

#endif
