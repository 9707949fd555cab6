#include "plain_view.h"

#include "slot_text.h"
#include "text_fit.h"

std::string PlainView::line_after(const StationModel& model, int slot) {
    const SlotState& state = model.slots()[(size_t)slot];
    std::string text = plain_state_text(state, model.continuous());
    // A slot's first words are news only once it has something to say.
    if (said[(size_t)slot].empty() && state.phase == SlotPhase::Waiting && !state.boardUnderWay) return "";
    if (text == said[(size_t)slot]) return "";
    said[(size_t)slot] = text;
    return printable(state.name) + ": " + text;
}
