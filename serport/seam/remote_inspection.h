// What the network ports' parts hold that the library itself never asks, for tests to read.
// Only the test variant (serport_seam) has it: the shipped library carries no code for it.
#ifndef QUORVANE_SERPORT_REMOTE_INSPECTION_H
#define QUORVANE_SERPORT_REMOTE_INSPECTION_H

#include <cstdint>

#include "com_port_client.h"
#include "telnet_options.h"
#include "telnet_parser.h"

namespace serport_detail {

struct RemoteInspection {
    // The bit rate the server answered the port's request with, 0 if it has not.
    static uint32_t answered_bitrate(const ComPortClient& client);
    // True while a command or subnegotiation has begun and not ended.
    static bool inside_command(const TelnetParser& parser);
    // The server's option is on: it WILLs.
    static bool on_there(const TelnetOptions& options, uint8_t option);
};

}  // namespace serport_detail

#endif
