#include "simulated_slot_line.h"

#include <chrono>
#include <sstream>
#include <thread>

namespace {

using Clock = StationClock;

class SimulatedSlotLine : public SlotLine {
public:
    SimulatedSlotLine(const SlotConfig& config, SimulatedBehaviour how, const std::atomic<bool>& stopFlag)
        : slot(config), behaviour(how), stop(stopFlag) {}

    bool await_board(SlotReporter& reporter) override {
        if (boardsSeen == behaviour.boards) return wait_ms(-1);
        if (!wait_ms(300)) return false;
        ++boardsSeen;
        reporter.report(slot_event::BoardArrived{SlotIdentity{serial(), "simulated board"}});
        return true;
    }

    bool await_departure(SlotReporter&) override { return wait_ms(300); }

    TryOutcome upload(SlotReporter& reporter) override {
        ++tries;
        if (behaviour.kind == SimulatedBehaviour::Refused)
            return fail(reporter, FailureStage::Device, "Device not found!");
        reporter.report(slot_event::PortOpened{slot.device, SlotIdentity{serial(), "simulated board"}});
        reporter.report(slot_event::SyncAttempt{1, slot.timeoutSeconds / 2 > 0 ? slot.timeoutSeconds / 2 : 1});
        if (!wait_ms(behaviour.uploadMs / 10)) return stopped(reporter);
        bool failsSync = behaviour.kind == SimulatedBehaviour::FailSync ||
                         (behaviour.kind == SimulatedBehaviour::Flaky && tries <= behaviour.failingTries);
        if (failsSync) return fail(reporter, FailureStage::Sync, "Target is not responding.");
        reporter.report(slot_event::Synced{});
        reporter.report(slot_event::Started{});
        return transfer(reporter);
    }

private:
    std::string serial() const {
        return "SIM-" + slot.name + (behaviour.boards > 1 ? "-" + std::to_string(boardsSeen) : "");
    }

    // Waits ms milliseconds (for ever when negative); false when a stop came first.
    bool wait_ms(int ms) {
        Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
        for (Clock::time_point now = Clock::now(); ms < 0 || now < until; now = Clock::now()) {
            if (stop.load(std::memory_order_relaxed)) return false;
            Clock::duration nap = std::chrono::milliseconds(5);
            std::this_thread::sleep_for(ms < 0 || until - now > nap ? nap : until - now);
        }
        return !stop.load(std::memory_order_relaxed);
    }

    TryOutcome transfer(SlotReporter& reporter) {
        const int stepMs = behaviour.kind == SimulatedBehaviour::Hang ? 60000 : behaviour.uploadMs / 100;
        double lineSeconds = 0;
        for (int percent = 0; percent < 100; ++percent) {
            reporter.report(slot_event::Progress{percent, percent * 100, lineSeconds});
            if (behaviour.kind == SimulatedBehaviour::FailAt && percent == behaviour.failAt)
                return fail(reporter, FailureStage::Transfer, "CRC error... file damaged.");
            reporter.report(slot_event::RecordSent{percent, percent * 100, 100, 1});
            if (!wait_ms(stepMs)) return stopped(reporter);
            reporter.report(slot_event::RecordAnswered{true, 0, 0, false});
            lineSeconds += stepMs * 0.99 / 1000;  // a line nearly always busy
        }
        reporter.report(slot_event::Progress{100, 10000, lineSeconds});
        reporter.report(slot_event::Succeeded{});
        return TryOutcome{TryOutcome::Succeeded, FailureStage::Transfer};
    }

    TryOutcome fail(SlotReporter& reporter, FailureStage stage, const char* message) {
        reporter.report(slot_event::Failed{stage, "", 0, "", message});
        return TryOutcome{TryOutcome::Failed, stage};
    }

    TryOutcome stopped(SlotReporter& reporter) {
        reporter.report(slot_event::Stopped{});
        return TryOutcome{TryOutcome::Stopped, FailureStage::Transfer};
    }

    SlotConfig slot;
    SimulatedBehaviour behaviour;
    const std::atomic<bool>& stop;
    int tries = 0;
    int boardsSeen = 0;
};

bool read_option(const std::string& item, SimulatedBehaviour& how) {
    size_t equals = item.find('=');
    if (equals == std::string::npos) return false;
    const std::string key = item.substr(0, equals);
    int value = 0;
    try {
        value = std::stoi(item.substr(equals + 1));
    } catch (const std::exception&) {
        return false;
    }
    if (key == "ms") how.uploadMs = value;
    else if (key == "at") how.failAt = value;
    else if (key == "fails") how.failingTries = value;
    else if (key == "boards") how.boards = value;
    else return false;
    return true;
}

}  // namespace

bool read_simulated_behaviour(const std::string& device, SimulatedBehaviour& how) {
    if (device.rfind("sim:", 0) != 0) return false;
    std::istringstream items(device.substr(4));
    std::string kind, item;
    std::getline(items, kind, ',');
    const std::pair<const char*, SimulatedBehaviour::Kind> kinds[] = {
        {"ok", SimulatedBehaviour::Ok},           {"fail-sync", SimulatedBehaviour::FailSync},
        {"fail-at", SimulatedBehaviour::FailAt},  {"flaky", SimulatedBehaviour::Flaky},
        {"refused", SimulatedBehaviour::Refused}, {"hang", SimulatedBehaviour::Hang}};
    bool known = false;
    for (const auto& entry : kinds) {
        if (kind == entry.first) {
            how.kind = entry.second;
            known = true;
        }
    }
    while (known && std::getline(items, item, ','))
        if (!read_option(item, how)) return false;
    return known;
}

std::unique_ptr<SlotLine> make_simulated_slot_line(const SlotConfig& slot, const std::atomic<bool>& stop) {
    SimulatedBehaviour how;
    if (!read_simulated_behaviour(slot.device, how)) how.kind = SimulatedBehaviour::Refused;
    return std::unique_ptr<SlotLine>(new SimulatedSlotLine(slot, how, stop));
}
