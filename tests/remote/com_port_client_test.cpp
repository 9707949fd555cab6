// The Com Port Control client: what it asks a server, how it tells answers that match from
// answers that differ or never come, what it puts back, and what the notifications become.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "case_name.h"
#include "com_port_client.h"
#include "remote_inspection.h"
#include "telnet_parser.h"
#include "telnet_test_events.h"

using namespace serport_detail;
using namespace serport_detail::com_port;

namespace {

// The settings the tests request: 115200 bits per second, 8 data bits, no parity, one stop bit and
// no flow control.
const RemoteLineSettings UPLOAD = {115200, 8, NO_PARITY_CODE, STOP_ONE, FLOW_NONE};

// The commands in what the client sent, as the parser reports them.
std::string commands(const Bytes& sent) {
    // Parses what the client sent with the same telnet parser the server side uses. Anything
    // outside a command would show up as data, which must stay empty.
    TelnetParser parser;
    RecordedTelnet got;
    got.parse(parser, std::string(sent.begin(), sent.end()), 0, sent.size());
    EXPECT_EQ(got.data, "");
    return got.commands;
}

// Hands the client a Com Port Control value as the server's answer, without telnet framing. The
// first byte is the answer's code, 100 more than the command's, so 101 answers the bit rate.
void hear(ComPortClient& client, std::initializer_list<uint8_t> value) {
    std::vector<uint8_t> v(value);
    client.received(v.data(), v.size());
}

// The server as ser2net on a pty: 9600 8N1, no flow control.
void answer_questions(ComPortClient& client) {
    // The bit rate is four bytes, most significant first: 0x25 0x80 is 9600.
    hear(client, {101, 0, 0, 0x25, 0x80});
    hear(client, {102, 8});
    hear(client, {103, NO_PARITY_CODE});
    hear(client, {104, STOP_ONE});
    hear(client, {105, FLOW_NONE});
}

void answer_requests(ComPortClient& client, uint32_t bitrate = 115200) {
    // Splits the bit rate into four bytes, most significant first, as the request carried it:
    // 115200 gives 00 01 c2 00 and 57600 gives 00 00 e1 00.
    hear(client, {101, uint8_t(bitrate >> 24), uint8_t(bitrate >> 16), uint8_t(bitrate >> 8), uint8_t(bitrate)});
    hear(client, {102, 8});
    hear(client, {103, NO_PARITY_CODE});
    hear(client, {104, STOP_ONE});
    hear(client, {105, FLOW_NONE});
}

class ComPortOpen : public ::testing::Test {
protected:
    // Asks, answers every question as the server does, then clears sent so that it holds only the
    // commands request_settings writes.
    void opened() {
        client.ask_settings(sent);
        answer_questions(client);
        sent.clear();
        client.request_settings(UPLOAD, sent);
    }
    ComPortClient client;
    Bytes sent;
};

TEST_F(ComPortOpen, AsksForEverySettingWithValueZeroAndWaitsForEachAnswer) {
    client.ask_settings(sent);
    // A question is the command with a zero value: four zero bytes for the bit rate's code 01, and
    // one zero byte for each of the codes 02 to 05.
    EXPECT_EQ(commands(sent), "SB 44 01 00 00 00 00;SB 44 02 00;SB 44 03 00;SB 44 04 00;SB 44 05 00;");
    EXPECT_EQ(client.settings_found(), RemoteAnswers::Waiting);
    hear(client, {101, 0, 0, 0x25, 0x80});
    // 107 is the modem state notification, not an answer to any question.
    hear(client, {107, 0x30});  // notifications and other answers in between count for nothing
    // An answer to code 05 whose value is not a flow mode leaves the flow question open. That is
    // why the state is still Waiting after the other three answers.
    hear(client, {105, DTR_ASK});
    hear(client, {102, 8});
    hear(client, {103, 1});
    hear(client, {104, 1});
    EXPECT_EQ(client.settings_found(), RemoteAnswers::Waiting);
    hear(client, {105, FLOW_NONE});
    EXPECT_EQ(client.settings_found(), RemoteAnswers::Complete);
    EXPECT_EQ(RemoteInspection::answered_bitrate(client), 0u) << "the question's answer taken for a setting's";
}

TEST_F(ComPortOpen, SetsTheLineAndNeedsNoAnswerForDtrOrRts) {
    opened();
    EXPECT_EQ(commands(sent),
              "SB 44 01 00 01 c2 00;SB 44 02 08;SB 44 03 01;SB 44 04 01;SB 44 05 01;"  // 115200 8N1, no flow
              "SB 44 05 08;SB 44 05 0b;"                                               // DTR on, RTS on
              "SB 44 0a 1e;SB 44 0b ff;");                                             // the masks
    // Only the five line settings count toward settings_taken. The DTR, RTS and mask commands are
    // sent, but no answer to them is awaited.
    EXPECT_EQ(client.settings_taken(), RemoteAnswers::Waiting);
    answer_requests(client);
    EXPECT_EQ(client.settings_taken(), RemoteAnswers::Complete);
    EXPECT_EQ(RemoteInspection::answered_bitrate(client), 115200u);
}

struct Answer {
    const char* what;
    std::vector<uint8_t> replaces;  // the answer to the same code in answer_requests
    RemoteAnswers result;
};

void PrintTo(const Answer& a, std::ostream* os) { *os << a.what; }

class ComPortAnswers : public ::testing::TestWithParam<Answer> {};

TEST_P(ComPortAnswers, AreTrackedPerSetting) {
    ComPortClient client;
    Bytes sent;
    client.ask_settings(sent);
    answer_questions(client);
    client.request_settings(UPLOAD, sent);
    const std::vector<uint8_t>& odd = GetParam().replaces;
    const std::vector<std::vector<uint8_t>> usual = {
        {101, 0, 1, 0xc2, 0}, {102, 8}, {103, NO_PARITY_CODE}, {104, STOP_ONE}, {105, FLOW_NONE}};
    for (const auto& a : usual) {
        // A replacement takes the place of the usual answer that shares its first byte, the answer
        // code. An empty replacement replaces nothing, which gives the all-as-asked case.
        const auto& v = !odd.empty() && odd[0] == a[0] ? odd : a;
        client.received(v.data(), v.size());
    }
    EXPECT_EQ(client.settings_taken(), GetParam().result);
}

// case_name turns each description into the test's name, so "another bit rate" becomes
// AnotherBitRate.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComPortAnswers,
    ::testing::Values(Answer{"all as asked", {}, RemoteAnswers::Complete},
                      Answer{"another bit rate", {101, 0, 0, 0xE1, 0x00}, RemoteAnswers::Differ},
                      Answer{"another data size", {102, 7}, RemoteAnswers::Differ},
                      Answer{"another parity", {103, EVEN_PARITY_CODE}, RemoteAnswers::Differ},
                      Answer{"two stop bits", {104, STOP_TWO}, RemoteAnswers::Differ},
                      Answer{"hardware flow control", {105, FLOW_HARDWARE}, RemoteAnswers::Differ},
                      // Answers that are not the flow mode's leave it unanswered.
                      Answer{"the break's answer in place of the flow's", {105, BREAK_ON}, RemoteAnswers::Waiting},
                      Answer{"a bit rate too short to read", {101, 0, 1, 0xc2}, RemoteAnswers::Waiting},
                      Answer{"a data size with two bytes", {102, 8, 0}, RemoteAnswers::Waiting}),
    [](const ::testing::TestParamInfo<Answer>& p) { return case_name(p.param.what); });

TEST_F(ComPortOpen, AnotherBitRateIsReportedAsAnswered) {
    opened();
    // The server answers 57600 where 115200 was requested. The result is Differ, and the rate the
    // server reported is kept.
    answer_requests(client, 57600);
    EXPECT_EQ(client.settings_taken(), RemoteAnswers::Differ);
    EXPECT_EQ(RemoteInspection::answered_bitrate(client), 57600u);
}

TEST_F(ComPortOpen, PutsBackOnlyWhatItChanged) {
    opened();
    answer_requests(client);
    sent.clear();
    // put_back restores the values the questions learned. The bit rate is the only one the upload
    // changed, so settings_taken waits again, now on that single answer.
    client.put_back(sent);
    EXPECT_EQ(commands(sent), "SB 44 01 00 00 25 80;");  // only the bit rate was not 9600 8N1
    EXPECT_EQ(client.settings_taken(), RemoteAnswers::Waiting);
    hear(client, {101, 0, 0, 0x25, 0x80});
    EXPECT_EQ(client.settings_taken(), RemoteAnswers::Complete);
}

TEST_F(ComPortOpen, PutsBackWhatTheServerChangedOtherThanAsked) {
    opened();
    hear(client, {101, 0, 1, 0xc2, 0});
    hear(client, {102, 7});  // asked 8, which it had, and took 7
    sent.clear();
    client.put_back(sent);
    // The data size goes back to the 8 learned at open, even though 8 is also what was requested,
    // because the server's answer showed it now has 7.
    EXPECT_EQ(commands(sent), "SB 44 01 00 00 25 80;SB 44 02 08;");
}

TEST_F(ComPortOpen, PutsBackAFlowModeChangedAfterOpen) {
    opened();
    answer_requests(client);
    sent.clear();
    client.request_flow(FLOW_HARDWARE, sent);
    EXPECT_EQ(commands(sent), "SB 44 05 03;");
    sent.clear();
    // A flow mode requested after open is tracked as well: put_back sends the learned mode after
    // the bit rate.
    client.put_back(sent);
    EXPECT_EQ(commands(sent), "SB 44 01 00 00 25 80;SB 44 05 01;");
}

TEST(ComPortClient, PutsBackNothingItNeverLearned) {
    ComPortClient client;
    Bytes sent;
    client.ask_settings(sent);
    hear(client, {102, 7});  // only the data size was answered
    client.request_settings(UPLOAD, sent);
    sent.clear();
    // The learned data size, 7, is sent back. The settings that were never answered are left
    // alone.
    client.put_back(sent);
    EXPECT_EQ(commands(sent), "SB 44 02 07;");
    sent.clear();
    ComPortClient never;
    // A client that never asked has learned nothing, so put_back writes no bytes.
    never.put_back(sent);
    EXPECT_TRUE(sent.empty());
}

TEST(ComPortClient, IgnoresAnswersToNothingAsked) {
    ComPortClient client;
    // An answer that arrives with no question outstanding is not recorded, so neither
    // answered_bitrate nor put_back sees it.
    hear(client, {101, 0, 0, 0x25, 0x80});
    EXPECT_EQ(RemoteInspection::answered_bitrate(client), 0u);
    Bytes sent;
    client.put_back(sent);
    EXPECT_TRUE(sent.empty());
}

TEST(ComPortClient, ModemStateBecomesTheLineStateMask) {
    // The mask gives CTS 1, DSR 2, CD 4 and RI 8, as the single-line cases show. The modem state's
    // low four bits are change flags and add nothing, so 0x0F gives 0 and 0xFF gives 15.
    const struct {
        uint8_t modem;
        int lines;
    } cases[] = {{0, 0},          {MODEM_CTS | MODEM_CD, 5}, {MODEM_RI, 8}, {MODEM_CD, 4}, {MODEM_DSR, 2},
                 {MODEM_CTS, 1},  {0x0F, 0} /* only the deltas */, {0xFF, 15}};
    ComPortClient client;
    for (const auto& c : cases) {
        hear(client, {107, c.modem});
        // The unary plus prints the byte as a number rather than as a character.
        EXPECT_EQ(client.line_state(), c.lines) << "modem state " << +c.modem;
    }
}

TEST(ComPortClient, LineErrorsAreGatheredAndReportedOnce) {
    ComPortClient client;
    // Only parity, break, framing and overrun are gathered. The other line state bits, such as
    // data ready, the empty transmit registers and time-out, are left out.
    hear(client, {106, LINE_PARITY | 1 /* data ready */});
    hear(client, {106, LINE_BREAK | 64 | 32 /* the transmit registers empty */});
    hear(client, {106, 128 /* time-out */});
    EXPECT_EQ(client.take_line_errors(), LINE_PARITY | LINE_BREAK);
    // take_line_errors clears what it returns, so a second call with nothing new heard gives 0.
    EXPECT_EQ(client.take_line_errors(), 0);
    hear(client, {106, LINE_FRAMING | LINE_OVERRUN});
    EXPECT_EQ(client.take_line_errors(), LINE_FRAMING | LINE_OVERRUN);
}

TEST(ComPortClient, FollowsTheServersSuspendAndResume) {
    ComPortClient client;
    EXPECT_FALSE(client.suspended());
    // 108 and 109 carry no value byte; the state follows the latest one heard.
    hear(client, {108});
    EXPECT_TRUE(client.suspended());
    hear(client, {109});
    EXPECT_FALSE(client.suspended());
}

TEST(ComPortClient, LineControlAndPurgesAreOneCommandEach) {
    ComPortClient client;
    Bytes sent;
    client.control(DTR_OFF, sent);
    client.control(BREAK_ON, sent);
    client.purge(PURGE_RECEIVE, sent);
    // DTR off and break on are both code 05 with different values; the purge is code 0c.
    EXPECT_EQ(commands(sent), "SB 44 05 09;SB 44 05 05;SB 44 0c 01;");
}

}  // namespace
