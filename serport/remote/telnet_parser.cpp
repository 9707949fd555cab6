/*
 * Runs a byte-by-byte state machine over each read. It packs data bytes at the front of the buffer
 * and passes each completed negotiation or subnegotiation to the events object. state_ and the
 * partly gathered value carry over between parse() calls.
 */
#include "telnet_parser.h"

#include "telnet_protocol.h"

namespace serport_detail {

using namespace telnet;

// The byte after an IAC outside a subnegotiation.
void TelnetParser::command(uint8_t byte) {
    // WILL through DONT are the consecutive values 251 to 254, so one range test covers all four
    // verbs.
    if (byte >= WILL && byte <= DONT) {
        verb_ = byte;
        state_ = State::Option;
    } else if (byte == SB) {
        state_ = State::SubOption;
    } else {
        state_ = State::Data;  // NOP, GA, DM, a stray SE and the rest mean nothing to a port
    }
}

void TelnetParser::keep_value_byte(uint8_t byte) {
    // Bytes past MAX_VALUE are not stored, and the flag discards the whole subnegotiation at SE.
    if (valueLength_ < MAX_VALUE)
        value_[valueLength_++] = byte;
    else
        valueTooLong_ = true;
}

size_t TelnetParser::parse(uint8_t* bytes, size_t count, TelnetEvents& events) {
    size_t data = 0;
    // Each kept byte takes one read byte, so writing at data never overwrites an unread byte.
    for (size_t i = 0; i < count; ++i) {
        uint8_t byte = bytes[i];
        switch (state_) {
        case State::Data:
            if (byte == IAC)
                state_ = State::Command;
            else
                bytes[data++] = byte;
            break;
        case State::Command:
            // For example, 'A' 255 255 'B' leaves 'A' 255 'B' at the front and returns 3.
            if (byte == IAC) {
                bytes[data++] = IAC;
                state_ = State::Data;
            } else {
                command(byte);
            }
            break;
        case State::Option:
            state_ = State::Data;
            events.negotiation(verb_, byte);
            break;
        case State::SubOption:
            // A new subnegotiation clears the length and the overflow flag left by an earlier one.
            subOption_ = byte;
            valueLength_ = 0;
            valueTooLong_ = false;
            state_ = State::SubValue;
            break;
        case State::SubValue:
            if (byte == IAC) {
                state_ = State::SubCommand;
                break;
            }
            keep_value_byte(byte);
            break;
        case State::SubCommand:
            // IAC IAC inside a value stands for one 0xFF byte of that value.
            if (byte == IAC) {
                state_ = State::SubValue;
                keep_value_byte(IAC);
            } else if (byte == SE) {
                state_ = State::Data;
                // A value longer than MAX_VALUE raises no event at all.
                if (!valueTooLong_) events.subnegotiation(subOption_, value_, valueLength_);
            } else {
                command(byte);  // an unterminated subnegotiation is dropped, the command taken
            }
            break;
        }
    }
    return data;
}

}  // namespace serport_detail
