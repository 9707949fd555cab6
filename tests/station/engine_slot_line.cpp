/*
 * Runs the upload engine as a slot line. upload() builds a job from the slot's config and image
 * and runs a fresh UploadEngine over the held port, or over the line's own SerPort_E when none is
 * held. It then turns the engine's outcome into a TryOutcome. While the engine runs, SlotEvents
 * converts each engine event into the matching slot event and keeps the stage of the last failure,
 * which the outcome carries. Board arrival and departure are not awaited here: both return false
 * at once.
 */
#include "engine_slot_line.h"

#include "overloaded.h"
#include "serial_upload_port.h"
#include "upload_engine.h"

namespace {

// Arguments, Image, Open and Settle all count as device failures. The return after the switch
// covers a value outside the listed stages.
FailureStage slot_stage(UploadStage stage) {
    switch (stage) {
    case UploadStage::Arguments:
    case UploadStage::Image:
    case UploadStage::Open:
    case UploadStage::Settle: return FailureStage::Device;
    case UploadStage::Sync: return FailureStage::Sync;
    case UploadStage::Start: return FailureStage::Start;
    case UploadStage::Transfer: return FailureStage::Transfer;
    }
    return FailureStage::Device;
}

// The engine's events as the slot's, and the stage of a failure.
class SlotEvents : public UploadObserver {
public:
    explicit SlotEvents(SlotReporter& slotReporter) : reporter(slotReporter) {}

    void on_event(const UploadEvent& event) override {
        namespace e = slot_event;
        // Each engine event is sent on as its slot counterpart. Events matched by none of the
        // typed handlers reach the generic lambda and are dropped.
        std::visit(Overloaded{
                       [&](const PortOpened& opened) {
                           reporter.report(e::PortOpened{opened.device, SlotIdentity{opened.port.usbSerial, opened.port.description}});
                       },
                       [&](const SyncAttempt& attempt) { reporter.report(e::SyncAttempt{attempt.attempt, attempt.attempts}); },
                       [&](const Synced&) { reporter.report(e::Synced{}); },
                       [&](const TargetReady&) { reporter.report(e::Started{}); },
                       [&](const RecordSent& sent) {
                           reporter.report(e::RecordSent{sent.index, sent.offset, sent.bytes, sent.transmission});
                       },
                       [&](const RecordAnswered& answer) {
                           // The accepted and paused counts become flags (> 0). The rejected and
                           // ignored counts pass through as they are.
                           reporter.report(e::RecordAnswered{answer.accepted > 0, answer.rejected, answer.ignored, answer.paused > 0});
                       },
                       [&](const Progress& progress) {
                           // Microseconds become seconds, so a lineUs of 990000 reports 0.99. The
                           // percentage is truncated to an int.
                           reporter.report(e::Progress{(int)progress.percent, progress.acceptedBytes, progress.lineUs / 1e6});
                       },
                       [&](const Succeeded&) { reporter.report(e::Succeeded{}); },
                       [&](const Failed& failed) {
                           // The stage is kept for the TryOutcome that upload() builds after the
                           // engine returns. An operation of 0 gets an empty name.
                           stage = slot_stage(failed.stage);
                           reporter.report(e::Failed{stage, failed.operation != 0 ? port_operation_name(failed.operation) : "",
                                                     failed.code, failed.systemText, failed.message});
                       },
                       [&](const Stopped&) { reporter.report(e::Stopped{}); },
                       [&](const auto&) {},
                   },
                   event.body);
    }

    // Starts as Transfer, so a stop before any failure reports Transfer.
    FailureStage stage = FailureStage::Transfer;

private:
    SlotReporter& reporter;
};

class EngineSlotLine : public SlotLine {
public:
    EngineSlotLine(const SlotConfig& config, const FirmwareImage& slotImage, const std::atomic<bool>& stop,
                   UploadPort* heldPort)
        : slot(config), image(slotImage), stopFlag(stop), port(heldPort != nullptr ? *heldPort : ownPort) {}

    bool await_board(SlotReporter&) override { return false; }
    bool await_departure(SlotReporter&) override { return false; }

    TryOutcome upload(SlotReporter& reporter) override {
        UploadJob job;
        job.device = slot.device;
        job.bitrate = slot.bitrate;
        job.timeoutSeconds = slot.timeoutSeconds;
        job.image = &image;
        SlotEvents events(reporter);
        const std::atomic<bool>& stop = stopFlag;
        // The engine reads the stop flag through this lambda with relaxed ordering each time it
        // checks. Each try builds its own engine over the same port and clock.
        switch (UploadEngine(port, clock, events, [&stop] { return stop.load(std::memory_order_relaxed); }).run(job)) {
        case UploadOutcome::Succeeded: return TryOutcome{TryOutcome::Succeeded, FailureStage::Transfer};
        case UploadOutcome::Failed: return TryOutcome{TryOutcome::Failed, events.stage};
        case UploadOutcome::Stopped: break;
        }
        // Both Stopped and an outcome outside the three listed ones end up here, with the stage
        // SlotEvents last recorded.
        return TryOutcome{TryOutcome::Stopped, events.stage};
    }

private:
    const SlotConfig slot;
    const FirmwareImage& image;
    const std::atomic<bool>& stopFlag;
    SerPort_E ownPort;
    UploadPort& port;
    SystemClock clock;
};

}  // namespace

std::unique_ptr<SlotLine> make_engine_slot_line(const SlotConfig& slot, const FirmwareImage& image,
                                                const std::atomic<bool>& stop, UploadPort* heldPort) {
    // The caller owns the returned line.
    return std::unique_ptr<SlotLine>(new EngineSlotLine(slot, image, stop, heldPort));
}
