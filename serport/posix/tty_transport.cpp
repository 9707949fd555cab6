// The tty transport's life and its bytes: probe, open for exclusive use with the line settings,
// non-blocking reads and writes, the worker's poll on the descriptor, drain, purge, and putting
// back what Open changed. Each platform call goes through posix_calls, with its failure beside it.
#include "tty_transport.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>

#include "identity_transport.h"
#include "opened_port.h"
#include "posix_calls.h"
#include "serport.h"
#include "tty_settings.h"

namespace serport_detail {

namespace {

const PosixCalls& sys() { return posix_calls; }

const int OPEN_FLAGS = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

// Closes fd and keeps errno as the failure before it left it.
void close_quietly(int fd) {
    int saved = errno;
    sys().close(fd);
    errno = saved;
}

// Exclusive use: flock holds against every other opener, root included; TIOCEXCL makes the
// kernel refuse other opens as well. A held lock reads as "busy".
int take_exclusive_lock(int fd) {
    if (sys().flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EWOULDBLOCK) errno = EBUSY;
    return -1;
}

// Exclusive mode belongs to the tty, not to one descriptor: set tells whether it was off
// before, so that Close turns off only what Open turned on. A kernel that cannot tell
// (no TIOCGEXCL) counts as off.
int take_exclusive_mode(int fd, bool& set) {
    bool already = exclusive_mode_on(fd);
    if (sys().ioctl(fd, TIOCEXCL, nullptr) != 0) return -1;
    set = !already;
    return 0;
}

int check_verdict_for_open_error(int error) {
    switch (error) {
    case ENOENT: return SERPORT_CHECK_NOT_FOUND;
    case EACCES: case EPERM: case EBUSY: return SERPORT_CHECK_ACCESS_DENIED;
    default: return SERPORT_CHECK_OTHER_ERROR;
    }
}

}  // namespace

Transport* make_device_transport() { return new (std::nothrow) TtyTransport; }

Transport* make_checked_device_transport(const ExpectedPort& expected) {
    return new (std::nothrow) TtyTransport(&expected);
}

// The node is looked at before the open, so that a node that has become another device is not
// even opened, and the descriptor after it, so that a swap in between is caught before anything
// is changed: the device is let go as it was found.
int TtyTransport::OpenNode(const char* name) {
    if (expected_ != nullptr && !node_is_expected(name, *expected_)) { errno = ENODEV; return -1; }
    int fd = sys().open(name, OPEN_FLAGS);
    if (fd < 0) return -1;
    if (expected_ != nullptr && !descriptor_is_expected(fd, *expected_)) { sys().close(fd); errno = ENODEV; return -1; }
    return fd;
}

// A device held by another opener (its flock) is "in use"; one that opens but is no terminal is
// of another type. One that is no longer the port its name selected is not found.
int TtyTransport::Probe(const char* name) {
    int fd = OpenNode(name);
    if (fd < 0) return errno == ENODEV && expected_ != nullptr ? SERPORT_CHECK_NOT_FOUND : check_verdict_for_open_error(errno);
    int verdict = sys().flock(fd, LOCK_EX | LOCK_NB) != 0 ? SERPORT_CHECK_ACCESS_DENIED
                  : sys().isatty(fd)                      ? SERPORT_CHECK_USABLE
                                                          : SERPORT_CHECK_NOT_TTY;
    close_quietly(fd);
    return verdict;
}

int TtyTransport::Acquire(const char* name, int) {
    if ((fd_ = OpenNode(name)) < 0) { fd_ = -1; return SERPORT_E_CREATEFILE; }
    // Another holder's device is let go at once, untouched: its queues, its exclusive mode and
    // its settings are its own.
    if (take_exclusive_lock(fd_) != 0) { close_quietly(fd_); fd_ = -1; return SERPORT_E_CREATEFILE; }
    // Stands for SetupComm: the kernel's queues have fixed sizes, so what is set up here is the
    // terminal itself, taken for exclusive use; anything that is not a terminal fails here.
    if (take_exclusive_mode(fd_, exclusiveSet_) != 0) return SERPORT_E_SETUPCOMM;
    lowLatencySet_ = request_low_latency(fd_);
    sys().tcflush(fd_, TCOFLUSH);
    // Stands for SetCommTimeouts: reads and writes that return at once with what there is.
    if (sys().fcntl(fd_, F_SETFL, O_RDWR | O_NONBLOCK) != 0) return SERPORT_E_SETCOMMTIMEOUTS;
    if (sys().tcgetattr(fd_, &settings_) != 0) return SERPORT_E_GETCOMMSTATE;
    saved_ = settings_;
    return 0;
}

int TtyTransport::Configure(const LineSettings& settings) {
    bitrate_ = settings.bitrate;
    cfsetispeed(&settings_, termios_speed(settings.bitrate));
    cfsetospeed(&settings_, termios_speed(settings.bitrate));
    apply_format(settings, settings_);
    make_raw_line(settings_);
    // A driver that adjusts the request has changed the device all the same.
    settingsWritten_ = true;
    if (!settings_write(fd_, settings_)) return SERPORT_E_SETCOMMSTATE;
    read_error_counts(fd_, errorBase_);  // a pty keeps no error counts: nothing to start from
    linesSaved_ = read_modem_lines(fd_, savedLines_);
    int lines = TIOCM_DTR | TIOCM_RTS;
    sys().ioctl(fd_, TIOCMBIS, &lines);  // a pty has no modem lines: nothing to raise
    sys().tcflush(fd_, TCIOFLUSH);
    return 0;
}

long TtyTransport::Write(const uint8_t* bytes, uint32_t len) {
    for (;;) {
        ssize_t n = sys().write(fd_, bytes, len);
        if (n >= 0) return (long)n;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;  // the driver's queue is full
        if (errno != EINTR) return -1;
    }
}

long TtyTransport::Read(uint8_t* bytes, uint32_t len) {
    for (;;) {
        ssize_t n = sys().read(fd_, bytes, len);
        if (n >= 0) return (long)n;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;  // nothing there
        if (errno != EINTR) return -1;
    }
}

// With nothing wanted the descriptor is still watched, for a hang-up. A tty's poll takes in
// what the tty layer still buffers, as its read does, and the far side's bytes wake it.
WorkerWait TtyTransport::WaitFor(bool input, bool output) { return WorkerWait{fd_, input, output}; }

// tcdrain waits without bound while the line is held off, so the wait before it watches this.
uint32_t TtyTransport::OutputQueued() {
    int queued;
    if (sys().ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0) return 0;
    return (uint32_t)queued;
}

bool TtyTransport::Drain() {
    int rc;
    do rc = sys().tcdrain(fd_);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool TtyTransport::Purge(Queue queues) {
    int queue = queues == QUEUE_TX ? TCOFLUSH : queues == QUEUE_RX ? TCIFLUSH : TCIOFLUSH;
    return sys().tcflush(fd_, queue) == 0;
}

// By the record of what Open changed; a device this port never got is not touched.
void TtyTransport::Restore() {
    if (fd_ < 0) return;
    sys().tcflush(fd_, TCIOFLUSH);
    if (settingsWritten_) restore_settings(fd_, saved_);
    if (linesSaved_) restore_modem_lines(fd_, savedLines_);
    if (lowLatencySet_) end_low_latency(fd_);
}

void TtyTransport::Close() {
    if (fd_ < 0) return;
    if (exclusiveSet_) sys().ioctl(fd_, TIOCNXCL, nullptr);
    sys().close(fd_);
    fd_ = -1;
}

}  // namespace serport_detail
