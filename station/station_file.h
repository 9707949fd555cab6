// The station file: the slots of a station and their settings, one setting a line.
//
//   # a comment line
//   firmware = images/board-v2.txt     settings for every slot come first
//   bitrate = 115200
//
//   [A1]                               a slot, by its name
//   device = rfc2217://rack-1:3001
//   presence = dsr                     its own settings win over every slot's
//
// A value is the rest of its line, spaces inside it included; relative paths are taken from the
// file's own folder. A line that is none of these is an error naming the file and the line.
#ifndef QUORVANE_STATION_FILE_H
#define QUORVANE_STATION_FILE_H

#include <string>
#include <vector>

#include "station_request.h"

struct StationFile {
    StationSettings settings;
    std::vector<SlotRequest> slots;
};

// Reads the file's text; path names it in messages ("PATH:LINE: what is wrong") and gives the
// folder that relative paths start from.
bool parse_station_file(const std::string& text, const std::string& path, StationFile& file, std::string& error);

// Reads the file at path and parses it.
bool read_station_file(const std::string& path, StationFile& file, std::string& error);

#endif
