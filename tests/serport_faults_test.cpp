// Failures a pseudo-terminal cannot produce, reached by making one platform call fail with a
// chosen errno: each failure code, its system text, and no descriptor left behind.
#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "posix_calls.h"
#include "pty_pair.h"
#include "serport.h"

using namespace serport_detail;

namespace {

// Which call fails, on which of its uses, with which errno.
struct Fault {
    const char* call = "";
    int nth = 1;
    int error = 0;
    unsigned long request = 0;  // for ioctl: only this request fails
};

// The worker reads the fault while a test installs the next one: each one gets its own slot,
// published whole.
Fault g_slots[64];
std::atomic<int> g_nextSlot{0};
std::atomic<const Fault*> g_current{&g_slots[0]};
void inject(const Fault& fault) {
    Fault& slot = g_slots[++g_nextSlot % 64];
    slot = fault;
    g_current = &slot;
}
const Fault& current() { return *g_current; }
std::atomic<int> g_uses{0};
std::atomic<int> g_deviceFd{-1};
std::atomic<bool> g_failEventWaits{false};  // the application thread's single-descriptor waits
std::atomic<bool> g_deviceWritesBlocked{false};
std::atomic<int> g_blockedWrites{0};
std::atomic<bool> g_deviceWritesStall{false};  // the driver's queue stays full
std::atomic<bool> g_eventsLate{false};  // events are set 50 ms after the bytes they announce
std::atomic<bool> g_inEventWait{false};  // the application thread waits on an event
std::atomic<int> g_opens{0};
// What TIOCOUTQ reports while g_queueFrom is set: g_queued bytes, less one for each
// g_queueStepMs since g_queueFrom (0 ms: it never moves).
std::atomic<bool> g_fakeQueue{false};
std::atomic<int> g_queued{0};
std::atomic<int> g_queueStepMs{0};
Clock::time_point g_queueFrom;
std::atomic<int> g_drains{0};
PosixCalls g_real = posix_real_calls();

bool fails(const char* call) {
    const Fault& fault = current();
    if (std::strcmp(fault.call, call) != 0) return false;
    if (++g_uses != fault.nth) return false;
    errno = fault.error;
    return true;
}

int fake_open(const char* path, int flags) {
    ++g_opens;
    if (fails("open")) return -1;
    int fd = g_real.open(path, flags);
    g_deviceFd = fd;
    return fd;
}
int fake_flock(int fd, int op) { return fails("flock") ? -1 : g_real.flock(fd, op); }
int fake_queue_length() {
    int steps = g_queueStepMs > 0 ? (int)(ms_since(g_queueFrom) / g_queueStepMs) : 0;
    return std::max(0, g_queued - steps);
}
int fake_ioctl(int fd, unsigned long request, void* arg) {
    if (request == TIOCOUTQ && g_fakeQueue) { *static_cast<int*>(arg) = fake_queue_length(); return 0; }
    if (request == current().request && fails("ioctl")) return -1;
    return g_real.ioctl(fd, request, arg);
}
int fake_fcntl(int fd, int cmd, int arg) { return fails("fcntl") ? -1 : g_real.fcntl(fd, cmd, arg); }
int fake_tcgetattr(int fd, struct termios* tio) {
    if (fails("tcgetattr")) return -1;
    int rc = g_real.tcgetattr(fd, tio);
    if (std::strcmp(current().call, "readback") == 0 && ++g_uses == current().nth) tio->c_cflag ^= CSTOPB;
    return rc;
}
int fake_tcsetattr(int fd, int when, const struct termios* tio) {
    return fails("tcsetattr") ? -1 : g_real.tcsetattr(fd, when, tio);
}
int fake_tcflush(int fd, int queue) { return fails("tcflush") ? -1 : g_real.tcflush(fd, queue); }
int fake_tcdrain(int fd) {
    ++g_drains;
    return fails("tcdrain") ? -1 : g_real.tcdrain(fd);
}
// An event's channel: an eventfd, or a pipe where the library does without the Linux calls.
int fake_eventfd(unsigned initial, int flags) { return fails("eventfd") ? -1 : g_real.eventfd(initial, flags); }
int fake_pipe(int fds[2]) { return fails("eventfd") ? -1 : g_real.pipe(fds); }
int fake_poll(struct pollfd* fds, nfds_t count, int ms) {
    if (count == 1 && g_failEventWaits) { errno = EINVAL; return -1; }
    if (count == 1) g_inEventWait = true;
    return g_real.poll(fds, count, ms);
}
ssize_t fake_read(int fd, void* buf, size_t len) {
    if (fd == g_deviceFd && fails("read")) return -1;
    return g_real.read(fd, buf, len);
}
ssize_t fake_write(int fd, const void* buf, size_t len) {
    if (fd != g_deviceFd && g_eventsLate) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (fd == g_deviceFd) {
        if (g_deviceWritesStall) { errno = EAGAIN; return -1; }
        if (g_deviceWritesBlocked) {
            ++g_blockedWrites;
            while (g_deviceWritesBlocked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return g_real.write(fd, buf, len);
}

// Starts the worker only after the port has given up waiting for it.
void* (*g_entry)(void*);
int late_thread(pthread_t* thread, const pthread_attr_t* attr, void* (*entry)(void*), void* arg) {
    if (fails("pthread_create")) return current().error;
    if (std::strcmp(current().call, "late") != 0) return g_real.pthread_create(thread, attr, entry, arg);
    g_entry = entry;
    return g_real.pthread_create(thread, attr, [](void* a) -> void* {
        std::this_thread::sleep_for(std::chrono::milliseconds(2300));
        return g_entry(a);
    }, arg);
}

class PortFaults : public testing::Test {
protected:
    void SetUp() override {
        inject(Fault());
        g_uses = 0;
        g_failEventWaits = false;
        g_deviceWritesBlocked = false;
        g_deviceWritesStall = false;
        g_eventsLate = false;
        g_inEventWait = false;
        g_blockedWrites = 0;
        g_opens = 0;
        g_fakeQueue = false;
        g_drains = 0;
        posix_calls.open = fake_open;
        posix_calls.flock = fake_flock;
        posix_calls.ioctl = fake_ioctl;
        posix_calls.fcntl = fake_fcntl;
        posix_calls.tcgetattr = fake_tcgetattr;
        posix_calls.tcsetattr = fake_tcsetattr;
        posix_calls.tcflush = fake_tcflush;
        posix_calls.tcdrain = fake_tcdrain;
        posix_calls.eventfd = fake_eventfd;
        posix_calls.pipe = fake_pipe;
        posix_calls.poll = fake_poll;
        posix_calls.read = fake_read;
        posix_calls.write = fake_write;
        posix_calls.pthread_create = late_thread;
        descriptors = open_descriptor_count();
    }
    void TearDown() override {
        g_deviceWritesBlocked = false;
        g_deviceWritesStall = false;
        port.Close();
        posix_calls = posix_real_calls();
    }

    int openPort() { return port.Open(pty.path(), 115200, "8N1", 32); }

    std::string text(int member, int code) { return SerPort_Exception(member, code).what(); }

    PtyPair pty;
    SerPort port;
    int descriptors = 0;
};

struct OpenFault {
    const char* name;
    Fault fault;
    int code;
    bool leftOpen;  // failed after the line settings were in force
};

void PrintTo(const OpenFault& c, std::ostream* out) { *out << c.name; }

class OpenFaults : public PortFaults, public testing::WithParamInterface<OpenFault> {};

TEST_P(OpenFaults, ReturnTheirCodeWithTheSystemTextAndLeakNothing) {
    const OpenFault& c = GetParam();
    inject(c.fault);
    int rc = openPort();
    std::string message = text(SERPORT_ID_OPEN, rc);
    EXPECT_EQ(rc, c.code);
    EXPECT_EQ(port.isOpen(), c.leftOpen);
    int error = c.fault.error;
    if (std::strcmp(c.fault.call, "flock") == 0) error = EBUSY;
    if (std::strcmp(c.fault.call, "readback") == 0) error = EINVAL;
    if (std::strcmp(c.fault.call, "late") == 0) error = ETIMEDOUT;
    EXPECT_NE(message.find(std::string("failed: ") + std::strerror(error)), std::string::npos) << message;
    port.Close();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(open_descriptor_count(), descriptors);
    inject(Fault());
    EXPECT_EQ(openPort(), 0) << "the device is usable again";
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, OpenFaults,
    testing::Values(
        OpenFault{"DeviceOpen", {"open", 1, EACCES, 0}, SERPORT_E_CREATEFILE, false},
        OpenFault{"ExclusiveLock", {"flock", 1, EWOULDBLOCK, 0}, SERPORT_E_CREATEFILE, false},
        OpenFault{"ExclusiveTerminal", {"ioctl", 1, ENOTTY, TIOCEXCL}, SERPORT_E_SETUPCOMM, false},
        OpenFault{"NonBlockingMode", {"fcntl", 1, EBADF, 0}, SERPORT_E_SETCOMMTIMEOUTS, false},
        OpenFault{"ReadSettings", {"tcgetattr", 1, EIO, 0}, SERPORT_E_GETCOMMSTATE, false},
        OpenFault{"WriteSettings", {"tcsetattr", 1, EINVAL, 0}, SERPORT_E_SETCOMMSTATE, false},
        OpenFault{"SettingsReadBackDiffer", {"readback", 2, 0, 0}, SERPORT_E_SETCOMMSTATE, false},
        OpenFault{"FirstEvent", {"eventfd", 1, EMFILE, 0}, SERPORT_E_CREATEEVENT, true},
        OpenFault{"SecondEvent", {"eventfd", 2, EMFILE, 0}, SERPORT_E_CREATEEVENT, true},
        OpenFault{"ThirdEvent", {"eventfd", 3, ENFILE, 0}, SERPORT_E_CREATEEVENT, true},
        OpenFault{"Thread", {"pthread_create", 1, EAGAIN, 0}, SERPORT_E_CREATETHREAD, true},
        OpenFault{"StartSignalLate", {"late", 1, 0, 0}, SERPORT_E_WAITFORSINGLEOBJECT, true}),
    [](const testing::TestParamInfo<OpenFault>& p) { return std::string(p.param.name); });

TEST_F(PortFaults, FailedOpenKeepsTheDeviceSettings) {
    struct termios before, after;
    ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
    inject(Fault{"eventfd", 2, EMFILE, 0});
    ASSERT_EQ(openPort(), SERPORT_E_CREATEEVENT);
    port.Close();
    ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
    EXPECT_EQ(before.c_lflag, after.c_lflag);
    EXPECT_EQ(before.c_iflag, after.c_iflag);
    EXPECT_EQ(cfgetospeed(&before), cfgetospeed(&after));
}

TEST_F(PortFaults, FailedDrainIsAFailedFlush) {
    ASSERT_EQ(openPort(), 0);
    inject(Fault{"tcdrain", 1, EIO, 0});
    int rc = port.WaitForWrites();
    EXPECT_EQ(rc, SERPORT_E_FLUSHFILEBUFFERS);
    EXPECT_EQ(text(SERPORT_ID_WAITFORWRITES, rc),
              std::string("WaitForWrites(): WIN32 FlushFileBuffers() failed: ") + std::strerror(EIO));
}

TEST_F(PortFaults, FailedWaitIsReported) {
    ASSERT_EQ(openPort(), 0);
    g_failEventWaits = true;
    int rc = port.WaitForReads(100);
    EXPECT_EQ(rc, SERPORT_E_WAITFORSINGLEOBJECT);
    EXPECT_NE(text(SERPORT_ID_WAITFORREADS, rc).find(std::strerror(EINVAL)), std::string::npos);
}

TEST_F(PortFaults, LateEventForBytesAlreadyTakenIsNoAnswer) {
    ASSERT_EQ(openPort(), 0);
    g_eventsLate = true;
    pty.send({0x06});
    ASSERT_TRUE(eventually([&] { return port.PendingReads() == 1; }));
    uint8_t byte;
    ASSERT_EQ(port.Read(&byte, 1), 1);  // taken before the event announcing it is set
    auto start = Clock::now();
    EXPECT_EQ(port.WaitForReads(300), 0);
    EXPECT_GE(ms_since(start), 290)
        << "a stale event ended the wait as if nothing would come";
}

// A device that fails (an adapter unplugged) while the application waits for an answer: the
// wait ends at once with the device's error, after whatever had arrived before it.
TEST_F(PortFaults, DeviceFailureEndsAWaitForReadsWithItsError) {
    ASSERT_EQ(openPort(), 0);
    pty.send({0x06});
    ASSERT_TRUE(eventually([&] { return port.PendingReads() == 1; }));
    inject(Fault{"read", 1, ENXIO, 0});
    EXPECT_EQ(port.WaitForReads(2000), 1) << "the bytes that came before the failure first";
    uint8_t byte;
    ASSERT_EQ(port.Read(&byte, 1), 1);
    g_inEventWait = false;
    std::thread unplug([&] {
        if (eventually([] { return g_inEventWait.load(); })) pty.send({0x15});  // the worker reads, and fails
    });
    auto start = Clock::now();
    int rc = port.WaitForReads(2000);
    long waited = ms_since(start);
    unplug.join();
    EXPECT_EQ(rc, SERPORT_E_WAITFORSINGLEOBJECT);
    EXPECT_EQ(text(SERPORT_ID_WAITFORREADS, rc),
              std::string("WaitForReads(): WIN32 WaitForSingleObject() failed: ") + std::strerror(ENXIO));
    EXPECT_LT(waited, 1000);
    EXPECT_EQ(port.WaitForReads(2000), SERPORT_E_WAITFORSINGLEOBJECT) << "and every wait after it";
}


// --- Bytes that stop leaving -------------------------------------------------------------------

// 100 bytes at 115200 bit/s take about 10 ms of line time; the wait allows that plus 2 s.
const long STALL_BOUND_MS = 2010;

TEST_F(PortFaults, BytesThatStopLeavingEndWaitForWritesWithATimeOut) {
    ASSERT_EQ(openPort(), 0);
    g_deviceWritesStall = true;  // a line held off: the driver takes nothing more
    std::vector<uint8_t> bytes = pattern(100);
    ASSERT_EQ(port.Write(bytes.data(), 100), 100);
    auto start = Clock::now();
    int rc = port.WaitForWrites();
    long waited = ms_since(start);
    EXPECT_EQ(rc, SERPORT_E_FLUSHFILEBUFFERS);
    EXPECT_EQ(text(SERPORT_ID_WAITFORWRITES, rc),
              std::string("WaitForWrites(): WIN32 FlushFileBuffers() failed: ") + std::strerror(ETIMEDOUT));
    EXPECT_GE(waited, STALL_BOUND_MS - 10);
    EXPECT_LT(waited, STALL_BOUND_MS + 1500);
    g_deviceWritesStall = false;  // the line moves again: the port still works
    EXPECT_EQ(port.WaitForWrites(), 0);
    EXPECT_EQ(pty.receive(100), bytes);
}

// tcdrain waits without bound on a held line, so it comes only once the driver's queue is empty.
TEST_F(PortFaults, ADriverQueueThatStopsEmptyingEndsTheWaitBeforeTheDrain) {
    ASSERT_EQ(openPort(), 0);
    g_queued = 100;
    g_queueStepMs = 0;
    g_fakeQueue = true;
    auto start = Clock::now();
    int rc = port.WaitForWrites();
    long waited = ms_since(start);
    EXPECT_EQ(rc, SERPORT_E_FLUSHFILEBUFFERS);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_GE(waited, STALL_BOUND_MS - 10);
    EXPECT_LT(waited, STALL_BOUND_MS + 1500);
    EXPECT_EQ(g_drains, 0);
}

// Three bytes leave the driver 1.5 s apart: far longer than their line time, and in all longer
// than the bound, but each one that leaves shows that the line moves.
TEST_F(PortFaults, ALineThatMovesSlowlyNeverTimesOut) {
    ASSERT_EQ(openPort(), 0);
    g_queued = 3;
    g_queueStepMs = 1500;
    g_queueFrom = Clock::now();
    g_fakeQueue = true;
    EXPECT_EQ(port.WaitForWrites(), 0);
    EXPECT_GE(ms_since(g_queueFrom), 4490);
    EXPECT_EQ(g_drains, 1);
}

// --- Names too long to pass on ----------------------------------------------------------------

// A name of 300 characters whose first 255 name the pty: cut at 255, it would reach the pty.
std::string overlong_name_of(const std::string& device) {
    size_t cut = device.rfind('/');
    std::string head = device.substr(0, cut) + std::string(255 - device.size(), '/') + device.substr(cut);
    return head + std::string(300 - head.size(), '0');
}

TEST_F(PortFaults, ANameTooLongIsRefusedNeverCut) {
    std::string name = overlong_name_of(pty.path());
    ASSERT_EQ(name.size(), 300u);
    ASSERT_EQ(access(name.substr(0, 255).c_str(), F_OK), 0) << "the first 255 characters name the pty";
    errno = 0;
    EXPECT_EQ(port.Check(name.c_str()), SERPORT_CHECK_OTHER_ERROR);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(port.Open(name.c_str(), 115200, "8N1", 32), SERPORT_E_INVALID_ARG);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(g_opens, 0) << "nothing was opened";
    EXPECT_EQ(port.Check(name.substr(0, 255).c_str()), SERPORT_CHECK_USABLE) << "255 characters are passed on";
    EXPECT_EQ(port.Open(name.substr(0, 255).c_str(), 115200, "8N1", 32), 0);
}

}  // namespace
