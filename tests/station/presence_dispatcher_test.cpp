// The port watch's dispatcher: many slots waiting on one watch for the port their name selects,
// and for it to go; the watch started once, by the first wait, restarted after a failure without
// a board seen twice, and asleep while nothing changes; a stop ends every wait.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <deque>
#include <future>
#include <memory>
#include <mutex>

#include "presence_port_arrival.h"
#include "presence_port_dispatcher.h"
#include "test_support.h"

namespace {

// Builds a port carrying every name a slot may select it by: the vendor:product:serial identity,
// the USB position, the by-id link and the node. substr(5) drops "/dev/", so "/dev/ttyUSB0"
// becomes "ttyUSB0" in systemId.
SerPort_PortInfo usb_port(const std::string& node, const std::string& serial, const std::string& position) {
    SerPort_PortInfo port;
    port.name = node;
    port.kind = SERPORT_PORT_USB;
    port.description = "FT232R USB UART";
    port.usbVendorId = 0x0403;
    port.usbProductId = 0x6001;
    port.usbSerial = serial;
    port.usbPortPath = position;
    port.identityName = "usb://0403:6001:" + serial;
    port.positionName = "usb-port://" + position;
    port.systemId = "/sys/devices/pci0000:00/usb1/" + position + "/" + node.substr(5);
    port.byId.push_back("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_" + serial + "-if00-port0");
    return port;
}

// The machine's ports as the test changes them. Each change wakes the dispatcher through a pipe,
// as the library's watch wakes a program through its descriptor.
struct MachinePorts {
    // Shared by the test and the fake watch under this lock. starts and takes are atomic so tests
    // can read them without it.
    std::mutex lock;
    std::vector<SerPort_PortInfo> atStart;
    std::deque<SerPort_PortEvent> queued;
    int startsToFail = 0;
    bool takeFails = false;
    std::atomic<int> starts{0}, takes{0};
    int pipe[2] = {-1, -1};

    MachinePorts() {
        // The read end is non-blocking so that take can drain every wake byte without blocking on
        // an empty pipe.
        if (::pipe(pipe) != 0) throw std::runtime_error("pipe");
        ::fcntl(pipe[0], F_SETFL, O_NONBLOCK);
    }
    ~MachinePorts() {
        ::close(pipe[0]);
        ::close(pipe[1]);
    }
    // Events are queued under the lock, then one byte wakes the dispatcher, however many events
    // there are.
    void change(std::vector<SerPort_PortEvent> events) {
        {
            std::lock_guard<std::mutex> held(lock);
            queued.insert(queued.end(), events.begin(), events.end());
        }
        wake();
    }
    void wake() {
        char byte = 1;
        EXPECT_EQ(::write(pipe[1], &byte, 1), 1);
    }
};

SerPort_PortEvent arrived(const SerPort_PortInfo& port) { return SerPort_PortEvent{SERPORT_PORT_ARRIVED, port}; }
SerPort_PortEvent left(const SerPort_PortInfo& port) { return SerPort_PortEvent{SERPORT_PORT_LEFT, port}; }

class FakePortChanges : public PortChanges {
public:
    explicit FakePortChanges(MachinePorts& ports) : machine(ports) {}
    // Every call is counted. While startsToFail is positive a call fails and uses one up;
    // otherwise the ports in atStart are handed over as already present.
    bool start(std::vector<SerPort_PortInfo>& ports) override {
        std::lock_guard<std::mutex> held(machine.lock);
        ++machine.starts;
        if (machine.startsToFail > 0) {
            --machine.startsToFail;
            return false;
        }
        ports = machine.atStart;
        started = true;
        return true;
    }
    void stop() override { started = false; }
    // The pipe's read end is the wait handle only while a start has succeeded.
    SerPort_WatchHandle handle() override { return started ? machine.pipe[0] : SERPORT_NO_WATCH_HANDLE; }
    bool take(std::vector<SerPort_PortEvent>& events) override {
        ++machine.takes;
        char drained[64];
        // Reads until the pipe is empty, when the non-blocking read returns -1. Several wakes
        // therefore lead to one take.
        while (::read(machine.pipe[0], drained, sizeof drained) > 0) {
        }
        std::lock_guard<std::mutex> held(machine.lock);
        // The failure happens once and leaves the queued events in place.
        if (machine.takeFails) {
            machine.takeFails = false;
            return false;
        }
        events.insert(events.end(), machine.queued.begin(), machine.queued.end());
        machine.queued.clear();
        return true;
    }

private:
    MachinePorts& machine;
    bool started = false;
};

std::future<bool> arrival_of(PortWatchDispatcher& dispatcher, const std::string& name, SeenPort& port) {
    // The name is copied, while the dispatcher and the port are captured by reference and must
    // outlive the future.
    return std::async(std::launch::async, [&dispatcher, name, &port] { return dispatcher.await_arrival(name, port); });
}

std::future<bool> departure_of(PortWatchDispatcher& dispatcher, const SeenPort& port) {
    return std::async(std::launch::async, [&dispatcher, port] { return dispatcher.await_departure(port); });
}

// True when the wait finished within ms. A false result means it is still waiting.
bool ends(std::future<bool>& wait, int ms = 5000) {
    return wait.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
}

class Dispatcher : public testing::Test {
protected:
    // The dispatcher owns the fake watch. machine and stop are declared first, so they are built
    // before the dispatcher and destroyed after it.
    Dispatcher() : dispatcher(std::unique_ptr<PortChanges>(new FakePortChanges(machine)), stop) {}
    // Ringing the stop ends any wait a test left running before the members go.
    ~Dispatcher() override { stop.ring(); }

    MachinePorts machine;
    StopBell stop;
    PortWatchDispatcher dispatcher;
};

const SerPort_PortInfo A = usb_port("/dev/ttyUSB0", "A12345", "1-2");
// The space and colon check that a serial number is matched whole, not split at either character.
const SerPort_PortInfo B = usb_port("/dev/ttyUSB1", "B 7:x", "1-3");  // a serial number with a space and a colon
const SerPort_PortInfo DUP1 = usb_port("/dev/ttyUSB2", "DUP", "1-4.1");
const SerPort_PortInfo DUP2 = usb_port("/dev/ttyUSB3", "DUP", "1-4.2");

struct NameCase {
    const char* name;
    const char* selects;  // the node, or "" for none while DUP1 and DUP2 are both in
};

// Five slots wait on one watch. Only B is present at start, so its position wait ends first. Once
// A, DUP1 and DUP2 arrive, the identity, by-id and node names each find theirs. The DUP identity
// matches two ports and keeps waiting until DUP2 leaves, then gets DUP1's node.
TEST_F(Dispatcher, EverySlotGetsThePortItsNameSelectsAndNoneWhileTwoMatch) {
    machine.atStart = {B};  // B was in before the station started: its board counts
    const NameCase cases[] = {
        {"usb://0403:6001:A12345", "/dev/ttyUSB0"},
        {"usb-port://1-3", "/dev/ttyUSB1"},
        {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0", "/dev/ttyUSB0"},
        {"/dev/ttyUSB3", "/dev/ttyUSB3"},
        {"usb://0403:6001:DUP", ""},
    };
    SeenPort seen[5];
    std::vector<std::future<bool>> waits;
    for (int i = 0; i < 5; ++i) waits.push_back(arrival_of(dispatcher, cases[i].name, seen[i]));
    ASSERT_TRUE(ends(waits[1]));
    EXPECT_TRUE(waits[1].get());
    EXPECT_EQ(seen[1].info.name, "/dev/ttyUSB1");
    EXPECT_EQ(seen[1].info.usbSerial, "B 7:x");
    machine.change({arrived(A), arrived(DUP1), arrived(DUP2)});
    for (int i : {0, 2, 3}) {
        ASSERT_TRUE(ends(waits[i])) << cases[i].name;
        EXPECT_TRUE(waits[i].get());
        EXPECT_EQ(seen[i].info.name, cases[i].selects) << cases[i].name;
    }
    // 50 ms without an end counts as still waiting.
    EXPECT_FALSE(ends(waits[4], 50)) << "an ambiguous name selects neither board";
    machine.change({left(DUP2)});
    ASSERT_TRUE(ends(waits[4]));
    EXPECT_TRUE(waits[4].get());
    EXPECT_EQ(seen[4].info.name, "/dev/ttyUSB2");
    EXPECT_EQ(machine.starts, 1) << "one watch for every slot";
}

TEST_F(Dispatcher, NothingIsWatchedUntilASlotWaitsAndNothingWakesItWhileNothingChanges) {
    // No slot waits yet, so no start is expected within 50 ms.
    ASSERT_FALSE(eventually([&] { return machine.starts > 0; }, 50));
    SeenPort seen;
    std::future<bool> arrival = arrival_of(dispatcher, "usb-port://1-2", seen);
    ASSERT_TRUE(eventually([&] { return machine.starts == 1; }));
    // With nothing written to the pipe, the dispatcher must make no take for 200 ms. One change
    // must then cause exactly one.
    ASSERT_FALSE(eventually([&] { return machine.takes > 0; }, 200)) << "asleep on the watch's descriptor";
    machine.change({arrived(A)});
    ASSERT_TRUE(ends(arrival));
    EXPECT_EQ(machine.takes, 1);
}

TEST_F(Dispatcher, APortThatLeftAndCameBackInOneBatchIsANewBoard) {
    machine.atStart = {A};
    SeenPort first, second;
    std::future<bool> arrival = arrival_of(dispatcher, "usb-port://1-2", first);
    ASSERT_TRUE(ends(arrival));
    ASSERT_TRUE(arrival.get());
    std::future<bool> departure = departure_of(dispatcher, first);
    SerPort_PortInfo next = A;  // the next board in the same socket: the same node, another serial
    next.usbSerial = "A99999";
    // Leaving and arriving in one batch must end the departure wait, and then give a new arrival
    // with the new serial and a different arrival value.
    machine.change({left(A), arrived(next)});
    ASSERT_TRUE(ends(departure));
    EXPECT_TRUE(departure.get());
    arrival = arrival_of(dispatcher, "usb-port://1-2", second);
    ASSERT_TRUE(ends(arrival));
    ASSERT_TRUE(arrival.get());
    EXPECT_EQ(second.info.usbSerial, "A99999");
    EXPECT_NE(second.arrival, first.arrival);
}

TEST_F(Dispatcher, AWatchThatFailsIsStartedAgainWithoutMakingABoardNew) {
    machine.atStart = {A};
    SeenPort seenA, seenB;
    std::future<bool> arrival = arrival_of(dispatcher, "usb://0403:6001:A12345", seenA);
    ASSERT_TRUE(ends(arrival));
    ASSERT_TRUE(arrival.get());
    std::future<bool> departureA = departure_of(dispatcher, seenA);
    std::future<bool> arrivalB = arrival_of(dispatcher, "usb-port://1-3", seenB);
    {
        std::lock_guard<std::mutex> held(machine.lock);
        // The next take fails and the restart lists A and B together. B is new and its wait ends;
        // A, listed again, is the same board, so its departure stays pending.
        machine.takeFails = true;
        machine.atStart = {A, B};  // B came while the watch was down
    }
    machine.wake();
    ASSERT_TRUE(ends(arrivalB));
    EXPECT_TRUE(arrivalB.get());
    EXPECT_EQ(machine.starts, 2);
    EXPECT_FALSE(ends(departureA, 50)) << "A stayed: the same board";
    machine.change({left(A)});
    ASSERT_TRUE(ends(departureA));
    EXPECT_TRUE(departureA.get());
}

TEST_F(Dispatcher, AWatchThatCannotStartIsTriedAgainAfterAPause) {
    machine.atStart = {A};
    // The first start fails, and the dispatcher must try again after RESTART_MS; the wait allows
    // that much extra.
    machine.startsToFail = 1;
    SeenPort seen;
    std::future<bool> arrival = arrival_of(dispatcher, "/dev/ttyUSB0", seen);
    ASSERT_TRUE(ends(arrival, 5000 + PortWatchDispatcher::RESTART_MS));
    EXPECT_TRUE(arrival.get());
    EXPECT_EQ(machine.starts, 2);
}

TEST_F(Dispatcher, AStopEndsEveryWaitAtOnce) {
    machine.atStart = {A};
    SeenPort seenA, seenB, seenC;
    std::future<bool> arrivalA = arrival_of(dispatcher, "/dev/ttyUSB0", seenA);
    ASSERT_TRUE(ends(arrivalA));
    ASSERT_TRUE(arrivalA.get());
    std::vector<std::future<bool>> waits;
    waits.push_back(departure_of(dispatcher, seenA));
    waits.push_back(arrival_of(dispatcher, "usb-port://1-3", seenB));
    waits.push_back(arrival_of(dispatcher, "usb://0403:6001:C", seenC));
    ASSERT_FALSE(ends(waits[0], 20));
    // One departure and two arrival waits, one for a port that never comes, must all end with
    // false once the stop rings.
    stop.ring();
    for (std::future<bool>& wait : waits) {
        ASSERT_TRUE(ends(wait));
        EXPECT_FALSE(wait.get());
    }
    EXPECT_FALSE(dispatcher.await_arrival("/dev/ttyUSB0", seenA)) << "and every wait after it";
}

TEST_F(Dispatcher, TheSlotsBoardArrivesWithItsSerialNumberForTheRecords) {
    // Wraps the dispatcher for one slot selecting position 1-3. Arrival hands over the board's
    // serial and description, and departure ends when B leaves.
    PortArrivalPresence presence(dispatcher, "usb-port://1-3");
    machine.change({arrived(B)});
    SlotIdentity identity;
    ASSERT_TRUE(presence.await_arrival(identity));
    EXPECT_EQ(identity.usbSerial, "B 7:x");
    EXPECT_EQ(identity.description, "FT232R USB UART");
    std::future<bool> departure = std::async(std::launch::async, [&] { return presence.await_departure(); });
    machine.change({left(B)});
    ASSERT_TRUE(ends(departure));
    EXPECT_TRUE(departure.get());
}

}  // namespace
