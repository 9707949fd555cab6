// The live view's text: a row per slot and a footer with the totals, fitted to the terminal.
#ifndef QUORVANE_STATION_LIVE_ROWS_H
#define QUORVANE_STATION_LIVE_ROWS_H

#include <string>
#include <vector>

#include "station_model.h"

struct TerminalSize {
    int columns;
    int rows;
};

// The rows to show, the footer last. Each is at most size.columns - 1 columns wide (a full row
// would move some terminals' cursor to the next line), and there are at most size.rows - 1 of
// them: slots that do not fit give way, done ones first, to a line that counts them. With
// colour, a state is coloured by its outcome; the escape codes take no columns.
std::vector<std::string> live_rows(const StationModel& model, StationClock::time_point now, TerminalSize size,
                                   bool colour);

// The footer alone: the slots by state, the time, and in continuous mode the boards' tally.
std::string totals_line(const StationTotals& totals, bool continuous);

#endif
