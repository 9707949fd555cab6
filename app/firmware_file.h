// Opening the firmware file for decoding, so that a stop request ends a wait on it.
#ifndef QUORVANE_FIRMWARE_FILE_H
#define QUORVANE_FIRMWARE_FILE_H

#include <memory>
#include <streambuf>

#include "stop_check.h"

// The file at path as a stream buffer, or null when it cannot be opened. A pipe or FIFO whose
// writer stalls does not hold the reading: once stopRequested() says so, the wait for its next
// bytes ends and the reading fails (the stream's bad bit), never looks like the end of the file.
std::unique_ptr<std::streambuf> open_firmware_file(const char* path, StopCheck stopRequested);

#endif
