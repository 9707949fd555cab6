// What the command line and the station file ask for, before the two are put together: every
// setting optional, so that the later source of a setting can be told from a default.
#ifndef QUORVANE_STATION_REQUEST_H
#define QUORVANE_STATION_REQUEST_H

#include <optional>
#include <string>
#include <vector>

#include "station_config.h"

// Settings for every slot: the command line's options, or the head of a station file.
struct StationSettings {
    std::optional<std::string> firmware;
    std::optional<int> bitrate;
    std::optional<int> timeoutSeconds;
    std::optional<int> retries;
    std::optional<PresenceTrigger> presence;
    std::optional<bool> continuous;
    std::optional<std::string> logDir;
    std::optional<std::string> eventsFile;
};

// One slot as asked for; its own settings win over every slot's.
struct SlotRequest {
    std::string name;  // empty: named after the device
    std::string device;
    std::optional<std::string> firmware;
    std::optional<int> bitrate;
    std::optional<int> timeoutSeconds;
    std::optional<PresenceTrigger> presence;
    std::string origin;  // where it was asked for, for messages: "FILE:LINE" or the argument
};

#endif
