// A whole station run: slots on their own threads, shown from one, the plain output read line by
// line, the summary and the exit status; and a stop in the middle.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "exit_status.h"
#include "simulated_slot_line.h"
#include "station_run.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Gives each test its own temporary output file, named from two random numbers so runs side by
// side do not share a file. TearDown closes the file and removes both it and the event stream
// written next to it with a ".jsonl" suffix.
class StationRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        outputPath = fs::temp_directory_path() / ("station-run-" + std::to_string(random()) + std::to_string(random()));
        output = std::fopen(outputPath.string().c_str(), "w+");
        ASSERT_NE(output, nullptr);
    }
    void TearDown() override {
        std::fclose(output);
        fs::remove(outputPath);
        fs::remove(outputPath.string() + ".jsonl");
    }

    // Reads the output back by path rather than through the FILE handle. The stop test polls it
    // this way while the run is still going.
    std::string output_text() const {
        std::ifstream in(outputPath);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Builds one slot per device, named S1, S2 and so on in order, with fixed firmware, bit rate
    // 115200 and a 10-second timeout. Each slot gets a simulated line driven by its device text
    // and the shared stop flag. The run then goes to a screen writing to the temporary file and
    // stderr, with the size fixed at 80x24.
    int run(const std::vector<std::string>& devices, int retries, std::atomic<bool>& stop,
            StationEventStream* eventStream = nullptr) {
        StationConfig config;
        config.retries = retries;
        for (const std::string& device : devices) {
            SlotConfig slot;
            slot.name = "S" + std::to_string(config.slots.size() + 1);
            slot.device = device;
            slot.firmware = "fw.txt";
            slot.bitrate = 115200;
            slot.timeoutSeconds = 10;
            config.slots.push_back(slot);
        }
        StationEventStream noStream;
        // When the caller passes no stream, an unopened local one stands in, so run_station always
        // gets a stream. Only a caller's stream is opened, next to the output file.
        StationEventStream& events = eventStream ? *eventStream : noStream;
        if (eventStream) {
            EXPECT_TRUE(events.open(outputPath.string() + ".jsonl", EventStreamOrigin{"test", "1", 0, 0}, config));
        }
        std::vector<std::unique_ptr<SlotLine>> lines;
        for (const SlotConfig& slot : config.slots) lines.push_back(make_simulated_slot_line(slot, stop));
        StationScreen screen{output, stderr, false, false, [] { return TerminalSize{80, 24}; }};
        return run_station(config, lines, screen, events, stop);
    }

    fs::path outputPath;
    std::FILE* output = nullptr;
};

// With one retry each slot has at most two tries. The four failures are fail-sync, fail-at,
// refused, and the flaky slot that needs three failures. The flaky slot with default settings
// succeeds on its second try, and the refused device ends after one try. The output must hold no
// escape byte.
TEST_F(StationRunTest, EverySlotsOutcomeInWholeLinesThenTheSummaryAndTheFailedCount) {
    std::atomic<bool> stop{false};
    int status = run({"sim:ok,ms=300", "sim:fail-sync,ms=200", "sim:fail-at,at=30,ms=300", "sim:flaky,ms=200",
                      "sim:refused", "sim:ok,ms=100", "sim:flaky,fails=3,ms=100", "sim:ok,ms=200"},
                     1, stop);
    EXPECT_EQ(status, 4);  // fail-sync, fail-at, refused and the slot that fails 3 times with 1 retry
    std::string text = output_text();
    std::istringstream lines(text);
    std::string line;
    std::regex slotLine("S[1-8]: (opening, try [12] of 2|syncing|uploading (0|25|50|75|100)%|done in [0-9.]+ s, serial SIM-S[1-8]|"
                        "failed: (Target is not responding\\.|CRC error\\.\\.\\. file damaged\\.|Device not found!) "
                        "\\(try [12] of 2\\)(, serial SIM-S[1-8])?)");
    while (std::getline(lines, line) && !line.empty()) EXPECT_TRUE(std::regex_match(line, slotLine)) << line;
    // The summary starts at its header row, which begins with "slot ".
    std::string summary = text.substr(text.find("\nslot "));
    const char* const rows[] = {
        "S1 +SIM-S1 +done +1 ",     "S2 +SIM-S2 +failed +2 .* Target is not responding\\.",
        "S3 +SIM-S3 +failed +2 .* CRC error\\.\\.\\. file damaged\\.", "S4 +SIM-S4 +done +2 ",
        "S5 +sim:refused +failed +1 .* Device not found!",  // never tried again
        "S6 +SIM-S6 +done +1 ",     "S7 +SIM-S7 +failed +2 ", "S8 +SIM-S8 +done +1 ",
    };
    for (const char* row : rows)
        EXPECT_TRUE(std::regex_search(summary, std::regex(std::string("\n") + row))) << row << "\n" << summary;
    EXPECT_NE(summary.find("\n8 boards: 4 done, 4 failed, 0 stopped; "), std::string::npos) << summary;
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

TEST_F(StationRunTest, AStopEndsEverySlotAtItsNextCheckAndTheSummaryFollows) {
    std::atomic<bool> stop{false};
    // Sets stop only once S1 has finished and S2 has begun uploading. S2 hangs, and S3 has a long
    // ms value, so both are still running at the stop. They must end as stopped, not failed, and
    // the run returns EXIT_STOPPED.
    std::thread stopper([&] {
        // S1 done and S2 under way, however slowly the machine runs them.
        eventually([&] {
            std::string text = output_text();
            return text.find("S1: done") != std::string::npos && text.find("S2: uploading 0%") != std::string::npos;
        }, 20000);
        stop = true;
    });
    int status = run({"sim:ok,ms=100", "sim:hang", "sim:fail-sync,ms=60000"}, 0, stop);
    // Joined before the output is read, so the stopper thread is no longer polling the file.
    stopper.join();
    EXPECT_EQ(status, EXIT_STOPPED);
    std::string text = output_text();
    EXPECT_NE(text.find("S2: stopped, serial SIM-S2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("S3: stopped, serial SIM-S3\n"), std::string::npos) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("\nS2 +SIM-S2 +stopped +1 "))) << text;
    EXPECT_NE(text.find("\n3 boards: 1 done, 0 failed, 2 stopped; "), std::string::npos) << text;
}

// Every slot writes its records from its own thread into the one file: each line whole and
// naming its slot, the version record first, and one final record for every try.
TEST_F(StationRunTest, OneEventStreamForTheStationWithEverySlotsRecordsWhole) {
    std::atomic<bool> stop{false};
    {
        // Kept in its own block so the stream's lifetime ends before its file is read back.
        StationEventStream events;
        run({"sim:ok,ms=300", "sim:flaky,ms=200", "sim:refused", "sim:fail-at,at=50,ms=200", "sim:ok,ms=200"}, 1, stop,
            &events);
    }
    std::ifstream in(outputPath.string() + ".jsonl");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_FALSE(lines.empty());
    // The version record comes first, with t_us 0 and the program name given in the origin.
    EXPECT_EQ(lines[0].rfind("{\"type\":\"version\",\"t_us\":0,\"schema\":\"1.0\",\"program\":\"test\",", 0), 0u)
        << lines[0];
    // Every later record must be one whole JSON object naming one of S1 to S5. A line broken by
    // another thread's write would fail the match.
    const std::regex record("\\{\"type\":\"[a-z_]+\",\"t_us\":[0-9]+,\"slot\":\"S[1-5]\"(,.*)?\\}");
    std::map<std::string, std::vector<std::string>> finals;
    for (size_t i = 1; i < lines.size(); ++i) {
        ASSERT_TRUE(std::regex_match(lines[i], record)) << lines[i];
        if (lines[i].find("\"final\":true") == std::string::npos) continue;
        // The slot is the two characters after "slot":" , which is enough for S1 to S5. The type
        // starts at index 9, just past {"type":" , and runs to its closing quote.
        const std::string slot = lines[i].substr(lines[i].find("\"slot\":\"") + 8, 2);
        finals[slot].push_back(lines[i].substr(9, lines[i].find('"', 9) - 9));
    }
    // A try each, and S2's and S4's second try after a failure another try may mend.
    EXPECT_EQ(finals, (std::map<std::string, std::vector<std::string>>{{"S1", {"succeeded"}},
                                                                        {"S2", {"failed", "succeeded"}},
                                                                        {"S3", {"failed"}},
                                                                        {"S4", {"failed", "failed"}},
                                                                        {"S5", {"succeeded"}}}));
}

}  // namespace
