// Records what a telnet parser found, in order, as text that a test can compare whole.
#ifndef QUORVANE_TESTS_TELNET_TEST_EVENTS_H
#define QUORVANE_TESTS_TELNET_TEST_EVENTS_H

#include <cstdio>
#include <string>

#include "telnet_parser.h"

class RecordedTelnet : public serport_detail::TelnetEvents {
public:
    std::string data;
    std::string commands;  // "WILL 44;", "SB 44 01 ff;" ...

    void negotiation(uint8_t verb, uint8_t option) override {
        static const char* const names[] = {"WILL", "WONT", "DO", "DONT"};
        commands += std::string(names[verb - 251]) + " " + std::to_string(option) + ";";
    }
    void subnegotiation(uint8_t option, const uint8_t* value, size_t length) override {
        commands += "SB " + std::to_string(option);
        for (size_t i = 0; i < length; ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02x", value[i]);
            commands += hex;
        }
        commands += ";";
    }
    // Parses bytes [from, to) of stream with parser, keeping the data it gives back.
    void parse(serport_detail::TelnetParser& parser, const std::string& stream, size_t from, size_t to) {
        std::string piece = stream.substr(from, to - from);
        size_t n = parser.parse(reinterpret_cast<uint8_t*>(&piece[0]), piece.size(), *this);
        data += piece.substr(0, n);
    }
};

#endif
