// A port over rfc2217:// and socket:// against a server in the test: what Open asks and sets and
// Close puts back, the line operations as commands and notifications, the data both ways with
// 0xFF, a reset connection reported at once, and Check that never connects.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

#include "fake_rfc2217_server.h"
#include "serport.h"

namespace {

using Clock = std::chrono::steady_clock;

// Waits up to 5 s for a condition that another thread makes true.
bool eventually(const std::function<bool()>& condition) {
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Rfc2217Port : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(port.Open(server.url().c_str(), 115200, "7E2", 32), 0); }
    FakeRfc2217Server server;
    SerPort port;
};

TEST_F(Rfc2217Port, AsksBeforeItSetsAndPutsBackOnClose) {
    std::string asked = "SB 44 01 00 00 00 00;SB 44 02 00;SB 44 03 00;SB 44 04 00;SB 44 05 00;";
    std::string set = "SB 44 01 00 01 c2 00;SB 44 02 07;SB 44 03 03;SB 44 04 02;SB 44 05 01;SB 44 05 08;SB 44 05 0b;";
    EXPECT_TRUE(contains(server.heard_commands(), "WILL 44;" + asked + set)) << server.heard_commands();
    port.Close();
    EXPECT_TRUE(eventually([&] {
        return contains(server.heard_commands(), set + "SB 44 0a 1e;SB 44 0b ff;SB 44 0c 03;"
                                                   "SB 44 01 00 00 25 80;SB 44 02 08;SB 44 03 01;SB 44 04 01;");
    })) << server.heard_commands();
}

TEST_F(Rfc2217Port, CarriesEveryByteValueBothWays) {
    uint8_t all[256];
    for (int i = 0; i < 256; ++i) all[i] = uint8_t(i);
    ASSERT_EQ(port.Write(all, 256), 256);
    ASSERT_EQ(port.WaitForWrites(), 0);
    EXPECT_TRUE(eventually([&] { return server.heard_data().size() == 256; }));
    EXPECT_EQ(server.heard_data(), std::string(reinterpret_cast<char*>(all), 256));

    server.send(std::string("\xff\xff\x01\xff\xff", 5));
    ASSERT_TRUE(eventually([&] { return port.PendingReads() == 3; }));
    uint8_t got[8];
    ASSERT_EQ(port.Read(got, sizeof got), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 3), std::string("\xff\x01\xff", 3));
}

TEST_F(Rfc2217Port, LineControlAndPurgesGoToTheServerAsCommands) {
    EXPECT_EQ(port.ClearDTR(), 0);
    EXPECT_EQ(port.SetRTS(), 0);
    EXPECT_EQ(port.SendBreak(), 0);
    EXPECT_EQ(port.SetFlowRtsCts(), 0);
    EXPECT_EQ(port.ClearRTS(), SERPORT_E_HW_FLOW);
    EXPECT_EQ(port.PurgeReads(), 0);
    EXPECT_TRUE(eventually([&] {
        return contains(server.heard_commands(),
                        "SB 44 05 09;SB 44 05 0b;SB 44 05 05;SB 44 05 06;SB 44 05 03;SB 44 0c 01;");
    })) << server.heard_commands();
}

TEST_F(Rfc2217Port, NotificationsBecomeLineStateAndComStatus) {
    server.notify(7, 0x80 | 0x10 | 0x01);  // CD and CTS, with a delta bit
    EXPECT_TRUE(eventually([&] { return port.GetLineState() == (SERPORT_LINE_CTS | SERPORT_LINE_DCD); }));
    server.notify(6, 0x10 | 0x04 | 0x01);  // break, parity, data ready
    SerPort_INFO info{};
    EXPECT_TRUE(eventually([&] { return port.GetComStatus(&info) == 0 && info.breakSeen; }));
    EXPECT_TRUE(info.parityError);
    EXPECT_FALSE(info.framingError);
    EXPECT_FALSE(info.overrunError);
    EXPECT_TRUE(info.anyError);
    ASSERT_EQ(port.GetComStatus(&info), 0);
    EXPECT_FALSE(info.anyError) << "each error is reported once";
}

// FLOWCONTROL-SUSPEND: data waits in the ring until FLOWCONTROL-RESUME.
TEST_F(Rfc2217Port, HoldsDataWhileTheServerAsksForAPause) {
    const std::string suspend("\xff\xfa\x2c\x6c\xff\xf0", 6), resume("\xff\xfa\x2c\x6d\xff\xf0", 6);
    server.send(suspend + "a");  // the data byte behind it tells the test the pause has been read
    ASSERT_TRUE(eventually([&] { return port.PendingReads() == 1; }));
    ASSERT_EQ(port.Write("xyz", 3), 3);
    EXPECT_EQ(port.WaitForWrites(), SERPORT_E_FLUSHFILEBUFFERS) << "the bytes do not leave";
    EXPECT_EQ(server.heard_data(), "");
    server.send(resume);
    EXPECT_TRUE(eventually([&] { return server.heard_data() == "xyz"; })) << server.heard_data();
    EXPECT_EQ(port.WaitForWrites(), 0);
}

TEST_F(Rfc2217Port, AResetConnectionEndsTheWaitAtOnceAndCloseDoesNotHang) {
    server.reset();
    Clock::time_point start = Clock::now();
    int got = port.WaitForReads(4000);
    EXPECT_EQ(got, SERPORT_E_WAITFORSINGLEOBJECT);
    EXPECT_EQ(errno, ECONNRESET);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
    start = Clock::now();
    port.Close();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
}

TEST(SocketPort, CarriesBytesAndRefusesWhatOnlyASerialLineHas) {
    FakeRfc2217Server server(false);
    SerPort port;
    ASSERT_EQ(port.Open(server.url().c_str(), 9600, "8N1", 32), 0);
    const uint8_t bytes[] = {0xFF, 0x00, 0xFF};
    ASSERT_EQ(port.Write(bytes, 3), 3);
    EXPECT_TRUE(eventually([&] { return server.heard_data() == std::string("\xff\x00\xff", 3); }));
    SerPort_INFO info{};
    const struct {
        const char* what;
        int got;
        int code;
    } refused[] = {{"SetDTR", port.SetDTR(), SERPORT_E_ESCAPECOMMFUNCTION},
                   {"ClearRTS", port.ClearRTS(), SERPORT_E_ESCAPECOMMFUNCTION},
                   {"SendBreak", port.SendBreak(), SERPORT_E_SETCOMMBREAK},
                   {"SetFlowRtsCts", port.SetFlowRtsCts(), SERPORT_E_SETCOMMSTATE},
                   {"GetLineState", port.GetLineState(), SERPORT_E_GETCOMMMODEMSTATUS},
                   {"GetComStatus", port.GetComStatus(&info), SERPORT_E_CLEARCOMMERROR}};
    for (const auto& r : refused) EXPECT_EQ(r.got, r.code) << r.what;
    EXPECT_EQ(port.PurgeAll(), 0);
    EXPECT_EQ(server.heard_commands(), "") << "nothing but data goes to a raw server";
}

// --- Servers that misbehave, and a stop request ----------------------------------------------

long ms_since(Clock::time_point start) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

const std::string DO_99("\xff\xfd\x63", 3);
const std::string WILL_WONT_BINARY("\xff\xfb\x00\xff\xfc\x00", 6);

// A server that sends requests needing answers and reads nothing: the answers' queue reaches its
// bound and the connection fails with ENOBUFS within seconds, in Open and after it; the wait
// reports it at once, and Close does not hang on the stuck connection.
TEST(HostileServer, FloodOfRequestsFailsTheConnectionOnceItsAnswersAreStuck) {
    for (const std::string& requests : {DO_99, WILL_WONT_BINARY}) {
        FakeRfc2217Server server;
        SerPort port;
        ASSERT_EQ(port.Open(server.url().c_str(), 115200, "8N1", 32), 0);
        server.flood(requests);
        Clock::time_point start = Clock::now();
        EXPECT_EQ(port.WaitForReads(20000), SERPORT_E_WAITFORSINGLEOBJECT);
        EXPECT_EQ(errno, ENOBUFS);
        EXPECT_LT(ms_since(start), 5000);
        start = Clock::now();
        port.Close();
        EXPECT_LT(ms_since(start), 2000);
    }
    FakeRfc2217Server server;
    server.flood(DO_99);  // from the start: Open never gets an answer, only requests
    SerPort port;
    EXPECT_EQ(port.Open(server.url().c_str(), 115200, "8N1", 32), SERPORT_E_CREATEFILE);
    EXPECT_EQ(errno, ENOBUFS);
}

// Commands the server does not take are no bytes of the line's: a wait for the bytes written
// does not wait for them.
TEST(HostileServer, CommandsStuckInTheQueueAreNotTheLinesOutput) {
    FakeRfc2217Server server;
    SerPort port;
    ASSERT_EQ(port.Open(server.url().c_str(), 115200, "8N1", 32), 0);
    ASSERT_EQ(port.Write("abc", 3), 3);
    EXPECT_EQ(port.WaitForWrites(), 0);
    server.stop_reading();
    int commands = 0;
    while (port.SetDTR() == 0) ASSERT_LT(++commands, 1000000);  // until the queue is full
    EXPECT_EQ(errno, ENOBUFS);
    Clock::time_point start = Clock::now();
    EXPECT_EQ(port.WaitForWrites(), 0);
    EXPECT_LT(ms_since(start), 1000);
}

// Requested from another thread while Open waits for the server's word: Open ends at once, with
// no setting sent.
TEST(RemoteStop, EndsOpenWhileTheServerIsSilent) {
    FakeRfc2217Server server(true, true);
    SerPort_Stop stop;
    SerPort port;
    ASSERT_EQ(port.WatchStop(&stop), 0);
    std::thread requester([&] {
        // The client has asked for the options: it now waits for the server's word.
        if (eventually([&] { return contains(server.heard_commands(), "WILL 44;"); })) stop.Request();
    });
    Clock::time_point start = Clock::now();
    EXPECT_EQ(port.Open(server.url().c_str(), 115200, "8N1", 32), SERPORT_E_STOPPED);
    EXPECT_LT(ms_since(start), 1500) << "Open's own bound is 2 s";
    requester.join();
    port.Close();
    EXPECT_EQ(server.heard_commands().find("SB"), std::string::npos) << server.heard_commands();
}

// The server asks for a pause: the bytes do not leave, and the wait gives up soon after the
// request rather than after its 2 s.
TEST(RemoteStop, EndsAWaitForWritesOnAPausedLine) {
    FakeRfc2217Server server;
    SerPort_Stop stop;
    SerPort port;
    ASSERT_EQ(port.WatchStop(&stop), 0);
    ASSERT_EQ(port.Open(server.url().c_str(), 115200, "8N1", 32), 0);
    server.send(std::string("\xff\xfa\x2c\x6c\xff\xf0", 6) + "a");
    ASSERT_TRUE(eventually([&] { return port.PendingReads() == 1; }));
    ASSERT_EQ(port.Write("xyz", 3), 3);
    std::thread requester([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the wait begin
        stop.Request();
    });
    Clock::time_point start = Clock::now();
    EXPECT_EQ(port.WaitForWrites(), SERPORT_E_STOPPED);
    EXPECT_LT(ms_since(start), 1000);
    requester.join();
}

// Bytes a raw server sends at once, without closing, while Open listens for a refusal: they are
// the line's, and the first the port reads.
TEST(SocketPort, KeepsWhatComesWhileOpenListensForARefusal) {
    FakeRfc2217Server server(false);
    server.send("hello");  // goes out as soon as the connection is accepted
    SerPort port;
    ASSERT_EQ(port.Open(server.url().c_str(), 9600, "8N1", 32), 0);
    ASSERT_EQ(port.WaitForReads(2000), 5);
    char got[8];
    ASSERT_EQ(port.Read(got, sizeof got), 5);
    EXPECT_EQ(std::string(got, 5), "hello");
}

TEST(RemoteCheck, LooksTheHostUpWithoutConnecting) {
    FakeRfc2217Server server;
    SerPort port;
    EXPECT_EQ(port.Check(server.url().c_str()), SERPORT_CHECK_USABLE);
    EXPECT_EQ(port.Check("rfc2217://no-such-host.invalid:3001"), SERPORT_CHECK_NOT_FOUND);
    EXPECT_EQ(port.Check("rfc2217://localhost:0"), SERPORT_CHECK_OTHER_ERROR);
    EXPECT_EQ(port.Check("socket://[::1"), SERPORT_CHECK_OTHER_ERROR);
    EXPECT_EQ(server.connections(), 0);
}

}  // namespace
