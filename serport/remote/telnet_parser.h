// Splits the byte stream a telnet server sends into data and commands, keeping its place across
// reads, so that a command or a doubled 0xFF split between two reads is still one.
#ifndef QUORVANE_SERPORT_TELNET_PARSER_H
#define QUORVANE_SERPORT_TELNET_PARSER_H

#include <cstddef>
#include <cstdint>

namespace serport_detail {

class TelnetEvents {
public:
    // WILL, WONT, DO or DONT and its option.
    virtual void negotiation(uint8_t verb, uint8_t option) = 0;
    // A whole subnegotiation, its 0xFF bytes undoubled.
    virtual void subnegotiation(uint8_t option, const uint8_t* value, size_t length) = 0;

protected:
    ~TelnetEvents() = default;
};

class TelnetParser {
public:
    // The longest subnegotiation value kept; a longer one is dropped whole, so that a flood
    // costs no memory and no cut value is taken for a whole one.
    static const size_t MAX_VALUE = 64;

    // Parses bytes in place: the data bytes, undoubled, are moved to the front of bytes and
    // counted in the result (never more than count); commands go to events as they complete.
    size_t parse(uint8_t* bytes, size_t count, TelnetEvents& events);

private:
    friend struct RemoteInspection;  // the test variant's view (seam/remote_inspection.h)

    enum class State { Data, Command, Option, SubOption, SubValue, SubCommand };

    void command(uint8_t byte);
    void keep_value_byte(uint8_t byte);

    State state_ = State::Data;
    uint8_t verb_ = 0;
    uint8_t subOption_ = 0;
    size_t valueLength_ = 0;
    bool valueTooLong_ = false;
    uint8_t value_[MAX_VALUE] = {};
};

}  // namespace serport_detail

#endif
