// The station a run is asked for: the command line and the station file put together, every
// slot given its settings, and checked as a whole before any file or device is touched.
#ifndef QUORVANE_STATION_SETUP_H
#define QUORVANE_STATION_SETUP_H

#include <string>

#include "station_args.h"
#include "station_config.h"
#include "station_file.h"

// The command line's settings win over the file's head; a slot's own settings win over both.
// The file's slots come first, then the command line's. False, with what is wrong in error,
// when a slot lacks its firmware or bit rate, or two slots share a name or a device.
bool set_up_station(const StationArgs& args, const StationFile& file, StationConfig& station, std::string& error);

// A slot named after its device: the device name's last part, without a scheme or folders,
// with what a slot name may not hold made '_'.
std::string slot_name_from_device(const std::string& device);

const int DEFAULT_TIMEOUT_SECONDS = 30;

#endif
