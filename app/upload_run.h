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

UploadOutcome upload_firmware(const UploadRequest& request, UploadPort& port, UploadClock& clock,
                              UploadObserver& observer, const StopCheck& stopRequested);

#endif
