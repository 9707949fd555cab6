// A stop request as the upload sees it: a plain callable, true once a stop has been asked for.
// quorvane connects it to its stop signals; a program running several uploads may give each its
// own.
#ifndef QUORVANE_STOP_CHECK_H
#define QUORVANE_STOP_CHECK_H

#include <functional>

#include "upload_failure.h"

using StopCheck = std::function<bool()>;

// Raises UploadFailure "Terminated by user!" once a stop has been asked for.
inline void stop_check(const StopCheck& stopRequested) {
    if (stopRequested && stopRequested()) throw UploadFailure(FailureReason::Stopped);
}

#endif
