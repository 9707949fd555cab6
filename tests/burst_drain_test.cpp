// Draining the target's bursts: a reply handed over one packet at a time is one burst, an
// unsettled answer is followed until the line goes quiet, and an answer ending in an acceptance
// costs no wait at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "burst_drain.h"
#include "record_answer.h"

namespace {

const BurstTiming TIMING = burst_timing(9600);

// A port on which the target's bytes come as packets, each some milliseconds after the one
// before; a wait shorter than the gap to the next packet times out. Time is the port's own, in
// nowUs.
class PacketPort {
public:
    struct Packet { int gapMs; std::string bytes; };

    // The first packet is already in the ring, as when a wait has just reported bytes.
    explicit PacketPort(std::vector<Packet> packets) : pending(packets.begin(), packets.end()) {
        deliver();
    }

    int WaitForReads(int timeoutMs) {
        waits.push_back(timeoutMs);
        if (!ring.empty()) return (int)ring.size();
        if (pending.empty() || pending.front().gapMs > timeoutMs) {
            nowUs += timeoutMs * 1000;
            return 0;
        }
        nowUs += pending.front().gapMs * 1000;
        deliver();
        return (int)ring.size();
    }

    int Read(void* dst, unsigned len) {
        if (len == 0 || ring.empty()) return 0;
        std::memcpy(dst, ring.data(), 1);
        ring.erase(0, 1);
        return 1;
    }

    std::string unread() const {
        std::string rest = ring;
        for (const Packet& packet : pending) rest += packet.bytes;
        return rest;
    }

    std::vector<int> waits;  // the time-out of every wait the drain made
    int64_t nowUs = 0;

private:
    void deliver() {
        ring += pending.front().bytes;
        pending.pop_front();
    }

    std::deque<Packet> pending;
    std::string ring;
};

// One byte a packet, each gapMs after the one before: an adapter at low latency.
std::vector<PacketPort::Packet> trickled(const std::string& bytes, int gapMs) {
    std::vector<PacketPort::Packet> packets;
    for (char byte : bytes) packets.push_back({gapMs, std::string(1, byte)});
    return packets;
}

std::string drain_everything(PacketPort& port, const BurstTiming& timing) {
    std::string taken;
    drain_burst(port, timing, [&] { return port.nowUs; }, [&](uint8_t byte) { taken += (char)byte; },
                [] { return true; });
    return taken;
}

// The quiet time at each rate the uploader accepts, against the gaps it must bridge and those
// it must not.
class SyncDrain : public testing::TestWithParam<int> {
protected:
    BurstTiming timing = burst_timing(GetParam());
};

TEST_P(SyncDrain, ReplyHandedOverOneByteAMillisecondIsOneBurst) {
    PacketPort port(trickled("dsc01", 1));
    EXPECT_EQ(drain_everything(port, timing), "dsc01");
    // It ended on a wait that found the line quiet.
    EXPECT_EQ(port.waits, std::vector<int>(5, timing.quietMs));
}

TEST_P(SyncDrain, ByteAfterTheReplyInTheSameBurstIsTaken) {
    PacketPort port(trickled("dsc01?", 1));
    EXPECT_EQ(drain_everything(port, timing), "dsc01?");
}

TEST_P(SyncDrain, PacketsAtAnAdaptersDefaultLatencyAreOneBurst) {
    PacketPort port({{0, "ds"}, {16, "c01"}});
    EXPECT_EQ(drain_everything(port, timing), "dsc01");
}

TEST_P(SyncDrain, BurstsFarApartStaySeparate) {
    PacketPort port({{0, "dsc"}, {400, "01"}});
    EXPECT_EQ(drain_everything(port, timing), "dsc");
    EXPECT_EQ(port.unread(), "01");
}

INSTANTIATE_TEST_SUITE_P(Rates, SyncDrain, testing::Values(9600, 19200, 38400, 57600, 115200));

TEST(BurstDrain, LineThatNeverGoesQuietEndsTheBurstAfterTheLongestTime) {
    // A new byte a millisecond after every wait begins.
    struct ChatteringPort {
        int WaitForReads(int) {
            nowUs += 1000;
            waiting = true;
            return 1;
        }
        int Read(void* dst, unsigned) {
            if (!waiting) return 0;
            waiting = false;
            *(uint8_t*)dst = 'z';
            return 1;
        }
        bool waiting = true;
        int64_t nowUs = 0;
    } port;
    long taken = 0;
    drain_burst(port, BurstTiming{20, 30}, [&] { return port.nowUs; }, [&](uint8_t) { ++taken; },
                [] { return true; });
    // Not before the longest burst has passed, and then at once, though bytes keep coming.
    EXPECT_EQ(port.nowUs, 30 * 1000);
    EXPECT_EQ(taken, 31);
}

// What a record's answer leaves behind once drained: how many bytes the host took, whether the
// record goes out again, and the quiet waits it cost.
struct AnswerCase {
    const char* name;
    std::vector<PacketPort::Packet> packets;
    std::string taken;
    bool resend;
    int64_t acceptedBytes;
    size_t quietWaits;
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class RecordAnswerDrain : public testing::TestWithParam<AnswerCase> {};

TEST_P(RecordAnswerDrain, TakesTheWholeAnswerAndNoMore) {
    const AnswerCase& c = GetParam();
    PacketPort port(c.packets);
    RecordAnswer answer(10);
    std::string taken;
    drain_burst(port, TIMING, [&] { return port.nowUs; },
                [&](uint8_t byte) {
                    taken += (char)byte;
                    answer.take(byte);
                },
                [&] { return answer.open(); });
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(answer.resend(), c.resend);
    EXPECT_EQ(answer.accepted_bytes(), c.acceptedBytes);
    EXPECT_EQ(port.waits.size(), c.quietWaits);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RecordAnswerDrain,
    testing::Values(
        AnswerCase{"acceptance_alone_costs_no_wait", {{0, "\x06"}}, "\x06", false, 10, 0},
        AnswerCase{"ignored_bytes_then_acceptance_trickled_in", trickled("ABCDEFGH\x06", 1),
                   "ABCDEFGH\x06", false, 10, 8},
        AnswerCase{"rejections_trickled_in_are_one_answer", trickled("\x15\x15\x15", 1), "\x15\x15\x15", true,
                   0, 3},
        AnswerCase{"rejection_then_acceptance", trickled("\x15\x06", 1), "\x15\x06", true, 10, 1},
        AnswerCase{"ignored_bytes_alone_end_when_the_line_is_quiet", trickled("KX", 1), "KX", false, 0, 2},
        AnswerCase{"pause_leaves_the_next_wait_to_the_answer", trickled("\x13\x06", 1), "\x13", false, 0, 0},
        // An acceptance is taken at once: what follows it belongs to the next answer.
        AnswerCase{"bytes_after_an_acceptance_are_left", trickled("\x06\x15", 1), "\x06", false, 10, 0},
        AnswerCase{"rejection_then_a_late_burst", {{0, "\x15"}, {400, "\x06"}}, "\x15", true, 0, 1}),
    [](const testing::TestParamInfo<AnswerCase>& param) { return std::string(param.param.name); });

// Rejections count since the last acceptance: the fourth in a row fails the upload, three on
// each side of an acceptance do not.
TEST(RecordAnswerCount, FourthRejectionInARowIsTooMany) {
    RecordAnswer answer(10);
    for (uint8_t byte : std::string("\x15\x15\x15\x06\x15\x15\x15")) answer.take(byte);
    EXPECT_FALSE(answer.too_many_rejections());
    EXPECT_TRUE(answer.resend());
    answer.take(0x15);
    EXPECT_TRUE(answer.too_many_rejections());
}

}  // namespace
