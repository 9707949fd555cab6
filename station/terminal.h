// The console the station writes to, one implementation per platform.
#ifndef QUORVANE_STATION_TERMINAL_H
#define QUORVANE_STATION_TERMINAL_H

#include "live_rows.h"

// Standard output is a terminal that takes cursor movement, so the live view can redraw in
// place (not a pipe, a file or a dumb terminal). On Windows this also turns on the console's
// handling of escape codes, and is false where the console has none.
bool output_is_live_terminal();

// Standard output's terminal size, or 80 by 24 where it cannot be told.
TerminalSize output_terminal_size();

// Colour unless NO_COLOR is set to anything (and not empty), or the terminal is dumb.
bool colour_wanted();

#endif
