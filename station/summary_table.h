// The table printed at the end of a run, and on a stop: a row per board (per slot in once mode)
// with its identity, result, tries, seconds and the fraction of line time its upload took, then
// the totals. Plain text, no escape codes, never cut to a width: it is the run's record.
#ifndef QUORVANE_STATION_SUMMARY_TABLE_H
#define QUORVANE_STATION_SUMMARY_TABLE_H

#include <string>

#include "station_model.h"

// Every line ends in a newline.
std::string summary_table(const StationModel& model, StationClock::time_point now);

#endif
