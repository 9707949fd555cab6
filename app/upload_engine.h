// The upload: the device probed and opened, the target's settle time, the sync, the start
// command and the records, over an UploadPort, reported as events to an observer. It prints
// nothing and keeps no state outside itself: a program may run many engines at once, each on
// its own thread with its own port, clock and observer.
#ifndef QUORVANE_UPLOAD_ENGINE_H
#define QUORVANE_UPLOAD_ENGINE_H

#include <string>

#include "firmware_image.h"
#include "stop_check.h"
#include "upload_clock.h"
#include "upload_events.h"
#include "upload_port.h"

enum class UploadOutcome { Succeeded, Failed, Stopped };

// Everything one upload is given.
struct UploadJob {
    std::string device;
    int bitrate = 0;
    int timeoutSeconds = 0;  // for the sync reply; sync_attempts() makes it attempts
    const FirmwareImage* image = nullptr;  // decoded and checked: whole records only
};

class UploadEngine {
public:
    // stopRequested is called on the engine's thread at the stop checks: before each wait and
    // after each byte received.
    UploadEngine(UploadPort& uploadPort, UploadClock& uploadClock, UploadObserver& reader, StopCheck stop)
        : port(uploadPort), clock(uploadClock), observer(reader), stopRequested(std::move(stop)) {}

    // Runs the whole upload. The last event is Succeeded, Failed or Stopped, reported once the
    // port is closed (the device's settings put back); never raises unless the observer does.
    UploadOutcome run(const UploadJob& job);

private:
    UploadPort& port;
    UploadClock& clock;
    UploadObserver& observer;
    StopCheck stopRequested;
};

#endif
