/*
 * Keeps one SlotState per configured slot, in config order, so a SlotEvent's slot number indexes
 * slotStates directly. apply hands each event to apply_slot_event and, when a BoardEnded event
 * leaves its slot in a final phase, appends a BoardRecord. totals counts slots by current phase
 * and records by result, and all_ended checks every slot's ended flag.
 */
#include "station_model.h"

#include <chrono>

StationModel::StationModel(const StationConfig& config, StationClock::time_point start)
    : startTime(start), continuousMode(config.continuous) {
    for (const SlotConfig& slot : config.slots) {
        slotStates.emplace_back();
        slotStates.back().name = slot.name;
        slotStates.back().device = slot.device;
    }
}

void StationModel::apply(const SlotEvent& event) {
    // An event whose slot number is out of range is ignored.
    if (event.slot < 0 || (size_t)event.slot >= slotStates.size()) return;
    SlotState& slot = slotStates[(size_t)event.slot];
    apply_slot_event(slot, event.body, event.at);
    // Other events, and a BoardEnded that leaves the phase not final, change only the slot's
    // state.
    if (!std::holds_alternative<slot_event::BoardEnded>(event.body) || !is_final(slot.phase)) return;
    boardRecords.push_back(BoardRecord{event.slot, slot.device, slot.identity, slot.phase, slot.reason,
                                       slot.tryNumber, board_seconds(slot, event.at), line_fraction(slot)});
}

StationTotals StationModel::totals(StationClock::time_point now) const {
    StationTotals t;
    t.slots = (int)slotStates.size();
    for (const SlotState& slot : slotStates) {
        switch (slot.phase) {
        case SlotPhase::Waiting: ++t.waiting; break;
        case SlotPhase::Opening: ++t.opening; break;
        case SlotPhase::Syncing: ++t.syncing; break;
        case SlotPhase::Uploading: ++t.uploading; break;
        case SlotPhase::Done: ++t.done; break;
        case SlotPhase::Failed: ++t.failed; break;
        case SlotPhase::Stopped: ++t.stopped; break;
        }
    }
    for (const BoardRecord& board : boardRecords) {
        if (board.result == SlotPhase::Done) ++t.boardsDone;
        else if (board.result == SlotPhase::Failed) ++t.boardsFailed;
        else ++t.boardsStopped;
    }
    t.seconds = std::chrono::duration<double>(now - startTime).count();
    // Six boards in 1800 seconds give 12 an hour; left unset with no board done or no time passed,
    // which also avoids dividing by zero.
    if (t.boardsDone > 0 && t.seconds > 0) t.boardsPerHour = t.boardsDone * 3600.0 / t.seconds;
    return t;
}

bool StationModel::all_ended() const {
    for (const SlotState& slot : slotStates)
        if (!slot.ended) return false;
    return true;
}
