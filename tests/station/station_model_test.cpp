// The slots' model fed by their events, the slot's own loop of boards and tries, and the exit
// status the end of a run gives.
#include <gtest/gtest.h>

#include <deque>

#include "exit_status.h"
#include "slot_driver.h"
#include "station_events.h"
#include "station_run.h"

namespace {

using namespace station_test;

// Feeds good_try in slices. The second slice re-applies the first six events, and the phase still
// ends as Uploading.
TEST(SlotModel, FollowsATryFromSyncToDoneWithItsTimesAndLineTime) {
    StationModel model(config_of(1), T0);
    const SlotState& slot = model.slots()[0];
    model.apply(ev(0, 0, e::TryStarted{1, 1}));
    EXPECT_EQ(slot.phase, SlotPhase::Opening);
    std::vector<SlotEvent> events = good_try(0, 0, "A123");
    apply_all(model, {events.begin(), events.begin() + GOOD_TRY_SYNCING});
    EXPECT_EQ(slot.phase, SlotPhase::Syncing);
    apply_all(model, {events.begin(), events.begin() + GOOD_TRY_READY});
    EXPECT_EQ(slot.phase, SlotPhase::Uploading);
    EXPECT_EQ(slot.identity.usbSerial, "A123");
    apply_all(model, {events.begin() + GOOD_TRY_READY, events.end()});
    model.apply(ev(0, 1300, e::BoardEnded{}));
    EXPECT_EQ(slot.phase, SlotPhase::Done);
    EXPECT_EQ(slot.percent, 100);
    // The expected 1.2 s runs from TryStarted at 0 to Succeeded at 1200, although BoardEnded comes
    // at 1300 and the time asked for is 99999 ms.
    EXPECT_DOUBLE_EQ(board_seconds(slot, at_ms(99999)), 1.2);  // to its end, not to now
    ASSERT_EQ(model.boards().size(), 1u);
    const BoardRecord& board = model.boards()[0];
    EXPECT_EQ(board.result, SlotPhase::Done);
    EXPECT_EQ(board.tries, 1);
    EXPECT_EQ(board.identity.usbSerial, "A123");
    ASSERT_TRUE(board.lineFraction.has_value());
    EXPECT_NEAR(*board.lineFraction, GOOD_TRY_FRACTION, 1e-6);  // 0.990 s of line time from 200 to 1200 ms
}

TEST(SlotModel, ARetryKeepsTheBoardsTimeAndShowsWhyTheTryBeforeFailed) {
    // Two retries give a limit of three tries; the second TryStarted moves the failure message
    // from reason to lastFailure.
    StationModel model(config_of(1, false, 2), T0);
    const SlotState& slot = model.slots()[0];
    model.apply(ev(0, 0, e::TryStarted{1, 3}));
    model.apply(ev(0, 10, opened("/dev/ttyUSB0", "A123", "")));
    model.apply(ev(0, 4000, failed(UploadStage::Sync, "Target is not responding.")));
    EXPECT_EQ(slot.phase, SlotPhase::Failed);
    EXPECT_EQ(slot.reason, "Target is not responding.");
    model.apply(ev(0, 4001, e::TryStarted{2, 3}));
    EXPECT_EQ(slot.phase, SlotPhase::Opening);
    EXPECT_EQ(slot.lastFailure, "Target is not responding.");
    EXPECT_TRUE(slot.reason.empty());
    model.apply(ev(0, 4002, opened("/dev/ttyUSB0", "", "FT232R")));
    EXPECT_EQ(slot.identity.usbSerial, "A123");  // a later report without it does not blank it
    EXPECT_EQ(slot.identity.description, "FT232R");
    apply_all(model, good_try(0, 5000));
    model.apply(ev(0, 6300, e::BoardEnded{}));
    ASSERT_EQ(model.boards().size(), 1u);
    EXPECT_EQ(model.boards()[0].tries, 2);
    // The expected 6.2 s runs from the first TryStarted at 0 to the retry's success at 5000 +
    // 1200, so the board's time includes the failed try.
    EXPECT_DOUBLE_EQ(model.boards()[0].seconds, 6.2);
}

// Three boards a minute apart on slot 0, of which the middle one fails; slot 1 never gets a board.
TEST(SlotModel, ContinuousModeTalliesBoardsAndTheirRate) {
    StationModel model(config_of(2, true), T0);
    for (int board = 0; board < 3; ++board) {
        long start = board * 60000L;
        model.apply(ev(0, start, e::BoardArrived{SlotIdentity{"B" + std::to_string(board), "board"}}));
        model.apply(ev(0, start + 1, e::TryStarted{1, 1}));
        if (board == 1) model.apply(ev(0, start + 2000, failed(UploadStage::Transfer, "CRC error... file damaged.")));
        else apply_all(model, good_try(0, start + 1));
        model.apply(ev(0, start + 3000, e::BoardEnded{}));
        EXPECT_NE(model.slots()[0].phase, SlotPhase::Waiting);
        model.apply(ev(0, start + 5000, e::BoardLeft{}));
        EXPECT_EQ(model.slots()[0].phase, SlotPhase::Waiting);
        EXPECT_TRUE(model.slots()[0].identity.usbSerial.empty());
    }
    StationTotals totals = model.totals(at_ms(3600 * 1000 / 4));  // a quarter of an hour
    EXPECT_EQ(totals.boardsDone, 2);
    EXPECT_EQ(totals.boardsFailed, 1);
    // Both slots count as waiting: slot 0 after its last BoardLeft, and slot 1 all along.
    EXPECT_EQ(totals.waiting, 2);
    ASSERT_TRUE(totals.boardsPerHour.has_value());
    // 8.0 is the two done boards over the quarter hour from T0.
    EXPECT_DOUBLE_EQ(*totals.boardsPerHour, 8.0);
    ASSERT_EQ(model.boards().size(), 3u);
    EXPECT_EQ(model.boards()[1].identity.usbSerial, "B1");
    EXPECT_EQ(model.boards()[1].reason, "CRC error... file damaged.");
}

// Failed-board counts above 100 are capped, and a stop overrides any count; every special code
// lies above EXIT_FAILED_MAX, so it cannot be mistaken for a count.
TEST(ExitStatus, CountsFailedBoardsUpTo100AndTellsAStopApart) {
    EXPECT_EQ(station_exit_status(0, false), 0);
    EXPECT_EQ(station_exit_status(7, false), 7);
    EXPECT_EQ(station_exit_status(100, false), 100);
    EXPECT_EQ(station_exit_status(250, false), 100);
    EXPECT_EQ(station_exit_status(3, true), EXIT_STOPPED);
    const int codes[] = {EXIT_USAGE, EXIT_BAD_IMAGE, EXIT_STOPPED, EXIT_OUTPUT_FILES};
    for (int code : codes) EXPECT_GT(code, EXIT_FAILED_MAX);
}

TEST(ExitStatus, OfARunsEnd) {
    // Three slots in once mode: one board succeeds and two fail at Sync, giving a status of 2.
    StationModel once(config_of(3), T0);
    for (int slot = 0; slot < 3; ++slot) {
        once.apply(ev(slot, 0, e::TryStarted{1, 1}));
        if (slot == 0) apply_all(once, good_try(slot, 0));
        else once.apply(ev(slot, 10, failed(UploadStage::Sync, "Target is not responding.")));
        once.apply(ev(slot, 2000, e::BoardEnded{}));
    }
    EXPECT_EQ(exit_status_of(once), 2);

    StationModel stopped(config_of(2), T0);
    stopped.apply(ev(0, 0, e::TryStarted{1, 1}));
    apply_all(stopped, good_try(0, 0));
    stopped.apply(ev(0, 2000, e::BoardEnded{}));
    EXPECT_EQ(exit_status_of(stopped), EXIT_STOPPED);  // slot 2 never got its board done

    StationModel idle(config_of(2, true), T0);  // continuous, stopped while every slot waited
    // A continuous run whose slots ended without a board counts as a clean end, not a stop.
    idle.apply(ev(0, 0, e::SlotEnded{}));
    idle.apply(ev(1, 0, e::SlotEnded{}));
    EXPECT_TRUE(idle.all_ended());
    EXPECT_EQ(exit_status_of(idle), 0);
}

// A line whose tries end as scripted, and which counts boards in and out.
class ScriptedLine : public SlotLine {
public:
    // upload() returns the front outcome but pops only while more than one is left, so the last
    // outcome repeats for every later try.
    std::deque<TryOutcome> outcomes;
    int boardsToCome = 0;
    std::atomic<bool>* stopAfterBoards = nullptr;
    int tries = 0;

    bool await_board(SlotReporter& reporter) override {
        // With no boards left, the line sets the shared stop flag (when one was given) so that the
        // driver's loop ends after this false.
        if (boardsToCome == 0) {
            if (stopAfterBoards) stopAfterBoards->store(true);
            return false;
        }
        --boardsToCome;
        reporter.report(e::BoardArrived{SlotIdentity{"SER", ""}});
        return true;
    }
    TryOutcome upload(SlotReporter&) override {
        ++tries;
        TryOutcome outcome = outcomes.front();
        if (outcomes.size() > 1) outcomes.pop_front();
        return outcome;
    }
    bool await_departure(SlotReporter&) override { return true; }
};

// Only slot-level events are named; any other event is skipped.
std::vector<std::string> kinds_of(const std::vector<SlotEvent>& events) {
    std::vector<std::string> kinds;
    for (const SlotEvent& event : events) {
        if (auto t = std::get_if<e::TryStarted>(&event.body))
            kinds.push_back("try " + std::to_string(t->number) + "/" + std::to_string(t->limit));
        else if (std::get_if<e::BoardArrived>(&event.body)) kinds.push_back("arrived");
        else if (std::get_if<e::BoardEnded>(&event.body)) kinds.push_back("ended");
        else if (std::get_if<e::BoardLeft>(&event.body)) kinds.push_back("left");
        else if (std::get_if<e::SlotEnded>(&event.body)) kinds.push_back("slot ended");
    }
    return kinds;
}

// run_slot runs to its end on this thread, so the queue then holds every event of the run.
std::vector<std::string> drive(ScriptedLine& line, bool continuous, int retries, std::atomic<bool>& stop) {
    EventQueue queue;
    SlotReporter reporter(queue, 0);
    run_slot(line, reporter, continuous, retries, stop);
    return kinds_of(queue.take(StationClock::now()));
}

// Each case gives the scripted outcomes, the retries, and the tries expected. Failures at Sync,
// Start or Transfer are tried again up to retries + 1 tries, and the last outcome repeats, which
// is why the third case reaches 4. Failures at Open, Settle or Image, and a stop, end the board at
// once.
TEST(SlotDriver, TriesAgainAfterTheTargetsFailuresOnlyUpToTheRetries) {
    struct Case {
        std::vector<TryOutcome> outcomes;
        int retries;
        int tries;
    } cases[] = {
        {{{UploadOutcome::Succeeded, UploadStage::Transfer}}, 3, 1},
        {{{UploadOutcome::Failed, UploadStage::Sync}, {UploadOutcome::Succeeded, UploadStage::Transfer}}, 3, 2},
        {{{UploadOutcome::Failed, UploadStage::Start}, {UploadOutcome::Failed, UploadStage::Transfer}}, 3, 4},
        {{{UploadOutcome::Failed, UploadStage::Transfer}}, 0, 1},
        {{{UploadOutcome::Failed, UploadStage::Open}}, 3, 1},  // a refused device: never again
        {{{UploadOutcome::Failed, UploadStage::Settle}}, 3, 1},  // a port failing before the target was asked
        {{{UploadOutcome::Failed, UploadStage::Image}}, 3, 1},
        {{{UploadOutcome::Failed, UploadStage::Sync}, {UploadOutcome::Failed, UploadStage::Open}}, 3, 2},
        {{{UploadOutcome::Stopped, UploadStage::Transfer}}, 3, 1},
    };
    for (const Case& c : cases) {
        ScriptedLine line;
        line.outcomes.assign(c.outcomes.begin(), c.outcomes.end());
        std::atomic<bool> stop{false};
        std::vector<std::string> kinds = drive(line, false, c.retries, stop);
        EXPECT_EQ(line.tries, c.tries);
        // Once mode has no arrived or left events, only one "try" per try followed by "ended" and
        // "slot ended".
        ASSERT_EQ(kinds.size(), (size_t)c.tries + 2);
        EXPECT_EQ(kinds[0], "try 1/" + std::to_string(c.retries + 1));
        EXPECT_EQ(kinds[kinds.size() - 2], "ended");
        EXPECT_EQ(kinds.back(), "slot ended");
    }
}

TEST(SlotDriver, AStopBetweenTriesEndsTheBoard) {
    ScriptedLine line;
    line.outcomes = {{UploadOutcome::Failed, UploadStage::Sync}};
    // The stop is already set, yet the first try still runs; the failure it gives is not retried,
    // and the board ends.
    std::atomic<bool> stop{true};
    EXPECT_EQ(drive(line, false, 5, stop), (std::vector<std::string>{"try 1/6", "ended", "slot ended"}));
}

TEST(SlotDriver, ContinuousModeFlashesEachBoardAndWaitsForItToLeave) {
    ScriptedLine line;
    line.outcomes = {{UploadOutcome::Failed, UploadStage::Sync}, {UploadOutcome::Succeeded, UploadStage::Transfer}};
    line.boardsToCome = 2;
    std::atomic<bool> stop{false};
    line.stopAfterBoards = &stop;
    // With retries 1 the limit is 2. The first board fails and then succeeds, while the second
    // gets the repeated Succeeded. Once the boards run out, await_board sets the stop and the slot
    // ends.
    EXPECT_EQ(drive(line, true, 1, stop),
              (std::vector<std::string>{"arrived", "try 1/2", "try 2/2", "ended", "left", "arrived", "try 1/2", "ended",
                                        "left", "slot ended"}));
}

}  // namespace
