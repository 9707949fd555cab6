/*
 * Keeps per-option negotiation state for both directions and answers the server's WILL, WONT, DO
 * and DONT by the RFC 1143 rules. received() sends each verb to the matching side table, and the
 * static handlers change that side's state and append any reply to out. request_wanted() opens
 * negotiation for the wanted options that are still off.
 */
#include "telnet_options.h"

#include "telnet_encoder.h"

namespace serport_detail {

using namespace telnet;

TelnetOptions::TelnetOptions() {
    // there_ leaves out COM-PORT, so a server's unasked WILL COM-PORT is answered with DONT.
    for (uint8_t option : {OPT_BINARY, OPT_SGA, OPT_COM_PORT}) here_[option].wanted = true;
    for (uint8_t option : {OPT_BINARY, OPT_SGA}) there_[option].wanted = true;
}

void TelnetOptions::ask(Side& side, uint8_t option, uint8_t enable, Bytes& out) {
    // Only a wanted option that is fully off is asked for, so calling this again sends nothing for
    // pending or enabled options.
    if (!side.wanted || side.state != State::No) return;
    side.state = State::WantYes;
    append_telnet_negotiation(out, enable, option);
}

void TelnetOptions::request_wanted(Bytes& out) {
    // The order on the wire is WILL BINARY, DO BINARY, WILL SGA, DO SGA, WILL COM-PORT.
    for (int option = 0; option < 256; ++option) {
        ask(here_[option], uint8_t(option), WILL, out);
        ask(there_[option], uint8_t(option), DO, out);
    }
}

// The other party says WILL (or DO).
void TelnetOptions::heard_yes(Side& side, uint8_t option, uint8_t enable, uint8_t disable, Bytes& out) {
    switch (side.state) {
    case State::No:
        // An unasked request is accepted only for a wanted option; any other option gets the
        // refusing verb and stays No.
        if (side.wanted) {
            side.state = State::Yes;
            append_telnet_negotiation(out, enable, option);
        } else {
            append_telnet_negotiation(out, disable, option);
        }
        break;
    case State::Yes:
        break;  // already on: an answer here is what starts a loop
    case State::WantNo:
        // Without a queued change it answered our "no" with "yes", against the rules: off.
        side.state = side.opposite ? State::Yes : State::No;
        side.opposite = false;
        break;
    case State::WantYes:
        // A disable was queued while we asked, so the acceptance moves to WantNo and sends that
        // disable.
        if (side.opposite) {
            side.state = State::WantNo;
            side.opposite = false;
            append_telnet_negotiation(out, disable, option);
        } else {
            side.state = State::Yes;
        }
        break;
    }
}

// The other party says WONT (or DONT).
void TelnetOptions::heard_no(Side& side, uint8_t option, uint8_t enable, uint8_t disable, Bytes& out) {
    switch (side.state) {
    case State::No:
        break;
    case State::Yes:
        side.state = State::No;
        // refused is set only for a wanted option, so refused_here() reports a wanted option that
        // the server turned off.
        side.refused = side.wanted;
        append_telnet_negotiation(out, disable, option);
        break;
    case State::WantNo:
        if (side.opposite) {
            side.state = State::WantYes;
            side.opposite = false;
            append_telnet_negotiation(out, enable, option);
        } else {
            side.state = State::No;
        }
        break;
    case State::WantYes:
        // The server declined our request: no reply is due, and refused records the refusal for
        // refused_here().
        side.state = State::No;
        side.opposite = false;
        side.refused = true;
        break;
    }
}

void TelnetOptions::received(uint8_t verb, uint8_t option, Bytes& out) {
    switch (verb) {
    // WILL and WONT concern the server's options and get DO or DONT back; DO and DONT concern ours
    // and get WILL or WONT back.
    case WILL: heard_yes(there_[option], option, DO, DONT, out); break;
    case WONT: heard_no(there_[option], option, DO, DONT, out); break;
    case DO: heard_yes(here_[option], option, WILL, WONT, out); break;
    case DONT: heard_no(here_[option], option, WILL, WONT, out); break;
    // Any other verb is ignored.
    default: break;
    }
}

}  // namespace serport_detail
