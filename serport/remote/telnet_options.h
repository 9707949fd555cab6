// Option negotiation by the "Q method" of RFC 1143: each side of each option remembers whether
// it is off, on or asked for, and answers a request only when it changes that state, so that two
// parties can never answer each other's answers for ever.
#ifndef QUORVANE_SERPORT_TELNET_OPTIONS_H
#define QUORVANE_SERPORT_TELNET_OPTIONS_H

#include <cstdint>

#include "telnet_protocol.h"

namespace serport_detail {

class TelnetOptions {
public:
    // What a port wants: BINARY both ways and SGA both ways, and COM-PORT-OPTION on its own
    // side. Everything else is refused.
    TelnetOptions();

    // Asks the server for every option wanted that is not on yet.
    void request_wanted(Bytes& out);
    // A WILL, WONT, DO or DONT from the server; the answer, if one is due, goes to out.
    void received(uint8_t verb, uint8_t option, Bytes& out);

    bool on_here(uint8_t option) const { return here_[option].state == State::Yes; }  // we WILL
    // Asked for and refused (or dropped) by the server: it will not come on by itself.
    bool refused_here(uint8_t option) const { return here_[option].refused; }

private:
    friend struct RemoteInspection;  // the test variant's view (seam/remote_inspection.h)

    enum class State : uint8_t { No, Yes, WantNo, WantYes };
    struct Side {
        State state = State::No;
        bool opposite = false;  // the queue bit: the other change is wanted once this one ends
        bool wanted = false;
        bool refused = false;
    };
    // One side's rules. enable/disable are the verbs this side sends (DO/DONT for the server's
    // options, WILL/WONT for ours).
    static void heard_yes(Side& side, uint8_t option, uint8_t enable, uint8_t disable, Bytes& out);
    static void heard_no(Side& side, uint8_t option, uint8_t enable, uint8_t disable, Bytes& out);
    static void ask(Side& side, uint8_t option, uint8_t enable, Bytes& out);

    Side here_[256];   // our options: the server sends DO/DONT, we WILL/WONT
    Side there_[256];  // the server's options: it sends WILL/WONT, we DO/DONT
};

}  // namespace serport_detail

#endif
