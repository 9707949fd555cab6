/*
 * Reads private members of the port's telnet and COM-PORT parts through friendship, so that tests
 * can check them.
 */
#include "remote_inspection.h"

namespace serport_detail {

uint32_t RemoteInspection::answered_bitrate(const ComPortClient& client) {
    const ComPortClient::Setting& s = client.settings_[ComPortClient::BITRATE];
    // Zero also covers a bit rate that is not in its Setting phase or has no answer yet.
    return s.phase == ComPortClient::Phase::Setting && s.answered ? s.answer : 0;
}

bool RemoteInspection::inside_command(const TelnetParser& parser) {
    return parser.state_ != TelnetParser::State::Data;
}

bool RemoteInspection::on_there(const TelnetOptions& options, uint8_t option) {
    return options.there_[option].state == TelnetOptions::State::Yes;
}

}  // namespace serport_detail
