// Why a run ended without success, with the fixed text the console shows for each reason.
#ifndef QUORVANE_UPLOAD_FAILURE_H
#define QUORVANE_UPLOAD_FAILURE_H

#include "generic_exception.h"

enum class FailureReason {
    Usage,              // the command line was refused
    FileNotFound,       // the firmware file could not be opened
    FileReadError,
    FileTooLarge,
    FileTruncated,
    NotATty,            // the device's probe
    DeviceNotFound,
    AccessDenied,
    DeviceAccessError,
    PortOperation,      // a port operation failed: its own message says which and why
    NotResponding,      // no sync reply, or no answer to a record
    NotInSync,          // no ready byte, or another byte, after the start command
    TooManyRejections,  // a fourth rejection in one answer
    Stopped,            // a stop request: an outcome of its own, not a failure of the target
    Internal,           // anything else the run raised
};

// The console's text for a reason; null for PortOperation and Internal, whose text comes with
// the failure.
const char* failure_text(FailureReason reason);
// One lower-case word for machines: "not_responding", "file_not_found", ...
const char* failure_reason_name(FailureReason reason);

// A failure with a fixed text, raised where it is found and turned into an event by the run.
class UploadFailure : public GenericException {
public:
    explicit UploadFailure(FailureReason why) noexcept : GenericException(failure_text(why)), reason(why) {}
    const FailureReason reason;
};

#endif
