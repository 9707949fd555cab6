/*
 * Loads each distinct firmware file named by the slots into the map and skips paths already there.
 * An exception from load_firmware becomes the error, and images loaded before it stay in the map.
 */
#include "firmware_images.h"

#include <exception>

#include "upload_run.h"

bool FirmwareImages::load(const StationConfig& config, const StopCheck& stopRequested, std::string& error) {
    for (const SlotConfig& slot : config.slots) {
        if (images.count(slot.firmware)) continue;
        std::unique_ptr<FirmwareImage> image(new FirmwareImage);
        try {
            load_firmware(slot.firmware, *image, stopRequested);
        } catch (const std::exception& e) {
            error = slot.firmware + ": " + e.what();
            return false;
        }
        images[slot.firmware] = std::move(image);
    }
    return true;
}
