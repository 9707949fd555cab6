// The readers of an upload's events: the console's exact text, and the JSON Lines stream's
// records, strings and times; and the protocol's facts that the command line draws on.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "console_report.h"
#include "json_event_stream.h"
#include "json_text.h"
#include "upload_protocol.h"

namespace {

// Names each parameterised case by its name field in gtest's output, so a failure reads as the
// case's name rather than an index; the names keep to letters, digits and underscores as gtest
// requires.
template <class Case>
std::string case_name(const testing::TestParamInfo<Case>& tested) {
    return tested.param.name;
}

// Wraps a body in an event at the given microsecond time; the console tests pass 0, as none of
// their expected texts shows a time.
UploadEvent at(int64_t us, UploadEventBody body) { return UploadEvent{us, std::move(body)}; }

// Feeds the bodies in order to a fresh ConsoleReport writing to a string stream and returns
// everything it printed, so each expectation covers the whole text, newlines included.
std::string console_text(const std::vector<UploadEventBody>& bodies) {
    std::ostringstream out;
    ConsoleReport console(out);
    for (const UploadEventBody& body : bodies) console.on_event(at(0, body));
    return out.str();
}

// Fourteen events produce five lines; stage, attempt, record and answer events add nothing of
// their own, and the 100% line appears although the only Progress given is 0.
TEST(ConsoleReport, PrintsTheLinesOfASuccessfulUpload) {
    EXPECT_EQ(console_text({StageEntered{UploadStage::Image}, ImageLoaded{"fw.txt", 5, 1}, StageEntered{UploadStage::Open},
                            PortOpened{"/dev/ttyUSB0", false, SerPort_PortInfo()}, StageEntered{UploadStage::Settle},
                            StageEntered{UploadStage::Sync}, SyncAttempt{1, 15}, Synced{1}, TargetReady{},
                            StageEntered{UploadStage::Transfer}, Progress{0, 0, 0}, RecordSent{0, 0, 5, 1},
                            RecordAnswered{0, 1, 1, 0, 0, 0, false}, Succeeded{UploadTotals()}}),
              "Serial device /dev/ttyUSB0 opened...\nSyncing with the device...\nTransferring... 0% done.\n"
              "Transferring... 100% done.\nTarget updated successfully.\n");
}

// A failure and a stop print the same block, with a blank line before and after it, around the
// event's message.
TEST(ConsoleReport, PrintsTheFailureBlockTheUsageOrNothing) {
    EXPECT_EQ(console_text({Failed{UploadStage::Sync, FailureReason::NotResponding, 0, 0, "", "Target is not responding.",
                                   UploadTotals()}}),
              "\n*** Failed ***\nTarget is not responding.\n\n");
    EXPECT_EQ(console_text({Stopped{UploadStage::Transfer, "Terminated by user!", UploadTotals()}}),
              "\n*** Failed ***\nTerminated by user!\n\n");
    // An exception with no text leaves no block.
    EXPECT_EQ(console_text({Failed{UploadStage::Sync, FailureReason::Internal, 0, 0, "", "", UploadTotals()}}), "");
    // The usage text is captured on its own stream so that the usage failure's whole output can be
    // compared with it.
    std::ostringstream usage;
    display_usage(usage);
    EXPECT_EQ(console_text({Failed{UploadStage::Arguments, FailureReason::Usage, 0, 0, "", "usage", UploadTotals()}}),
              usage.str());
    // One line of the usage is checked so that the list of rates stays in it.
    EXPECT_NE(usage.str().find("   <bitrate>      Communication bitrate (9600, 19200, 38400, 57600, 115200)\n"),
              std::string::npos);
}

// Acceptance is by exact text: a leading zero, a sign, a space on either side or a trailing
// character rejects an otherwise listed rate, and 4800, 14400 and 230400 are never accepted.
TEST(Protocol, OnlyTheListedRatesWrittenExactly) {
    for (const char* rate : {"9600", "19200", "38400", "57600", "115200"}) EXPECT_TRUE(is_accepted_bitrate(rate)) << rate;
    for (const char* rate : {"09600", "9600 ", " 9600", "+9600", "230400", "14400", "", "9600x", "4800"})
        EXPECT_FALSE(is_accepted_bitrate(rate)) << rate;
    EXPECT_EQ(accepted_bitrates_list(), "9600, 19200, 38400, 57600, 115200");
}

// Each attempt waits 2 s, so the timeout in seconds is halved with truncation and raised to at
// least one: 30 gives 15, 5 gives 2, 3 gives 1, and 1, 0 and -5 each give 1.
TEST(Protocol, TimeoutBecomesOneAttemptPerWaitAndAtLeastOne) {
    const std::pair<int, int> cases[] = {{30, 15}, {3, 1}, {5, 2}, {2, 1}, {1, 1}, {0, 1}, {-5, 1}, {120, 60}};
    for (const auto& c : cases) EXPECT_EQ(sync_attempts(c.first), c.second) << c.first;
}

// Fed one byte at a time, the matcher holds only while the reply is the last bytes seen. A byte
// that breaks a partial match is not taken as a new start, so ddsc01 and dsc0dsc01 fail while
// xdsc01 and dsc0xdsc01 match; a byte after the reply, as in dsc01?, spoils it.
TEST(Protocol, SyncMatcherTakesTheReplyOnlyAsTheLastBytes) {
    const std::pair<std::string, bool> cases[] = {
        {"dsc01", true}, {"xdsc01", true}, {"ddsc01", false}, {"dsc01?", false}, {"dsc0dsc01", false}, {"dsc0xdsc01", true}, {"dsc1", false}};
    for (const auto& c : cases) {
        // A fresh matcher for each string, so no partial match carries over from one case to the
        // next.
        SyncMatcher matcher;
        for (char byte : c.first) matcher.take((uint8_t)byte);
        EXPECT_EQ(matcher.matched(), c.second) << c.first;
    }
}

// One byte is classified as Accepted and another as Pause; the first list of letters is Ignored,
// and the second list, letters and other bytes alike, counts as rejections.
TEST(Protocol, AnswerBytes) {
    EXPECT_EQ(classify_answer_byte(0x06), AnswerByte::Accepted);
    EXPECT_EQ(classify_answer_byte(0x13), AnswerByte::Pause);
    for (uint8_t byte : std::string("ABCDEFGHKX")) EXPECT_EQ(classify_answer_byte(byte), AnswerByte::Ignored) << byte;
    // Built with an explicit length of 10 so that the embedded zero byte is kept and classified
    // too.
    for (uint8_t byte : std::string("IJLWYZa\x15\x00\xff", 10)) EXPECT_EQ(classify_answer_byte(byte), AnswerByte::Rejected) << int(byte);
}

// The input bytes and the exact JSON text expected for them, quotes included.
struct StringCase {
    const char* name;
    std::string text;
    std::string json;
};

// Prints only the case's name, so that gtest's messages stay short.
void PrintTo(const StringCase& c, std::ostream* out) { *out << c.name; }

class JsonString : public testing::TestWithParam<StringCase> {};

// Each case appends to an empty string, so the result is the quoted literal alone.
TEST_P(JsonString, IsValidJsonAndUtf8) {
    std::string out;
    append_json_string(out, GetParam().text);
    EXPECT_EQ(out, GetParam().json);
}

// Valid UTF-8 is copied unchanged. Each byte that cannot take part in a valid sequence becomes the
// same three-byte sequence, one per byte: a cut-short pair gives two, an overlong pair two, a
// surrogate's three bytes three, and a four-byte value past the last code point four. Control
// characters and DEL become backslash-u escapes with uppercase hex digits, while newline and tab
// take their short forms.
INSTANTIATE_TEST_SUITE_P(
    JsonText, JsonString,
    testing::Values(StringCase{"Plain", "/dev/ttyUSB0", "\"/dev/ttyUSB0\""},
                    StringCase{"QuotesAndBackslashes", "\\\\.\\COM1 \"x\"", "\"\\\\\\\\.\\\\COM1 \\\"x\\\"\""},
                    StringCase{"ControlCharacters", std::string("a\nb\tc\x01\x1f\x7f\0", 9), "\"a\\nb\\tc\\u0001\\u001F\\u007F\\u0000\""},
                    StringCase{"Utf8Kept", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
                    StringCase{"StrayBytes", "a\xFF" "b\x80", "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\""},
                    StringCase{"CutShort", "\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
                    StringCase{"Overlong", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
                    StringCase{"Surrogate", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
                    StringCase{"PastTheLastCodePoint", "\xF4\x90\x80\x80",
                               "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
                    // A Windows message in code page 1252: "Zugriff verweigert" with an umlaut.
                    StringCase{"AnsiCodePage", "Ger\xE4t", "\"Ger\xEF\xBF\xBDt\""}),
    case_name<StringCase>);

// Milliseconds since the epoch are written as UTC with three fractional digits and a Z: 3723004 ms
// is 1 h + 2 min + 3 s + 4 ms, so adding it to a leap day's midnight gives 01:02:03.004 on 29
// February.
TEST(JsonText, UtcTimes) {
    EXPECT_EQ(utc_time_text(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(utc_time_text(951782400000 + 3723004), "2000-02-29T01:02:03.004Z");
    EXPECT_EQ(utc_time_text(1700000000123), "2023-11-14T22:13:20.123Z");
    EXPECT_EQ(utc_time_text(4102444799999), "2099-12-31T23:59:59.999Z");
}

// Splits on newlines; getline drops the final newline, so a text that ends in one yields no empty
// last element.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The origin's start, 5000000 us, is subtracted from each event's time, so 5000250 appears as 250.
// The version line comes first, at 0, with the origin's wall time as text. The stopped line, the
// final event, ends with final:true, and the record line has no such field.
TEST(JsonEventStream, VersionFirstThenOneLineAnEventTimedFromTheStart) {
    std::ostringstream out;
    JsonEventStream stream(out, EventStreamOrigin{"quorvane", "1.0.0", 5000000, 1700000000123});
    stream.on_event(at(5000250, RecordSent{3, 768, 256, 2}));
    stream.on_event(at(5001000, Stopped{UploadStage::Transfer, "Terminated by user!", UploadTotals{4, 3, 1027, 89150}}));
    EXPECT_EQ(lines_of(out.str()),
              (std::vector<std::string>{
                  "{\"type\":\"version\",\"t_us\":0,\"schema\":\"1.0\",\"program\":\"quorvane\","
                  "\"program_version\":\"1.0.0\",\"time\":\"2023-11-14T22:13:20.123Z\"}",
                  "{\"type\":\"record_sent\",\"t_us\":250,\"index\":3,\"offset\":768,\"bytes\":256,\"transmission\":2}",
                  "{\"type\":\"stopped\",\"t_us\":1000,\"stage\":\"transfer\",\"message\":\"Terminated by user!\","
                  "\"transmissions\":4,\"answers\":3,\"bytes_sent\":1027,\"line_us\":89150,\"final\":true}"}));
}

// An answer and a progress figure go out with the record sent after them, in one write; every
// other record at once.
TEST(JsonEventStream, AnswerAndProgressGoOutWithTheNextRecord) {
    std::ostringstream out;
    JsonEventStream stream(out, EventStreamOrigin{"quorvane", "1.0.0", 0, 0});
    stream.on_event(at(1, RecordSent{0, 0, 5, 1}));
    // Counted after the first record, so the version line is already in the base count.
    const std::size_t afterSent = lines_of(out.str()).size();
    stream.on_event(at(2, RecordAnswered{0, 1, 1, 0, 0, 0, false}));
    stream.on_event(at(3, Progress{50, 5, 87}));
    // The answer and the progress are held back: no new line has been written yet.
    EXPECT_EQ(lines_of(out.str()).size(), afterSent);
    stream.on_event(at(4, RecordSent{1, 5, 5, 1}));
    // The next record brings three lines at once: the two held lines and the record itself.
    EXPECT_EQ(lines_of(out.str()).size(), afterSent + 3);
    stream.on_event(at(5, RecordAnswered{1, 1, 1, 0, 0, 0, false}));
    // The final event also lets out the held answer, giving two more lines, with the succeeded
    // line last.
    stream.on_event(at(6, Succeeded{UploadTotals()}));
    const std::vector<std::string> lines = lines_of(out.str());
    ASSERT_EQ(lines.size(), afterSent + 5);
    EXPECT_EQ(lines.back().rfind("{\"type\":\"succeeded\",", 0), 0u) << lines.back();
}

// The first line is the version record, so the two failures follow it. A port-operation failure
// carries the operation's name, its code as a number and the system text; any other reason writes
// null for all three rather than leaving the fields out.
TEST(JsonEventStream, PortFailureNamesTheOperationOthersLeaveItNull) {
    std::ostringstream out;
    JsonEventStream stream(out, EventStreamOrigin{"quorvane", "1.0.0", 0, 0});
    stream.on_event(at(1, Failed{UploadStage::Transfer, FailureReason::PortOperation, SERPORT_ID_WAITFORREADS,
                                 SERPORT_E_WAITFORSINGLEOBJECT, "Input/output error",
                                 "WaitForReads(): WIN32 WaitForSingleObject() failed: Input/output error", UploadTotals()}));
    stream.on_event(at(2, Failed{UploadStage::Sync, FailureReason::NotResponding, 0, 0, "", "Target is not responding.",
                                 UploadTotals()}));
    const std::vector<std::string> lines = lines_of(out.str());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].find("\"stage\":\"transfer\",\"reason\":\"port_operation\",\"message\":\"WaitForReads(): WIN32 "
                            "WaitForSingleObject() failed: Input/output error\",\"operation\":\"WaitForReads\","
                            "\"code\":-260,\"system_text\":\"Input/output error\""),
              std::string::npos)
        << lines[1];
    EXPECT_NE(lines[2].find("\"reason\":\"not_responding\",\"message\":\"Target is not responding.\",\"operation\":null,"
                            "\"code\":null,\"system_text\":null"),
              std::string::npos)
        << lines[2];
}

TEST(JsonEventStream, SlotNameInEveryRecord) {
    std::ostringstream out;
    // A slot name given to the stream is written, JSON-escaped, into every line; with one event
    // the lines are that event and the version line, so the version line is checked too.
    JsonEventStream stream(out, EventStreamOrigin{"quorvane-station", "1.0.0", 0, 0}, "bench \"7\"");
    stream.on_event(at(10, StageEntered{UploadStage::Sync}));
    for (const std::string& line : lines_of(out.str()))
        EXPECT_NE(line.find(",\"slot\":\"bench \\\"7\\\"\","), std::string::npos) << line;
}

// For a listed port the whole description is written: the ids as four hex digits with leading
// zeros (0x0403 gives 0403), unset texts as empty strings, and empty lists as []. An unlisted
// device gets port null, whatever info is passed.
TEST(JsonEventStream, WhatTheMachineKnowsOfAUsbAdapter) {
    std::ostringstream out;
    JsonEventStream stream(out, EventStreamOrigin{"quorvane", "1.0.0", 0, 0});
    SerPort_PortInfo port;
    port.name = "/dev/ttyUSB0";
    port.kind = SERPORT_PORT_USB;
    port.description = "FT232R USB UART";
    port.usbVendorId = 0x0403;
    port.usbProductId = 0x6001;
    port.usbSerial = "A12345";
    port.usbInterface = 0;
    port.byId = {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0"};
    stream.on_event(at(1, PortOpened{"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0", true, port}));
    stream.on_event(at(2, PortOpened{"rfc2217://bench:3001", false, SerPort_PortInfo()}));
    const std::vector<std::string> lines = lines_of(out.str());
    EXPECT_NE(lines[1].find("\"port\":{\"name\":\"/dev/ttyUSB0\",\"kind\":\"usb\",\"description\":\"FT232R USB UART\","
                            "\"usb_vendor_id\":\"0403\",\"usb_product_id\":\"6001\",\"usb_serial\":\"A12345\","
                            "\"usb_manufacturer\":\"\",\"usb_product\":\"\",\"usb_interface\":0,\"by_id\":["
                            "\"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0\"],\"by_path\":[]}"),
              std::string::npos)
        << lines[1];
    EXPECT_NE(lines[2].find("\"device\":\"rfc2217://bench:3001\",\"port\":null}"), std::string::npos) << lines[2];
}

}  // namespace
