/*
 * Folds a slot's events into its SlotState. Apply takes the slot's own events and passes upload
 * events to apply_upload_event, both through std::visit. A board runs from BoardArrived, or else
 * its first TryStarted, to BoardEnded. Each TryStarted clears the counters and times of a try and
 * keeps the failure of the try before in lastFailure. The functions at the end derive times and
 * line use from the stored times and byte count.
 */
#include "slot_state.h"

#include <chrono>

#include "overloaded.h"
#include "upload_protocol.h"

namespace {

// Fills what the slot does not know yet; a later report never blanks what an earlier one said.
void learn(SlotIdentity& known, const SlotIdentity& told) {
    if (!told.usbSerial.empty()) known.usbSerial = told.usbSerial;
    if (!told.description.empty()) known.description = told.description;
}

void start_board(SlotState& slot, StationClock::time_point at) {
    slot.boardUnderWay = true;
    slot.boardStart = at;
    // A new board drops the failure reason left from the board before.
    slot.lastFailure.clear();
}

void end_try(SlotState& slot, SlotPhase phase, StationClock::time_point at) {
    slot.phase = phase;
    slot.boardEnd = at;
}

// The upload's events, as far as a slot's row, the summary and the logs need them.
void apply_upload_event(SlotState& slot, const UploadEventBody& body, StationClock::time_point at) {
    std::visit(Overloaded{
                   [&](const UploadBegun& begun) { slot.bitrate = begun.bitrate; },
                   [&](const PortOpened& opened) { learn(slot.identity, identity_of(opened)); },
                   [&](const SyncAttempt& attempt) {
                       // Only the first sync attempt of a try moves Opening to Syncing, and a
                       // later attempt never moves an uploading slot back.
                       if (slot.phase == SlotPhase::Opening) slot.phase = SlotPhase::Syncing;
                       slot.syncAttempt = attempt.attempt;
                       slot.syncAttempts = attempt.attempts;
                   },
                   [&](const TargetReady&) { slot.phase = SlotPhase::Uploading; },
                   [&](const Progress& progress) {
                       // The first figure comes just before the first record goes out.
                       if (!slot.firstRecordSent) slot.firstRecordSent = at;
                       // Progress means uploading even when no TargetReady was seen.
                       slot.phase = SlotPhase::Uploading;
                       slot.percent = (int)progress.percent;
                   },
                   [&](const RecordSent& sent) { slot.recordBytes += sent.bytes; },
                   [&](const RecordAnswered&) { slot.lastAnswer = at; },
                   [&](const Succeeded&) {
                       // Success reads as 100% whatever the last progress figure was.
                       slot.percent = 100;
                       end_try(slot, SlotPhase::Done, at);
                   },
                   [&](const Failed& failed) {
                       slot.reason = failed.message;
                       end_try(slot, SlotPhase::Failed, at);
                   },
                   [&](const Stopped&) { end_try(slot, SlotPhase::Stopped, at); },
                   [](const auto&) {},
               },
               body);
}

struct Apply {
    SlotState& slot;
    StationClock::time_point at;

    void operator()(const slot_event::BoardArrived& e) {
        // Replaced whole rather than merged through learn, since this is a new board.
        slot.identity = e.identity;
        start_board(slot, at);
        // Zero until the board's first TryStarted.
        slot.tryNumber = 0;
    }
    void operator()(const slot_event::TryStarted& e) {
        // In once mode no BoardArrived comes, so the first try starts the board.
        if (!slot.boardUnderWay) start_board(slot, at);
        // Must come before phase is overwritten below, or the last failure would be lost.
        if (slot.phase == SlotPhase::Failed) slot.lastFailure = slot.reason;
        slot.phase = SlotPhase::Opening;
        slot.tryNumber = e.number;
        slot.tryLimit = e.limit;
        slot.syncAttempt = slot.syncAttempts = slot.percent = 0;
        slot.reason.clear();
        // Cleared so that board_seconds counts to now while this try runs.
        slot.boardEnd.reset();
        slot.firstRecordSent.reset();
        slot.lastAnswer.reset();
        slot.recordBytes = 0;
    }
    // Leaves phase as it is, so the last try's outcome stays shown.
    void operator()(const slot_event::BoardEnded&) { slot.boardUnderWay = false; }
    void operator()(const slot_event::BoardLeft&) {
        // Waiting with boardUnderWay false reads as waiting for a board.
        slot.phase = SlotPhase::Waiting;
        slot.identity = SlotIdentity();
        slot.boardStart.reset();
        slot.boardEnd.reset();
    }
    void operator()(const slot_event::SlotEnded&) { slot.ended = true; }
    void operator()(const UploadEvent& e) { apply_upload_event(slot, e.body, at); }
};

}  // namespace

SlotIdentity identity_of(const PortOpened& opened) {
    // Unlisted gives an empty identity, which learn leaves without effect.
    if (!opened.listed) return SlotIdentity();
    // The USB serial is taken only for a USB port; other kinds give only the description.
    return SlotIdentity{opened.port.kind == SERPORT_PORT_USB ? opened.port.usbSerial : "", opened.port.description};
}

void apply_slot_event(SlotState& slot, const SlotEventBody& body, StationClock::time_point at) {
    std::visit(Apply{slot, at}, body);
}

double board_seconds(const SlotState& slot, StationClock::time_point now) {
    if (!slot.boardStart) return 0;
    // With start at 10.0 s and end at 12.5 s, gives 2.5.
    StationClock::time_point end = slot.boardEnd ? *slot.boardEnd : now;
    return std::chrono::duration<double>(end - *slot.boardStart).count();
}

double record_line_seconds(const SlotState& slot) {
    // No bit rate before UploadBegun, so no line time is computed.
    if (slot.bitrate <= 0) return 0;
    return SerPort_LineTimeUs(slot.recordBytes, LINE_FRAME_BITS, slot.bitrate) / 1e6;
}

std::optional<double> line_fraction(const SlotState& slot) {
    if (!slot.firstRecordSent || !slot.lastAnswer) return std::nullopt;
    double span = std::chrono::duration<double>(*slot.lastAnswer - *slot.firstRecordSent).count();
    // With 0.8 s of line time over a 1.0 s span, the fraction is 0.8.
    if (span <= 0) return std::nullopt;
    return record_line_seconds(slot) / span;
}
