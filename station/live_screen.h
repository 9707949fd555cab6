// Draws the live rows in place on a terminal: only the rows that changed are written again, and
// after the terminal's size changed the screen is cleared and drawn anew, since the terminal may
// have rewrapped the old rows. Produces the bytes to write; writes nothing itself.
#ifndef QUORVANE_STATION_LIVE_SCREEN_H
#define QUORVANE_STATION_LIVE_SCREEN_H

#include <string>
#include <vector>

#include "live_rows.h"

class LiveScreen {
public:
    // The first frame also hides the cursor; the cursor ends on the row below the frame.
    std::string frame(const std::vector<std::string>& rows, TerminalSize size);
    // Shows the cursor again, below the last frame.
    std::string finish();

private:
    std::vector<std::string> shown;
    TerminalSize drawnFor{0, 0};
    bool started = false;
};

#endif
