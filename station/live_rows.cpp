/*
 * Builds the live view's rows. lay_out sizes the name and device columns across all slots.
 * slot_row pads one slot into those columns and fits its state text to the width left over.
 * live_rows keeps as many slots as the terminal's height allows, adds a line counting the hidden
 * ones, and ends with the totals footer. When slots outnumber the rows, the most urgent are kept
 * and shown in slot order.
 */
#include "live_rows.h"

#include <algorithm>

#include "slot_text.h"
#include "text_fit.h"

namespace {

const size_t TRIES_WIDTH = 5;    // "10/11"
const size_t SECONDS_WIDTH = 7;  // "1234.5s"
// The state column is guaranteed this many columns before the other columns stop shrinking.
const size_t STATE_MIN = 24;
const int BAR_MAX = 30;
const size_t GAP = 2;

struct Columns {
    size_t name, who, state;
};

// Gives the state what it needs first, then the device column, then the name.
Columns lay_out(const StationModel& model, size_t width) {
    // The name column is at least 4 wide. The device column stays 0, and so is left out, when no
    // slot has device text.
    Columns c{4, 0, 0};
    for (const SlotState& slot : model.slots()) {
        c.name = std::max(c.name, text_width(slot.name));
        c.who = std::max(c.who, text_width(slot_who(slot)));
    }
    c.name = std::min<size_t>(c.name, 16);
    c.who = std::min<size_t>(c.who, 24);
    const size_t fixed = TRIES_WIDTH + GAP + SECONDS_WIDTH + GAP;
    // Counts the columns left for the state once the other columns and their gaps are taken; 0
    // when those already fill the width.
    auto room = [&] {
        size_t used = c.name + GAP + (c.who ? c.who + GAP : 0) + fixed;
        return used < width ? width - used : 0;
    };
    // The device column shrinks to 8 first, is then dropped, and only then does the name shrink to
    // 6. With width 60, name 16 and device 24, room is 0, so the device column goes to 8 (room
    // 16). That is still short, so it is dropped, leaving room 28, and the name keeps 16.
    if (room() < STATE_MIN && c.who > 8) c.who -= std::min(c.who - 8, STATE_MIN - room());
    if (room() < STATE_MIN) c.who = 0;
    if (room() < STATE_MIN && c.name > 6) c.name -= std::min(c.name - 6, STATE_MIN - room());
    // At least 1, so a state column exists even when the terminal is too narrow for the rest.
    c.state = std::max<size_t>(room(), 1);
    return c;
}

const char* colour_of(SlotPhase phase) {
    switch (phase) {
    // Only the three outcomes get an escape code; phases still under way are left uncoloured.
    case SlotPhase::Done: return "\x1b[32m";
    case SlotPhase::Failed: return "\x1b[31m";
    case SlotPhase::Stopped: return "\x1b[33m";
    case SlotPhase::Waiting:
    case SlotPhase::Opening:
    case SlotPhase::Syncing:
    case SlotPhase::Uploading: return nullptr;
    }
    return nullptr;
}

std::string slot_row(const SlotState& slot, const Columns& c, size_t width, StationClock::time_point now,
                     bool continuous, bool colour) {
    std::string row = padded(printable(slot.name), c.name) + "  ";
    if (c.who) row += padded(slot_who(slot), c.who) + "  ";
    // Tries and seconds stay blank until a try has begun and the board's start is known.
    std::string tries = slot.tryNumber ? std::to_string(slot.tryNumber) + "/" + std::to_string(slot.tryLimit) : "";
    std::string seconds = slot.boardStart ? one_decimal(board_seconds(slot, now)) + "s" : "";
    row += right_aligned(tries, TRIES_WIDTH) + "  " + right_aligned(seconds, SECONDS_WIDTH) + "  ";
    // The bar gets the state width minus the fixed text's width, capped at BAR_MAX. A state of 40
    // columns with 17 fixed gives 23; anything under 5 is passed as 0.
    const int barWidth = std::min((int)c.state - (int)text_width("uploading [] 100%"), BAR_MAX);
    std::string state = fitted(live_state_text(slot, continuous, barWidth >= 5 ? barWidth : 0), c.state);
    // A terminal too narrow for the columns cuts the row itself: a row that wrapped would throw
    // the redraw in place off by a line.
    std::string whole = fitted(row + state, width);
    const char* code = colour ? colour_of(slot.phase) : nullptr;
    // The code wraps only the state part after the padded columns. It is skipped when fitting cut
    // the row down into those columns, so it never counts toward the fitted width.
    if (!code || whole.size() <= row.size()) return whole;
    return row + code + whole.substr(row.size()) + "\x1b[0m";
}

// Lower comes first when not every slot fits: what needs a look before what is over.
int urgency(SlotPhase phase) {
    switch (phase) {
    case SlotPhase::Failed: return 0;
    case SlotPhase::Uploading: return 1;
    case SlotPhase::Syncing: return 2;
    case SlotPhase::Opening: return 2;
    case SlotPhase::Stopped: return 3;
    case SlotPhase::Waiting: return 4;
    case SlotPhase::Done: return 5;
    }
    return 6;
}

// The slots shown, in slot order, when only room of them fit (room < the number of slots).
std::vector<size_t> slots_shown(const std::vector<SlotState>& slots, size_t room) {
    std::vector<size_t> order(slots.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The stable sort keeps slot order among equal urgencies. With phases Done, Failed, Waiting
    // and room 2, the order is 1, 2, 0, so slots 1 and 2 are kept and then sorted back into slot
    // order.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return urgency(slots[a].phase) < urgency(slots[b].phase); });
    order.resize(room);
    std::sort(order.begin(), order.end());
    return order;
}

std::string hidden_line(const std::vector<SlotState>& slots, const std::vector<size_t>& shown, bool continuous) {
    int counts[SLOT_PHASES] = {};
    size_t next = 0;
    // shown is in slot order, so one pass with next matches it, and every other slot adds to its
    // phase's count.
    for (size_t i = 0; i < slots.size(); ++i) {
        if (next < shown.size() && shown[next] == i) ++next;
        else ++counts[(int)slots[i].phase];
    }
    std::string text = "... " + std::to_string(slots.size() - shown.size()) + " more:";
    const char* sep = " ";
    // Phases are listed in their numeric order, and phases with no hidden slot are skipped.
    for (int phase = 0; phase < SLOT_PHASES; ++phase) {
        if (!counts[phase]) continue;
        text += sep + std::to_string(counts[phase]) + " " + phase_name((SlotPhase)phase, continuous);
        sep = ", ";
    }
    return text;
}

}  // namespace

std::string totals_line(const StationTotals& t, bool continuous) {
    // "1 slot:" is singular; every other count, 0 included, takes "slots:".
    std::string text = std::to_string(t.slots) + (t.slots == 1 ? " slot:" : " slots:");
    const std::pair<int, const char*> parts[] = {{t.uploading, "uploading"}, {t.syncing, "syncing"}, {t.opening, "opening"},
                                                 {t.done, "done"},           {t.failed, "failed"},
                                                 {t.stopped, "stopped"},     {t.waiting, "waiting"}};
    const char* sep = " ";
    for (const auto& part : parts) {
        // States with a count of 0 are left out, so the footer lists only the states some slot is
        // in.
        if (!part.first) continue;
        text += sep + std::to_string(part.first) + " " + part.second;
        sep = ", ";
    }
    text += "; " + std::to_string((long)t.seconds) + " s";  // whole seconds: an idle station redraws once a second
    if (continuous) {
        text += "; boards: " + std::to_string(t.boardsDone) + " done, " + std::to_string(t.boardsFailed) + " failed";
        // The hourly rate appears only when the totals carry one.
        if (t.boardsPerHour) text += ", " + one_decimal(*t.boardsPerHour) + " an hour";
    }
    return text;
}

std::vector<std::string> live_rows(const StationModel& model, StationClock::time_point now, TerminalSize size,
                                   bool colour) {
    const size_t width = size.columns > 1 ? (size_t)size.columns - 1 : 1;
    const std::vector<SlotState>& slots = model.slots();
    const size_t room = size.rows > 2 ? (size_t)size.rows - 2 : 1;  // less the footer and the cursor's row
    // When slots outnumber room, one row goes to the hidden-slot line. Rows 24 give room 22, so 30
    // slots show 21 rows, plus that line and the footer: 23 in all.
    std::vector<size_t> shown = slots_shown(slots, std::min(slots.size(), slots.size() > room ? room - 1 : room));
    const Columns columns = lay_out(model, width);
    std::vector<std::string> rows;
    for (size_t i : shown) rows.push_back(slot_row(slots[i], columns, width, now, model.continuous(), colour));
    if (shown.size() < slots.size()) rows.push_back(fitted(hidden_line(slots, shown, model.continuous()), width));
    rows.push_back(fitted(totals_line(model.totals(now), model.continuous()), width));
    return rows;
}
