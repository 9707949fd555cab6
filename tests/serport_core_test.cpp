// The core's own rules, once for every kind of line: the rings, both waits, the purges, the
// worker's start and stop, its failure handed to the waits, the bounded WaitForWrites, and
// Open's order of refusals. They run over loop:// and over "fault://", a loop whose operations a
// test makes fail, put in through the test variant's transport seam. What only a device shows
// stays in the platform tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "loop_transport.h"
#include "open_refusals.h"
#include "os_services.h"
#include "serport.h"
#include "test_support.h"
#include "transport_seam.h"

using namespace serport_detail;

namespace {

const char* const FAULTY = "fault://";
const int FAULT_ERROR = 5;  // EIO on POSIX, ERROR_ACCESS_DENIED on Windows: any error will do

// Which of the line's operations fail, and what the test saw of the line.
struct LineFaults {
    int acquire = 0;             // a SERPORT_E_ code Acquire returns
    int configure = 0;           // a SERPORT_E_ code Configure returns
    bool purgeFails = false;
    std::atomic<bool> readFails{false};
    std::atomic<bool> writeFails{false};
    std::atomic<bool> writeHeld{false};  // the line takes nothing, as under flow control
    std::atomic<bool> writeBlocks{false};  // a write does not return until this is cleared
    std::atomic<int> heldWrites{0}, blockedWrites{0};
    std::atomic<int> made{0}, restored{0}, closed{0};  // a worker left running closes its line
};

LineFaults g_faults;

// A loop whose operations fail as g_faults says. The worker also waits on poke, which a test
// sets to have it look at the line again.
class FaultyLine : public Transport {
public:
    FaultyLine() : loop(make_loop_transport()) { ++g_faults.made; }
    ~FaultyLine() override { delete loop; }

    int Probe(const char* name) override { return loop->Probe(name); }
    int Acquire(const char* name, int queueKiB) override {
        if (g_faults.acquire != 0) return fail(g_faults.acquire);
        if (!event_create(poke)) return SERPORT_E_CREATEFILE;
        return loop->Acquire(name, queueKiB);
    }
    int Configure(const LineSettings& settings) override {
        if (g_faults.configure != 0) return fail(g_faults.configure);
        return loop->Configure(settings);
    }
    // Each poke has the worker make one more pass.
    long Read(uint8_t* bytes, uint32_t len) override {
        event_reset(poke);
        if (g_faults.readFails) return fail(-1);
        return loop->Read(bytes, len);
    }
    long Write(const uint8_t* bytes, uint32_t len) override {
        if (g_faults.writeFails) return fail(-1);
        if (g_faults.writeHeld) {
            ++g_faults.heldWrites;
            return 0;
        }
        if (g_faults.writeBlocks) ++g_faults.blockedWrites;
        while (g_faults.writeBlocks) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return loop->Write(bytes, len);
    }
    WorkerWait WaitFor(bool, bool) override { return WorkerWait{event_waitable(poke), true, false}; }
    uint32_t OutputQueued() override { return loop->OutputQueued(); }
    bool Drain() override { return loop->Drain(); }
    bool Purge(Queue queues) override { return g_faults.purgeFails ? fail(false) : loop->Purge(queues); }
    bool SetOutput(Output line, bool raised) override { return loop->SetOutput(line, raised); }
    bool StartBreak(uint32_t unsent) override { return loop->StartBreak(unsent); }
    bool EndBreak() override { return loop->EndBreak(); }
    bool SetFlow(int mode) override { return loop->SetFlow(mode); }
    bool LineState(int& lines) override { return loop->LineState(lines); }
    bool LineErrors(unsigned& errors) override { return loop->LineErrors(errors); }
    void Restore() override { ++g_faults.restored; }
    void Close() override {
        ++g_faults.closed;
        if (event_exists(poke)) event_close(poke);
        loop->Close();
    }

    static Event poke;

private:
    template <typename T> T fail(T result) {
        set_system_error(FAULT_ERROR);
        return result;
    }

    Transport* loop;
};

Event FaultyLine::poke;

Transport* faulty_line_for(const char* name) {
    return std::strncmp(name, FAULTY, std::strlen(FAULTY)) == 0 ? new FaultyLine : nullptr;
}

class CoreRules : public testing::Test {
protected:
    void SetUp() override {
        g_faults.acquire = g_faults.configure = 0;
        g_faults.purgeFails = false;
        g_faults.readFails = g_faults.writeFails = g_faults.writeHeld = g_faults.writeBlocks = false;
        g_faults.heldWrites = g_faults.blockedWrites = 0;
        g_faults.made = g_faults.restored = g_faults.closed = 0;
        seam_transport_maker = faulty_line_for;
    }
    void TearDown() override {
        g_faults.writeBlocks = false;
        port.Close();
        seam_transport_maker = nullptr;
    }

    // Has the worker look at the line again.
    void poke() { event_set(FaultyLine::poke); }

    // Waits for count bytes to come back and returns them.
    std::vector<uint8_t> readBack(size_t count) {
        std::vector<uint8_t> got;
        uint8_t chunk[SERPORT_RING_SIZE];
        while (got.size() < count) {
            int waiting = port.WaitForReads(2000);
            if (waiting <= 0) break;
            int n = port.Read(chunk, sizeof chunk);
            got.insert(got.end(), chunk, chunk + n);
        }
        return got;
    }

    SerPort port;
};

TEST_F(CoreRules, BytesComeBackInOrderThroughBothRingsAndTheLoop) {
    ASSERT_EQ(port.Open("loop://", 115200, "8N1", 32), 0);
    std::vector<uint8_t> sent = pattern(3 * SERPORT_RING_SIZE, 3);
    size_t offered = 0;
    std::vector<uint8_t> got;
    uint8_t chunk[SERPORT_RING_SIZE];
    while (got.size() < sent.size()) {
        if (offered < sent.size()) offered += (size_t)port.Write(sent.data() + offered, (unsigned)(sent.size() - offered));
        if (port.WaitForReads(2000) <= 0) break;
        int n = port.Read(chunk, sizeof chunk);
        got.insert(got.end(), chunk, chunk + n);
    }
    EXPECT_EQ(got, sent);
}

TEST_F(CoreRules, ClosedPortRefusesEveryTransfer) {
    uint8_t byte = 0;
    EXPECT_EQ(port.Write(&byte, 1), SERPORT_E_NOT_OPEN);
    EXPECT_EQ(port.Write(nullptr, 0), SERPORT_E_NOT_OPEN);
    EXPECT_EQ(port.Read(&byte, 1), SERPORT_E_NOT_OPEN);
    EXPECT_EQ(port.Read(nullptr, 0), SERPORT_E_NOT_OPEN);
    EXPECT_EQ(port.WaitForWrites(), SERPORT_E_NOT_OPEN);
    EXPECT_EQ(port.WaitForReads(0), SERPORT_E_NOT_OPEN);
    EXPECT_EQ(port.PendingReads(), SERPORT_E_NOT_OPEN);
    EXPECT_EQ(port.PurgeWrites(), SERPORT_E_NOT_OPEN);
    EXPECT_EQ(port.PurgeReads(), SERPORT_E_NOT_OPEN);
    EXPECT_EQ(port.PurgeAll(), SERPORT_E_NOT_OPEN);
    port.Close();  // harmless on a closed port
}

TEST_F(CoreRules, ArgumentsAreTestedBeforeLengths) {
    ASSERT_EQ(port.Open("loop://", 115200, "8N1", 32), 0);
    uint8_t byte = 0;
    EXPECT_EQ(port.Write(nullptr, 0), SERPORT_E_INVALID_ARG);
    EXPECT_EQ(port.Read(nullptr, 0), SERPORT_E_INVALID_ARG);
    EXPECT_EQ(port.Write(&byte, 0), 0);
    EXPECT_EQ(port.Read(&byte, 0), 0);
    EXPECT_EQ(port.Read(&byte, 1), 0);  // nothing waiting: at once
}

TEST_F(CoreRules, TransmitRingTakesAtMostItsSizeAndWrapsAround) {
    ASSERT_EQ(port.Open("loop://", 115200, "8N1", 32), 0);
    std::vector<uint8_t> bytes = pattern(5000);
    EXPECT_EQ(port.Write(bytes.data(), 5000), (int)SERPORT_RING_SIZE);
    bytes.resize(SERPORT_RING_SIZE);
    EXPECT_EQ(readBack(bytes.size()), bytes);
    // The ring's head is at slot 0 again after exactly 4096: offset it so the next run wraps.
    std::vector<uint8_t> offset = pattern(4000, 1);
    ASSERT_EQ(port.Write(offset.data(), 4000), 4000);
    EXPECT_EQ(readBack(4000), offset);
    std::vector<uint8_t> wrapping = pattern(300, 2);
    ASSERT_EQ(port.Write(wrapping.data(), 300), 300);
    EXPECT_EQ(readBack(300), wrapping);
}

TEST_F(CoreRules, FullTransmitRingTakesNothingMore) {
    ASSERT_EQ(port.Open(FAULTY, 115200, "8N1", 32), 0);
    g_faults.writeHeld = true;
    std::vector<uint8_t> bytes = pattern(SERPORT_RING_SIZE);
    EXPECT_EQ(port.Write(bytes.data(), SERPORT_RING_SIZE), (int)SERPORT_RING_SIZE);
    // Each Write kicks the worker, whose attempt the held line refuses: then it sleeps.
    ASSERT_TRUE(eventually([] { return g_faults.heldWrites >= 1; }));
    EXPECT_EQ(port.Write(bytes.data(), 1), 0);
    ASSERT_TRUE(eventually([] { return g_faults.heldWrites >= 2; }));
    g_faults.writeHeld = false;
    EXPECT_EQ(port.Write(bytes.data(), 1), 0) << "still full until the worker is woken";
    EXPECT_EQ(port.WaitForWrites(), 0) << "the write above kicked the worker";
    EXPECT_EQ(readBack(bytes.size()), bytes);
}

// The chunk the worker was writing when the ring was purged is not taken out of the ring again:
// that would drop bytes written after the purge.
TEST_F(CoreRules, BytesWrittenAfterAPurgeDuringAChunkWriteAreAllSent) {
    ASSERT_EQ(port.Open(FAULTY, 115200, "8N1", 32), 0);
    g_faults.writeBlocks = true;
    std::vector<uint8_t> before = pattern(50, 1);
    ASSERT_EQ(port.Write(before.data(), 50), 50);
    ASSERT_TRUE(eventually([] { return g_faults.blockedWrites == 1; }));  // the worker holds a chunk
    ASSERT_EQ(port.PurgeWrites(), 0);
    std::vector<uint8_t> after = pattern(50, 2);
    ASSERT_EQ(port.Write(after.data(), 50), 50);
    g_faults.writeBlocks = false;  // the old chunk now reaches the line
    ASSERT_EQ(port.WaitForWrites(), 0);
    std::vector<uint8_t> expected = before;
    expected.insert(expected.end(), after.begin(), after.end());
    EXPECT_EQ(readBack(100), expected);
}

// Close gives up on a worker stuck in a write after its wait; the worker keeps the line until it
// ends, and then lets go of it.
TEST_F(CoreRules, WorkerThatWillNotEndIsLeftRunningOnValidMemory) {
    SerPort* doomed = new SerPort;
    ASSERT_EQ(doomed->Open(FAULTY, 115200, "8N1", 32), 0);
    g_faults.writeBlocks = true;
    uint8_t bytes[10] = {};
    ASSERT_EQ(doomed->Write(bytes, sizeof bytes), 10);
    ASSERT_TRUE(eventually([] { return g_faults.blockedWrites == 1; }));
    Clock::time_point start = Clock::now();
    delete doomed;  // Close gives up after its wait, and the port's memory is gone
    EXPECT_GE(ms_since(start), 4900);
    EXPECT_EQ(g_faults.restored, 1) << "put back before Close gave the line to the worker";
    EXPECT_EQ(g_faults.closed, 0) << "the worker still holds its line";
    g_faults.writeBlocks = false;  // the worker finishes its write on its own link, then ends
    EXPECT_TRUE(eventually([] { return g_faults.closed == 1; }, 2000));
}

// The rest waits in the line, unread, until the application makes room.
TEST_F(CoreRules, ReceiveRingStopsAChunkShortOfFull) {
    ASSERT_EQ(port.Open("loop://", 115200, "8N1", 32), 0);
    std::vector<uint8_t> bytes = pattern(SERPORT_RING_SIZE);
    ASSERT_EQ(port.Write(bytes.data(), SERPORT_RING_SIZE), (int)SERPORT_RING_SIZE);
    const int held = (int)SERPORT_RING_SIZE - 64;  // 115200 bit/s reads 64-byte chunks
    ASSERT_TRUE(eventually([&] { return port.PendingReads() >= held; }));
    EXPECT_EQ(port.WaitForWrites(), 0);
    EXPECT_LT(port.PendingReads(), (int)SERPORT_RING_SIZE);
    EXPECT_EQ(readBack(bytes.size()), bytes);
}

TEST_F(CoreRules, WaitForReadsAnswersAtOnceOrAfterItsTime) {
    ASSERT_EQ(port.Open("loop://", 115200, "8N1", 32), 0);
    EXPECT_EQ(port.WaitForReads(0), SERPORT_E_INVALID_ARG);
    EXPECT_EQ(port.WaitForReads(-1), SERPORT_E_INVALID_ARG);
    Clock::time_point start = Clock::now();
    EXPECT_EQ(port.WaitForReads(100), 0);
    EXPECT_GE(ms_since(start), 100);
    ASSERT_EQ(port.Write("abc", 3), 3);
    ASSERT_TRUE(eventually([&] { return port.PendingReads() == 3; }));
    start = Clock::now();
    EXPECT_EQ(port.WaitForReads(5000), 3);
    EXPECT_LT(ms_since(start), 1000);
}

// The bytes received before the failure come first; then the failure, at once and each time.
TEST_F(CoreRules, FailedLineIsReportedByWaitForReadsAtOnceAfterItsBytes) {
    ASSERT_EQ(port.Open(FAULTY, 115200, "8N1", 32), 0);
    ASSERT_EQ(port.Write("ab", 2), 2);
    ASSERT_TRUE(eventually([&] { return port.PendingReads() == 2; }));
    g_faults.readFails = true;
    poke();
    EXPECT_EQ(port.WaitForReads(5000), 2);
    char bytes[2];
    ASSERT_EQ(port.Read(bytes, 2), 2);
    for (int look = 0; look < 2; ++look) {
        Clock::time_point start = Clock::now();
        set_system_error(0);
        EXPECT_EQ(port.WaitForReads(5000), SERPORT_E_WAITFORSINGLEOBJECT);
        EXPECT_EQ(system_error(), FAULT_ERROR);
        EXPECT_LT(ms_since(start), 1000);
    }
}

TEST_F(CoreRules, FailingLineWakesAWaitingWaitForReads) {
    ASSERT_EQ(port.Open(FAULTY, 115200, "8N1", 32), 0);
    std::thread cut([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the wait begin
        g_faults.readFails = true;
        event_set(FaultyLine::poke);
    });
    Clock::time_point start = Clock::now();
    EXPECT_EQ(port.WaitForReads(5000), SERPORT_E_WAITFORSINGLEOBJECT);
    EXPECT_LT(ms_since(start), 2000);
    cut.join();
}

TEST_F(CoreRules, WaitForWritesReportsTheFailureThatEndedTheWorker) {
    ASSERT_EQ(port.Open(FAULTY, 115200, "8N1", 32), 0);
    g_faults.writeFails = true;
    ASSERT_EQ(port.Write("abc", 3), 3);
    set_system_error(0);
    EXPECT_EQ(port.WaitForWrites(), SERPORT_E_FLUSHFILEBUFFERS);
    EXPECT_EQ(system_error(), FAULT_ERROR);
}

// Ten bytes at 115200 bit/s take a millisecond: the wait gives up after that plus its margin.
TEST_F(CoreRules, WaitForWritesGivesUpOnBytesThatStopLeaving) {
    ASSERT_EQ(port.Open(FAULTY, 115200, "8N1", 32), 0);
    g_faults.writeHeld = true;
    ASSERT_EQ(port.Write("0123456789", 10), 10);
    Clock::time_point start = Clock::now();
    EXPECT_EQ(port.WaitForWrites(), SERPORT_E_FLUSHFILEBUFFERS);
    EXPECT_EQ(system_error(), TIMED_OUT_ERROR);
    EXPECT_GE(ms_since(start), 2000);
    EXPECT_LT(ms_since(start), 4000);
    g_faults.writeHeld = false;  // the line moves again: the bytes leave, and the wait says so
    poke();
    EXPECT_EQ(port.WaitForWrites(), 0);
    EXPECT_EQ(readBack(10).size(), 10u);
}

// --- A stop request -----------------------------------------------------------------------------

// Requests stop from another thread once the call the test makes next has begun to wait.
std::thread request_soon(SerPort_Stop& stop) {
    return std::thread([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the wait begin
        stop.Request();
    });
}

// Made before Check or Open, a request refuses both before a line is made; the state and the
// arguments are looked at first, as for every call.
TEST_F(CoreRules, StopRequestedBeforehandRefusesCheckAndOpenWithoutALine) {
    SerPort_Stop stop;
    ASSERT_EQ(port.WatchStop(&stop), 0);
    stop.Request();
    stop.Request();  // a second request changes nothing
    EXPECT_TRUE(stop.isRequested());
    EXPECT_EQ(port.Check(nullptr), SERPORT_E_INVALID_ARG);
    EXPECT_EQ(port.Open(FAULTY, 115200, "8N1", 3), SERPORT_E_INVALID_ARG);
    EXPECT_EQ(port.Check(FAULTY), SERPORT_E_STOPPED);
    EXPECT_EQ(port.Open(FAULTY, 115200, "8N1", 32), SERPORT_E_STOPPED);
    EXPECT_EQ(g_faults.made.load(), 0) << "a line was made after the request";
    EXPECT_FALSE(port.isOpen());
    ASSERT_EQ(port.WatchStop(nullptr), 0);  // watched no more: the port opens
    EXPECT_EQ(port.Open(FAULTY, 115200, "8N1", 32), 0);
    EXPECT_EQ(port.WatchStop(&stop), SERPORT_E_ALREADY_OPEN);
}

// The bytes already waiting come first; then the request ends each wait at once, and stays.
TEST_F(CoreRules, StopEndsAWaitForReadsAtOnceAfterTheBytesWaiting) {
    SerPort_Stop stop;
    ASSERT_EQ(port.WatchStop(&stop), 0);
    ASSERT_EQ(port.Open("loop://", 115200, "8N1", 32), 0);
    std::thread requester = request_soon(stop);
    Clock::time_point start = Clock::now();
    EXPECT_EQ(port.WaitForReads(5000), SERPORT_E_STOPPED);
    EXPECT_LT(ms_since(start), 2000);
    requester.join();
    ASSERT_EQ(port.Write("ab", 2), 2);
    ASSERT_TRUE(eventually([&] { return port.PendingReads() == 2; }));
    EXPECT_EQ(port.WaitForReads(5000), 2);
    char bytes[2];
    ASSERT_EQ(port.Read(bytes, 2), 2);
    start = Clock::now();
    EXPECT_EQ(port.WaitForReads(5000), SERPORT_E_STOPPED);
    EXPECT_LT(ms_since(start), 1000);
    EXPECT_EQ(port.WaitForWrites(), 0) << "nothing left to send: nothing to give up";
}

// A line that takes nothing: without the request the wait would last 2 s and more.
TEST_F(CoreRules, StopEndsAWaitForWritesOnALineThatDoesNotMove) {
    SerPort_Stop stop;
    ASSERT_EQ(port.WatchStop(&stop), 0);
    ASSERT_EQ(port.Open(FAULTY, 115200, "8N1", 32), 0);
    g_faults.writeHeld = true;
    ASSERT_EQ(port.Write("0123456789", 10), 10);
    std::thread requester = request_soon(stop);
    Clock::time_point start = Clock::now();
    EXPECT_EQ(port.WaitForWrites(), SERPORT_E_STOPPED);
    long took = ms_since(start);
    requester.join();
    EXPECT_GE(took, 190) << "given up before the line had its grace";
    EXPECT_LT(took, 1500);
    EXPECT_EQ(port.Write("x", 1), 1) << "the other operations work as usual";
    EXPECT_EQ(port.PurgeWrites(), 0);
}

struct PurgeCase {
    const char* name;
    int (SerPort::*purge)();
    bool transmitEmptied;  // before the line's purge, which fails
};

void PrintTo(const PurgeCase& c, std::ostream* out) { *out << c.name; }

class CorePurges : public CoreRules, public testing::WithParamInterface<PurgeCase> {};

// Bytes in both rings: the transmit ring held by a line that takes nothing, the receive ring
// filled before the line stopped taking.
TEST_P(CorePurges, EmptyTheTransmitRingFirstAndTheReceiveRingOnlyAfterTheLine) {
    ASSERT_EQ(port.Open(FAULTY, 115200, "8N1", 32), 0);
    ASSERT_EQ(port.Write("abc", 3), 3);
    ASSERT_TRUE(eventually([&] { return port.PendingReads() == 3; }));
    g_faults.writeHeld = true;
    ASSERT_EQ(port.Write("defg", 4), 4);
    g_faults.purgeFails = true;
    EXPECT_EQ((port.*GetParam().purge)(), SERPORT_E_PURGECOMM);
    EXPECT_EQ(port.PendingReads(), 3) << "the receive ring is emptied only after the line's purge";
    g_faults.purgeFails = false;
    g_faults.writeHeld = false;
    poke();
    // What the transmit ring still held goes out now, behind what was received.
    std::vector<uint8_t> rest = readBack(GetParam().transmitEmptied ? 3 : 7);
    std::string expected = GetParam().transmitEmptied ? "abc" : "abcdefg";
    EXPECT_EQ(std::string(rest.begin(), rest.end()), expected);
    EXPECT_EQ(port.WaitForReads(100), 0);
}

INSTANTIATE_TEST_SUITE_P(
    FailingLinePurge, CorePurges,
    testing::Values(PurgeCase{"PurgeWrites", &SerPort::PurgeWrites, true},
                    PurgeCase{"PurgeReads", &SerPort::PurgeReads, false},
                    PurgeCase{"PurgeAll", &SerPort::PurgeAll, true}),
    [](const testing::TestParamInfo<PurgeCase>& p) { return std::string(p.param.name); });

TEST_F(CoreRules, PurgeReadsDropsTheRingAndWhatTheLineHolds) {
    ASSERT_EQ(port.Open("loop://", 115200, "8N1", 32), 0);
    std::vector<uint8_t> bytes = pattern(SERPORT_RING_SIZE);
    ASSERT_EQ(port.Write(bytes.data(), SERPORT_RING_SIZE), (int)SERPORT_RING_SIZE);
    ASSERT_EQ(port.WaitForWrites(), 0);
    ASSERT_EQ(port.PurgeReads(), 0);
    EXPECT_EQ(port.PendingReads(), 0);
    EXPECT_EQ(port.WaitForReads(100), 0);
    ASSERT_EQ(port.Write("z", 1), 1);
    EXPECT_EQ(readBack(1), std::vector<uint8_t>{'z'});
}

// Close wakes the worker that waits with no time-out, and puts the line back once.
TEST_F(CoreRules, CloseEndsAnIdleWorkerAtOnceAndRestoresTheLineOnce) {
    ASSERT_EQ(port.Open(FAULTY, 115200, "8N1", 32), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the worker is asleep
    Clock::time_point start = Clock::now();
    port.Close();
    EXPECT_LT(ms_since(start), 1000);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(g_faults.restored, 1);
    EXPECT_EQ(g_faults.closed, 1);
    EXPECT_EQ(port.Write("a", 1), SERPORT_E_NOT_OPEN);
}

struct OpenEnd {
    const char* name;
    int acquire, configure;
    int bitrate;
    const char* format;
    int code;
};

void PrintTo(const OpenEnd& c, std::ostream* out) { *out << c.name; }

class CoreOpenEnds : public CoreRules, public testing::WithParamInterface<OpenEnd> {};

// A refused Open keeps the line until the next Check, Open or Close, which put it back once.
TEST_P(CoreOpenEnds, KeepTheLineForTheNextCallToPutBack) {
    g_faults.acquire = GetParam().acquire;
    g_faults.configure = GetParam().configure;
    EXPECT_EQ(port.Open(FAULTY, GetParam().bitrate, GetParam().format, 32), GetParam().code);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(g_faults.closed, 0);
    g_faults.acquire = g_faults.configure = 0;
    EXPECT_EQ(port.Check("loop://"), SERPORT_CHECK_USABLE);
    EXPECT_EQ(g_faults.restored, 1);
    EXPECT_EQ(g_faults.closed, 1);
    EXPECT_EQ(port.Open(FAULTY, 115200, "8N1", 32), 0);
}

INSTANTIATE_TEST_SUITE_P(
    EveryStep, CoreOpenEnds,
    testing::Values(OpenEnd{"Acquire", SERPORT_E_SETUPCOMM, 0, 115200, "8N1", SERPORT_E_SETUPCOMM},
                    OpenEnd{"Rate", 0, 0, 14400, "8N1", SERPORT_E_INVALID_ARG},
                    OpenEnd{"Format", 0, 0, 115200, "5N1", SERPORT_E_INVALID_ARG},
                    OpenEnd{"Configure", 0, SERPORT_E_SETCOMMSTATE, 115200, "8N1", SERPORT_E_SETCOMMSTATE}),
    [](const testing::TestParamInfo<OpenEnd>& p) { return std::string(p.param.name); });

class CoreOpenRefusals : public CoreRules, public testing::WithParamInterface<BadOpen> {};

TEST_P(CoreOpenRefusals, ComeBeforeOrAfterTheLineIsTaken) {
    const BadOpen& c = GetParam();
    EXPECT_EQ(port.Open(c.nullDevice ? nullptr : FAULTY, c.bitrate, c.format, c.queueKiB), SERPORT_E_INVALID_ARG);
    EXPECT_EQ(g_faults.made, c.deviceOpened ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Arguments, CoreOpenRefusals, testing::ValuesIn(BAD_OPENS), bad_open_name);

// Cut short, a name can be another device's: it never reaches a transport.
TEST_F(CoreRules, NameTooLongIsRefusedWithoutTouchingALine) {
    std::string name = std::string(FAULTY) + std::string(256, 'x');
    set_system_error(0);
    EXPECT_EQ(port.Check(name.c_str()), SERPORT_CHECK_OTHER_ERROR);
    EXPECT_EQ(system_error(), NAME_TOO_LONG_ERROR);
    EXPECT_EQ(port.Open(name.c_str(), 115200, "8N1", 32), SERPORT_E_INVALID_ARG);
    EXPECT_EQ(g_faults.made, 0);
    name.resize(255);
    EXPECT_EQ(port.Check(name.c_str()), SERPORT_CHECK_USABLE);
}

// ---- loop:// as its users see it ----

TEST_F(CoreRules, LoopIsUsableWhateverFollowsItsScheme) {
    for (const char* name : {"loop://", "LOOP://", "loop://anything?at=all"}) {
        EXPECT_EQ(port.Check(name), SERPORT_CHECK_USABLE) << name;
        EXPECT_EQ(port.Open(name, 9600, "7e2", 4), 0) << name;
        port.Close();
    }
}

struct LoopLines {
    const char* name;
    bool dtr, rts;
    int lines;
};

void PrintTo(const LoopLines& c, std::ostream* out) { *out << c.name; }

class LoopModemLines : public CoreRules, public testing::WithParamInterface<LoopLines> {};

TEST_P(LoopModemLines, ComeBackAsTheirInputs) {
    ASSERT_EQ(port.Open("loop://", 9600, "8N1", 4), 0);
    EXPECT_EQ(GetParam().dtr ? port.SetDTR() : port.ClearDTR(), 0);
    EXPECT_EQ(GetParam().rts ? port.SetRTS() : port.ClearRTS(), 0);
    EXPECT_EQ(port.GetLineState(), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    EachPair, LoopModemLines,
    testing::Values(LoopLines{"Both", true, true, SERPORT_LINE_CTS | SERPORT_LINE_DSR | SERPORT_LINE_DCD},
                    LoopLines{"DtrOnly", true, false, SERPORT_LINE_DSR | SERPORT_LINE_DCD},
                    LoopLines{"RtsOnly", false, true, SERPORT_LINE_CTS},
                    LoopLines{"Neither", false, false, 0}),
    [](const testing::TestParamInfo<LoopLines>& p) { return std::string(p.param.name); });

TEST_F(CoreRules, LoopOpensWithDtrAndRtsRaised) {
    ASSERT_EQ(port.Open("loop://", 9600, "8N1", 4), 0);
    EXPECT_EQ(port.GetLineState(), SERPORT_LINE_CTS | SERPORT_LINE_DSR | SERPORT_LINE_DCD);
}

TEST_F(CoreRules, LoopShowsABreakOnceAndLeavesRtsToHardwareFlow) {
    ASSERT_EQ(port.Open("loop://", 9600, "8N1", 4), 0);
    SerPort_INFO info;
    ASSERT_EQ(port.SendBreak(), 0);
    ASSERT_EQ(port.GetComStatus(&info), 0);
    EXPECT_TRUE(info.breakSeen && info.anyError && info.valid);
    EXPECT_FALSE(info.parityError || info.framingError || info.overrunError || info.rxOverflow);
    ASSERT_EQ(port.GetComStatus(&info), 0);
    EXPECT_FALSE(info.breakSeen || info.anyError);
    ASSERT_EQ(port.SetFlowRtsCts(), 0);
    EXPECT_EQ(port.SetRTS(), SERPORT_E_HW_FLOW);
    ASSERT_EQ(port.SetFlowOff(), 0);
    EXPECT_EQ(port.ClearRTS(), 0);
}

// The loop holds queueKiB KiB: a writer nobody reads stops there, and everything arrives once
// the reader catches up.
TEST_F(CoreRules, LoopHoldsItsQueueAndLosesNothingBeyondIt) {
    ASSERT_EQ(port.Open("loop://", 460800, "8N1", 4), 0);
    std::vector<uint8_t> sent = pattern(4 * 1024 + 2 * SERPORT_RING_SIZE, 9);
    size_t offered = 0;
    for (Clock::time_point moved = Clock::now(); offered < sent.size() && ms_since(moved) < 200;) {
        int n = port.Write(sent.data() + offered, (unsigned)(sent.size() - offered));
        offered += (size_t)n;
        if (n > 0) moved = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_LT(offered, sent.size()) << "the loop's queue holds the writer back";
    EXPECT_EQ(port.WaitForWrites(), SERPORT_E_FLUSHFILEBUFFERS) << "nothing reads: the bytes stop leaving";
    std::vector<uint8_t> got = readBack(offered);
    EXPECT_EQ(got.size(), offered);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), sent.begin()));
}

}  // namespace
