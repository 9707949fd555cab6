/*
 * Gives each failure reason its two forms: the text the console shows and a short lower-case name
 * for machine-read output.
 */
#include "upload_failure.h"

const char* failure_text(FailureReason reason) {
    switch (reason) {
    case FailureReason::Usage: return "usage: quorvane <filename> <devicename> <bitrate> [timeout]";
    case FailureReason::FileNotFound: return "Firmware file not found!";
    case FailureReason::FileReadError: return "Firmware file read error!";
    case FailureReason::FileTooLarge: return "Firmware file too large!";
    case FailureReason::FileTruncated: return "Firmware file truncated!";
    case FailureReason::NotATty: return "Not a tty device!";
    case FailureReason::DeviceNotFound: return "Device not found!";
    case FailureReason::AccessDenied: return "Access denied or device in use!";
    case FailureReason::DeviceAccessError: return "Device access error!";
    // No fixed text: a port failure's message is the port's own description of the failed
    // operation and its code.
    case FailureReason::PortOperation: return nullptr;
    // The engine raises this when every sync attempt passes without a whole reply, or when a wait
    // for a record's answer gets nothing.
    case FailureReason::NotResponding: return "Target is not responding.";
    // Raised when the start command's reply is missing or is not the ready byte.
    case FailureReason::NotInSync: return "Target is not in sync... aborting.";
    // Raised at the rejection past the limit since the last acceptance.
    case FailureReason::TooManyRejections: return "CRC error... file damaged.";
    case FailureReason::Stopped: return "Terminated by user!";
    // Internal failures carry the exception's own text instead.
    case FailureReason::Internal: return nullptr;
    }
    return nullptr;
}

const char* failure_reason_name(FailureReason reason) {
    switch (reason) {
    case FailureReason::Usage: return "usage";
    case FailureReason::FileNotFound: return "file_not_found";
    case FailureReason::FileReadError: return "file_read_error";
    case FailureReason::FileTooLarge: return "file_too_large";
    case FailureReason::FileTruncated: return "file_truncated";
    case FailureReason::NotATty: return "not_a_tty";
    case FailureReason::DeviceNotFound: return "device_not_found";
    case FailureReason::AccessDenied: return "access_denied";
    case FailureReason::DeviceAccessError: return "device_access_error";
    case FailureReason::PortOperation: return "port_operation";
    case FailureReason::NotResponding: return "not_responding";
    case FailureReason::NotInSync: return "not_in_sync";
    case FailureReason::TooManyRejections: return "too_many_rejections";
    case FailureReason::Stopped: return "stopped";
    case FailureReason::Internal: return "internal";
    }
    // A value outside the enumerators gets the same name as Internal.
    return "internal";
}
