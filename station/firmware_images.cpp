#include "firmware_images.h"

#include <exception>
#include <istream>

#include "firmware_file.h"
#include "generic_exception.h"

namespace {

void load_one(const std::string& path, FirmwareImage& image) {
    std::unique_ptr<std::streambuf> file = open_firmware_file(path.c_str(), StopCheck());
    if (!file) throw GenericException("Firmware file not found!");
    std::istream in(file.get());
    decode_firmware(in, image, StopCheck());
    check_firmware_records(image);
}

}  // namespace

bool FirmwareImages::load(const StationConfig& config, std::string& error) {
    for (const SlotConfig& slot : config.slots) {
        if (images.count(slot.firmware)) continue;
        std::unique_ptr<FirmwareImage> image(new FirmwareImage);
        try {
            load_one(slot.firmware, *image);
        } catch (const std::exception& e) {
            error = slot.firmware + ": " + e.what();
            return false;
        }
        images[slot.firmware] = std::move(image);
    }
    return true;
}
