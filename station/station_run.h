// A station run: every slot on a thread of its own, shown from this one until all have ended.
#ifndef QUORVANE_STATION_RUN_H
#define QUORVANE_STATION_RUN_H

#include <atomic>
#include <memory>
#include <vector>

#include "slot_driver.h"
#include "station_event_stream.h"
#include "station_show.h"

// Runs lines[i] as slot i of config and returns the exit status; the slots' uploads also go to
// events when it is open. A stop request ends the wait only through the slots: each ends at its
// line's next stop check, and the summary follows.
int run_station(const StationConfig& config, std::vector<std::unique_ptr<SlotLine>>& lines,
                const StationScreen& screen, StationEventStream& events, const std::atomic<bool>& stop);

// The status for what the model shows at the end of a run.
int exit_status_of(const StationModel& model);

#endif
