/*
 * Turns a SlotState into words for the views. plain_state_text gives a coarse line that changes
 * seldom, and live_state_text a detailed row with sync attempts, a bar and the failure of the try
 * before. Both start from phase_text and pass text from the device or the upload through
 * printable.
 */
#include "slot_text.h"

#include "text_fit.h"

namespace {

std::string of_tries(const SlotState& slot) {
    return std::to_string(slot.tryNumber) + " of " + std::to_string(slot.tryLimit);
}

std::string bar(int percent, int width) {
    // Clamping keeps width - full from going below zero.
    int clamped = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    // Integer division rounds down: 37% of width 20 gives 7 '#' and 13 '-'.
    int full = clamped * width / 100;
    return "[" + std::string((size_t)full, '#') + std::string((size_t)(width - full), '-') + "]";
}

// A board put in and not yet tried reads as arrived, not as a slot still waiting.
std::string phase_text(const SlotState& slot, bool continuous) {
    if (slot.phase == SlotPhase::Waiting && slot.boardUnderWay) return "board arrived";
    return phase_name(slot.phase, continuous);
}

}  // namespace

std::string board_who(const std::string& device, const SlotIdentity& identity) {
    // The USB serial wins over the device name whenever it is known.
    return printable(identity.usbSerial.empty() ? device : identity.usbSerial);
}

std::string slot_who(const SlotState& slot) { return board_who(slot.device, slot.identity); }

const char* phase_name(SlotPhase phase, bool continuous) {
    switch (phase) {
    case SlotPhase::Waiting: return continuous ? "waiting for a board" : "waiting";
    case SlotPhase::Opening: return "opening";
    case SlotPhase::Syncing: return "syncing";
    case SlotPhase::Uploading: return "uploading";
    case SlotPhase::Done: return "done";
    case SlotPhase::Failed: return "failed";
    case SlotPhase::Stopped: return "stopped";
    }
    // Reached only for a value outside the listed phases.
    return "?";
}

std::string plain_state_text(const SlotState& slot, bool continuous) {
    std::string text = phase_text(slot, continuous);
    // Try counts appear only when more than one try is allowed.
    const bool retrying = slot.tryLimit > 1;
    switch (slot.phase) {
    case SlotPhase::Waiting:
    case SlotPhase::Stopped: break;
    case SlotPhase::Opening:
        if (retrying) text += ", try " + of_tries(slot);
        break;
    case SlotPhase::Syncing: break;
    // 37 / 25 * 25 gives 25, so this line changes only at 0, 25, 50, 75 and 100.
    case SlotPhase::Uploading: text += " " + std::to_string(slot.percent / 25 * 25) + "%"; break;
    // Done is set only through end_try, which also sets boardEnd, so the time ends at the try's
    // end.
    case SlotPhase::Done: text += " in " + one_decimal(board_seconds(slot, *slot.boardEnd)) + " s"; break;
    case SlotPhase::Failed:
        text += ": " + printable(slot.reason);
        if (retrying) text += " (try " + of_tries(slot) + ")";
        break;
    }
    // The serial is added only once the board's work is over.
    if (is_final(slot.phase) && !slot.identity.usbSerial.empty()) text += ", serial " + printable(slot.identity.usbSerial);
    return text;
}

std::string live_state_text(const SlotState& slot, bool continuous, int barWidth) {
    std::string text = phase_text(slot, continuous);
    switch (slot.phase) {
    case SlotPhase::Waiting:
    case SlotPhase::Done:
    case SlotPhase::Stopped: break;
    case SlotPhase::Opening:
        // lastFailure is set only when a try follows a failed one.
        if (!slot.lastFailure.empty()) text += " (before: " + printable(slot.lastFailure) + ")";
        break;
    case SlotPhase::Syncing:
        if (slot.syncAttempts > 0)
            text += " " + std::to_string(slot.syncAttempt) + "/" + std::to_string(slot.syncAttempts);
        if (!slot.lastFailure.empty()) text += " (before: " + printable(slot.lastFailure) + ")";
        break;
    case SlotPhase::Uploading:
        if (barWidth > 0) text += " " + bar(slot.percent, barWidth);
        text += " " + right_aligned(std::to_string(slot.percent) + "%", 4);
        break;
    case SlotPhase::Failed: text += ": " + printable(slot.reason); break;
    }
    return text;
}
