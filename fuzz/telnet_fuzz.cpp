// Fuzzes what a telnet server can send a network port: the parser, the option negotiation, the
// Com Port Control client it feeds and the words kept from a server that refuses a client. No input may crash or grow anything without bound, the
// data must come out the same however the stream is cut into reads, and the encoder's output
// must parse back to what it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "com_port_client.h"
#include "server_words.h"
#include "telnet_encoder.h"
#include "telnet_options.h"
#include "telnet_parser.h"
#include "telnet_test_events.h"

using namespace serport_detail;

namespace {

// A port's view: the parser's events go to the options and the client, as in the transport.
class Port : public RecordedTelnet {
public:
    TelnetOptions options;
    ComPortClient client;
    Bytes answers;

    void negotiation(uint8_t verb, uint8_t option) override {
        RecordedTelnet::negotiation(verb, option);
        size_t before = answers.size();
        options.received(verb, option, answers);
        if (answers.size() - before > 3) std::abort();  // one answer at most per request
    }
    void subnegotiation(uint8_t option, const uint8_t* value, size_t length) override {
        RecordedTelnet::subnegotiation(option, value, length);
        if (length > TelnetParser::MAX_VALUE) std::abort();
        if (option == telnet::OPT_COM_PORT) client.received(value, length);
        if (client.line_state() < 0 || client.line_state() > 15) std::abort();
    }
};

void parse_in_pieces(Port& port, const std::string& stream, const uint8_t* cuts, size_t cutCount) {
    TelnetParser parser;
    size_t at = 0;
    for (size_t i = 0; at < stream.size(); ++i) {
        size_t piece = cutCount ? cuts[i % cutCount] % 7 + 1 : stream.size();
        if (piece > stream.size() - at) piece = stream.size() - at;
        port.parse(parser, stream, at, at + piece);
        at += piece;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string stream(reinterpret_cast<const char*>(data), size);

    Port whole;
    Bytes sent;
    whole.options.request_wanted(sent);
    whole.client.ask_settings(sent);
    parse_in_pieces(whole, stream, nullptr, 0);
    if (whole.data.size() > size) std::abort();
    if (whole.answers.size() > 3 * size) std::abort();

    // The first bytes choose where the reads end.
    Port cut;
    parse_in_pieces(cut, stream, data, size < 8 ? size : 8);
    if (cut.data != whole.data || cut.commands != whole.commands) std::abort();

    // What a server said before closing, however its text is cut: one line at most, bounded.
    ServerWords said, saidInPieces;
    said.text(reinterpret_cast<const uint8_t*>(whole.data.data()), whole.data.size());
    for (size_t at = 0; at < whole.data.size(); at += 3)
        saidInPieces.text(reinterpret_cast<const uint8_t*>(whole.data.data()) + at,
                          whole.data.size() - at < 3 ? whole.data.size() - at : 3);
    if (said.line() != saidInPieces.line() || said.refusal() != saidInPieces.refusal()) std::abort();
    if (said.line().size() > ServerWords::MAX_LINE || said.line().find('\n') != std::string::npos) std::abort();

    // Whatever was parsed, put back and line requests still encode and parse back cleanly.
    Bytes out;
    whole.client.put_back(out);
    append_telnet_data(out, data, size);
    Port back;
    parse_in_pieces(back, std::string(out.begin(), out.end()), nullptr, 0);
    if (back.data != stream) std::abort();
    return 0;
}
