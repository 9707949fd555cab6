/*
 * A slot line that never sees a board and fails every upload try at once, reporting a device-stage
 * failure without opening the port.
 */
#include "pending_upload_line.h"

namespace {

class PendingUploadLine : public SlotLine {
public:
    bool await_board(SlotReporter&) override { return false; }
    TryOutcome upload(SlotReporter& reporter) override {
        reporter.report(slot_event::Failed{FailureStage::Device, "", 0, "",
                                           "This build cannot upload yet: no upload engine."});
        return TryOutcome{TryOutcome::Failed, FailureStage::Device};
    }
    bool await_departure(SlotReporter&) override { return false; }
};

}  // namespace

// The slot, image and stop are ignored: every line made here behaves the same.
std::unique_ptr<SlotLine> make_pending_upload_line(const SlotConfig&, const FirmwareImage&, const std::atomic<bool>&) {
    return std::unique_ptr<SlotLine>(new PendingUploadLine);
}
