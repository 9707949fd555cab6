/*
 * Turns each set of rows into output that redraws them in place. The first frame hides the cursor.
 * Later frames move back up over the last rows drawn and rewrite only the rows that changed. A new
 * terminal size clears the screen and draws everything again.
 */
#include "live_screen.h"

namespace {

const char* const HIDE_CURSOR = "\x1b[?25l";
const char* const SHOW_CURSOR = "\x1b[?25h";
const char* const CLEAR_SCREEN = "\x1b[H\x1b[2J";
const char* const CLEAR_TO_LINE_END = "\x1b[K";
const char* const CLEAR_BELOW = "\x1b[J";

}  // namespace

std::string LiveScreen::frame(const std::vector<std::string>& rows, TerminalSize size) {
    const bool resized = size.columns != drawnFor.columns || size.rows != drawnFor.rows;
    if (started && !resized && rows == shown) return "";  // nothing to write: the terminal stays idle
    std::string out;
    if (!started) {
        out += HIDE_CURSOR;
        started = true;
    } else if (resized) {
        out += CLEAR_SCREEN;
        shown.clear();
    } else if (!shown.empty()) {
        // Each drawn row ended with a newline, so moving up by their count lands on the first of
        // them.
        out += "\r\x1b[" + std::to_string(shown.size()) + "A";
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i < shown.size() && shown[i] == rows[i]) out += "\n";
        else out += rows[i] + CLEAR_TO_LINE_END + "\n";
    }
    // Clears the lines that a longer earlier frame left below the new rows.
    if (rows.size() < shown.size()) out += CLEAR_BELOW;
    shown = rows;
    drawnFor = size;
    return out;
}

std::string LiveScreen::finish() {
    if (!started) return "";
    started = false;
    return SHOW_CURSOR;
}
