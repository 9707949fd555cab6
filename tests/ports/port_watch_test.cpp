// The watch's bookkeeping, on every platform: a fresh list turned into departures and arrivals,
// each once; and a live watch on this machine, which lists what SerPort_ListPorts lists, gives a
// handle to wait on, and reports nothing while nothing comes or goes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port_set.h"
#include "serport_ports.h"

using namespace serport_detail;

namespace {

// The name decides the order the present list is kept in; the systemId is the key events carry and
// port_leaves looks up.
SerPort_PortInfo port(const char* key) {
    SerPort_PortInfo p;
    p.name = std::string("/dev/") + key;
    p.systemId = key;
    return p;
}

// One sign and key per event, so a single vector comparison checks both order and direction.
std::vector<std::string> changes(const std::vector<SerPort_PortEvent>& events) {
    std::vector<std::string> lines;
    for (const SerPort_PortEvent& e : events) lines.push_back((e.change == SERPORT_PORT_ARRIVED ? "+" : "-") + e.port.systemId);
    return lines;
}

// Trace: present a,b,c against b,d,a2 gives a and c leaving, then d and a2 arriving in the fresh
// list's order; b is in both and yields nothing. The second identical call yields nothing because
// present now holds the fresh list.
TEST(PortSet, AFreshListIsItsDeparturesThenItsArrivalsEachOnce) {
    std::vector<SerPort_PortInfo> present = {port("a"), port("b"), port("c")};
    std::vector<SerPort_PortEvent> events;
    ports_listed(present, {port("b"), port("d"), port("a2")}, events);
    EXPECT_EQ(changes(events), (std::vector<std::string>{"-a", "-c", "+d", "+a2"}));
    events.clear();
    ports_listed(present, {port("b"), port("d"), port("a2")}, events);
    EXPECT_TRUE(events.empty());
    // d is already present and c already gone, so both calls report false and add no event; d then
    // leaves, and a2 sorts before b.
    EXPECT_FALSE(port_arrives(present, port("d"), events));
    EXPECT_FALSE(port_leaves(present, "c", events));
    EXPECT_TRUE(port_leaves(present, "d", events));
    EXPECT_EQ(changes(events), std::vector<std::string>{"-d"});
    ASSERT_EQ(present.size(), 2u);
    EXPECT_EQ(present[0].name, "/dev/a2") << "kept in name order";
}

// Depends on no port coming or going on this machine while it runs; the ports Start returns must
// carry the same systemIds, in the same order, as a separate SerPort_ListPorts call.
TEST(PortWatchLive, StartsWithTheListAndReportsNothingWhileNothingChanges) {
    SerPort_PortWatch watch;
    std::vector<SerPort_PortEvent> events;
    EXPECT_FALSE(watch.Take(events)) << "not started";
    EXPECT_EQ(watch.Handle(), SERPORT_NO_WATCH_HANDLE);
    std::vector<SerPort_PortInfo> ports, listed;
    ASSERT_TRUE(watch.Start(ports));
    ASSERT_TRUE(SerPort_ListPorts(listed));
    ASSERT_EQ(ports.size(), listed.size());
    for (size_t i = 0; i < ports.size(); ++i) EXPECT_EQ(ports[i].systemId, listed[i].systemId);
    EXPECT_NE(watch.Handle(), SERPORT_NO_WATCH_HANDLE);
    EXPECT_TRUE(watch.IsStarted());
    // The wait is expected to return true with no events when nothing changed, and Stop puts the
    // handle back to SERPORT_NO_WATCH_HANDLE.
    ASSERT_TRUE(watch.Wait(events, 50));
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(watch.Present().size(), ports.size());
    watch.Stop();
    EXPECT_FALSE(watch.IsStarted());
    EXPECT_EQ(watch.Handle(), SERPORT_NO_WATCH_HANDLE);
}

}  // namespace
