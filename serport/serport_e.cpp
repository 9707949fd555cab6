// SerPort_Exception: a failed port operation and its one-line message, composed once from the
// operation, the result code and the system's own text for its last error.
#include "serport.h"

#include "name_resolution.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

const size_t TEXT_SIZE = 1024;

// Line breaks inside a system message would break the one-line report.
void blank_line_breaks(char* text) {
    for (char* c = text; *c != '\0'; ++c)
        if (*c == '\r' || *c == '\n') *c = ' ';
}

// Puts the system's text into out (size bytes) as one line, or, when the system has none, the
// error value and the header that names it. Each message is composed in its own buffer, so that
// exceptions built on several threads at once do not mix their texts.
void fill_system_text(char* out, size_t size, const char* text, unsigned error, const char* header) {
    if (text != nullptr) {
        snprintf(out, size, "%s", text);
        blank_line_breaks(out);
    } else {
        snprintf(out, size, "error code 0x%08X (see %s)", error, header);
    }
    out[size - 1] = '\0';
}

#ifdef _WIN32
// The system's text for the calling thread's last error.
void WIN32_strerror(char* out, size_t size) {
    DWORD error = GetLastError();
    char local[TEXT_SIZE];
    DWORD got = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                               error, 0x400, local, TEXT_SIZE, NULL);
    fill_system_text(out, size, got != 0 ? local : nullptr, (unsigned)error, "windows.h");
}

void system_error_text(char* out, size_t size) { WIN32_strerror(out, size); }
#else
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
// The system's description of an errno value, or null when it has none; a constant text.
const char* describe_errno(int error, char*, size_t) { return strerrordesc_np(error); }
#else
// strerror_r is the XSI one (an int) on most systems and the GNU one (a text) on older glibc;
// strerror itself shares one buffer between threads.
inline const char* errno_text_from(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }
inline const char* errno_text_from(const char* text, const char*) { return text; }
const char* describe_errno(int error, char* buffer, size_t size) {
    return error == 0 ? nullptr : errno_text_from(strerror_r(error, buffer, size), buffer);
}
#endif

// The system's text for the calling thread's errno.
void POSIX_strerror(char* out, size_t size) {
    int error = errno;
    char local[TEXT_SIZE];
    fill_system_text(out, size, describe_errno(error, local, sizeof local), (unsigned)error, "errno.h");
}

void system_error_text(char* out, size_t size) { POSIX_strerror(out, size); }
#endif

// Some names differ from the member's: SetDTR prints "SetDtr()", and so on.
const char* member_name(int memberId) {
    switch (static_cast<SerPort_Operation>(memberId)) {
    case SERPORT_ID_CHECK: return "Check()";
    case SERPORT_ID_OPEN: return "Open()";
    case SERPORT_ID_WRITE: return "Write()";
    case SERPORT_ID_READ: return "Read()";
    case SERPORT_ID_WAITFORREADS: return "WaitForReads()";
    case SERPORT_ID_WAITFORWRITES: return "WaitForWrites()";
    case SERPORT_ID_PENDINGREADS: return "PendingReads()";
    case SERPORT_ID_SENDBREAK: return "SendBreak()";
    case SERPORT_ID_PURGEALL: return "PurgeAll()";
    case SERPORT_ID_PURGEREADS: return "PurgeReads()";
    case SERPORT_ID_PURGEWRITES: return "PurgeWrites()";
    case SERPORT_ID_SETFLOWRTSCTS: return "SetFlowRtsCts()";
    case SERPORT_ID_SETFLOWXONXOFF: return "SetFlowXonXoff()";
    case SERPORT_ID_SETFLOWOFF: return "SetFlowOff()";
    case SERPORT_ID_SETDTR: return "SetDtr()";
    case SERPORT_ID_SETRTS: return "SetRts()";
    case SERPORT_ID_CLEARDTR: return "ClearDtr()";
    case SERPORT_ID_CLEARRTS: return "ClearRts()";
    case SERPORT_ID_GETLINESTATE: return "GetLineState()";
    case SERPORT_ID_GETCOMSTATUS: return "GetComStatus()";
    }
    return nullptr;
}

// The ports an ambiguous name selected, as the thread that resolved it noted them.
void compose_ambiguity(char* text, const char* name) {
    const char* which = serport_detail::ambiguous_name_text();
    if (*which == '\0') snprintf(text, TEXT_SIZE, "%s: The name selects more than one port", name);
    else snprintf(text, TEXT_SIZE, "%s: %s", name, which);
}

// The message for one of the port's own conditions; false for any other code.
bool compose_condition(char* text, const char* name, int errorCode) {
    switch (static_cast<SerPort_Condition>(errorCode)) {
    case SERPORT_E_NOT_OPEN: snprintf(text, TEXT_SIZE, "%s: Device not open", name); return true;
    case SERPORT_E_ALREADY_OPEN: snprintf(text, TEXT_SIZE, "%s: Device already open", name); return true;
    case SERPORT_E_INVALID_ARG: snprintf(text, TEXT_SIZE, "%s: Invalid argument", name); return true;
    case SERPORT_E_HW_FLOW: snprintf(text, TEXT_SIZE, "%s: Hardware control flow enabled", name); return true;
    case SERPORT_E_AMBIGUOUS_NAME: compose_ambiguity(text, name); return true;
    }
    return false;
}

// The platform call a failure code names; null for any other code.
const char* failed_call(int errorCode) {
    switch (static_cast<SerPort_CallFailure>(errorCode)) {
    case SERPORT_E_SETUPCOMM: return "SetupComm()";
    case SERPORT_E_CREATEFILE: return "CreateFile()";
    case SERPORT_E_CREATEEVENT: return "CreateEvent()";
    case SERPORT_E_CREATETHREAD: return "CreateThread()";
    case SERPORT_E_GETCOMMSTATE: return "GetCommState()";
    case SERPORT_E_SETCOMMSTATE: return "SetCommState()";
    case SERPORT_E_SETCOMMBREAK: return "SetCommBreak()";
    case SERPORT_E_CLEARCOMMBREAK: return "ClearCommBreak()";
    case SERPORT_E_SETCOMMTIMEOUTS: return "SetCommTimeouts()";
    case SERPORT_E_FLUSHFILEBUFFERS: return "FlushFileBuffers()";
    case SERPORT_E_ESCAPECOMMFUNCTION: return "EscapeCommFunction()";
    case SERPORT_E_GETCOMMMODEMSTATUS: return "GetCommModemStatus()";
    case SERPORT_E_WAITFORSINGLEOBJECT: return "WaitForSingleObject()";
    case SERPORT_E_CLEARCOMMERROR: return "ClearCommError()";
    case SERPORT_E_PURGECOMM: return "PurgeComm()";
    }
    return nullptr;
}

// The message for a failed platform call, ending in the system's text for its last error;
// returns where that text begins, or -1 for any other code, without looking at the last error.
int compose_call_failure(char* text, const char* name, int errorCode) {
    const char* call = failed_call(errorCode);
    if (call == nullptr) return -1;
    char system[TEXT_SIZE];
    system_error_text(system, sizeof system);
    int head = snprintf(text, TEXT_SIZE, "%s: WIN32 %s failed: ", name, call);
    if (head < 0 || (size_t)head >= TEXT_SIZE) return (int)TEXT_SIZE - 1;
    snprintf(text + head, TEXT_SIZE - (size_t)head, "%s", system);
    return head;
}

}  // namespace

SerPort_Exception::SerPort_Exception(int memberId_, int errorCode_) noexcept
    : memberId(memberId_), errorCode(errorCode_), systemTextAt(-1) {
    const char* name = member_name(memberId);
    if (name == nullptr) {
        snprintf(text, sizeof text, "BUG! Unknow member Id (%d)", memberId);
        return;
    }
    if (compose_condition(text, name, errorCode)) return;
    systemTextAt = compose_call_failure(text, name, errorCode);
    if (systemTextAt < 0) snprintf(text, sizeof text, "%s: BUG! Unknow error Id (%d)", name, errorCode);
}

SerPort_Exception::~SerPort_Exception() noexcept {}

const char* SerPort_Exception::what() const noexcept { return text; }

int SerPort_Exception::Member() const noexcept { return memberId; }

int SerPort_Exception::Errno() const noexcept { return errorCode; }

const char* SerPort_Exception::SystemText() const noexcept { return systemTextAt < 0 ? "" : text + systemTextAt; }
