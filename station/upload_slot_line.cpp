#include "upload_slot_line.h"

#include "serial_upload_port.h"
#include "stoppable_clock.h"

namespace {

// Passes a run's events on and keeps the stage its failure or stop came in.
class EndWatch : public UploadObserver {
public:
    explicit EndWatch(UploadObserver& reader) : next(reader) {}
    void on_event(const UploadEvent& event) override {
        if (auto failed = std::get_if<Failed>(&event.body)) stage = failed->stage;
        if (auto stopped = std::get_if<Stopped>(&event.body)) stage = stopped->stage;
        next.on_event(event);
    }
    UploadStage stage = UploadStage::Transfer;

private:
    UploadObserver& next;
};

class UploadSlotLine : public SlotLine {
public:
    UploadSlotLine(const SlotConfig& config, const FirmwareImage& slotImage, const SlotStop& stop,
                   UploadPort* heldPort)
        : slot(config), image(slotImage), stopRequested([stop] { return stop.requested(); }), clock(stopRequested),
          ownPort(stop.ports), port(heldPort != nullptr ? *heldPort : ownPort) {}

    // The uploads alone: in continuous mode the board presence's line (presence_slot_line.h)
    // waits for the boards around them.
    bool await_board(SlotReporter&) override { return false; }
    bool await_departure(SlotReporter&) override { return false; }

    TryOutcome upload(SlotReporter& reporter) override {
        if (!imageReported) {
            // The image was read and checked before any slot began; its record opens the slot's
            // part of the event stream.
            reporter.on_event(UploadEvent{clock.now_us(), ImageLoaded{slot.firmware, image.size,
                                                                      count_firmware_records(image)}});
            imageReported = true;
        }
        UploadJob job;
        job.device = slot.device;
        job.bitrate = slot.bitrate;
        job.timeoutSeconds = slot.timeoutSeconds;
        job.image = &image;
        EndWatch watch(reporter);
        const UploadOutcome outcome = UploadEngine(port, clock, watch, stopRequested).run(job);
        return TryOutcome{outcome, watch.stage};
    }

private:
    const SlotConfig slot;
    const FirmwareImage& image;
    const StopCheck stopRequested;
    StoppableClock clock;
    SerPort_E ownPort;  // unused while a held port is lent
    UploadPort& port;
    bool imageReported = false;
};

}  // namespace

std::unique_ptr<SlotLine> make_upload_slot_line(const SlotConfig& slot, const FirmwareImage& image, const SlotStop& stop,
                                                UploadPort* heldPort) {
    return std::unique_ptr<SlotLine>(new UploadSlotLine(slot, image, stop, heldPort));
}
