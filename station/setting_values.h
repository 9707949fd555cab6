// The values a station setting takes, read the same way from the command line and the station
// file. Each returns false, with what is wrong in error, for a value it does not take.
#ifndef QUORVANE_STATION_SETTING_VALUES_H
#define QUORVANE_STATION_SETTING_VALUES_H

#include <string>

#include "station_config.h"

// Exactly one of the bit rates quorvane accepts, written as quorvane wants it.
bool read_bitrate(const std::string& text, int& bitrate, std::string& error);

// Decimal digits only, from low to high.
bool read_whole_number(const std::string& text, int low, int high, int& value, std::string& error);

// "port", "dsr", "cts", "dcd" or "sync".
bool read_presence(const std::string& text, PresenceTrigger& presence, std::string& error);
const char* presence_name(PresenceTrigger presence);

// "once" or "continuous".
bool read_mode(const std::string& text, bool& continuous, std::string& error);

// The sync timeout's bounds and the retries' bounds.
const int TIMEOUT_SECONDS_MAX = 3600;
const int RETRIES_MAX = 100;

#endif
