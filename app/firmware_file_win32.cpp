// The firmware file on Windows: a plain file stream. The console's stop events come on a
// thread of their own and are seen at the stop checks between the reads.
#include "firmware_file.h"

#include <fstream>

std::unique_ptr<std::streambuf> open_firmware_file(const char* path, StopCheck) {
    std::unique_ptr<std::filebuf> file(new std::filebuf);
    if (file->open(path, std::ios::in) == nullptr) return nullptr;
    return std::unique_ptr<std::streambuf>(file.release());
}
