#include "firmware_image.h"

#include <cstdlib>

#include "upload_failure.h"

namespace {

// Reads the next two characters; false at the end of the file, where a lone last character
// is dropped. A stream that fails without reaching the end is a read error, unless a stop
// request cut the reading short.
bool read_pair(std::istream& in, char (&pair)[3], const StopCheck& stopRequested) {
    pair[0] = pair[1] = pair[2] = '\0';
    in.read(pair, 2);
    if (in.gcount() == 2 && !in.fail()) return true;
    if (in.eof() && !in.bad()) return false;
    stop_check(stopRequested);
    throw UploadFailure(FailureReason::FileReadError);
}

}  // namespace

void decode_firmware(std::istream& in, FirmwareImage& image, const StopCheck& stopRequested) {
    char pair[3];
    image.size = 0;
    while (read_pair(in, pair, stopRequested)) {
        stop_check(stopRequested);
        if (image.size == FIRMWARE_IMAGE_CAPACITY) throw UploadFailure(FailureReason::FileTooLarge);
        image.bytes[image.size++] = (uint8_t)std::strtol(pair, nullptr, 16);
    }
}

void check_firmware_records(const FirmwareImage& image) {
    int32_t off = 0;
    while (off < image.size) {
        if (image.size - off < 2 || firmware_record_size(image, off) > image.size - off)
            throw UploadFailure(FailureReason::FileTruncated);
        off += firmware_record_size(image, off);
    }
}

int32_t count_firmware_records(const FirmwareImage& image) {
    int32_t records = 0;
    for (int32_t off = 0; off < image.size; off += firmware_record_size(image, off)) ++records;
    return records;
}
