// What a slot's state says in words, the same in the live rows, the plain lines and the summary.
#ifndef QUORVANE_STATION_SLOT_TEXT_H
#define QUORVANE_STATION_SLOT_TEXT_H

#include <string>

#include "slot_state.h"

// The board by what it is where that is known (its USB serial number), else the slot's device.
std::string slot_who(const SlotState& slot);
std::string board_who(const std::string& device, const SlotIdentity& identity);

// "done", "failed", "stopped", ...
const char* phase_name(SlotPhase phase, bool continuous);

// The line a plain view prints when it changes: uploading in steps of a quarter, failures with
// their reason, the board's time once it ended.
std::string plain_state_text(const SlotState& slot, bool continuous);

// The live row's state: with the sync attempt, the percent behind a bar of barWidth cells (none
// when 0), the reason of a failure, and the last try's failure while a retry runs.
std::string live_state_text(const SlotState& slot, bool continuous, int barWidth);

#endif
