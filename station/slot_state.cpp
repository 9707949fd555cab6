#include "slot_state.h"

#include <chrono>

namespace {

// Fills what the slot does not know yet; a later report never blanks what an earlier one said.
void learn(SlotIdentity& known, const SlotIdentity& told) {
    if (!told.usbSerial.empty()) known.usbSerial = told.usbSerial;
    if (!told.description.empty()) known.description = told.description;
}

void start_board(SlotState& slot, StationClock::time_point at) {
    slot.boardUnderWay = true;
    slot.boardStart = at;
    slot.lastFailure.clear();
}

void end_try(SlotState& slot, SlotPhase phase, StationClock::time_point at) {
    slot.phase = phase;
    slot.boardEnd = at;
}

struct Apply {
    SlotState& slot;
    StationClock::time_point at;

    void operator()(const slot_event::BoardArrived& e) {
        slot.identity = e.identity;
        start_board(slot, at);
        slot.tryNumber = 0;
    }
    void operator()(const slot_event::TryStarted& e) {
        if (!slot.boardUnderWay) start_board(slot, at);
        if (slot.phase == SlotPhase::Failed) slot.lastFailure = slot.reason;
        slot.phase = SlotPhase::Opening;
        slot.tryNumber = e.number;
        slot.tryLimit = e.limit;
        slot.syncAttempt = slot.syncAttempts = slot.percent = 0;
        slot.reason.clear();
        slot.boardEnd.reset();
        slot.firstRecordSent.reset();
        slot.lastAnswer.reset();
        slot.lineSeconds = 0;
    }
    void operator()(const slot_event::BoardEnded&) { slot.boardUnderWay = false; }
    void operator()(const slot_event::BoardLeft&) {
        slot.phase = SlotPhase::Waiting;
        slot.identity = SlotIdentity();
        slot.boardStart.reset();
        slot.boardEnd.reset();
    }
    void operator()(const slot_event::SlotEnded&) { slot.ended = true; }
    void operator()(const slot_event::PortOpened& e) { learn(slot.identity, e.identity); }
    void operator()(const slot_event::SyncAttempt& e) {
        if (slot.phase == SlotPhase::Opening) slot.phase = SlotPhase::Syncing;
        slot.syncAttempt = e.number;
        slot.syncAttempts = e.of;
    }
    void operator()(const slot_event::Synced&) {}
    void operator()(const slot_event::Started&) { slot.phase = SlotPhase::Uploading; }
    void operator()(const slot_event::RecordSent&) {
        if (!slot.firstRecordSent) slot.firstRecordSent = at;
    }
    void operator()(const slot_event::RecordAnswered&) { slot.lastAnswer = at; }
    void operator()(const slot_event::Progress& e) {
        slot.phase = SlotPhase::Uploading;
        slot.percent = e.percent;
        slot.lineSeconds = e.lineSeconds;
    }
    void operator()(const slot_event::Succeeded&) {
        slot.percent = 100;
        end_try(slot, SlotPhase::Done, at);
    }
    void operator()(const slot_event::Failed& e) {
        slot.reason = e.message;
        end_try(slot, SlotPhase::Failed, at);
    }
    void operator()(const slot_event::Stopped&) { end_try(slot, SlotPhase::Stopped, at); }
};

}  // namespace

void apply_slot_event(SlotState& slot, const SlotEventBody& body, StationClock::time_point at) {
    std::visit(Apply{slot, at}, body);
}

double board_seconds(const SlotState& slot, StationClock::time_point now) {
    if (!slot.boardStart) return 0;
    StationClock::time_point end = slot.boardEnd ? *slot.boardEnd : now;
    return std::chrono::duration<double>(end - *slot.boardStart).count();
}

std::optional<double> line_fraction(const SlotState& slot) {
    if (!slot.firstRecordSent || !slot.lastAnswer) return std::nullopt;
    double span = std::chrono::duration<double>(*slot.lastAnswer - *slot.firstRecordSent).count();
    if (span <= 0) return std::nullopt;
    return slot.lineSeconds / span;
}
