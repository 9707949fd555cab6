// The Windows lister's reading of device instance ids, on the chains Windows builds for each
// kind of COM port (the port's own id first, then its parents').
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port_list_win32_ids.h"

namespace {

// Each case pairs a chain of instance ids, the port's own first, with what should be read from it;
// the non-USB cases expect 0, 0, an empty serial and -1, the values a fresh SerPort_PortInfo must
// already hold, since nothing fills them in.
struct Case {
    const char* what;
    std::vector<std::string> chain;
    SerPort_PortKind kind;
    unsigned vendor, product;
    const char* serial;
    int interfaceNumber;
};

// Parents shared by several chains; the kind must come from the port's own id, since the RFCOMM
// chain also holds a USB id and the PCI card's chain ends in a PCI parent.
const std::string ROOT_HUB = "USB\\ROOT_HUB30\\4&1C2B5C1&0&0";
const std::string XHCI = "PCI\\VEN_8086&DEV_A36D&SUBSYS_85561043&REV_10\\3&11583659&0&A0";

TEST(Win32InstanceIds, KindIdsSerialAndInterface) {
    // The FTDI case expects serial A12345 from the USB device's id, not A12345A from the FTDIBUS
    // id, and -1 because no MI_ part appears; the composite case's MI_02 gives interface 2, and
    // the lower-case case shows the hex digits are read regardless of case.
    const Case cases[] = {
        {"FTDI's own bus under the USB device", {"FTDIBUS\\VID_0403+PID_6001+A12345A\\0000", "USB\\VID_0403&PID_6001\\A12345", ROOT_HUB, XHCI},
         SERPORT_PORT_USB, 0x0403, 0x6001, "A12345", -1},
        {"usbser on a whole device", {"USB\\VID_2341&PID_0043\\85736323838351F0B0A1", ROOT_HUB, XHCI},
         SERPORT_PORT_USB, 0x2341, 0x0043, "85736323838351F0B0A1", -1},
        {"CDC ACM function 2 of a composite device without a serial",
         {"USB\\VID_2341&PID_8036&MI_02\\6&1A2B3C&0&0002", "USB\\VID_2341&PID_8036\\5&2F0E1D&0&3", ROOT_HUB, XHCI},
         SERPORT_PORT_USB, 0x2341, 0x8036, "", 2},
        {"lower-case hex digits", {"USB\\VID_10c4&PID_ea60\\0001", ROOT_HUB}, SERPORT_PORT_USB, 0x10c4, 0xea60, "0001", -1},
        {"RFCOMM on a USB dongle",
         {"BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0002\\7&2B3C&0&000000000000_00000000",
          "BTH\\MS_BTHBRB\\6&1F&0&1", "USB\\VID_0A12&PID_0001\\5&3A&0&2", ROOT_HUB},
         SERPORT_PORT_BLUETOOTH, 0, 0, "", -1},
        {"the board's 16550", {"ACPI\\PNP0501\\1", "ACPI\\PNP0A08\\0", "ACPI_HAL\\PNP0C08\\0"}, SERPORT_PORT_UART, 0, 0, "", -1},
        {"a PCI serial card", {"PCI\\VEN_1415&DEV_C158&SUBSYS_00001415&REV_00\\4&2D&0&00E4", "PCI\\VEN_8086&DEV_1C10\\3&11&0&E0"},
         SERPORT_PORT_PCI, 0, 0, "", -1},
        {"a virtual port", {"ROOT\\PORTS\\0000", "HTREE\\ROOT\\0"}, SERPORT_PORT_OTHER, 0, 0, "", -1},
    };
    for (const Case& c : cases) {
        SerPort_PortInfo port;
        port.kind = serport_detail::kind_from_instance_ids(c.chain);
        EXPECT_EQ(port.kind, c.kind) << c.what;
        // USB fields are read only when the kind is USB, so the RFCOMM case keeps zero ids despite
        // the dongle's VID_0A12 further up.
        if (port.kind == SERPORT_PORT_USB) serport_detail::usb_fields_from_instance_ids(c.chain, port);
        EXPECT_EQ(port.usbVendorId, c.vendor) << c.what;
        EXPECT_EQ(port.usbProductId, c.product) << c.what;
        EXPECT_EQ(port.usbSerial, c.serial) << c.what;
        EXPECT_EQ(port.usbInterface, c.interfaceNumber) << c.what;
    }
}

// Only a trailing "(COM5)" naming this very port is cut: COM15 does not match it, and a name with
// no parentheses comes back as given.
TEST(Win32InstanceIds, FriendlyNameLosesOnlyItsOwnPortName) {
    EXPECT_EQ(serport_detail::without_port_name("USB Serial Port (COM5)", "COM5"), "USB Serial Port");
    EXPECT_EQ(serport_detail::without_port_name("USB Serial Port (COM5)", "COM15"), "USB Serial Port (COM5)");
    EXPECT_EQ(serport_detail::without_port_name("Communications Port", "COM1"), "Communications Port");
}

}  // namespace
