// A stand-in for a slot's upload, for trying the station's front without devices: the device
// name says how the slot's boards behave, and the events come at the pace a real upload's would.
//
//   sim:KIND[,KEY=VALUE]...
//   KIND  ok        syncs and uploads, then succeeds
//         fail-sync never answers the sync: "Target is not responding."
//         fail-at   uploads to at=P percent, then "CRC error... file damaged."
//         flaky     fails the sync in its first fails=N tries (default 1), then succeeds
//         refused   "Device not found!", a device refused, never tried again
//         hang      uploads so slowly that only a stop ends it
//   ms=N      the upload's time in milliseconds (default 2000); the sync takes a tenth of it
//   boards=N  continuous mode: this many boards arrive, one after the other (default 1)
#ifndef QUORVANE_TESTS_STATION_SIMULATED_SLOT_LINE_H
#define QUORVANE_TESTS_STATION_SIMULATED_SLOT_LINE_H

#include <atomic>
#include <memory>

#include "slot_driver.h"
#include "station_config.h"

struct SimulatedBehaviour {
    enum Kind { Ok, FailSync, FailAt, Flaky, Refused, Hang } kind = Ok;
    int uploadMs = 2000;
    int failAt = 50;
    int failingTries = 1;
    int boards = 1;
};

// False for a device name that is not sim:... as above.
bool read_simulated_behaviour(const std::string& device, SimulatedBehaviour& behaviour);

std::unique_ptr<SlotLine> make_simulated_slot_line(const SlotConfig& slot, const std::atomic<bool>& stop);

#endif
