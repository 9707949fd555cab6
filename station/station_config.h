// What a station run is asked to do: its slots, each bound to one device, and how they run.
#ifndef QUORVANE_STATION_CONFIG_H
#define QUORVANE_STATION_CONFIG_H

#include <string>
#include <vector>

// In continuous mode, what tells a slot that a board has been put in.
enum class PresenceTrigger {
    PortArrival,  // its port appears (a USB board brings its own adapter)
    Dsr,          // a modem line of an adapter that stays in the fixture goes active
    Cts,
    Dcd,
    SyncReply,    // the board answers the sync request
};

struct SlotConfig {
    std::string name;
    std::string device;    // any name the port library takes
    std::string firmware;  // the image file's path
    int bitrate = 0;
    int timeoutSeconds = 0;  // the sync timeout, in 2-second attempts as quorvane's
    PresenceTrigger presence = PresenceTrigger::PortArrival;
};

struct StationConfig {
    std::vector<SlotConfig> slots;
    bool continuous = false;
    int retries = 0;         // further tries after a failed one
    std::string logDir;      // empty: no logs
    std::string eventsFile;  // empty: no event stream
};

#endif
