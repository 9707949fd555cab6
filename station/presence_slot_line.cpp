#include "presence_slot_line.h"

// The uploads go first: they may still refer to the port the presence holds.
PresenceSlotLine::~PresenceSlotLine() { tries.reset(); }

bool PresenceSlotLine::await_board(SlotReporter& reporter) {
    SlotIdentity identity;
    if (!presence->await_arrival(identity)) return false;
    reporter.report(slot_event::BoardArrived{identity});
    return true;
}
