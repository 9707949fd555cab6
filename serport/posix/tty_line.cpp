// The tty transport's line control and status: the modem lines through TIOCM* ioctls, the flow
// bits, breaks and the driver's line-error counters. The device is shared with the worker as it
// runs.
#include <cerrno>
#include <chrono>
#include <thread>
#include <sys/ioctl.h>

#include "line_settings.h"
#include "posix_calls.h"
#include "serport.h"
#include "tty_settings.h"
#include "tty_transport.h"

namespace serport_detail {

namespace {

const PosixCalls& sys() { return posix_calls; }
// How much longer than their line time the bytes queued before a break may take to leave.
const int DRAIN_MARGIN_MS = 100;

int ioctl_retrying(int fd, unsigned long request) {
    int rc;
    do rc = sys().ioctl(fd, request, nullptr);
    while (rc != 0 && errno == EINTR);
    return rc;
}

// Linux starts a break only once the driver's output queue is empty, and waits for that without
// bound while flow control holds the line off. So wait here instead, for at most as long as the
// bytes written before the break (in the driver and still in the ring) take at the line's rate,
// plus a margin; false when the driver still holds some by then. A driver that cannot say what
// it holds is left to the kernel's own wait.
bool output_drained(int fd, int bitrate, uint32_t unsent) {
    int queued;
    if (sys().ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0) return true;
    // The time the bytes take in an 8N1 frame: the margin covers a wider one.
    long lineMs = line_time_ms((uint32_t)queued + unsent, FRAME_8N1_BITS, bitrate);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(lineMs + DRAIN_MARGIN_MS);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (sys().ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0) return true;
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

int line_state_from_modem_bits(int bits) {
    return ((bits & TIOCM_CTS) ? SERPORT_LINE_CTS : 0) | ((bits & TIOCM_DSR) ? SERPORT_LINE_DSR : 0) |
           ((bits & TIOCM_CAR) ? SERPORT_LINE_DCD : 0) | ((bits & TIOCM_RNG) ? SERPORT_LINE_RI : 0);
}

}  // namespace

bool TtyTransport::SetOutput(Output line, bool raised) {
    int bit = line == OUTPUT_RTS ? TIOCM_RTS : TIOCM_DTR;
    return sys().ioctl(fd_, raised ? TIOCMBIS : TIOCMBIC, &bit) == 0;
}

bool TtyTransport::LineState(int& lines) {
    int bits;
    if (sys().ioctl(fd_, TIOCMGET, &bits) != 0) return false;
    lines = line_state_from_modem_bits(bits);
    return true;
}

// A signal (the user's Ctrl+C) does not make the break fail: the call is made again.
bool TtyTransport::StartBreak(uint32_t unsentBytes) {
    if (!output_drained(fd_, bitrate_, unsentBytes)) { errno = EBUSY; return false; }
    return ioctl_retrying(fd_, TIOCSBRK) == 0;
}

bool TtyTransport::EndBreak() { return ioctl_retrying(fd_, TIOCCBRK) == 0; }

// The working copy keeps the new bits even when the device refuses them.
bool TtyTransport::SetFlow(int mode) {
    settings_set_flow(settings_, mode);
    return settings_write(fd_, settings_);
}

// The counters only grow: an error is a counter that moved since the last look. Without a
// baseline from Open, counting starts at the first look that succeeds; a failed look leaves the
// baseline as it was.
bool TtyTransport::LineErrors(unsigned& errors) {
    ErrorCounts before = errorBase_, now;
    if (!read_error_counts(fd_, now)) return false;
    if (!before.known) before = now;
    errorBase_ = now;
    errors = (now.brk != before.brk ? LINE_ERROR_BREAK : 0) |
             (now.parity != before.parity ? LINE_ERROR_PARITY : 0) |
             (now.frame != before.frame ? LINE_ERROR_FRAME : 0) |
             (now.overrun != before.overrun ? LINE_ERROR_OVERRUN : 0) |
             (now.bufOverrun != before.bufOverrun ? LINE_ERROR_RX_OVERFLOW : 0);
    return true;
}

}  // namespace serport_detail
