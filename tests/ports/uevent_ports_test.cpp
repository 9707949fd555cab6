// Linux's device events: the kernel's and udev's messages as they come over netlink (taken apart,
// or refused when they do not hold together), and what a tty's add, remove and move make of the
// ports present, over a made-up sysfs: every arrival with the list's full record, once its node
// is there; every departure with the record the port arrived with; none twice.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <string>
#include <vector>

#include "fake_sysfs.h"
#include "sysfs_read.h"
#include "uevent_message.h"
#include "uevent_ports.h"

using namespace serport_detail;

namespace {

const std::string TTY_PATH = "/devices/pci0000:00/0000:00:04.0/usb1/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0";

// Builds the kernel's layout: the "action@devpath" header line, then ACTION and DEVPATH, each
// ended by a NUL. extra is appended as it stands, so the caller decides whether the last field has
// its NUL; kernel_message("add", "/x", "") gives "add@/x\0ACTION=add\0DEVPATH=/x\0".
std::string kernel_message(const std::string& action, const std::string& devpath, const std::string& extra) {
    std::string text = action + "@" + devpath;
    text += '\0';
    text += "ACTION=" + action + '\0' + "DEVPATH=" + devpath + '\0' + extra;
    return text;
}

// As udev's monitor sends it: the header (magic in network order, sizes and offsets in the
// sender's), then the properties.
std::string udev_message(const std::string& properties, uint32_t offsetShift = 0, uint32_t extraLength = 0) {
    // A 40-byte header that stays zero except for the fields written below: the name at 0 (eight
    // bytes, its NUL included), the magic at 8, the header size at 12, the properties' offset at
    // 16 and their length at 20.
    const uint32_t headerSize = 40;
    std::string header(headerSize, '\0');
    std::memcpy(&header[0], "libudev", 8);
    // With both extras zero, the offset is 40 and the length is the properties' size. offsetShift
    // points the offset past where the properties really start, and extraLength claims bytes that
    // never follow, so the refusal cases can put either outside the message.
    uint32_t magic = htonl(0xfeedcafe), offset = headerSize + offsetShift, length = (uint32_t)properties.size() + extraLength;
    std::memcpy(&header[8], &magic, 4);
    std::memcpy(&header[12], &headerSize, 4);
    std::memcpy(&header[16], &offset, 4);
    std::memcpy(&header[20], &length, 4);
    return header + properties;
}

// Ends each field with a NUL, the way both layouts separate properties: {"A=1", "B=2"} gives
// "A=1\0B=2\0".
std::string props(std::initializer_list<std::string> fields) {
    std::string text;
    for (const std::string& field : fields) text += field + '\0';
    return text;
}

// Recorded from a Linux 6.1 kernel over netlink, "add" then "change" written to a 16550's uevent file.
const char RECORDED_ADD[] =
    "add@/devices/pnp0/00:00/00:00:0/00:00:0.0/tty/ttyS0\0ACTION=add\0DEVPATH=/devices/pnp0/00:00/00:00:0/00:00:0.0/"
    "tty/ttyS0\0SUBSYSTEM=tty\0SYNTH_UUID=0\0MAJOR=4\0MINOR=64\0DEVNAME=ttyS0\0SEQNUM=849\0";
const char RECORDED_CHANGE[] =
    "change@/devices/pnp0/00:00/00:00:0/00:00:0.0/tty/ttyS0\0ACTION=change\0DEVPATH=/devices/pnp0/00:00/00:00:0/"
    "00:00:0.0/tty/ttyS0\0SUBSYSTEM=tty\0SYNTH_UUID=0\0MAJOR=4\0MINOR=64\0DEVNAME=ttyS0\0SEQNUM=850\0";

TEST(UeventMessage, ReadsTheKernelsAndUdevsForms) {
    Uevent recorded;
    // sizeof also counts the array's own terminating NUL. The recorded text already ends in an
    // explicit NUL, so one byte is dropped to hand over exactly the bytes received.
    ASSERT_TRUE(parse_uevent(RECORDED_ADD, sizeof RECORDED_ADD - 1, UeventSource::Kernel, recorded));
    EXPECT_EQ(recorded.action, "add");
    EXPECT_EQ(recorded.devpath, "/devices/pnp0/00:00/00:00:0/00:00:0.0/tty/ttyS0");
    EXPECT_EQ(recorded.subsystem, "tty");
    EXPECT_EQ(recorded.devname, "ttyS0");
    ASSERT_TRUE(parse_uevent(RECORDED_CHANGE, sizeof RECORDED_CHANGE - 1, UeventSource::Kernel, recorded));
    EXPECT_EQ(recorded.action, "change");

    // The same layout for an adapter's tty as ftdi_sio adds it.
    std::string added = kernel_message("add", TTY_PATH,
                                       props({"SUBSYSTEM=tty", "MAJOR=188", "MINOR=0", "DEVNAME=ttyUSB0", "SEQNUM=1571"}));
    Uevent event;
    ASSERT_TRUE(parse_uevent(added.data(), added.size(), UeventSource::Kernel, event));
    EXPECT_EQ(event.action, "add");
    EXPECT_EQ(event.devpath, TTY_PATH);
    EXPECT_EQ(event.subsystem, "tty");
    EXPECT_EQ(event.devname, "ttyUSB0");

    // extra carries no trailing NUL, so the message ends in the middle of its last field, and that
    // field must still be read.
    std::string unterminated = kernel_message("remove", TTY_PATH, "SUBSYSTEM=tty");  // the last text without its NUL
    ASSERT_TRUE(parse_uevent(unterminated.data(), unterminated.size(), UeventSource::Kernel, event));
    EXPECT_EQ(event.action, "remove");
    EXPECT_EQ(event.subsystem, "tty");

    std::string moved = kernel_message("move", TTY_PATH, props({"DEVPATH_OLD=/devices/virtual/tty/old", "SUBSYSTEM=tty"}));
    ASSERT_TRUE(parse_uevent(moved.data(), moved.size(), UeventSource::Kernel, event));
    EXPECT_EQ(event.devpathOld, "/devices/virtual/tty/old");

    // Udev's form has no "action@devpath" line: the action and the devpath come only from the
    // properties after the 40-byte header.
    std::string fromUdev = udev_message(props({"ACTION=add", "DEVPATH=" + TTY_PATH, "SUBSYSTEM=tty", "DEVNAME=/dev/ttyUSB0"}));
    ASSERT_TRUE(parse_uevent(fromUdev.data(), fromUdev.size(), UeventSource::Udev, event));
    EXPECT_EQ(event.action, "add");
    EXPECT_EQ(event.devpath, TTY_PATH);
}

TEST(UeventMessage, RefusesWhatDoesNotHoldTogether) {
    // This property set parses when it is framed correctly, so each case below fails only for the
    // flaw its description names.
    std::string complete = props({"ACTION=add", "DEVPATH=" + TTY_PATH, "SUBSYSTEM=tty"});
    struct Case {
        const char* what;
        std::string data;
        UeventSource source;
    } cases[] = {
        {"no header line", complete, UeventSource::Kernel},
        {"a header without @", std::string("add") + '\0' + complete, UeventSource::Kernel},
        {"no NUL at all", "add@/devices/x ACTION=add", UeventSource::Kernel},
        {"no subsystem", kernel_message("add", TTY_PATH, ""), UeventSource::Kernel},
        {"no action", std::string("add@/x") + '\0' + props({"DEVPATH=/x", "SUBSYSTEM=tty"}), UeventSource::Kernel},
        {"a kernel message read as udev's", kernel_message("add", TTY_PATH, "SUBSYSTEM=tty"), UeventSource::Udev},
        {"udev's read as the kernel's", udev_message(complete), UeventSource::Kernel},
        {"properties past the end", udev_message(complete, 0, 1), UeventSource::Udev},
        {"an offset past the end", udev_message(complete, 4096), UeventSource::Udev},
        {"a short header", udev_message(complete).substr(0, 20), UeventSource::Udev},
        {"empty", "", UeventSource::Kernel},
    };
    for (const Case& c : cases) {
        Uevent event;
        EXPECT_FALSE(parse_uevent(c.data.data(), c.data.size(), c.source, event)) << c.what;
    }
    std::string badMagic = udev_message(complete);
    // Overwriting byte 8, the first byte of the magic, leaves the size, the offset and the length
    // valid, so only the magic can be what refuses it.
    badMagic[8] = 0;
    Uevent event;
    EXPECT_FALSE(parse_uevent(badMagic.data(), badMagic.size(), UeventSource::Udev, event)) << "wrong magic";
}

// Relative to the fake tree's root. ttyPath drops the leading "sys" with substr(3), which leaves
// the "/devices/..." form a uevent's devpath has.
const std::string USB = "sys/devices/pci0000:00/0000:00:04.0/usb1";

class UeventPortsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // sys and dev are members, so the strings whose c_str() goes into sysfs_roots stay alive
        // for the whole test. The code under test then reads the fake tree in place of the real
        // roots.
        sys = tree.path("sys");
        dev = tree.path("dev");
        sysfs_roots = {sys.c_str(), dev.c_str()};
        tree.dir("dev");
        tree.tty("sys/devices/virtual", "tty1", "", true);  // a virtual console: no port
    }
    // Puts the real roots back, so tests run after this one read the real /sys and /dev again.
    void TearDown() override { sysfs_roots = {"/sys", "/dev"}; }

    // An FT232R in the socket, its tty in sysfs, and its node when the node is to be there.
    void plug(const char* position, const char* serial, const char* tty, bool node) {
        std::string device = USB + "/" + position;
        usb_device(tree, device, {"0403", "6001", serial, "FTDI", "FT232R USB UART"});
        usb_interface(tree, device + "/" + position + ":1.0", "00");
        tree.tty(device + "/" + position + ":1.0/" + tty, tty, std::string("../../../") + tty, node);
    }

    Uevent event(const char* action, const std::string& devpath) {
        Uevent e;
        e.action = action;
        e.devpath = devpath;
        e.subsystem = "tty";
        return e;
    }

    std::string ttyPath(const char* position, const char* tty) {
        return USB.substr(3) + "/" + position + "/" + position + ":1.0/" + tty + "/tty/" + tty;
    }

    // Renders the collected events as "+" or "-" followed by the identity name, then empties
    // events, so each check sees only what the calls since the last check produced.
    std::vector<std::string> took() {
        std::vector<std::string> lines;
        for (const SerPort_PortEvent& e : events)
            lines.push_back((e.change == SERPORT_PORT_ARRIVED ? "+" : "-") + e.port.identityName);
        events.clear();
        return lines;
    }

    FakeTree tree;
    std::string sys, dev;
    UeventPorts ports;
    std::vector<SerPort_PortInfo> present;
    std::vector<SerPort_PortEvent> events;
};

TEST_F(UeventPortsTest, EachArrivalAndDepartureOnceWithTheListsRecord) {
    plug("1-1", "A12345", "ttyUSB0", true);
    Uevent add = event("add", ttyPath("1-1", "ttyUSB0"));
    // The second argument is the current time in milliseconds. The node already exists, so the
    // arrival is reported at once; systemId is the devpath under the fake sysfs root, while name
    // is the node under the fake /dev.
    ports.Apply(add, 0, present, events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].port.name, dev + "/ttyUSB0");
    EXPECT_EQ(events[0].port.usbSerial, "A12345");
    EXPECT_EQ(events[0].port.positionName, "usb-port://1-1");
    EXPECT_EQ(events[0].port.systemId, sys + add.devpath);
    EXPECT_EQ(took(), std::vector<std::string>{"+usb://0403:6001:A12345"});
    ports.Apply(add, 1, present, events);
    EXPECT_TRUE(took().empty()) << "a port already there does not arrive again";

    ports.Apply(event("add", "/devices/virtual/tty/tty1"), 2, present, events);
    ports.Apply(event("change", add.devpath), 2, present, events);
    // A copy of the tty's add with only the subsystem changed, so the subsystem alone decides that
    // it is ignored.
    Uevent other = add;
    other.subsystem = "usb-serial";
    ports.Apply(other, 3, present, events);
    EXPECT_TRUE(took().empty()) << "a virtual console, a change, or another subsystem's event, is no port's coming";

    // The adapter goes: its folder is gone from sysfs, and the record it arrived with leaves.
    std::system(("rm -rf '" + tree.path(USB + "/1-1") + "' '" + tree.path("sys/class/tty/ttyUSB0") + "'").c_str());
    ports.Apply(event("remove", add.devpath), 4, present, events);
    ASSERT_EQ(events.size(), 1u);
    // The serial can come only from the record kept at arrival, since sysfs no longer has it.
    EXPECT_EQ(events[0].port.usbSerial, "A12345");
    EXPECT_EQ(took(), std::vector<std::string>{"-usb://0403:6001:A12345"});
    ports.Apply(event("remove", add.devpath), 5, present, events);
    EXPECT_TRUE(took().empty()) << "a port that is not there does not leave again";
    EXPECT_TRUE(present.empty());
}

TEST_F(UeventPortsTest, AnArrivalWaitsForItsNodeAtMostTheLimit) {
    // Neither node exists, so both adds at time 1000 are held as pending instead of arriving.
    plug("1-1", "A12345", "ttyUSB0", false);
    plug("1-2", "B777", "ttyUSB1", false);
    ports.Apply(event("add", ttyPath("1-1", "ttyUSB0")), 1000, present, events);
    ports.Apply(event("add", ttyPath("1-2", "ttyUSB1")), 1000, present, events);
    EXPECT_TRUE(took().empty());
    EXPECT_TRUE(ports.Waiting());
    ports.Settle(1500, present, events);
    EXPECT_TRUE(took().empty()) << "no node yet";
    // Creating ttyUSB1's node lets the next Settle report that port alone; ttyUSB0 still has no
    // node.
    tree.file("dev/ttyUSB1", "");
    ports.Settle(1600, present, events);
    EXPECT_EQ(took(), std::vector<std::string>{"+usb://0403:6001:B777"});
    // One millisecond short of the limit, counted from the add at 1000, the port still waits. At
    // exactly 1000 + PENDING_LIMIT_MS it arrives without its node.
    ports.Settle(1000 + PENDING_LIMIT_MS - 1, present, events);
    EXPECT_TRUE(took().empty());
    ports.Settle(1000 + PENDING_LIMIT_MS, present, events);
    EXPECT_EQ(took(), std::vector<std::string>{"+usb://0403:6001:A12345"}) << "listed all the same, as the list lists it";
    EXPECT_FALSE(ports.Waiting());
}

TEST_F(UeventPortsTest, APortThatLeavesBeforeItsNodeCameNeverArrives) {
    plug("1-1", "A12345", "ttyUSB0", false);
    ports.Apply(event("add", ttyPath("1-1", "ttyUSB0")), 0, present, events);
    // The remove comes at 10, while the add still waits for its node. The pending arrival is
    // dropped, and no departure is reported for a port that never arrived.
    ports.Apply(event("remove", ttyPath("1-1", "ttyUSB0")), 10, present, events);
    ports.Settle(PENDING_LIMIT_MS + 1, present, events);
    EXPECT_TRUE(took().empty());
    EXPECT_FALSE(ports.Waiting());
}

TEST_F(UeventPortsTest, AMoveIsTheOldPathsDepartureAndTheNewOnesArrival) {
    plug("1-1", "A12345", "ttyUSB0", true);
    ports.Apply(event("add", ttyPath("1-1", "ttyUSB0")), 0, present, events);
    took();
    // Same serial, so the moved port keeps its identity name. The old device at 1-1 stays in the
    // tree.
    plug("1-2", "A12345", "ttyUSB1", true);
    Uevent moved = event("move", ttyPath("1-2", "ttyUSB1"));
    // A move carries the previous devpath in devpathOld. The departure is for the record stored
    // under that path, and it is reported before the arrival read at the new path.
    moved.devpathOld = ttyPath("1-1", "ttyUSB0");
    ports.Apply(moved, 1, present, events);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].port.name, dev + "/ttyUSB0");
    EXPECT_EQ(events[1].port.name, dev + "/ttyUSB1");
    EXPECT_EQ(took(), (std::vector<std::string>{"-usb://0403:6001:A12345", "+usb://0403:6001:A12345"}));
}

}  // namespace
