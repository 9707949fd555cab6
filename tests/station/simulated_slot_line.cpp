/*
 * A fake slot line whose boards and uploads follow a behaviour read from a "sim:" device name, for
 * running the station without hardware. read_simulated_behaviour parses the kind and its key=value
 * options, and make_simulated_slot_line falls back to Refused when the name does not parse. The
 * line then reports board arrivals and emits the events of an upload at a paced rate. Each pause
 * runs through wait_ms, which polls the caller's shared stop flag. A stop therefore ends any wait
 * early, and an upload it cuts short ends as Stopped.
 */
#include "simulated_slot_line.h"

#include <chrono>
#include <sstream>
#include <thread>

#include "upload_clock.h"
#include "upload_protocol.h"

namespace {

using Clock = StationClock;

class SimulatedSlotLine : public SlotLine {
public:
    SimulatedSlotLine(const SlotConfig& config, SimulatedBehaviour how, const std::atomic<bool>& stopFlag)
        : slot(config), behaviour(how), stop(stopFlag) {}

    bool await_board(SlotReporter& reporter) override {
        // Once every configured board has come, the only way out is a stop: wait_ms(-1) loops
        // until the flag is set and then returns false.
        if (boardsSeen == behaviour.boards) return wait_ms(-1);
        // A stop during this 300 ms pause ends the wait without counting a board.
        if (!wait_ms(300)) return false;
        // Counted before the report so that serial() carries this board's number: with boards=3
        // the serials are SIM-F1-1, SIM-F1-2 and SIM-F1-3.
        ++boardsSeen;
        reporter.report(slot_event::BoardArrived{SlotIdentity{serial(), "simulated board"}});
        return true;
    }

    bool await_departure(SlotReporter&) override { return wait_ms(300); }

    TryOutcome upload(SlotReporter& reporter) override {
        // tries counts every upload over the line's whole life and is never reset per board, so
        // Flaky with fails=2 fails only the first two tries the line ever makes.
        ++tries;
        emit(reporter, UploadBegun{slot.device, slot.bitrate, slot.timeoutSeconds, attempts(), 10000, 100});
        emit(reporter, StageEntered{UploadStage::Open});
        // The Refused kind fails in the Open stage before any port event is emitted.
        if (behaviour.kind == SimulatedBehaviour::Refused)
            return fail(reporter, UploadStage::Open, FailureReason::DeviceNotFound);
        PortOpened opened{slot.device, true, SerPort_PortInfo()};
        opened.port.kind = SERPORT_PORT_USB;
        opened.port.usbSerial = serial();
        opened.port.description = "simulated board";
        emit(reporter, opened);
        emit(reporter, StageEntered{UploadStage::Sync});
        emit(reporter, SyncAttempt{1, attempts()});
        // The sync takes a tenth of uploadMs, which is 200 ms at the default 2000; a stop during
        // it gives a Stopped outcome at Sync.
        if (!wait_ms(behaviour.uploadMs / 10)) return stopped(reporter, UploadStage::Sync);
        // Flaky fails while tries <= failingTries: with fails=1 the first try fails and the second
        // goes on to the transfer.
        bool failsSync = behaviour.kind == SimulatedBehaviour::FailSync ||
                         (behaviour.kind == SimulatedBehaviour::Flaky && tries <= behaviour.failingTries);
        if (failsSync) return fail(reporter, UploadStage::Sync, FailureReason::NotResponding);
        emit(reporter, Synced{1});
        emit(reporter, StageEntered{UploadStage::Start});
        emit(reporter, TargetReady{});
        return transfer(reporter);
    }

private:
    std::string serial() const {
        // With a single board the serial has no suffix, for example "SIM-F1" for slot F1.
        return "SIM-" + slot.name + (behaviour.boards > 1 ? "-" + std::to_string(boardsSeen) : "");
    }

    // Waits ms milliseconds (for ever when negative); false when a stop came first.
    bool wait_ms(int ms) {
        // For a negative ms the deadline is unused; the loop condition keeps it running until a
        // stop.
        Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
        for (Clock::time_point now = Clock::now(); ms < 0 || now < until; now = Clock::now()) {
            if (stop.load(std::memory_order_relaxed)) return false;
            Clock::duration nap = std::chrono::milliseconds(5);
            // Naps 5 ms at a time, or whatever is left, so 12 ms is slept as 5, 5 and 2, and a
            // stop is seen within about 5 ms.
            std::this_thread::sleep_for(ms < 0 || until - now > nap ? nap : until - now);
        }
        // Checked once more so that a stop set during the last nap still reports false.
        return !stop.load(std::memory_order_relaxed);
    }

    int attempts() const { return sync_attempts(slot.timeoutSeconds); }

    template <class Body>
    void emit(SlotReporter& reporter, Body body) {
        reporter.on_event(UploadEvent{clock.now_us(), UploadEventBody(std::move(body))});
    }

    // A hundred records of 100 bytes, each answered at once with an acceptance.
    TryOutcome transfer(SlotReporter& reporter) {
        // Each of the 100 steps lasts uploadMs/100, so 20 ms at the default. Hang makes each step
        // 60 s, which leaves a stop as the practical way out.
        const int stepMs = behaviour.kind == SimulatedBehaviour::Hang ? 60000 : behaviour.uploadMs / 100;
        emit(reporter, StageEntered{UploadStage::Transfer});
        for (int percent = 0; percent < 100; ++percent) {
            // Progress carries the percent, the bytes sent so far (percent * 100), and the line
            // time of those bytes.
            emit(reporter, Progress{percent, percent * 100, line_us(percent * 100)});
            // A failAt outside 0..99 never matches, so for example at=100 runs to success.
            if (behaviour.kind == SimulatedBehaviour::FailAt && percent == behaviour.failAt) {
                emit(reporter, RecordSent{percent, percent * 100, 100, 1});
                emit(reporter, RecordAnswered{percent, 1, 0, MAX_REJECTIONS + 1, 0, 0, true});
                return fail(reporter, UploadStage::Transfer, FailureReason::TooManyRejections);
            }
            // The pause comes before each record is sent, so a stop mid-transfer ends as Stopped
            // at Transfer with that record unsent.
            if (!wait_ms(stepMs)) return stopped(reporter, UploadStage::Transfer);
            emit(reporter, RecordSent{percent, percent * 100, 100, 1});
            emit(reporter, RecordAnswered{percent, 1, 1, 0, 0, 0, false});
        }
        emit(reporter, Succeeded{UploadTotals{100, 100, 10003, line_us(10003)}});
        return TryOutcome{UploadOutcome::Succeeded, UploadStage::Transfer};
    }

    // Line time in microseconds for the given bytes at the slot's bitrate, with LINE_FRAME_BITS
    // per byte.
    int64_t line_us(int64_t bytes) const { return SerPort_LineTimeUs(bytes, LINE_FRAME_BITS, slot.bitrate); }

    TryOutcome fail(SlotReporter& reporter, UploadStage stage, FailureReason reason) {
        emit(reporter, Failed{stage, reason, 0, 0, "", failure_text(reason), UploadTotals()});
        return TryOutcome{UploadOutcome::Failed, stage};
    }

    TryOutcome stopped(SlotReporter& reporter, UploadStage stage) {
        emit(reporter, Stopped{stage, failure_text(FailureReason::Stopped), UploadTotals()});
        return TryOutcome{UploadOutcome::Stopped, stage};
    }

    SlotConfig slot;
    SimulatedBehaviour behaviour;
    // A reference to the caller's flag, which must outlive this line.
    const std::atomic<bool>& stop;
    int tries = 0;
    int boardsSeen = 0;
    SystemClock clock;
};

// Accepts only KEY=VALUE with an integer value; std::stoi reads leading digits, so "ms=5x" gives
// 5. A non-numeric or out-of-range value, or an unknown key, returns false.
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
    // The kind is the text up to the first comma: "sim:fail-at,at=30" gives the kind "fail-at" and
    // leaves "at=30" for the options.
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
    // Options are read only for a known kind. One bad option rejects the whole name, even though
    // earlier options may already have changed how.
    while (known && std::getline(items, item, ','))
        if (!read_option(item, how)) return false;
    return known;
}

std::unique_ptr<SlotLine> make_simulated_slot_line(const SlotConfig& slot, const std::atomic<bool>& stop) {
    SimulatedBehaviour how;
    // A name that does not parse becomes a Refused slot, so its upload fails at Open rather than
    // the line not being made.
    if (!read_simulated_behaviour(slot.device, how)) how.kind = SimulatedBehaviour::Refused;
    return std::unique_ptr<SlotLine>(new SimulatedSlotLine(slot, how, stop));
}
