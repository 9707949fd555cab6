// quorvane-station's command line:
//   quorvane-station [OPTION]... FIRMWARE BITRATE [NAME=]DEVICE...
//   quorvane-station [OPTION]... --station-file FILE [FIRMWARE BITRATE [NAME=]DEVICE...]
#ifndef QUORVANE_STATION_ARGS_H
#define QUORVANE_STATION_ARGS_H

#include <string>
#include <vector>

#include "station_request.h"

struct StationArgs {
    StationSettings settings;
    std::vector<SlotRequest> slots;
    std::string stationFile;  // empty: none
    bool help = false;
};

// False, with what is wrong in error, for a command line quorvane-station cannot follow.
bool parse_station_args(int argc, const char* const* argv, StationArgs& args, std::string& error);

// A slot argument: NAME=DEVICE when the text before the first '=' is a slot name, else DEVICE.
SlotRequest read_slot_argument(const std::string& text);

// Letters, digits, '.', '_' and '-', at most SLOT_NAME_MAX characters: safe in a file name and
// on a terminal.
bool is_slot_name(const std::string& text);
const size_t SLOT_NAME_MAX = 40;

// The usage text, ending in a newline.
std::string station_usage();

#endif
