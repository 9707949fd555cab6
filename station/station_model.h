// Every slot of a station, the boards that have ended, and the totals, moved on by the slots'
// events. Used from one thread: the one that shows it.
#ifndef QUORVANE_STATION_MODEL_H
#define QUORVANE_STATION_MODEL_H

#include <optional>
#include <string>
#include <vector>

#include "slot_state.h"
#include "station_config.h"

// A board whose work is over, as the summary lists it.
struct BoardRecord {
    int slot;
    std::string device;
    SlotIdentity identity;
    SlotPhase result;    // Done, Failed or Stopped
    std::string reason;  // why it failed
    int tries;
    double seconds;
    std::optional<double> lineFraction;
};

struct StationTotals {
    int slots = 0;
    int waiting = 0, opening = 0, syncing = 0, uploading = 0, done = 0, failed = 0, stopped = 0;  // slots by phase
    int boardsDone = 0, boardsFailed = 0, boardsStopped = 0;
    double seconds = 0;  // since the station started
    std::optional<double> boardsPerHour;  // boards flashed, once one has been
};

class StationModel {
public:
    StationModel(const StationConfig& config, StationClock::time_point start);

    void apply(const SlotEvent& event);

    const std::vector<SlotState>& slots() const { return slotStates; }
    const std::vector<BoardRecord>& boards() const { return boardRecords; }
    StationTotals totals(StationClock::time_point now) const;
    StationClock::time_point start() const { return startTime; }
    bool continuous() const { return continuousMode; }
    // Every slot's thread has said it is done.
    bool all_ended() const;

private:
    std::vector<SlotState> slotStates;
    std::vector<BoardRecord> boardRecords;
    StationClock::time_point startTime;
    bool continuousMode;
};

#endif
