// What a slot's thread does: one board (once mode) or board after board (continuous mode), each
// tried again after a failure worth another try, up to the retries asked for.
#ifndef QUORVANE_STATION_SLOT_DRIVER_H
#define QUORVANE_STATION_SLOT_DRIVER_H

#include <atomic>

#include "event_queue.h"
#include "upload_engine.h"

struct TryOutcome {
    UploadOutcome outcome;
    UploadStage stage;  // where it failed or stopped
};

// A slot's line to its boards: the upload engine on the slot's device, or a stand-in in tests.
// Each call reports what happens through the reporter, and returns at a stop request.
class SlotLine {
public:
    virtual ~SlotLine() = default;
    // Continuous mode: waits for a board to be put in (true, after reporting BoardArrived), or
    // returns false at a stop.
    virtual bool await_board(SlotReporter& reporter) = 0;
    // One try of the whole upload, reporting the upload's events.
    virtual TryOutcome upload(SlotReporter& reporter) = 0;
    // Continuous mode: waits for the board to be taken out (true), or returns false at a stop.
    virtual bool await_departure(SlotReporter& reporter) = 0;
};

// A failure another try may mend: the target's answers (sync, start, records), never an image
// or a device refused.
bool worth_another_try(UploadStage stage);

// Runs the slot to its end, reporting the slot's own events around the line's, SlotEnded last.
void run_slot(SlotLine& line, SlotReporter& reporter, bool continuous, int retries, const std::atomic<bool>& stop);

#endif
