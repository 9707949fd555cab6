// The fixture presences on a fixture's adapter played by the test (fixture_line.h): a modem line
// that the fixture makes active while a board is in, and a board's answer to the sync request.
// The slot holds the port from its first wait to its end and lends it to the uploads.
#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "fixture_line.h"
#include "presence_modem_line.h"
#include "presence_sync_reply.h"
#include "test_support.h"
#include "upload_protocol.h"

namespace {

const int DSR = SERPORT_LINE_DSR, CTS = SERPORT_LINE_CTS, DCD = SERPORT_LINE_DCD, RI = SERPORT_LINE_RI;

PresenceTiming quick_timing() {
    PresenceTiming timing;
    timing.lineLookMs = 1;
    timing.steadyLooks = 4;
    timing.reopenMs = 5;
    timing.probeMs = 40;
    timing.silentProbes = 3;
    timing.stopLookMs = 5;
    return timing;
}

SlotConfig fixture_slot() {
    SlotConfig slot;
    slot.name = "F1";
    slot.device = FIXTURE_DEVICE;
    slot.bitrate = 115200;
    return slot;
}

// A wait on its own thread, so that the test can act while it runs.
template <class Wait>
std::future<bool> waiting(Wait wait) {
    return std::async(std::launch::async, wait);
}

bool ends(std::future<bool>& wait, int ms = 5000) {
    return wait.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
}

// What an upload does with the port it is lent: probe, open, and close at its end.
void lend_to_an_upload(HeldPort& port) {
    EXPECT_EQ(port.Check(FIXTURE_DEVICE), SERPORT_CHECK_USABLE);
    EXPECT_EQ(port.Open(FIXTURE_DEVICE, 115200, LINE_FORMAT, LINE_QUEUE_KIB), 0);
    EXPECT_EQ(port.PurgeAll(), 0);
    port.Close();
}

class FixturePresence : public testing::Test {
protected:
    Fixture fixture;
    FixtureSeam seam{fixture};
    StopBell stop;
};

struct LineCase {
    const char* name;
    int bit;
    int otherLines;  // the adapter's other inputs, active all along: not the slot's line
};

void PrintTo(const LineCase& line, std::ostream* out) { *out << line.name; }

class ModemLineCases : public FixturePresence, public testing::WithParamInterface<LineCase> {};

TEST_P(ModemLineCases, BoardsComeAndGoOnTheirLineWhileThePortStaysOpen) {
    const LineCase& line = GetParam();
    const int in = line.bit | line.otherLines, out = line.otherLines;
    // Out, in for good (board 1), out, in again (board 2).
    fixture.script_lines({out, out, out, in, in, in, in, in, out, out, out, out, out, in, in, in, in});
    ModemLinePresence presence(fixture_slot(), line.bit, stop, quick_timing());
    SlotIdentity identity;
    ASSERT_TRUE(presence.await_arrival(identity));
    EXPECT_EQ(fixture.looks, 7) << "four looks in a row on an active line";
    EXPECT_TRUE(identity.usbSerial.empty());
    lend_to_an_upload(presence.held_port());
    ASSERT_TRUE(presence.await_departure());
    EXPECT_EQ(fixture.looks, 12);
    ASSERT_TRUE(presence.await_arrival(identity));
    EXPECT_EQ(fixture.looks, 17);
    EXPECT_EQ(fixture.opens, 1) << "opened once, for every look and the upload";
    EXPECT_EQ(fixture.putBack, 0);
    EXPECT_EQ(fixture.outputsDropped, 0) << "DTR and RTS stay as the open raised them";
    EXPECT_TRUE(fixture.written().empty()) << "a modem line's slot sends nothing while it waits";
}

INSTANTIATE_TEST_SUITE_P(Lines, ModemLineCases,
                         testing::Values(LineCase{"dsr", DSR, 0}, LineCase{"cts", CTS, DSR | DCD},
                                         LineCase{"dcd", DCD, CTS | RI}),
                         [](const testing::TestParamInfo<LineCase>& param) { return std::string(param.param.name); });

TEST_F(FixturePresence, ALineThatBouncesIsNoBoard) {
    // Three looks at most in a row, then out for good.
    fixture.script_lines({DSR, DSR, DSR, 0, DSR, DSR, 0, DSR, DSR, DSR, 0, 0});
    ModemLinePresence presence(fixture_slot(), DSR, stop, quick_timing());
    std::future<bool> arrival = waiting([&] {
        SlotIdentity identity;
        return presence.await_arrival(identity);
    });
    ASSERT_TRUE(eventually([&] { return fixture.looks > 12; }));
    EXPECT_FALSE(ends(arrival, 0));
    stop.ring();
    ASSERT_TRUE(ends(arrival));
    EXPECT_FALSE(arrival.get()) << "the stop, not a board, ended the wait";
}

TEST_F(FixturePresence, ALineThatFailsTookItsBoardAndIsOpenedAgainForTheNext) {
    fixture.script_lines({DSR});
    ModemLinePresence presence(fixture_slot(), DSR, stop, quick_timing());
    SlotIdentity identity;
    ASSERT_TRUE(presence.await_arrival(identity));
    fixture.failing = true;  // the fixture's adapter unplugged, its board still active on DSR
    FixtureSeam::poke();
    ASSERT_TRUE(presence.await_departure()) << "the board went with its line";
    EXPECT_EQ(fixture.putBack, 1);
    std::future<bool> arrival = waiting([&] { return presence.await_arrival(identity); });
    ASSERT_TRUE(eventually([&] { return fixture.openAttempts >= 4; })) << "tried again and again while unplugged";
    fixture.failing = false;  // plugged in again
    ASSERT_TRUE(ends(arrival));
    EXPECT_TRUE(arrival.get());
    EXPECT_EQ(fixture.opens, 2);
}

TEST_F(FixturePresence, AStopEndsEitherWaitAtOnce) {
    fixture.script_lines({0});
    ModemLinePresence lines(fixture_slot(), DCD, stop, quick_timing());
    std::future<bool> arrival = waiting([&] {
        SlotIdentity identity;
        return lines.await_arrival(identity);
    });
    ASSERT_TRUE(eventually([&] { return fixture.looks > 0; }));
    stop.ring();
    ASSERT_TRUE(ends(arrival));
    EXPECT_FALSE(arrival.get());
    SyncReplyPresence answers(fixture_slot(), stop, quick_timing());
    EXPECT_FALSE(answers.await_departure());
}

TEST_F(FixturePresence, ABoardIsInOnceItAnswersTheSyncRequestAndOutAfterThreeSilentProbes) {
    SyncReplyPresence presence(fixture_slot(), stop, quick_timing());
    std::future<bool> arrival = waiting([&] {
        SlotIdentity identity;
        return presence.await_arrival(identity);
    });
    ASSERT_TRUE(eventually([&] { return fixture.written().size() >= 3; }));
    EXPECT_FALSE(ends(arrival, 0));
    fixture.answering = true;  // a board put in
    ASSERT_TRUE(ends(arrival));
    EXPECT_TRUE(arrival.get());
    lend_to_an_upload(presence.held_port());

    std::future<bool> departure = waiting([&] { return presence.await_departure(); });
    ASSERT_TRUE(eventually([&] { return fixture.written().size() >= 8; }));
    EXPECT_FALSE(ends(departure, 0)) << "a board that answers is still in";
    const size_t before = fixture.written().size();
    fixture.answering = false;  // taken out
    ASSERT_TRUE(ends(departure));
    EXPECT_TRUE(departure.get());
    EXPECT_GE(fixture.written().size(), before + 3) << "three probes without a reply";
    EXPECT_LE(fixture.written().size(), before + 4);
    EXPECT_EQ(fixture.written(), std::vector<uint8_t>(fixture.written().size(), SYNC_REQUEST))
        << "nothing but sync requests while the slot waits";
    EXPECT_EQ(fixture.opens, 1);
}

TEST_F(FixturePresence, ASyncSlotWhoseLineFailsCountsItsBoardOutAndOpensTheLineAgain) {
    fixture.answering = true;
    SyncReplyPresence presence(fixture_slot(), stop, quick_timing());
    SlotIdentity identity;
    ASSERT_TRUE(presence.await_arrival(identity));
    fixture.failing = true;
    FixtureSeam::poke();
    ASSERT_TRUE(presence.await_departure());
    EXPECT_EQ(fixture.putBack, 1);
    fixture.failing = false;
    ASSERT_TRUE(presence.await_arrival(identity));
    EXPECT_EQ(fixture.opens, 2);
}

// The stop events request the ports' stop before they ring the bell: the held port's stop alone
// ends a wait, as a stop and not as a board gone, and nothing is opened after it.
TEST_F(FixturePresence, TheHeldPortsStopEndsAWaitAsAStopNotAsABoardGone) {
    SerPort_Stop portStop;
    fixture.answering = true;
    SyncReplyPresence answers(fixture_slot(), stop, quick_timing(), &portStop);
    SlotIdentity identity;
    ASSERT_TRUE(answers.await_arrival(identity));
    std::future<bool> departure = waiting([&] { return answers.await_departure(); });
    const size_t probes = fixture.written().size();
    ASSERT_TRUE(eventually([&] { return fixture.written().size() > probes + 1; })) << "probing a board that answers";
    portStop.Request();
    const bool departureEnded = ends(departure);
    ASSERT_FALSE(stop.rung());

    fixture.failing = true;  // the adapter unplugged: without a stop the slot opens it again and again
    const int attempts = fixture.openAttempts;
    ModemLinePresence lines(fixture_slot(), DSR, stop, quick_timing(), &portStop);
    std::future<bool> arrival = waiting([&] { return lines.await_arrival(identity); });
    const bool arrivalEnded = ends(arrival);
    stop.ring();  // ends a wait the port's stop did not, so that its failure ends the test
    ASSERT_TRUE(departureEnded) << "the port's stop alone did not end the wait for the board to go";
    EXPECT_FALSE(departure.get()) << "the stop ended the wait: the board is still in";
    ASSERT_TRUE(arrivalEnded) << "the port's stop alone did not end the wait for a board";
    EXPECT_FALSE(arrival.get());
    EXPECT_EQ(fixture.openAttempts, attempts) << "nothing opened after the stop";
}

// An upload on the held port waits in it: the port's stop ends that wait, and a stopped slot
// opens its line no more.
TEST_F(FixturePresence, TheHeldPortWatchesThePortsStop) {
    SerPort_Stop portStop;
    HeldPort port(FIXTURE_DEVICE, 115200, &portStop);
    ASSERT_TRUE(port.hold());
    portStop.Request();
    EXPECT_EQ(port.WaitForReads(3000), SERPORT_E_STOPPED);
    port.let_go();
    EXPECT_FALSE(port.hold());
    EXPECT_EQ(fixture.openAttempts, 1);
    EXPECT_EQ(fixture.putBack, 1);
}

TEST_F(FixturePresence, APortNotHeldIsTheUploadsOwnToOpenAndClose) {
    HeldPort port(FIXTURE_DEVICE, 115200);
    lend_to_an_upload(port);  // once mode: the presence never held it
    EXPECT_EQ(fixture.opens, 1);
    EXPECT_EQ(fixture.putBack, 1) << "closed at the upload's end, the device put back";

    ASSERT_TRUE(port.hold());
    ASSERT_TRUE(port.hold());
    EXPECT_EQ(fixture.opens, 2);
    EXPECT_EQ(port.Check("fixture://another"), SERPORT_E_ALREADY_OPEN) << "only the slot's own device is held";
    EXPECT_EQ(port.Open(FIXTURE_DEVICE, 9600, LINE_FORMAT, LINE_QUEUE_KIB), 0) << "other settings: opened anew";
    EXPECT_EQ(fixture.opens, 3);
    EXPECT_FALSE(port.held());
    port.Close();
    EXPECT_EQ(fixture.putBack, 3);
}

}  // namespace
