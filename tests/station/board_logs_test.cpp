// A log file per board: its tries, its identity, and between them quorvane's own text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include "board_logs.h"
#include "station_events.h"

namespace {

using namespace station_test;
namespace fs = std::filesystem;

// Each test gets its own folder under the temp directory, named from two random numbers so
// separate runs do not collide. TearDown deletes it with everything inside.
class BoardLogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        folder = fs::temp_directory_path() / ("station-logs-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    std::vector<fs::path> logs() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path());
        // In the order they were made: NAME-STAMP.log, NAME-STAMP-2.log, ...
        std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
            // Files are sorted by name length first, then by text. So "-2.log" comes after the
            // bare name, and "-10.log" after "-9.log", which plain text order would put first.
            return std::make_pair(a.string().size(), a.string()) < std::make_pair(b.string().size(), b.string());
        });
        return found;
    }

    static std::string text_of(const fs::path& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        // The times depend on the clock and the time zone: their form is checked, then set aside.
        return std::regex_replace(text.str(), std::regex("\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\]"), "[T]");
    }

    // Feeds the model and the logs as the station does; returns the warnings.
    std::string feed(StationModel& model, BoardLogs& boardLogs, const std::vector<SlotEvent>& events) {
        std::string warnings;
        for (const SlotEvent& event : events) {
            // The model applies the event before the log records it, so record sees the slot's
            // state after that event. Warnings from every event are joined in order.
            model.apply(event);
            warnings += boardLogs.record(event.slot, event.body, event.at, model.slots()[(size_t)event.slot]);
        }
        return warnings;
    }

    StationConfig config(int slots, bool continuous, int retries) {
        StationConfig c = config_of(slots, continuous, retries);
        // The logs go to this test's own folder.
        c.logDir = folder.string();
        return c;
    }

    // Pairs the wall clock at setup with T0, the point the test events' times are given from.
    const WallAnchor anchor{std::chrono::system_clock::now(), T0};
    fs::path folder;
};

// The text quorvane prints at the start of each try, expected in the log word for word.
const char* const BANNER =
    "\n"
    "                       QUORVANE_ZELK v1.0                       \n"
    "\n"
    " Copyright (c) the quorvane developers. All rights reserved.\n"
    "\n";

// A board with one retry: the first try fails at sync 2500 ms after starting at 0, logged as
// "after 2.5 s"; the second succeeds. Lines starting "[T]" are the station's own; the rest is
// quorvane's text passed through.
TEST_F(BoardLogsTest, ABoardsTriesInQuorvanesTextBetweenTheStationsTimedLines) {
    StationConfig c = config(1, false, 1);
    StationModel model(c, T0);
    BoardLogs boardLogs(c, anchor);
    std::vector<SlotEvent> events{ev(0, 0, e::TryStarted{1, 2}),
                                  ev(0, 4, StageEntered{UploadStage::Open}),
                                  ev(0, 5, PortOpened{"/dev/ttyUSB0", false, SerPort_PortInfo()}),
                                  ev(0, 6, StageEntered{UploadStage::Sync}),
                                  ev(0, 6, SyncAttempt{1, 5}), ev(0, 2006, SyncAttempt{2, 5}),
                                  ev(0, 2500, failed(UploadStage::Sync, "Target is not responding.")),
                                  ev(0, 2501, e::TryStarted{2, 2})};
    // The good try's events carry the serial A12345 that the "device:" line of the second try
    // shows.
    for (const SlotEvent& event : good_try(0, 3000, "A12345")) events.push_back(event);
    events.push_back(ev(0, 4300, e::BoardEnded{}));
    EXPECT_EQ(feed(model, boardLogs, events), "");
    std::vector<fs::path> files = logs();
    ASSERT_EQ(files.size(), 1u);
    // One file per board, named slot, date of 8 digits and time of 6 digits.
    EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex("S1-\\d{8}-\\d{6}\\.log")))
        << files[0];
    EXPECT_EQ(text_of(files[0]),
              std::string("[T] slot S1, try 1 of 2: fw.txt to /dev/ttyUSB0 at 115200 bit/s\n") + BANNER +
                  "Serial device /dev/ttyUSB0 opened...\n"
                  "Syncing with the device...\n"
                  "\n*** Failed ***\nTarget is not responding.\n\n"
                  "[T] try 1 of 2 failed at sync after 2.5 s\n"
                  "[T] slot S1, try 2 of 2: fw.txt to /dev/ttyUSB0 at 115200 bit/s\n" +
                  BANNER +
                  "[T] device: FT232R USB UART, USB serial A12345\n"
                  "Serial device /dev/ttyUSB0 opened...\n"
                  "Syncing with the device...\n"
                  "Transferring... 0% done.\n"
                  "Transferring... 50% done.\n"
                  "Transferring... 100% done.\n"
                  "Target updated successfully.\n"
                  "[T] try 2 of 2 done after 4.2 s\n"
                  "[T] board done after 2 tries, 4.2 s, line time 0.990\n");
}

TEST_F(BoardLogsTest, EachBoardItsOwnFileNeverOneWrittenOver) {
    StationConfig c = config(1, true, 0);
    StationModel model(c, T0);
    BoardLogs boardLogs(c, anchor);
    // Three boards start 0, 1 and 2 ms apart, inside one second, so they share a name stamp. The
    // second and third must get -2 and -3 instead of overwriting the first.
    for (int board = 0; board < 3; ++board) {  // all three begin in the same second
        std::vector<SlotEvent> events{ev(0, board, e::BoardArrived{SlotIdentity{"B" + std::to_string(board), ""}}),
                                      ev(0, board, e::TryStarted{1, 1}), ev(0, board, stopped()),
                                      ev(0, board, e::BoardEnded{}), ev(0, board, e::BoardLeft{})};
        EXPECT_EQ(feed(model, boardLogs, events), "");
    }
    std::vector<fs::path> files = logs();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_TRUE(std::regex_match(files[1].filename().string(), std::regex("S1-\\d{8}-\\d{6}-2\\.log"))) << files[1];
    EXPECT_TRUE(std::regex_match(files[2].filename().string(), std::regex("S1-\\d{8}-\\d{6}-3\\.log"))) << files[2];
    std::string second = text_of(files[1]);
    // rfind with position 0 succeeds only at the start, so this checks that the file begins with
    // the arrival line.
    EXPECT_EQ(second.rfind("[T] board arrived in slot S1: USB serial B1\n", 0), 0u) << second;
    // A stopped try is logged with quorvane's "Terminated by user!" text and the station's
    // "stopped" line.
    EXPECT_NE(second.find("\n*** Failed ***\nTerminated by user!\n\n[T] try 1 of 1 stopped after 0.0 s\n"),
              std::string::npos)
        << second;
}

TEST_F(BoardLogsTest, ALogThatCannotBeMadeIsAWarningOnceAndTheBoardGoesOn) {
    StationConfig c = config(1, false, 0);
    // The folder is never created, so no log file can be opened.
    c.logDir = (folder / "gone").string();  // never made
    StationModel model(c, T0);
    BoardLogs boardLogs(c, anchor);
    std::string warnings = feed(model, boardLogs, {ev(0, 0, e::TryStarted{1, 1})});
    warnings += feed(model, boardLogs, good_try(0, 0));
    EXPECT_NE(warnings.find("S1: no log for this board: "), std::string::npos) << warnings;
    // Searching again from one past the first hit must find nothing, so the warning appears only
    // once across both feeds.
    EXPECT_EQ(warnings.find("no log", warnings.find("no log") + 1), std::string::npos) << warnings;
    // The missing log does not hold the board back: it still reaches Done.
    EXPECT_EQ(model.slots()[0].phase, SlotPhase::Done);
}

}  // namespace
