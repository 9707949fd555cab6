// Check and Open on identity names, over a made-up sysfs whose adapters' nodes are ptys: the one
// port a name selects is opened; an ambiguous name is refused with every candidate named and
// nothing opened; and a node that is not, or no longer, the resolved port (re-pointed before the
// open, swapped during it, or its device number taken by another board) is let go untouched.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "fake_sysfs.h"
#include "posix_calls.h"
#include "pty_pair.h"
#include "serport.h"
#include "sysfs_read.h"

using namespace serport_detail;

namespace {

const std::string USB = "sys/devices/pci0000:00/0000:00:14.0/usb1";

struct Adapter {
    const char* position;
    const char* serial;
    const char* tty;
};

// Two FT232R that share a serial number, and a third with its own.
const Adapter ADAPTERS[] = {{"1-1", "A12345", "ttyUSB0"}, {"1-2", "A12345", "ttyUSB1"}, {"1-3", "B777", "ttyUSB2"}};

// What the open seam does between the look at the node and the open.
std::function<void()> g_beforeOpen;
int seam_open(const char* path, int flags) {
    if (g_beforeOpen) g_beforeOpen();
    return posix_real_calls().open(path, flags);
}

class IdentityOpen : public ::testing::Test {
protected:
    void SetUp() override {
        for (size_t i = 0; i < 3; ++i) plug(ADAPTERS[i], ptys[i]);
        sys = tree.path("sys");
        dev = tree.path("dev");
        sysfs_roots = {sys.c_str(), dev.c_str()};
        posix_calls.open = seam_open;
        for (size_t i = 0; i < 3; ++i) found[i] = settings_of(ptys[i]);
        descriptors = open_descriptor_count();
    }
    void TearDown() override {
        port.Close();
        g_beforeOpen = nullptr;
        posix_calls = posix_real_calls();
        sysfs_roots = {"/sys", "/dev"};
    }

    // The adapter's USB device, its interface and tty in sysfs, its device number filed under
    // sys/dev/char, and its node in dev: a link to the pty that stands for it.
    void plug(const Adapter& a, const PtyPair& pty) {
        std::string device = USB + "/" + a.position, ttyParent = device + "/" + a.position + ":1.0/" + a.tty;
        usb_device(tree, device, {"0403", "6001", a.serial, "FTDI", "FT232R USB UART"});
        usb_interface(tree, device + "/" + a.position + ":1.0", "00");
        tree.tty(ttyParent, a.tty, "../../../" + std::string(a.tty), false);
        struct stat node;
        ASSERT_EQ(::stat(pty.path(), &node), 0);
        std::string number = std::to_string(major(node.st_rdev)) + ":" + std::to_string(minor(node.st_rdev));
        tree.file(ttyParent + "/tty/" + a.tty + "/dev", number);
        tree.link("sys/dev/char/" + number, "../../" + ttyParent.substr(4) + "/tty/" + a.tty);
        tree.link(std::string("dev/") + a.tty, pty.path());
    }

    // Zeroed first: tcgetattr leaves the record's padding as it was.
    static struct termios settings_of(const PtyPair& pty) {
        struct termios settings;
        std::memset(&settings, 0, sizeof settings);
        tcgetattr(pty.slave(), &settings);
        return settings;
    }

    void repoint(const char* tty, const PtyPair& pty) {
        ::unlink(tree.path(std::string("dev/") + tty).c_str());
        tree.link(std::string("dev/") + tty, pty.path());
    }

    // The pty's settings are as found, and no one holds it.
    void expectUntouched(size_t i) {
        struct termios now = settings_of(ptys[i]);
        EXPECT_EQ(std::memcmp(&now, &found[i], sizeof now), 0) << ADAPTERS[i].tty << "'s settings changed";
        int probe = ::open(ptys[i].path(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(probe, 0) << ADAPTERS[i].tty << " left in exclusive mode";
        EXPECT_EQ(::flock(probe, LOCK_EX | LOCK_NB), 0) << ADAPTERS[i].tty << " left locked";
        ::close(probe);
    }

    int openPort(const char* name) { return port.Open(name, 115200, "8N1", 4); }

    FakeTree tree;
    PtyPair ptys[3];
    struct termios found[3];
    std::string sys, dev;
    SerPort port;
    int descriptors = 0;
};

TEST_F(IdentityOpen, TheNameOpensTheOnePortItSelects) {
    EXPECT_EQ(port.Check("usb://0403:6001:B777"), SERPORT_CHECK_USABLE);
    for (const char* name : {"usb://0403:6001:B777", "usb-port://1-3", "USB-PORT://1-3/0"}) {
        ASSERT_EQ(openPort(name), 0) << name << ": " << SerPort_Exception(SERPORT_ID_OPEN, -205).what();
        ASSERT_EQ(port.Write("hi", 2), 2);
        EXPECT_EQ(ptys[2].receive(2), (std::vector<uint8_t>{'h', 'i'})) << name;
        port.Close();
    }
    expectUntouched(0);
    expectUntouched(1);
}

TEST_F(IdentityOpen, AnAmbiguousNameIsRefusedWithEveryCandidateNamed) {
    for (const char* name : {"usb://0403:6001:A12345", "usb://0403:6001"}) {
        EXPECT_EQ(port.Check(name), SERPORT_E_AMBIGUOUS_NAME) << name;
        std::string text = SerPort_Exception(SERPORT_ID_CHECK, SERPORT_E_AMBIGUOUS_NAME).what();
        EXPECT_NE(text.find(std::string("Check(): ") + name + " selects"), std::string::npos) << text;
        EXPECT_NE(text.find(dev + "/ttyUSB0 (usb-port://1-1)"), std::string::npos) << text;
        EXPECT_NE(text.find(dev + "/ttyUSB1 (usb-port://1-2)"), std::string::npos) << text;
        EXPECT_EQ(openPort(name), SERPORT_E_AMBIGUOUS_NAME) << name;
        EXPECT_FALSE(port.isOpen());
    }
    EXPECT_EQ(openPort("usb://0403:6001:A12345"), SERPORT_E_AMBIGUOUS_NAME);
    std::string text = SerPort_Exception(SERPORT_ID_OPEN, SERPORT_E_AMBIGUOUS_NAME).what();
    EXPECT_EQ(text.find(dev + "/ttyUSB2"), std::string::npos) << "B777 is no candidate: " << text;
    port.Close();
    for (size_t i = 0; i < 3; ++i) expectUntouched(i);
}

TEST_F(IdentityOpen, ANameThatSelectsNothingIsNotFound) {
    EXPECT_EQ(port.Check("usb://0403:6001:C999"), SERPORT_CHECK_NOT_FOUND);
    EXPECT_EQ(port.Check("usb-port://1-4"), SERPORT_CHECK_NOT_FOUND);
    errno = 0;
    EXPECT_EQ(openPort("usb://0403:6001:C999"), SERPORT_E_CREATEFILE);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(port.Check("usb://0403"), SERPORT_CHECK_OTHER_ERROR);
    EXPECT_EQ(errno, EINVAL);
}

// Each way the node can stop being the resolved port: the port is refused (-205, ENODEV) and
// every pty, the one reached among them, is as it was, with no descriptor left behind.
TEST_F(IdentityOpen, ADeviceThatIsNotTheResolvedPortIsLetGoUntouched) {
    struct Case {
        const char* what;
        std::function<void()> change;  // before the look at the node
        std::function<void()> duringOpen;
    } cases[] = {
        {"the node re-pointed at another adapter", [&] { repoint("ttyUSB2", ptys[0]); }, nullptr},
        {"the node swapped between the look and the open", nullptr, [&] { repoint("ttyUSB2", ptys[0]); }},
        {"another board under the same tty and device number", nullptr,
         [&] { tree.file(USB + "/1-3/serial", "C999"); }},
    };
    for (const Case& c : cases) {
        if (c.change) c.change();
        g_beforeOpen = c.duringOpen;
        errno = 0;
        EXPECT_EQ(openPort("usb://0403:6001:B777"), SERPORT_E_CREATEFILE) << c.what;
        EXPECT_EQ(errno, ENODEV) << c.what;
        g_beforeOpen = c.duringOpen;
        EXPECT_EQ(port.Check("usb://0403:6001:B777"), SERPORT_CHECK_NOT_FOUND) << c.what;
        port.Close();
        g_beforeOpen = nullptr;
        for (size_t i = 0; i < 3; ++i) expectUntouched(i);
        EXPECT_EQ(open_descriptor_count(), descriptors) << c.what;
        repoint("ttyUSB2", ptys[2]);
        tree.file(USB + "/1-3/serial", "B777");
        ASSERT_EQ(openPort("usb://0403:6001:B777"), 0) << "the adapter restored: " << c.what;
        port.Close();
    }
}

}  // namespace
