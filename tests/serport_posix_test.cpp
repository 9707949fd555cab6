// The port on a pseudo-terminal: probing, opening and closing with the device's settings put
// back, bytes through both rings, the waits and the purges, and a far side that hangs up.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "open_refusals.h"
#include "linux_parts.h"
#include "pty_pair.h"
#include "serport.h"

namespace {

// Compares only what an open changes and a close must put back: the four flag words, every control
// character and the output speed. The input speed is not compared, so two settings that differ
// only there count as the same.
bool same_settings(const struct termios& a, const struct termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

// Each test gets a fresh pseudo-terminal pair and an unopened port. The port is declared after the
// pty, so it is destroyed first and closes while the device still exists.
class PortOnPty : public testing::Test {
protected:
    void openPort(int bitrate = 115200, const char* format = "8N1") {
        // An ASSERT inside a helper returns only from the helper. The calling test goes on after a
        // failed open, and its later expectations report the rest.
        ASSERT_EQ(port.Open(pty.path(), bitrate, format, 32), 0);
    }

    // Queues bytes and waits until the worker has handed them all to the device.
    void sendThroughPort(const std::vector<uint8_t>& bytes) {
        // Write must accept every byte at once, so the block has to fit in the write ring.
        // WaitForWrites returning 0 means the worker has handed all of it to the device.
        ASSERT_EQ(port.Write(bytes.data(), (unsigned)bytes.size()), (int)bytes.size());
        ASSERT_EQ(port.WaitForWrites(), 0);
    }

    // Takes count bytes out of the receive ring as they arrive.
    std::vector<uint8_t> receiveThroughPort(size_t count) {
        std::vector<uint8_t> got(count);
        size_t done = 0;
        auto start = Clock::now();
        // The 3 s limit bounds the whole receive, not each wait. A timed-out or failed wait (<= 0)
        // just loops back until the deadline.
        while (done < count && ms_since(start) < 3000) {
            if (port.WaitForReads(100) <= 0) continue;
            // Read may return fewer bytes than asked for. For example, 1500 bytes can come out as
            // 512, 512 and 476 over three rounds.
            int n = port.Read(got.data() + done, (unsigned)(count - done));
            if (n > 0) done += (size_t)n;
        }
        // The vector is cut to what actually arrived, so a comparison shows a shortfall instead of
        // trailing zero bytes.
        got.resize(done);
        return got;
    }

    PtyPair pty;
    SerPort port;
};

// Open must leave the line at 9600 bit/s with 8 data bits, no parity, one stop bit and no hardware
// flow control. It must ignore the modem lines and keep the receiver on, turn off all input, local
// and output processing, and set VMIN and VTIME to 0 so a read returns at once with whatever is
// there.
TEST_F(PortOnPty, OpenSetsARawLineAndCloseRestoresTheDevice) {
    struct termios before, during, after;
    ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
    openPort(9600);
    ASSERT_EQ(tcgetattr(pty.slave(), &during), 0);
    EXPECT_EQ(cfgetospeed(&during), B9600);
    EXPECT_EQ(during.c_cflag & CSIZE, (tcflag_t)CS8);
    EXPECT_EQ(during.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(during.c_cflag & (CLOCAL | CREAD), (tcflag_t)(CLOCAL | CREAD));
    EXPECT_EQ(during.c_iflag & (IXON | IXOFF | IXANY | ICRNL), 0u);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(during.c_oflag & OPOST, 0u);
    EXPECT_EQ(during.c_cc[VMIN], 0);
    EXPECT_EQ(during.c_cc[VTIME], 0);
    EXPECT_TRUE(port.isOpen());
    port.Close();
    EXPECT_FALSE(port.isOpen());
    ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
    EXPECT_TRUE(same_settings(before, after));
}

TEST_F(PortOnPty, DestructorClosesAndRestores) {
    struct termios before, after;
    ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
    // The descriptor count is taken before the scoped port exists. After its destructor it must be
    // the same, so the device and the worker's event descriptors were all released.
    int descriptors = open_descriptor_count();
    {
        // The port is never closed explicitly. Leaving the block must both restore the settings
        // and release every descriptor.
        SerPort scoped;
        ASSERT_EQ(scoped.Open(pty.path(), 57600, "8N1", 32), 0);
    }
    ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
    EXPECT_TRUE(same_settings(before, after));
    EXPECT_EQ(open_descriptor_count(), descriptors);
}

// Each parameter from BAD_OPENS names one refused argument: a null device, the rate, the format or
// the queue size. It also says whether the device was already open when the refusal came.
class OpenRefusal : public PortOnPty, public testing::WithParamInterface<BadOpen> {};

TEST_P(OpenRefusal, InvalidArgumentAtItsStep) {
    const BadOpen& c = GetParam();
    int descriptors = open_descriptor_count();
    EXPECT_EQ(port.Open(c.nullDevice ? nullptr : pty.path(), c.bitrate, c.format, c.queueKiB),
              SERPORT_E_INVALID_ARG);
    EXPECT_FALSE(port.isOpen());
    // Cases marked deviceOpened are refused after the device was opened, and the port keeps that
    // one descriptor even though isOpen() is false.
    EXPECT_EQ(open_descriptor_count(), descriptors + (c.deviceOpened ? 1 : 0));
    // Close on a port that reports not open must still release a device it holds.
    port.Close();
    EXPECT_EQ(open_descriptor_count(), descriptors);
}

// bad_open_name gives each instance a readable test name.
INSTANTIATE_TEST_SUITE_P(Arguments, OpenRefusal, testing::ValuesIn(BAD_OPENS), bad_open_name);

// A rate of 14400 is refused after the device is opened. The next Check or Open releases that hold
// instead of adding to it. After two refusals and one good open the count is descriptors + 1 +
// EVENT_DESCRIPTORS, not + 2.
TEST_F(PortOnPty, HeldDeviceIsReleasedByTheNextCheckOrOpen) {
    int descriptors = open_descriptor_count();
    ASSERT_EQ(port.Open(pty.path(), 14400, "8N1", 32), SERPORT_E_INVALID_ARG);
    EXPECT_EQ(port.Check(pty.path()), SERPORT_CHECK_USABLE);  // its own hold no longer counts
    EXPECT_EQ(open_descriptor_count(), descriptors);
    ASSERT_EQ(port.Open(pty.path(), 14400, "8N1", 32), SERPORT_E_INVALID_ARG);
    openPort();
    EXPECT_EQ(open_descriptor_count(), descriptors + 1 + EVENT_DESCRIPTORS);
}

// A second Open or a Check on an open port is refused with SERPORT_E_ALREADY_OPEN, and the first
// open stays in place.
TEST_F(PortOnPty, OpenPortRefusesCheckAndOpen) {
    openPort();
    EXPECT_EQ(port.Open(pty.path(), 9600, "8N1", 32), SERPORT_E_ALREADY_OPEN);
    EXPECT_EQ(port.Check(pty.path()), SERPORT_E_ALREADY_OPEN);
    EXPECT_TRUE(port.isOpen());
}

TEST_F(PortOnPty, EveryRateAndFormatCharacterIsAccepted) {
    for (int rate : {110, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800}) {
        // Thirteen rates are opened and closed in turn. The lowercase "8n1" must be read the same
        // as "8N1", and a queue of 4 is enough to open.
        ASSERT_EQ(port.Open(pty.path(), rate, "8n1", 4), 0) << rate;
        port.Close();
    }
    // A pty keeps 8 data bits and no parity whatever it is asked: the read-back refuses that.
    EXPECT_EQ(port.Open(pty.path(), 9600, "7e2", 32), SERPORT_E_SETCOMMSTATE);
}

// Bytes 0x11 and 0x13 are the XON/XOFF characters and '\r' is the one ICRNL would turn into '\n'.
// They must pass unchanged both ways, which shows software flow control and input translation are
// off.
TEST_F(PortOnPty, BytesCrossInBothDirectionsIncludingFlowControlCharacters) {
    openPort();
    std::vector<uint8_t> out = pattern(1000);
    out[10] = 0x11;
    out[11] = 0x13;
    sendThroughPort(out);
    EXPECT_EQ(pty.receive(out.size()), out);

    std::vector<uint8_t> in = pattern(1500, 3);
    in[0] = 0x13;
    in[1] = 0x11;
    in[2] = '\r';
    pty.send(in);
    EXPECT_EQ(receiveThroughPort(in.size()), in);
}

TEST_F(PortOnPty, WaitForReadsReturnsAtOnceOnArrivalOrAfterItsTimeOut) {
    openPort();
    auto start = Clock::now();
    // With nothing arriving, the wait returns 0 only after its full 200 ms. The 195 ms bound
    // allows 5 ms of clock slack.
    EXPECT_EQ(port.WaitForReads(200), 0);
    EXPECT_GE(ms_since(start), 195);

    std::thread farSide([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pty.send({'a', 'b', 'c'});
    });
    start = Clock::now();
    int got = port.WaitForReads(2000);
    long waited = ms_since(start);
    // The thread is joined before the checks, so it has finished using pty before anything else
    // happens.
    farSide.join();
    EXPECT_GE(got, 1);
    // Bytes sent 100 ms in must end the 2000 ms wait early. Under 1000 ms shows the wait woke on
    // arrival rather than on its time-out.
    EXPECT_LT(waited, 1000);

    // The wait may wake after the first byte only. Polling until all three are in the ring makes
    // the next wait's count exact.
    ASSERT_TRUE(eventually([&] { return port.PendingReads() == 3; }));
    start = Clock::now();
    // When bytes are already pending, the wait returns their count at once instead of waiting.
    EXPECT_EQ(port.WaitForReads(2000), 3);
    EXPECT_LT(ms_since(start), 100);
    uint8_t bytes[10];
    EXPECT_EQ(port.Read(bytes, 10), 3);
    EXPECT_EQ(port.PendingReads(), 0);
}

TEST_F(PortOnPty, PurgeReadsDiscardsTheRingAndTheDriverQueue) {
    openPort(115200);
    pty.send(pattern(6000));  // fills the ring; the rest stays in the driver
    // Of the 6000 bytes sent, the ring takes at least 4032 and the rest stays in the driver. The
    // purge therefore has both to clear.
    ASSERT_TRUE(eventually([&] { return port.PendingReads() >= 4032; }));
    EXPECT_EQ(port.PurgeReads(), 0);
    // The pause gives the worker time to move any driver bytes into the ring. A zero count
    // afterwards shows the driver queue was emptied as well, not just the ring.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(port.PendingReads(), 0);
    pty.send({0x42});
    // A fresh byte after the purge must still come through, so the purge leaves the port usable.
    EXPECT_EQ(receiveThroughPort(1), std::vector<uint8_t>{0x42});
}

TEST_F(PortOnPty, PurgeAllLeavesBothDirectionsEmptyAndUsable) {
    openPort();
    pty.send({1, 2, 3});
    ASSERT_TRUE(eventually([&] { return port.PendingReads() == 3; }));
    EXPECT_EQ(port.PurgeAll(), 0);
    EXPECT_EQ(port.PendingReads(), 0);
    // Purging an already empty write side still succeeds.
    EXPECT_EQ(port.PurgeWrites(), 0);
    sendThroughPort({9, 8, 7});
    EXPECT_EQ(pty.receive(3), (std::vector<uint8_t>{9, 8, 7}));
}

TEST_F(PortOnPty, FarSideHangingUpEndsTheWorkerAndBothWaitsSaySo) {
    // At 1200 bit/s the worker hands one byte per call. The 2000-byte ring therefore stays full
    // long enough for the hang-up to be seen mid-transfer.
    openPort(1200);  // one byte a call: the ring stays full long enough to see
    pty.closeMaster();
    std::vector<uint8_t> bytes = pattern(2000);
    port.Write(bytes.data(), (unsigned)bytes.size());
    auto start = Clock::now();
    // With the master closed, WaitForWrites must fail with SERPORT_E_FLUSHFILEBUFFERS well within
    // 2 s instead of waiting for a drain that cannot happen.
    EXPECT_EQ(port.WaitForWrites(), SERPORT_E_FLUSHFILEBUFFERS);
    EXPECT_LT(ms_since(start), 2000);
    int rc = port.WaitForReads(2000);
    EXPECT_EQ(rc, SERPORT_E_WAITFORSINGLEOBJECT);
    // The exception text is the operation name, the platform call name and the system text. Here
    // that text must be EIO's, the error the closed master left behind.
    EXPECT_EQ(SerPort_Exception(SERPORT_ID_WAITFORREADS, rc).what(),
              std::string("WaitForReads(): WIN32 WaitForSingleObject() failed: ") + std::strerror(EIO));
    EXPECT_LT(ms_since(start), 2000) << "reported at once, not after the wait";
    // The failure ends the worker but does not close the port.
    EXPECT_TRUE(port.isOpen());
}

class CheckVerdicts : public PortOnPty {
protected:
    // mkstemp replaces the XXXXXX with unique characters and creates the file. It is closed at
    // once, and the name is kept so TearDown can remove it.
    std::string tempFile() {
        char name[] = "/tmp/quorvane-check-XXXXXX";
        int fd = mkstemp(name);
        ::close(fd);
        files.push_back(name);
        return name;
    }
    void TearDown() override {
        // Every file made by tempFile is removed, whether or not the test passed.
        for (const std::string& f : files) std::remove(f.c_str());
    }
    std::vector<std::string> files;
};

TEST_F(CheckVerdicts, TellDevicesFilesAndMissingPathsApart) {
    // The verdicts tell apart a usable tty, a regular file or non-tty device, and a missing path.
    // A path through a regular file (ENOTDIR) is another error, and a null path is an invalid
    // argument. Check never opens the port.
    EXPECT_EQ(port.Check(pty.path()), SERPORT_CHECK_USABLE);
    EXPECT_EQ(port.Check(tempFile().c_str()), SERPORT_CHECK_NOT_TTY);
    EXPECT_EQ(port.Check("/dev/null"), SERPORT_CHECK_NOT_TTY);
    EXPECT_EQ(port.Check("/dev/quorvane-no-such-device"), SERPORT_CHECK_NOT_FOUND);
    EXPECT_EQ(port.Check((tempFile() + "/below-a-file").c_str()), SERPORT_CHECK_OTHER_ERROR);
    EXPECT_EQ(port.Check(nullptr), SERPORT_E_INVALID_ARG);
    EXPECT_FALSE(port.isOpen());
}

TEST_F(CheckVerdicts, DeviceHeldByAnotherPortIsInUseEvenForRoot) {
    SerPort holder;
    ASSERT_EQ(holder.Open(pty.path(), 9600, "8N1", 32), 0);
    // While another SerPort holds the device, Check reports it in use and Open fails at the
    // device-opening step. After the holder closes, the device is usable again.
    EXPECT_EQ(port.Check(pty.path()), SERPORT_CHECK_ACCESS_DENIED);
    EXPECT_EQ(port.Open(pty.path(), 9600, "8N1", 32), SERPORT_E_CREATEFILE);
    holder.Close();
    EXPECT_EQ(port.Check(pty.path()), SERPORT_CHECK_USABLE);
}

TEST_F(CheckVerdicts, DeviceLockedByAnotherProgramIsInUse) {
    int other = ::open(pty.path(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    // LOCK_NB makes the flock fail at once instead of blocking if it cannot be taken. Check must
    // treat another program's exclusive lock as "in use".
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(port.Check(pty.path()), SERPORT_CHECK_ACCESS_DENIED);
    ::close(other);
}

TEST_F(CheckVerdicts, AccessDeniedForAnUnprivilegedUser) {
    // Only root can switch to another user, so the test is skipped otherwise.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    std::string file = tempFile();
    chmod(file.c_str(), 0600);
    pid_t child = fork();
    if (child == 0) {
        // The group is dropped before the user, because once the user id is no longer root the
        // process cannot change its group. Exit code 2 marks a failed switch, 1 a wrong verdict
        // and 0 a pass.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        SerPort probe;
        // _exit ends the child without running the parent's atexit handlers or flushing its copied
        // stdio buffers.
        _exit(probe.Check(file.c_str()) == SERPORT_CHECK_ACCESS_DENIED ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(MilliSleep, SleepsAtLeastTheTimeAndNothingForNonPositive) {
    auto start = Clock::now();
    // Zero and negative times must return at once, so both calls together stay under 5 ms.
    MilliSleep(0);
    MilliSleep(-5);
    EXPECT_LT(ms_since(start), 5);
    start = Clock::now();
    MilliSleep(30);
    EXPECT_GE(ms_since(start), 30);
}

}  // namespace
