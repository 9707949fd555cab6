// The telnet layer of a network port: the parser over any split of the stream, the encoder's
// escaping, and option negotiation that answers what it should and never loops.
#include <gtest/gtest.h>

#include <string>

#include "case_name.h"
#include "remote_inspection.h"
#include "telnet_encoder.h"
#include "telnet_options.h"
#include "telnet_parser.h"
#include "telnet_test_events.h"

using namespace serport_detail;
using namespace serport_detail::telnet;

namespace {

// Builds a byte string from values; char(255) gives the byte 0xFF, so IAC and the other codes can
// be listed as numbers.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += char(b);
    return s;
}

// Turns the encoder's Bytes into a string so outputs compare and print with gtest's string checks.
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Data with doubled 0xFF, negotiations, unknown commands, a subnegotiation whose value holds a
// doubled 0xFF and a 4-byte bit rate, and 0xFF as the last data byte.
const std::string STREAM = bytes({'a', IAC, IAC, 'b', IAC, WILL, OPT_SGA, IAC, 241 /* NOP */, 'c', IAC, DO,
                                  OPT_COM_PORT, IAC, SB, OPT_COM_PORT, 101, 0, 1, IAC, IAC, 0, IAC, SE, 'd',
                                  IAC, 249 /* GA */, IAC, SB, OPT_COM_PORT, 107, 0x30, IAC, SE, IAC, IAC});
// Each doubled 0xFF yields one data byte, and the NOP and GA commands leave neither data nor a
// record.
const std::string STREAM_DATA = bytes({'a', 0xFF, 'b', 'c', 'd', 0xFF});
// Records give the option in decimal and subnegotiation bytes in hex with the doubling undone:
// 101, 0, 1, 0xFF 0xFF, 0 becomes 65 00 01 ff 00, and 107 becomes 6b.
const std::string STREAM_COMMANDS = "WILL 3;DO 44;SB 44 65 00 01 ff 00;SB 44 6b 30;";

TEST(TelnetParser, SeparatesDataFromCommands) {
    TelnetParser parser;
    RecordedTelnet got;
    got.parse(parser, STREAM, 0, STREAM.size());
    EXPECT_EQ(got.data, STREAM_DATA);
    EXPECT_EQ(got.commands, STREAM_COMMANDS);
    // The final IAC IAC completes the stream, so no command is left half read.
    EXPECT_FALSE(RemoteInspection::inside_command(parser));
}

// Every place the stream can be cut in two or three pieces, and one byte at a time.
TEST(TelnetParser, GivesTheSameForEverySplit) {
    // cut2 starts at cut1, so empty pieces at the start, middle and end are parsed too, and a cut
    // may fall between IAC and its verb or inside a subnegotiation.
    for (size_t cut1 = 0; cut1 <= STREAM.size(); ++cut1) {
        for (size_t cut2 = cut1; cut2 <= STREAM.size(); ++cut2) {
            TelnetParser parser;
            RecordedTelnet got;
            got.parse(parser, STREAM, 0, cut1);
            got.parse(parser, STREAM, cut1, cut2);
            got.parse(parser, STREAM, cut2, STREAM.size());
            ASSERT_EQ(got.data, STREAM_DATA) << "cut at " << cut1 << " and " << cut2;
            ASSERT_EQ(got.commands, STREAM_COMMANDS) << "cut at " << cut1 << " and " << cut2;
        }
    }
    TelnetParser parser;
    RecordedTelnet got;
    // One byte per call carries the parser's state across every boundary of the stream.
    for (size_t i = 0; i < STREAM.size(); ++i) got.parse(parser, STREAM, i, i + 1);
    EXPECT_EQ(got.data, STREAM_DATA);
    EXPECT_EQ(got.commands, STREAM_COMMANDS);
}

struct Odd {
    const char* what;
    std::string stream;
    std::string data;
    std::string commands;
};

void PrintTo(const Odd& c, std::ostream* os) { *os << c.what; }

class TelnetParserOdd : public ::testing::TestWithParam<Odd> {};

TEST_P(TelnetParserOdd, KeepsTheDataAndDropsOnlyTheBrokenCommand) {
    TelnetParser parser;
    RecordedTelnet got;
    got.parse(parser, GetParam().stream, 0, GetParam().stream.size());
    EXPECT_EQ(got.data, GetParam().data);
    EXPECT_EQ(got.commands, GetParam().commands);
}

// In the first case the WILL inside the subnegotiation ends it: 0x10 is dropped with it, WILL 0 is
// still recorded and x stays data. The too-long case holds the 0 plus MAX_VALUE bytes, one past
// the limit, while the longest kept holds exactly MAX_VALUE. The doubled-0xFF case has MAX_VALUE -
// 1 bytes and two 0xFF, again one past, and its fifth IAC pairs with SE to close it.
INSTANTIATE_TEST_SUITE_P(
    Streams, TelnetParserOdd,
    ::testing::Values(
        Odd{"a command inside a subnegotiation ends it unfinished",
            bytes({IAC, SB, OPT_COM_PORT, 107, 0x10, IAC, WILL, OPT_BINARY, 'x'}), "x", "WILL 0;"},
        Odd{"a stray SE outside a subnegotiation", bytes({'x', IAC, SE, 'y'}), "xy", ""},
        Odd{"an empty subnegotiation", bytes({IAC, SB, 44, IAC, SE, 'z'}), "z", "SB 44;"},
        Odd{"a subnegotiation longer than kept is dropped whole",
            bytes({IAC, SB, 44, 0}) + std::string(TelnetParser::MAX_VALUE, 'v') + bytes({IAC, SE, 'k'}), "k", ""},
        Odd{"the longest subnegotiation kept",
            bytes({IAC, SB, 44}) + std::string(TelnetParser::MAX_VALUE, '\x01') + bytes({IAC, SE}), "",
            "SB 44" + [] {
                std::string s;
                for (size_t i = 0; i < TelnetParser::MAX_VALUE; ++i) s += " 01";
                return s;
            }() + ";"},
        Odd{"doubled 0xFF bytes count once each towards the longest value kept", bytes({IAC, SB, 44}) +
            std::string(TelnetParser::MAX_VALUE - 1, '\x02') + bytes({IAC, IAC, IAC, IAC, IAC, SE, 'q'}), "q", ""},
        Odd{"data bytes that look like commands outside an IAC", bytes({WILL, DO, SB, SE, 0}),
            bytes({WILL, DO, SB, SE, 0}), ""}),
    [](const ::testing::TestParamInfo<Odd>& p) { return case_name(p.param.what); });

// A subnegotiation cut before its IAC SE leaves the parser inside it: the a before it is already
// data, but no command is recorded until the end arrives.
TEST(TelnetParser, StaysInsideAnUnfinishedSubnegotiation) {
    TelnetParser parser;
    RecordedTelnet got;
    std::string cut = bytes({'a', IAC, SB, OPT_COM_PORT, 107});
    got.parse(parser, cut, 0, cut.size());
    EXPECT_TRUE(RemoteInspection::inside_command(parser));
    EXPECT_EQ(got.data, "a");
    EXPECT_EQ(got.commands, "");
}

TEST(TelnetEncoder, DoublesEvery0xFFInDataAndValues) {
    Bytes out;
    const uint8_t data[] = {1, 0xFF, 0xFF, 2};
    append_telnet_data(out, data, sizeof data);
    EXPECT_EQ(text(out), bytes({1, IAC, IAC, IAC, IAC, 2}));

    out.clear();
    // Both 0xFF bytes are doubled inside IAC SB ... IAC SE just as in data, and the negotiation
    // after it is appended to the same buffer.
    const uint8_t rate[] = {1, 0, 0, 0xFF, 0xFF};  // SET-BAUDRATE 255 with a 0xFF byte
    append_telnet_subnegotiation(out, OPT_COM_PORT, rate, sizeof rate);
    append_telnet_negotiation(out, WILL, OPT_COM_PORT);
    EXPECT_EQ(text(out), bytes({IAC, SB, 44, 1, 0, 0, IAC, IAC, IAC, IAC, IAC, SE, IAC, WILL, 44}));
}

TEST(TelnetEncoder, WhatItBuildsParsesBackToTheSame) {
    Bytes out;
    uint8_t all[256];
    // Values run 255 down to 0, so 0xFF comes first; the 40-byte subnegotiation then holds 255 to
    // 216, and the trailing data is 255, 254, 253.
    for (int i = 0; i < 256; ++i) all[i] = uint8_t(255 - i);
    append_telnet_data(out, all, sizeof all);
    append_telnet_subnegotiation(out, OPT_COM_PORT, all, 40);
    append_telnet_data(out, all, 3);
    TelnetParser parser;
    RecordedTelnet got;
    got.parse(parser, text(out), 0, out.size());
    EXPECT_EQ(got.data, std::string(reinterpret_cast<char*>(all), 256) + bytes({255, 254, 253}));
    RecordedTelnet want;
    // RecordedTelnet::subnegotiation builds the expected record from the raw value, so the
    // comparison tests the round trip and not the record format.
    want.subnegotiation(OPT_COM_PORT, all, 40);
    EXPECT_EQ(got.commands, want.commands);
}

TEST(TelnetOptions, AsksForWhatAPortNeedsOnce) {
    TelnetOptions options;
    Bytes out;
    options.request_wanted(out);
    EXPECT_EQ(text(out), bytes({IAC, WILL, OPT_BINARY, IAC, DO, OPT_BINARY, IAC, WILL, OPT_SGA, IAC, DO,
                                OPT_SGA, IAC, WILL, OPT_COM_PORT}));
    out.clear();
    // A second call sends nothing: requests already made are remembered.
    options.request_wanted(out);
    EXPECT_TRUE(out.empty());
}

// ser2net's opening, heard after our requests: every option we asked for comes on with no
// further answer, and ECHO, which we did not ask for, is refused once.
TEST(TelnetOptions, AnswersSer2netsOpening) {
    TelnetOptions options;
    Bytes out;
    options.request_wanted(out);
    out.clear();
    // Only WILL ECHO draws an answer, DONT ECHO; the DONT ECHO that follows, and the agreements to
    // what we asked for, get none.
    const uint8_t opening[][2] = {{WILL, OPT_SGA},    {DO, OPT_SGA},     {WILL, OPT_ECHO}, {DONT, OPT_ECHO},
                                  {DO, OPT_BINARY}, {WILL, OPT_BINARY}, {DO, OPT_COM_PORT}};
    for (auto& n : opening) options.received(n[0], n[1], out);
    EXPECT_EQ(text(out), bytes({IAC, DONT, OPT_ECHO}));
    for (uint8_t option : {OPT_BINARY, OPT_SGA, OPT_COM_PORT}) EXPECT_TRUE(options.on_here(option)) << +option;
    for (uint8_t option : {OPT_BINARY, OPT_SGA})
        EXPECT_TRUE(RemoteInspection::on_there(options, option)) << +option;
    EXPECT_FALSE(RemoteInspection::on_there(options, OPT_ECHO));
    EXPECT_FALSE(options.refused_here(OPT_COM_PORT));
}

// One negotiation run: heard is the server's verb and option pairs in order, and answers is all
// the bytes sent back.
struct Exchange {
    const char* what;
    bool askFirst;                  // our requests went out before these
    std::vector<std::pair<uint8_t, uint8_t>> heard;
    std::string answers;            // what we send back, all together
    bool comPortOn, comPortRefused;
};

void PrintTo(const Exchange& c, std::ostream* os) { *os << c.what; }

class TelnetOptionsExchange : public ::testing::TestWithParam<Exchange> {};

TEST_P(TelnetOptionsExchange, AnswersByTheQMethod) {
    TelnetOptions options;
    Bytes out;
    if (GetParam().askFirst) options.request_wanted(out);
    // The requests are cleared so that only answers to heard are compared.
    out.clear();
    for (auto& n : GetParam().heard) options.received(n.first, n.second, out);
    EXPECT_EQ(text(out), GetParam().answers);
    EXPECT_EQ(options.on_here(OPT_COM_PORT), GetParam().comPortOn);
    EXPECT_EQ(options.refused_here(OPT_COM_PORT), GetParam().comPortRefused);
}

// In the unknown-options case DO 24 and WILL 31 are refused; the later DONT 24 and WONT 31 agree
// with that refusal and get no answer.
INSTANTIATE_TEST_SUITE_P(
    Cases, TelnetOptionsExchange,
    ::testing::Values(
        Exchange{"a server that asks first is agreed to once", false,
                 {{DO, OPT_COM_PORT}, {DO, OPT_COM_PORT}}, bytes({IAC, WILL, OPT_COM_PORT}), true, false},
        Exchange{"a refusal of what we asked for is not answered", true,
                 {{DONT, OPT_COM_PORT}, {DONT, OPT_COM_PORT}}, "", false, true},
        Exchange{"an option taken back after agreeing is acknowledged once", true,
                 {{DO, OPT_COM_PORT}, {DONT, OPT_COM_PORT}, {DONT, OPT_COM_PORT}}, bytes({IAC, WONT, OPT_COM_PORT}),
                 false, true},
        Exchange{"unknown options are refused, each once per request", false,
                 {{DO, 24}, {WILL, 31}, {DONT, 24}, {WONT, 31}}, bytes({IAC, WONT, 24, IAC, DONT, 31}), false, false},
        Exchange{"a server's WONT for an option of its own we asked for ends the request", true,
                 {{WONT, OPT_BINARY}, {WONT, OPT_BINARY}}, "", false, false}),
    [](const ::testing::TestParamInfo<Exchange>& p) { return case_name(p.param.what); });

// A server that agrees to every request it hears and asks for the same in turn answers each
// answer: the classic loop, which must die out on our side.
TEST(TelnetOptions, ANaiveServerCannotMakeItLoop) {
    TelnetOptions options;
    Bytes toServer;
    options.request_wanted(toServer);
    // These WILLs go into what the server hears without passing through options, so the server
    // asks back for options the client never requested.
    for (uint8_t option : {OPT_ECHO, uint8_t(24), OPT_SGA}) append_telnet_negotiation(toServer, WILL, option);
    int rounds = 0;
    while (!toServer.empty()) {
        // Four rounds at most: a fifth means answers keep calling for answers.
        ASSERT_LT(++rounds, 5) << "negotiation does not end";
        Bytes toClient;
        // Every command here is three bytes, IAC verb option, so the buffer is walked in steps of
        // three.
        for (size_t i = 0; i + 2 < toServer.size(); i += 3) {
            uint8_t verb = toServer[i + 1], option = toServer[i + 2];
            // The server agrees: WILL gets DO, DO gets WILL, WONT gets DONT, and anything else,
            // DONT, gets WONT.
            uint8_t agree = verb == WILL ? DO : verb == DO ? WILL : verb == WONT ? DONT : WONT;
            append_telnet_negotiation(toClient, agree, option);
            if (verb == WILL || verb == DO) append_telnet_negotiation(toClient, verb, option);  // and asks too
        }
        toServer.clear();
        // What the client answers becomes the next round's input to the server; the loop ends once
        // the client sends nothing.
        for (size_t i = 0; i + 2 < toClient.size(); i += 3) options.received(toClient[i + 1], toClient[i + 2], toServer);
    }
    // After the exchange dies out, the com port option is still on our side.
    EXPECT_TRUE(options.on_here(OPT_COM_PORT));
}

}  // namespace
