/*
 * Turns the station model into the end-of-run text: one row of cells per board, or per slot in
 * once mode, laid out in columns by table_text, then a totals line. Cells pass through printable
 * so device text cannot move the cursor.
 */
#include "summary_table.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "slot_text.h"
#include "text_fit.h"

namespace {

using Row = std::vector<std::string>;

std::string fraction_text(const std::optional<double>& fraction) {
    // No line time recorded shows as "-"; otherwise three decimals, 0.25 as "0.250".
    if (!fraction) return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.3f", *fraction);
    return text;
}

Row board_row(const StationModel& model, const BoardRecord& board) {
    return {printable(model.slots()[(size_t)board.slot].name),
            board_who(board.device, board.identity),
            phase_name(board.result, false),
            std::to_string(board.tries),
            one_decimal(board.seconds),
            fraction_text(board.lineFraction),
            printable(board.reason)};
}

// In once mode a slot whose board never ended (stopped before it began) still has its row.
Row unfinished_row(const SlotState& slot) {
    return {printable(slot.name), slot_who(slot), "not run", std::to_string(slot.tryNumber), "-", "-", ""};
}

std::string table_text(const std::vector<Row>& rows) {
    // The numbers are right-aligned, the reason, last, is never padded.
    const bool rightAligned[] = {false, false, false, true, true, true, false};
    // The header row is always present, so rows[0] sets the column count.
    std::vector<size_t> widths(rows[0].size(), 0);
    for (const Row& row : rows)
        for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], text_width(row[i]));
    std::string out;
    for (const Row& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            if (i + 1 == row.size()) line += row[i];
            else line += (rightAligned[i] ? right_aligned(row[i], widths[i]) : padded(row[i], widths[i])) + "  ";
        }
        // Trims the trailing spaces a short last column leaves, such as an empty reason after the
        // "  " separator.
        out += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
    }
    return out;
}

std::string totals_text(const StationTotals& t, bool continuous) {
    // Done, failed and stopped boards add up to the count; one board reads "1 board:".
    int boards = t.boardsDone + t.boardsFailed + t.boardsStopped;
    std::string text = std::to_string(boards) + (boards == 1 ? " board: " : " boards: ") + std::to_string(t.boardsDone) +
                       " done, " + std::to_string(t.boardsFailed) + " failed, " + std::to_string(t.boardsStopped) +
                       " stopped; " + one_decimal(t.seconds) + " s";
    // The hourly rate appears only in continuous mode and when the model has one.
    if (continuous && t.boardsPerHour) text += "; " + one_decimal(*t.boardsPerHour) + " boards an hour";
    return text + "\n";
}

}  // namespace

std::string summary_table(const StationModel& model, StationClock::time_point now) {
    std::vector<Row> rows{{"slot", "identity", "result", "tries", "seconds", "line time", "reason"}};
    if (model.continuous()) {
        // Continuous mode lists boards in the model's own order, since slots see many boards.
        for (const BoardRecord& board : model.boards()) rows.push_back(board_row(model, board));
    } else {
        // In slot order, as the slots were given.
        for (size_t i = 0; i < model.slots().size(); ++i) {
            size_t before = rows.size();
            for (const BoardRecord& board : model.boards())
                if ((size_t)board.slot == i) rows.push_back(board_row(model, board));
            // A slot may have several board rows; one with none still gets a "not run" row.
            if (rows.size() == before) rows.push_back(unfinished_row(model.slots()[i]));
        }
    }
    return table_text(rows) + totals_text(model.totals(now), model.continuous());
}
