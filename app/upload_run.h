// One run of quorvane: the firmware file read, decoded and checked before any device is
// touched, then the upload engine on the port. Every way it ends is reported as the last event:
// Succeeded, Failed or Stopped.
#ifndef QUORVANE_UPLOAD_RUN_H
#define QUORVANE_UPLOAD_RUN_H

#include <string>

#include "upload_engine.h"

struct UploadRequest {
    std::string firmwarePath;
    std::string device;
    int bitrate = 0;
    int timeoutSeconds = 0;
};

// Opens, decodes and checks the file at path into image. Raises UploadFailure when it cannot be
// opened or read, is too large or is not a run of whole records, or when a stop is asked for.
void load_firmware(const std::string& path, FirmwareImage& image, const StopCheck& stopRequested);

UploadOutcome upload_firmware(const UploadRequest& request, UploadPort& port, UploadClock& clock,
                              UploadObserver& observer, const StopCheck& stopRequested);

#endif
