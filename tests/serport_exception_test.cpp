// The port's failure messages: every operation name, every code's format, the "BUG!" texts and
// the system's own text for the failing call's errno.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>

#include "error_words.h"
#include "serport.h"

namespace {

// errno is set before the exception is built, so a platform code's message carries the text of
// this error; the default of 0 is for codes whose format takes no system text.
std::string message(int member, int code, int error = 0) {
    errno = error;
    return SerPort_Exception(member, code).what();
}

// Pairs a member id with the name its message must begin with; PrintTo makes gtest label each case
// by that name instead of raw bytes.
struct NameCase { int member; const char* name; };
void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

class OperationName : public testing::TestWithParam<NameCase> {};

// The same code, SERPORT_E_NOT_OPEN, is used for every id, so only the name part of the message
// varies between cases.
TEST_P(OperationName, PrintsItsOwnName) {
    EXPECT_EQ(message(GetParam().member, SERPORT_E_NOT_OPEN),
              std::string(GetParam().name) + ": Device not open");
}

// Ids run from -10 to -29 with no gap; the ids just outside this range are checked by
// UnknownMemberIgnoresTheCodeAndKeepsBothNumbers.
INSTANTIATE_TEST_SUITE_P(
    AllIds, OperationName,
    testing::Values(NameCase{-10, "Check()"}, NameCase{-11, "Open()"}, NameCase{-12, "Write()"},
                    NameCase{-13, "Read()"}, NameCase{-14, "WaitForReads()"},
                    NameCase{-15, "WaitForWrites()"}, NameCase{-16, "PendingReads()"},
                    NameCase{-17, "SendBreak()"}, NameCase{-18, "PurgeAll()"},
                    NameCase{-19, "PurgeReads()"}, NameCase{-20, "PurgeWrites()"},
                    NameCase{-21, "SetFlowRtsCts()"}, NameCase{-22, "SetFlowXonXoff()"},
                    NameCase{-23, "SetFlowOff()"}, NameCase{-24, "SetDtr()"},
                    NameCase{-25, "SetRts()"}, NameCase{-26, "ClearDtr()"},
                    NameCase{-27, "ClearRts()"}, NameCase{-28, "GetLineState()"},
                    NameCase{-29, "GetComStatus()"}));

// Pairs a failure code with the format its message must show after the member's name.
struct CodeCase { int code; const char* text; };
void PrintTo(const CodeCase& c, std::ostream* out) { *out << c.code; }

class CodeFormat : public testing::TestWithParam<CodeCase> {};

// errno is ENOENT for every case, so the platform formats end in its text.
TEST_P(CodeFormat, FillsTheFormat) {
    // Every case uses the Read() member, so only the code's format changes between cases.
    std::string expected = std::string("Read(): ") + GetParam().text;
    // Only the platform formats contain "failed: ", so only they get the system text appended; for
    // example, -200 expects "Read(): WIN32 SetupComm() failed: " followed by strerror(ENOENT).
    if (expected.find("failed: ") != std::string::npos) expected += std::strerror(ENOENT);
    EXPECT_EQ(message(SERPORT_ID_READ, GetParam().code, ENOENT), expected);
}

// Known codes sit 5 apart. -101 falls between two of them, -275 lies past the last and 0 is not a
// code, so each gets the BUG text with its own number.
INSTANTIATE_TEST_SUITE_P(
    AllCodes, CodeFormat,
    testing::Values(CodeCase{-100, "Device not open"}, CodeCase{-105, "Device already open"},
                    CodeCase{-110, "Invalid argument"},
                    CodeCase{-115, "Hardware control flow enabled"},
                    CodeCase{-125, "Stopped on request"},
                    CodeCase{-200, "WIN32 SetupComm() failed: "},
                    CodeCase{-205, "WIN32 CreateFile() failed: "},
                    CodeCase{-210, "WIN32 CreateEvent() failed: "},
                    CodeCase{-215, "WIN32 CreateThread() failed: "},
                    CodeCase{-220, "WIN32 GetCommState() failed: "},
                    CodeCase{-225, "WIN32 SetCommState() failed: "},
                    CodeCase{-230, "WIN32 SetCommBreak() failed: "},
                    CodeCase{-235, "WIN32 ClearCommBreak() failed: "},
                    CodeCase{-240, "WIN32 SetCommTimeouts() failed: "},
                    CodeCase{-245, "WIN32 FlushFileBuffers() failed: "},
                    CodeCase{-250, "WIN32 EscapeCommFunction() failed: "},
                    CodeCase{-255, "WIN32 GetCommModemStatus() failed: "},
                    CodeCase{-260, "WIN32 WaitForSingleObject() failed: "},
                    CodeCase{-265, "WIN32 ClearCommError() failed: "},
                    CodeCase{-270, "WIN32 PurgeComm() failed: "},
                    CodeCase{-101, "BUG! Unknow error Id (-101)"},
                    CodeCase{-275, "BUG! Unknow error Id (-275)"},
                    CodeCase{0, "BUG! Unknow error Id (0)"}));

TEST(SerPortException, FailedOpenCarriesTheSystemText) {
    EXPECT_EQ(message(SERPORT_ID_OPEN, SERPORT_E_CREATEFILE, EACCES),
              std::string("Open(): WIN32 CreateFile() failed: ") + std::strerror(EACCES));
}

// A network server's own words for its refusal stand in for the system's text while the last
// error is the one kept with them; none of their control characters reaches the message.
TEST(SerPortException, ServerWordsStandInForTheTextOfTheirError) {
    // The words hold an escape, a non-ASCII byte, a bell and a line ending; the expected message
    // drops the control bytes and shows the non-ASCII byte as '?'.
    const char words[] = "Device open failure:\x1b[2J \xe9t\x07\r\n";
    // The size excludes the terminating null.
    serport_detail::keep_error_words(ECONNREFUSED, words, sizeof words - 1);
    // Keeping the words also leaves errno at the error they belong to.
    EXPECT_EQ(errno, ECONNREFUSED);
    EXPECT_STREQ(SerPort_Exception(SERPORT_ID_OPEN, SERPORT_E_CREATEFILE).what(),
                 "Open(): WIN32 CreateFile() failed: Device open failure:[2J ?t");
    // The same exception with a different errno ignores the kept words.
    EXPECT_EQ(message(SERPORT_ID_OPEN, SERPORT_E_CREATEFILE, ENOENT),
              std::string("Open(): WIN32 CreateFile() failed: ") + std::strerror(ENOENT));
    serport_detail::forget_error_words();
    // Once the words are forgotten, even their own error gets the system text again.
    EXPECT_EQ(message(SERPORT_ID_OPEN, SERPORT_E_CREATEFILE, ECONNREFUSED),
              std::string("Open(): WIN32 CreateFile() failed: ") + std::strerror(ECONNREFUSED));
    // The 300 characters are longer than MAX_ERROR_WORDS, so the message keeps only the first
    // MAX_ERROR_WORDS of them.
    std::string longer(300, 'w');
    serport_detail::keep_error_words(ECONNREFUSED, longer.data(), longer.size());
    EXPECT_EQ(std::string(SerPort_Exception(SERPORT_ID_OPEN, SERPORT_E_CREATEFILE).what()),
              "Open(): WIN32 CreateFile() failed: " + std::string(serport_detail::MAX_ERROR_WORDS, 'w'));
    // Forgotten again so that later tests get the system text.
    serport_detail::forget_error_words();
}

TEST(SerPortException, ErrnoWithoutTextGetsTheFallback) {
    // 99999 has no system text, so the fallback shows it in hex: 99999 is 0x1869F, padded to eight
    // digits.
    EXPECT_EQ(message(SERPORT_ID_WRITE, SERPORT_E_PURGECOMM, 99999),
              "Write(): WIN32 PurgeComm() failed: error code 0x0001869F (see errno.h)");
}

TEST(SerPortException, UnknownMemberIgnoresTheCodeAndKeepsBothNumbers) {
    errno = ENOENT;
    // -9 and -30 are the ids just outside the known range; ENOENT is set so that a platform code
    // would have had a text to show.
    SerPort_Exception below(-9, SERPORT_E_NOT_OPEN);
    SerPort_Exception above(-30, SERPORT_E_CREATEFILE);
    EXPECT_STREQ(below.what(), "BUG! Unknow member Id (-9)");
    EXPECT_STREQ(above.what(), "BUG! Unknow member Id (-30)");
    // Member() and Errno() return the constructor's two numbers even when the message is the BUG
    // text; Errno() gives the port's code, not the system errno.
    EXPECT_EQ(below.Member(), -9);
    EXPECT_EQ(below.Errno(), SERPORT_E_NOT_OPEN);
    EXPECT_EQ(above.Errno(), SERPORT_E_CREATEFILE);
}

TEST(SerPortException, IsAStandardExceptionWithItsNumbers) {
    try {
        throw SerPort_Exception(SERPORT_ID_WAITFORREADS, SERPORT_E_INVALID_ARG);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "WaitForReads(): Invalid argument");
        // A reference dynamic_cast throws std::bad_cast if the caught object is not a
        // SerPort_Exception, which fails the test.
        const SerPort_Exception& port = dynamic_cast<const SerPort_Exception&>(e);
        EXPECT_EQ(port.Member(), SERPORT_ID_WAITFORREADS);
        EXPECT_EQ(port.Errno(), SERPORT_E_INVALID_ARG);
    }
}

}  // namespace
