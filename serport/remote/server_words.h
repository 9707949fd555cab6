// What a server sent before Open was done, kept to tell why it then closed the connection:
// ser2net answers a client it will not serve with a line of text and a close ("Port already in
// use", "Device open failure: ..."), after its telnet options over rfc2217://, alone over
// socket://. No I/O: the transports feed it what they receive.
#ifndef QUORVANE_SERPORT_SERVER_WORDS_H
#define QUORVANE_SERPORT_SERVER_WORDS_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace serport_detail {

enum class ServerRefusal {
    Silent,   // it sent nothing at all before it closed: the connection was refused
    Busy,     // "Port already in use": another client holds the port
    InWords,  // a line of text of its own: line() says why
    NoWords,  // it sent something, but no whole line of text
};

class ServerWords {
public:
    // The longest line kept; the rest of a longer one is dropped.
    static const size_t MAX_LINE = 200;

    // count bytes came from the server, telnet commands included.
    void received(size_t count) { anything_ = anything_ || count > 0; }
    // Data bytes among them, as text: lines end at a line feed, a carriage return is dropped.
    void text(const uint8_t* bytes, size_t count);

    ServerRefusal refusal() const;
    // The last non-empty whole line, without its line end.
    const std::string& line() const { return last_; }

private:
    bool anything_ = false;
    std::string current_;
    std::string last_;
};

}  // namespace serport_detail

#endif
