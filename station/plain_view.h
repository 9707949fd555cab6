// The view off a terminal (a pipe, a CI log): one whole line per change of a slot's state,
// "NAME: state", with no escape codes.
#ifndef QUORVANE_STATION_PLAIN_VIEW_H
#define QUORVANE_STATION_PLAIN_VIEW_H

#include <string>
#include <vector>

#include "station_model.h"

class PlainView {
public:
    explicit PlainView(size_t slots) : said(slots) {}

    // The line to print for slot after an event, or "" when its state reads as before.
    std::string line_after(const StationModel& model, int slot);

private:
    std::vector<std::string> said;  // each slot's last line, without its name
};

#endif
