// One slot as the station shows it, moved on by its events.
#ifndef QUORVANE_STATION_SLOT_STATE_H
#define QUORVANE_STATION_SLOT_STATE_H

#include <optional>
#include <string>

#include "slot_events.h"

// Opening: from a try's start to its first sync attempt (the device opened and settling).
enum class SlotPhase { Waiting, Opening, Syncing, Uploading, Done, Failed, Stopped };
const int SLOT_PHASES = 7;

struct SlotState {
    std::string name;
    std::string device;
    SlotPhase phase = SlotPhase::Waiting;
    bool boardUnderWay = false;  // from its first try to its BoardEnded
    bool ended = false;          // SlotEnded came
    SlotIdentity identity;
    int tryNumber = 0;
    int tryLimit = 0;
    int syncAttempt = 0;
    int syncAttempts = 0;
    int percent = 0;
    std::string reason;       // why it failed, while Failed
    std::string lastFailure;  // why the try before this one failed, while a later try runs
    std::optional<StationClock::time_point> boardStart;
    std::optional<StationClock::time_point> boardEnd;  // the current try's end, while not under way
    // This try's records: when the first began to go out, when the last answer came, and the
    // line time of every transmission at the bit rate.
    int bitrate = 0;
    std::optional<StationClock::time_point> firstRecordSent;
    std::optional<StationClock::time_point> lastAnswer;
    int64_t recordBytes = 0;
};

void apply_slot_event(SlotState& slot, const SlotEventBody& body, StationClock::time_point at);

// Seconds since the board's first try started: to its end once it ended, else to now.
double board_seconds(const SlotState& slot, StationClock::time_point now);

// The line time of the try's records, resends included, in seconds.
double record_line_seconds(const SlotState& slot);

// The line time of the try's records over the time from the first record sent to the last
// answer: how fully the upload used the line. None before an answer came.
std::optional<double> line_fraction(const SlotState& slot);

// A phase in which the board's work is over.
inline bool is_final(SlotPhase phase) {
    return phase == SlotPhase::Done || phase == SlotPhase::Failed || phase == SlotPhase::Stopped;
}

#endif
