#include "slot_driver.h"

namespace {

// Tries a board until it is flashed, stopped or failed beyond another try. True unless stopped.
bool run_board(SlotLine& line, SlotReporter& reporter, int retries, const std::atomic<bool>& stop) {
    const int limit = retries + 1;
    TryOutcome outcome{TryOutcome::Stopped, FailureStage::Device};
    for (int number = 1; number <= limit; ++number) {
        reporter.report(slot_event::TryStarted{number, limit});
        outcome = line.upload(reporter);
        if (outcome.kind != TryOutcome::Failed || !worth_another_try(outcome.stage)) break;
        if (stop.load(std::memory_order_relaxed)) break;
    }
    reporter.report(slot_event::BoardEnded{});
    return outcome.kind != TryOutcome::Stopped;
}

}  // namespace

bool worth_another_try(FailureStage stage) {
    switch (stage) {
    case FailureStage::Device: return false;
    case FailureStage::Sync:
    case FailureStage::Start:
    case FailureStage::Transfer: return true;
    }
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
