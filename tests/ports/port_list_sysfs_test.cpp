// The Linux lister on a sysfs tree and a /dev tree made in a temporary folder, laid out as the
// kernel and udev lay them out: UARTs with and without a port behind them, a UART on a PCI
// card, an FTDI adapter, a CDC ACM function of a composite device, a Bluetooth RFCOMM link on a
// USB dongle, a pty, a virtual console, and the links under /dev/serial.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

#include "fake_sysfs.h"
#include "port_list_detail.h"

namespace {

const std::string PCI = "sys/devices/pci0000:00/0000:00:14.0";
const std::string USB_FTDI = PCI + "/usb1/1-1";
const std::string USB_COMPOSITE = PCI + "/usb1/1-2";
const std::string USB_DONGLE = PCI + "/usb1/1-3";
const std::string USB_HUB = PCI + "/usb1/1-4";
const std::string USB_DUAL = USB_HUB + "/1-4.2";  // an FT2232 behind the hub

// The machine: every kind of tty the lister meets, and the links udev made.
void build_machine(const FakeTree& t) {
    for (const char* bus : {"pci", "usb", "usb-serial", "pnp", "platform"}) t.dir(std::string("sys/bus/") + bus);
    t.dir("sys/class/bluetooth");

    // The 16550A on the board (ACPI/PNP), and the 8250 driver's empty slots on its platform device.
    t.link("sys/devices/pnp0/00:04/subsystem", "../../../bus/pnp");
    t.file("sys/devices/pnp0/00:04/tty/ttyS0/type", "4");
    t.tty("sys/devices/pnp0/00:04", "ttyS0", "../../../00:04");
    t.link("sys/devices/platform/serial8250/subsystem", "../../../bus/platform");
    for (const char* slot : {"ttyS1", "ttyS2", "ttyS3"}) {
        t.file(std::string("sys/devices/platform/serial8250/tty/") + slot + "/type", "0");
        t.tty("sys/devices/platform/serial8250", slot, "../../../serial8250");
    }
    // A UART on a PCI card; sysfs writes the '/' of its name as '!' and uevent names the node.
    t.link("sys/devices/pci0000:00/0000:00:1c.0/0000:03:00.0/subsystem", "../../../../bus/pci");
    t.file("sys/devices/pci0000:00/0000:00:1c.0/0000:03:00.0/tty/tts!4/type", "4");
    t.file("sys/devices/pci0000:00/0000:00:1c.0/0000:03:00.0/tty/tts!4/uevent", "MAJOR=4\nMINOR=68\nDEVNAME=tts/4");
    t.tty("sys/devices/pci0000:00/0000:00:1c.0/0000:03:00.0", "tts!4", "../../../0000:03:00.0", false);
    t.file("dev/tts/4", "");
    t.link(PCI + "/subsystem", "../../../bus/pci");

    // An FTDI adapter: the USB device, its interface, the usb-serial port and its tty.
    usb_device(t, USB_FTDI, {"0403", "6001", "A12345", "FTDI", "FT232R USB UART"});
    usb_interface(t, USB_FTDI + "/1-1:1.0", "00");
    t.link(USB_FTDI + "/1-1:1.0/ttyUSB0/subsystem", "../../../../../../../bus/usb-serial");
    t.link(USB_FTDI + "/1-1:1.0/ttyUSB0/driver", "../../../../../../../bus/usb-serial/drivers/ftdi_sio");
    t.file(USB_FTDI + "/1-1:1.0/ttyUSB0/tty/ttyUSB0/uevent", "MAJOR=188\nMINOR=0\nDEVNAME=ttyUSB0");
    t.tty(USB_FTDI + "/1-1:1.0/ttyUSB0", "ttyUSB0", "../../../ttyUSB0");

    // A composite device whose CDC ACM function is interface 2; it has no serial number.
    usb_device(t, USB_COMPOSITE, {"2341", "8036", nullptr, "Arduino LLC", "Arduino Leonardo"});
    usb_interface(t, USB_COMPOSITE + "/1-2:1.2", "02");
    t.tty(USB_COMPOSITE + "/1-2:1.2", "ttyACM0", "../../../1-2:1.2");

    // RFCOMM on a USB Bluetooth dongle: the HCI device sits between the tty and the USB parents.
    usb_device(t, USB_DONGLE, {"0a12", "0001", nullptr, nullptr, nullptr});
    usb_interface(t, USB_DONGLE + "/1-3:1.0", "00");
    t.link(USB_DONGLE + "/1-3:1.0/bluetooth/hci0/subsystem", "../../../../../../../../class/bluetooth");
    t.tty(USB_DONGLE + "/1-3:1.0/bluetooth/hci0", "rfcomm0", "../../../hci0");

    // A hub, and behind it an FT2232: two ports, one on each interface, one serial number.
    usb_device(t, USB_HUB, {"05e3", "0610", nullptr, nullptr, "USB2.0 Hub"});
    usb_device(t, USB_DUAL, {"0403", "6010", "FT4ABC", "FTDI", "Dual RS232", " 2"});
    for (const char* function : {"0", "1"}) {
        std::string interfaceDir = USB_DUAL + "/1-4.2:1." + function, tty = std::string("ttyUSB") + (*function == '0' ? "1" : "2");
        usb_interface(t, interfaceDir, *function == '0' ? "00" : "01");
        t.tty(interfaceDir + "/" + tty, tty, "../../../" + tty);
    }

    // A tty with a parent that is none of the above and no UART type: a modem driver's port.
    t.link("sys/devices/platform/modem0/subsystem", "../../../bus/platform");
    t.dir("sys/bus/platform/drivers/wwan_serial");
    t.link("sys/devices/platform/modem0/driver", "../../../bus/platform/drivers/wwan_serial");
    t.tty("sys/devices/platform/modem0", "ttyWWAN0", "../../../modem0");

    // No device behind them: the pty master multiplexer and a virtual console.
    t.tty("sys/devices/virtual", "ptmx", "");
    t.tty("sys/devices/virtual", "tty1", "");

    // udev's stable names, one of them left behind by an adapter that is gone.
    t.link("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0", "../../ttyUSB0");
    t.link("dev/serial/by-id/usb-Arduino_LLC_Arduino_Leonardo-if02", "../../ttyACM0");
    t.link("dev/serial/by-id/usb-gone-if00-port0", "../../ttyUSB7");
    t.link("dev/serial/by-path/pci-0000:00:14.0-usbv2-0:1:1.0-port0", "../../ttyUSB0");
    t.link("dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", "../../ttyUSB0");
    t.link("dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.2", "../../ttyACM0");
}

// Every field of a port on one line, so that one comparison shows every difference.
std::string summary(const SerPort_PortInfo& p, const std::string& root) {
    auto local = [&](const std::string& path) {
        return path.compare(0, root.size(), root) == 0 ? path.substr(root.size()) : path;
    };
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x:%04x", p.usbVendorId, p.usbProductId);
    std::string text = local(p.name) + " | " + SerPort_PortKindName(p.kind) + " | " + p.description + " | " + ids +
                       " | " + p.usbSerial + " | " + p.usbManufacturer + " | " + p.usbProduct + " | if " +
                       std::to_string(p.usbInterface);
    for (const std::string& link : p.byId) text += " | id " + local(link);
    for (const std::string& link : p.byPath) text += " | path " + local(link);
    if (!p.identityName.empty()) text += " | " + p.identityName + " | " + p.positionName;
    return text;
}

class SysfsLister : public ::testing::Test {
protected:
    void SetUp() override { build_machine(tree); }

    std::vector<std::string> listed() {
        std::vector<SerPort_PortInfo> ports;
        EXPECT_TRUE(serport_detail::list_sysfs_ports(tree.path("sys"), tree.path("dev"), ports));
        std::vector<std::string> lines;
        for (const SerPort_PortInfo& port : ports) lines.push_back(summary(port, tree.path("")));
        return lines;
    }

    FakeTree tree;
};

TEST_F(SysfsLister, ListsEveryPortWithWhatItsParentsTell) {
    std::vector<std::string> expected = {
        "dev/rfcomm0 | bluetooth | Bluetooth serial link | 0000:0000 |  |  |  | if -1",
        "dev/tts/4 | pci | 16550A UART on PCI | 0000:0000 |  |  |  | if -1",
        "dev/ttyACM0 | usb | Arduino Leonardo | 2341:8036 |  | Arduino LLC | Arduino Leonardo | if 2"
        " | id dev/serial/by-id/usb-Arduino_LLC_Arduino_Leonardo-if02"
        " | path dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.2"
        " | usb://2341:8036 | usb-port://1-2",
        "dev/ttyS0 | uart | 16550A UART | 0000:0000 |  |  |  | if -1",
        "dev/ttyUSB0 | usb | FT232R USB UART | 0403:6001 | A12345 | FTDI | FT232R USB UART | if 0"
        " | id dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0"
        " | path dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0"
        " | path dev/serial/by-path/pci-0000:00:14.0-usbv2-0:1:1.0-port0"
        " | usb://0403:6001:A12345 | usb-port://1-1",
        "dev/ttyUSB1 | usb | Dual RS232 | 0403:6010 | FT4ABC | FTDI | Dual RS232 | if 0"
        " | usb://0403:6010/0:FT4ABC | usb-port://1-4.2/0",
        "dev/ttyUSB2 | usb | Dual RS232 | 0403:6010 | FT4ABC | FTDI | Dual RS232 | if 1"
        " | usb://0403:6010/1:FT4ABC | usb-port://1-4.2/1",
        "dev/ttyWWAN0 | other | serial device (wwan_serial) | 0000:0000 |  |  |  | if -1",
    };
    EXPECT_EQ(listed(), expected);
}

TEST_F(SysfsLister, NoUdevMeansNoLinksAndTheSamePorts) {
    std::system(("rm -rf '" + tree.path("dev/serial") + "'").c_str());
    std::vector<std::string> lines = listed();
    ASSERT_EQ(lines.size(), 8u);
    for (const std::string& line : lines) EXPECT_EQ(line.find("dev/serial"), std::string::npos) << line;
}

TEST_F(SysfsLister, OpensNoDeviceNode) {
    int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    std::vector<std::string> nodes = {"ttyS0", "ttyS1", "ttyS2", "ttyS3", "ttyUSB0", "ttyUSB1", "ttyUSB2", "ttyACM0",
                                      "rfcomm0", "ttyWWAN0", "ptmx", "tty1", "tts/4"};
    for (const std::string& node : nodes) ASSERT_GE(::inotify_add_watch(watcher, tree.path("dev/" + node).c_str(), IN_OPEN), 0);
    listed();
    char events[4096];
    ssize_t got = ::read(watcher, events, sizeof events);
    int error = errno;
    ::close(watcher);
    EXPECT_EQ(got, -1) << "a device node was opened";
    EXPECT_EQ(error, EAGAIN);
}

TEST(SysfsListerFailure, NoTtyClassIsAFailureWithTheSystemsReason) {
    FakeTree empty;
    std::vector<SerPort_PortInfo> ports(1);
    errno = 0;
    EXPECT_FALSE(serport_detail::list_sysfs_ports(empty.path("sys"), empty.path("dev"), ports));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(ports.empty());
}

}  // namespace
