/*
 * Runs a slot's thread. run_board calls line.upload up to retries + 1 times, stopping at the first
 * outcome other than a failure worth another try, or at a stop, and then reports BoardEnded.
 * run_slot runs one board. In continuous mode it repeats await_board, run_board and
 * await_departure until a stop or a false from the line, reporting BoardLeft after each departure
 * and SlotEnded last.
 */
#include "slot_driver.h"

namespace {

// Tries a board until it is flashed, stopped or failed beyond another try. True unless stopped.
bool run_board(SlotLine& line, SlotReporter& reporter, int retries, const std::atomic<bool>& stop) {
    // retries 2 gives limit 3, so tries 1, 2 and 3 at most.
    const int limit = retries + 1;
    // Kept only if limit is below 1: no try runs, and run_board returns false.
    TryOutcome outcome{UploadOutcome::Stopped, UploadStage::Open};
    for (int number = 1; number <= limit; ++number) {
        reporter.report(slot_event::TryStarted{number, limit});
        outcome = line.upload(reporter);
        if (outcome.outcome != UploadOutcome::Failed || !worth_another_try(outcome.stage)) break;
        // Looked at only after a failure worth another try, before the next try starts.
        if (stop.load(std::memory_order_relaxed)) break;
    }
    reporter.report(slot_event::BoardEnded{});
    return outcome.outcome != UploadOutcome::Stopped;
}

}  // namespace

bool worth_another_try(UploadStage stage) {
    switch (stage) {
    case UploadStage::Arguments:
    case UploadStage::Image:
    case UploadStage::Open:
    case UploadStage::Settle: return false;
    case UploadStage::Sync:
    case UploadStage::Start:
    case UploadStage::Transfer: return true;
    }
    // Reached only for a value outside the listed stages.
    return false;
}

void run_slot(SlotLine& line, SlotReporter& reporter, bool continuous, int retries, const std::atomic<bool>& stop) {
    if (!continuous) {
        run_board(line, reporter, retries, stop);
    } else {
        while (!stop.load(std::memory_order_relaxed) && line.await_board(reporter)) {
            if (!run_board(line, reporter, retries, stop) || !line.await_departure(reporter)) break;
            reporter.report(slot_event::BoardLeft{});
        }
    }
    reporter.report(slot_event::SlotEnded{});
}
