// What a server said before it closed the connection in Open, and what the port makes of it.
#include <gtest/gtest.h>

#include <string>

#include "server_words.h"

using serport_detail::ServerRefusal;
using serport_detail::ServerWords;

namespace {

// One close to classify: commands gives only a count of non-text bytes, text is fed in three-byte
// pieces, and refusal and line are what ServerWords should make of the two.
struct WordsCase {
    const char* name;
    std::string commands;  // bytes counted as received but not text, as telnet commands are
    std::string text;
    ServerRefusal refusal;
    std::string line;
};

// Lets gtest name a failing case by its name rather than dump its fields.
void PrintTo(const WordsCase& c, std::ostream* out) { *out << c.name; }

class ServerWordsTold : public testing::TestWithParam<WordsCase> {};

TEST_P(ServerWordsTold, ApartByWhatCameBeforeTheClose) {
    const WordsCase& c = GetParam();
    ServerWords words;
    // Only the size of commands reaches ServerWords, so options_only differs from nothing_at_all
    // by a count of three bytes alone.
    words.received(c.commands.size());
    // The text in pieces, as reads cut it.
    for (size_t i = 0; i < c.text.size(); i += 3)
        words.text(reinterpret_cast<const uint8_t*>(c.text.data()) + i, std::min<size_t>(3, c.text.size() - i));
    EXPECT_EQ(words.refusal(), c.refusal);
    EXPECT_EQ(words.line(), c.line);
}

// A line counts only once its line end has come. In last_whole_line_counts the last whole line, no
// such port, wins over hello and the unfinished half. In
// busy_text_without_its_line_end_is_not_busy the busy text lacks its end, so it gives no words at
// all.
INSTANTIATE_TEST_SUITE_P(
    Closes, ServerWordsTold,
    testing::Values(
        WordsCase{"nothing_at_all", "", "", ServerRefusal::Silent, ""},
        WordsCase{"options_only", "\xff\xfd\x2c", "", ServerRefusal::NoWords, ""},
        WordsCase{"busy_after_options", "\xff\xfd\x2c", "Port already in use\r\n", ServerRefusal::Busy,
                  "Port already in use"},
        WordsCase{"busy_alone", "", "Port already in use\r\n", ServerRefusal::Busy, "Port already in use"},
        WordsCase{"own_words", "", "Device open failure: Value or file not found\r\n", ServerRefusal::InWords,
                  "Device open failure: Value or file not found"},
        WordsCase{"last_whole_line_counts", "", "hello\n\r\nno such port\nhalf", ServerRefusal::InWords,
                  "no such port"},
        WordsCase{"no_line_end_no_words", "", "half a line", ServerRefusal::NoWords, ""},
        WordsCase{"busy_text_without_its_line_end_is_not_busy", "", "Port already in use", ServerRefusal::NoWords,
                  ""}),
    [](const testing::TestParamInfo<WordsCase>& param) { return std::string(param.param.name); });

// 5000 bytes and then a line end: the line is kept at MAX_LINE bytes rather than dropped.
TEST(ServerWords, KeepsAtMostALineOfItsSize) {
    ServerWords words;
    std::string text(5000, 'x');
    text += "\n";
    words.text(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    EXPECT_EQ(words.line(), std::string(ServerWords::MAX_LINE, 'x'));
}

}  // namespace
