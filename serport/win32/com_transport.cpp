// The COM transport's life and its bytes: probe, open with the line settings, reads that return
// at once, writes with a time-out, flush, purge, and putting back the settings Open changed.
// Each platform call goes through win32_calls, with its failure code beside it.
#include "com_transport.h"

#include <new>

#include "identity_transport.h"
#include "port_list_win32.h"
#include "serport.h"
#include "win32_calls.h"

namespace serport_detail {

namespace {

const Win32Calls& sys() { return win32_calls; }

// Calls on one device handle wait for each other: a write held off by flow control would hold
// every later call (Close's among them) for as long as the line stays off. Each of the worker's
// writes carries at most about 91 ms of line time (one byte at 110 bit/s), so this bounds a held
// write without cutting a moving one short; the worker then sees Close's request to stop.
const DWORD WRITE_TIMEOUT_MS = 500;
const DWORD PURGE_ALL = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;

// For reading and writing, no sharing, no security attributes, existing devices only.
HANDLE open_device(const char* name) {
    return sys().CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, NULL);
}

// Closes a handle and keeps the last error as the failure before it left it.
void close_quietly(HANDLE h) {
    DWORD saved = GetLastError();
    sys().CloseHandle(h);
    SetLastError(saved);
}

int check_verdict_for_open_error(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND: return SERPORT_CHECK_NOT_FOUND;
    case ERROR_ACCESS_DENIED: case ERROR_SHARING_VIOLATION: return SERPORT_CHECK_ACCESS_DENIED;
    default: return SERPORT_CHECK_OTHER_ERROR;
    }
}

// A type the system cannot name but reports no error for counts as a character device.
int check_verdict_for_type(HANDLE probe) {
    if (sys().GetFileType(probe) == FILE_TYPE_CHAR) return SERPORT_CHECK_USABLE;
    DWORD type = sys().GetFileType(probe);
    DWORD error = GetLastError();
    return type == FILE_TYPE_UNKNOWN && error == NO_ERROR ? SERPORT_CHECK_USABLE : SERPORT_CHECK_NOT_TTY;
}

// Data bits, parity and stop bits.
void apply_format(const LineSettings& settings, DCB& dcb) {
    dcb.ByteSize = (BYTE)settings.dataBits;
    dcb.Parity = settings.parity == 'O' ? ODDPARITY : settings.parity == 'E' ? EVENPARITY : NOPARITY;
    dcb.StopBits = settings.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
}

// Binary bytes, no flow control, DTR and RTS raised, no character replaced or dropped. The
// reserved bits and the special characters stay as the device reported them.
void set_plain_line(DCB& dcb) {
    dcb.fBinary = 1;
    dcb.fParity = 1;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = 0;
    dcb.fTXContinueOnXoff = 0;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fErrorChar = 0;
    dcb.fNull = 0;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = 0;
    dcb.XonLim = 2048;
    dcb.XoffLim = 1024;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
}

}  // namespace

Transport* make_device_transport() { return new (std::nothrow) ComTransport; }

Transport* make_checked_device_transport(const ExpectedPort& expected) {
    return new (std::nothrow) ComTransport(&expected);
}

// A handle has no device instance to ask, so the COM name's is looked up again once the device is
// held, before anything is changed: another device is let go as it was found.
HANDLE ComTransport::OpenDevice(const char* name) {
    HANDLE opened = open_device(name);
    if (opened == INVALID_HANDLE_VALUE || expected_ == nullptr) return opened;
    if (com_port_is_expected(setupapi_calls(), *expected_)) return opened;
    sys().CloseHandle(opened);
    SetLastError(ERROR_DEV_NOT_EXIST);
    return INVALID_HANDLE_VALUE;
}

// One that is no longer the port its name selected is not found.
int ComTransport::Probe(const char* name) {
    HANDLE probe = OpenDevice(name);
    if (probe == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_DEV_NOT_EXIST ? SERPORT_CHECK_NOT_FOUND : check_verdict_for_open_error(GetLastError());
    int verdict = check_verdict_for_type(probe);
    close_quietly(probe);
    return verdict;
}

int ComTransport::Acquire(const char* name, int queueKiB) {
    if ((handle_ = OpenDevice(name)) == INVALID_HANDLE_VALUE) return SERPORT_E_CREATEFILE;
    DWORD queueBytes = (DWORD)queueKiB * 1024;
    if (!sys().SetupComm(handle_, queueBytes, queueBytes)) return SERPORT_E_SETUPCOMM;
    sys().PurgeComm(handle_, PURGE_TXABORT | PURGE_TXCLEAR);
    // Reads return at once with whatever has arrived; a write held off returns what it wrote.
    COMMTIMEOUTS timeouts = {MAXDWORD, 0, 0, 0, WRITE_TIMEOUT_MS};
    if (!sys().SetCommTimeouts(handle_, &timeouts)) return SERPORT_E_SETCOMMTIMEOUTS;
    dcb_.DCBlength = sizeof dcb_;
    if (!sys().GetCommState(handle_, &dcb_)) return SERPORT_E_GETCOMMSTATE;
    savedDcb_ = dcb_;
    return 0;
}

int ComTransport::Configure(const LineSettings& settings) {
    dcb_.BaudRate = (DWORD)settings.bitrate;
    apply_format(settings, dcb_);
    set_plain_line(dcb_);
    if (!sys().SetCommState(handle_, &dcb_)) return SERPORT_E_SETCOMMSTATE;
    settingsInForce_ = true;
    sys().PurgeComm(handle_, PURGE_ALL);
    return 0;
}

long ComTransport::Read(uint8_t* bytes, uint32_t len) {
    DWORD got = 0;
    if (!sys().ReadFile(handle_, bytes, len, &got, NULL)) return -1;
    return (long)got;
}

long ComTransport::Write(const uint8_t* bytes, uint32_t len) {
    DWORD put = 0;
    if (!sys().WriteFile(handle_, bytes, len, &put, NULL)) return -1;
    return (long)put;
}

// Nothing to wait on: the worker's wait ends on its own and it reads after every wait.
WorkerWait ComTransport::WaitFor(bool, bool) { return WorkerWait{NO_WAITABLE, false, false}; }

// FlushFileBuffers waits without bound while the line is held off, so the wait before it watches
// this. The look also clears the line errors: they are kept for the next GetComStatus.
uint32_t ComTransport::OutputQueued() {
    DWORD errors;
    COMSTAT status;
    if (!sys().ClearCommError(handle_, &errors, &status)) return 0;
    unreportedErrors_ |= errors;
    return status.cbOutQue;
}

bool ComTransport::Drain() { return sys().FlushFileBuffers(handle_) != 0; }

bool ComTransport::Purge(Queue queues) {
    DWORD flags = queues == QUEUE_TX   ? PURGE_TXABORT | PURGE_TXCLEAR
                  : queues == QUEUE_RX ? PURGE_RXABORT | PURGE_RXCLEAR
                                       : PURGE_ALL;
    return sys().PurgeComm(handle_, flags) != 0;
}

void ComTransport::Restore() {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    sys().PurgeComm(handle_, PURGE_ALL);
    if (settingsInForce_) sys().SetCommState(handle_, &savedDcb_);
}

void ComTransport::Close() {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    sys().CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
}

}  // namespace serport_detail
