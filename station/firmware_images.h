// The firmware images of a station, each file read and checked once, before any device is
// touched, exactly as quorvane reads and checks its one.
#ifndef QUORVANE_STATION_FIRMWARE_IMAGES_H
#define QUORVANE_STATION_FIRMWARE_IMAGES_H

#include <map>
#include <memory>
#include <string>

#include "firmware_image.h"
#include "stop_check.h"
#include "station_config.h"

class FirmwareImages {
public:
    // Loads the image of every slot, each distinct file once. False, with "FILE: what quorvane
    // says of it" in error, at the first file that is missing, unreadable or damaged, or once a
    // stop is asked for (a FIFO whose writer stalls).
    bool load(const StationConfig& config, const StopCheck& stopRequested, std::string& error);
    // The image of a loaded file: shared by its slots, never changed.
    const FirmwareImage& image(const std::string& path) const { return *images.at(path); }

private:
    std::map<std::string, std::unique_ptr<FirmwareImage>> images;
};

#endif
