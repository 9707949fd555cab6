// Identity names: which are read and how, which are refused as malformed and which are left to
// other kinds of port; what each selects among ports that share ids, lack serial numbers or are
// functions of one device; and the names a port is shown with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "identity_name.h"
#include "serport_ports.h"

using serport_detail::IdentityName;
using serport_detail::IdentityNameForm;
using serport_detail::parse_identity_name;

namespace {

// Each case gives the text to parse and the fields it must fill. Ids and serial are checked for
// BY_IDS, position for BY_POSITION, and interfaceNumber -1 means no interface was given.
struct Good {
    const char* text;
    IdentityName::Kind kind;
    unsigned vendor, product;
    int interfaceNumber;
    bool serialGiven;
    const char* serial;
    const char* position;
};

TEST(IdentityNameGrammar, ReadsEveryPart) {
    // The scheme is matched without regard to case, and ids are one to four hex digits, so "403"
    // reads 0x0403. Everything after the second colon is the serial, kept verbatim with its
    // colons, slashes and spaces. A "/n" before it is an interface number from 0 to 255.
    const Good cases[] = {
        {"usb://0403:6001", IdentityName::BY_IDS, 0x0403, 0x6001, -1, false, "", ""},
        {"USB://403:60a1", IdentityName::BY_IDS, 0x0403, 0x60a1, -1, false, "", ""},
        {"usb://0403:6001:A12345", IdentityName::BY_IDS, 0x0403, 0x6001, -1, true, "A12345", ""},
        {"usb://0403:6001:AB:CD", IdentityName::BY_IDS, 0x0403, 0x6001, -1, true, "AB:CD", ""},
        {"usb://0403:6001:my board 7", IdentityName::BY_IDS, 0x0403, 0x6001, -1, true, "my board 7", ""},
        {"usb://0403:6001: lead", IdentityName::BY_IDS, 0x0403, 0x6001, -1, true, " lead", ""},
        {"usb://0403:6010/1", IdentityName::BY_IDS, 0x0403, 0x6010, 1, false, "", ""},
        {"usb://0403:6010/1:FT4/AB:C", IdentityName::BY_IDS, 0x0403, 0x6010, 1, true, "FT4/AB:C", ""},
        {"usb://FFFF:ffff/255:x", IdentityName::BY_IDS, 0xffff, 0xffff, 255, true, "x", ""},
        {"usb-port://1-1.4", IdentityName::BY_POSITION, 0, 0, -1, false, "", "1-1.4"},
        {"Usb-Port://1-1.4.2/0", IdentityName::BY_POSITION, 0, 0, 0, false, "", "1-1.4.2"},
        {"usb-port://Port_#0004.Hub_#0006", IdentityName::BY_POSITION, 0, 0, -1, false, "", "Port_#0004.Hub_#0006"},
        {"usb-port://PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)#USB(2)/2", IdentityName::BY_POSITION, 0, 0, 2, false, "",
         "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)#USB(2)"},
    };
    for (const Good& c : cases) {
        IdentityName name;
        // This stops at the first name that fails to parse, because the checks that follow would
        // read fields left unfilled.
        ASSERT_EQ(parse_identity_name(c.text, name), IdentityNameForm::Identity) << c.text;
        EXPECT_EQ(name.kind, c.kind) << c.text;
        EXPECT_EQ(name.vendorId, c.vendor) << c.text;
        EXPECT_EQ(name.productId, c.product) << c.text;
        EXPECT_EQ(name.interfaceNumber, c.interfaceNumber) << c.text;
        EXPECT_EQ(name.serialGiven, c.serialGiven) << c.text;
        EXPECT_EQ(name.serial, c.serial) << c.text;
        EXPECT_EQ(name.position, c.position) << c.text;
    }
}

TEST(IdentityNameGrammar, RefusesWhatCannotBeAName) {
    // These cases have five hex digits, an 0x prefix, a non-hex digit, an empty or non-numeric
    // interface, interface 256, an interface placed before the product id, an empty position, a
    // trailing slash, or whitespace in the position.
    const char* malformed[] = {
        "usb://", "usb://0403", "usb://0403:", "usb://:6001", "usb://10403:6001", "usb://0403:60g1",
        "usb://0x03:6001", "usb://0403:6001:",  // an empty serial: a position names serial-less boards
        "usb://0403:6001/", "usb://0403:6001/x", "usb://0403:6001/256", "usb://0403:6001/1234", "usb://0403/1:6001",
        "usb-port://", "usb-port:///1", "usb-port://1-1.4/", "usb-port://1-1.4/a", "usb-port://1-1 4",
        "usb-port://1-1.4\t",
    };
    for (const char* text : malformed) {
        IdentityName name;
        EXPECT_EQ(parse_identity_name(text, name), IdentityNameForm::Malformed) << text;
        // A name is reported as an identity name even when malformed, because only its scheme is
        // judged.
        EXPECT_TRUE(SerPort_IsIdentityName(text)) << text;
    }
    for (const char* other : {"/dev/ttyUSB0", "\\\\.\\COM5", "loop://", "usb:0403:6001", "usbx://0403:6001",
                              "rfc2217://usb:1", "/dev/serial/by-id/usb-FTDI"}) {
        IdentityName name;
        EXPECT_EQ(parse_identity_name(other, name), IdentityNameForm::NotIdentity) << other;
        EXPECT_FALSE(SerPort_IsIdentityName(other)) << other;
    }
}

SerPort_PortInfo usb_port(const char* name, unsigned vendor, unsigned product, const char* serial, int interfaceNumber,
                          const char* position) {
    SerPort_PortInfo port;
    port.name = name;
    port.kind = SERPORT_PORT_USB;
    port.usbVendorId = (uint16_t)vendor;
    port.usbProductId = (uint16_t)product;
    port.usbSerial = serial;
    port.usbInterface = interfaceNumber;
    port.usbPortPath = position;
    return port;
}

// Two FT232R with one serial number, one with another, two CH340 with none, the two ports of an
// FT2232, the 16550 on the board, and an adapter behind a hub.
std::vector<SerPort_PortInfo> bench() {
    // Tests below refer to these ports by index, and the UART pushed after them is index 8.
    std::vector<SerPort_PortInfo> ports = {
        usb_port("/dev/ttyUSB0", 0x0403, 0x6001, "A12345", 0, "1-1"),
        usb_port("/dev/ttyUSB1", 0x0403, 0x6001, "A12345", 0, "1-2"),
        usb_port("/dev/ttyUSB2", 0x0403, 0x6001, "B777", 0, "1-3"),
        usb_port("/dev/ttyUSB3", 0x1a86, 0x7523, "", 0, "2-1"),
        usb_port("/dev/ttyUSB4", 0x1a86, 0x7523, "", 0, "2-2"),
        usb_port("/dev/ttyUSB5", 0x0403, 0x6010, "FT4ABC", 0, "1-4"),
        usb_port("/dev/ttyUSB6", 0x0403, 0x6010, "FT4ABC", 1, "1-4"),
        usb_port("/dev/ttyUSB7", 0x10c4, 0xea60, "0001", 0, "1-1.4.2"),
    };
    SerPort_PortInfo uart;
    uart.name = "/dev/ttyS0";
    uart.kind = SERPORT_PORT_UART;
    ports.push_back(uart);
    // Port 7 has both a path and a location, so either usb-port form selects it.
    ports[7].usbLocation = "Port_#0002.Hub_#0003";  // as Windows gives it beside the path
    return ports;
}

std::string selected(const char* name, SerPort_NameMatch expected) {
    // The three placeholder entries show that selection replaces the contents of matches: when
    // nothing matches, the result is empty, not three blank names.
    std::vector<SerPort_PortInfo> matches(3);
    SerPort_NameMatch match = SerPort_SelectPorts(name, bench(), matches);
    EXPECT_EQ(match, expected) << name;
    std::string names;
    // The names are joined by single spaces in bench order.
    for (const SerPort_PortInfo& port : matches) names += (names.empty() ? "" : " ") + port.name;
    return names;
}

TEST(IdentityNameSelection, ExactMatchesOnly) {
    EXPECT_EQ(selected("usb://0403:6001:B777", SERPORT_NAME_ONE), "/dev/ttyUSB2");
    // Two FT232R boards share serial A12345, so the name is ambiguous and both are returned.
    EXPECT_EQ(selected("usb://0403:6001:A12345", SERPORT_NAME_SEVERAL), "/dev/ttyUSB0 /dev/ttyUSB1");
    EXPECT_EQ(selected("usb://0403:6001", SERPORT_NAME_SEVERAL), "/dev/ttyUSB0 /dev/ttyUSB1 /dev/ttyUSB2");
    EXPECT_EQ(selected("usb://0403:6001:a12345", SERPORT_NAME_NONE), "") << "serial numbers differ by case";
    EXPECT_EQ(selected("usb://0403:6001:A1234", SERPORT_NAME_NONE), "") << "no prefix match";
    EXPECT_EQ(selected("usb://0403:6001:A123456", SERPORT_NAME_NONE), "");
    // Boards without a serial number: their ids alone are ambiguous, their sockets are not.
    EXPECT_EQ(selected("usb://1a86:7523", SERPORT_NAME_SEVERAL), "/dev/ttyUSB3 /dev/ttyUSB4");
    EXPECT_EQ(selected("usb-port://2-2", SERPORT_NAME_ONE), "/dev/ttyUSB4");
    EXPECT_EQ(selected("usb-port://1-1", SERPORT_NAME_ONE), "/dev/ttyUSB0") << "not 1-1.4.2 behind it";
    // The two functions of one device: the interface tells them apart.
    EXPECT_EQ(selected("usb://0403:6010:FT4ABC", SERPORT_NAME_SEVERAL), "/dev/ttyUSB5 /dev/ttyUSB6");
    EXPECT_EQ(selected("usb://0403:6010/1:FT4ABC", SERPORT_NAME_ONE), "/dev/ttyUSB6");
    EXPECT_EQ(selected("usb-port://1-4/0", SERPORT_NAME_ONE), "/dev/ttyUSB5");
    // Interface 2 does not exist at 1-4. Selection finds nothing rather than falling back to
    // another interface.
    EXPECT_EQ(selected("usb-port://1-4/2", SERPORT_NAME_NONE), "");
    // A hub chain, by its path or by Windows' location information.
    EXPECT_EQ(selected("usb-port://1-1.4.2", SERPORT_NAME_ONE), "/dev/ttyUSB7");
    EXPECT_EQ(selected("usb-port://1-1.4", SERPORT_NAME_NONE), "") << "the hub itself holds no port";
    EXPECT_EQ(selected("usb-port://Port_#0002.Hub_#0003", SERPORT_NAME_ONE), "/dev/ttyUSB7");
    // Other names select the port of that name; malformed ones nothing.
    EXPECT_EQ(selected("/dev/ttyS0", SERPORT_NAME_ONE), "/dev/ttyS0");
    EXPECT_EQ(selected("/dev/ttyS9", SERPORT_NAME_NONE), "");
    // A malformed identity name is reported as MALFORMED instead of being looked up as an ordinary
    // port name.
    EXPECT_EQ(selected("usb://0403", SERPORT_NAME_MALFORMED), "");
}

TEST(IdentityNameSelection, EachPortIsShownWithNamesThatSelectIt) {
    std::vector<SerPort_PortInfo> ports = bench();
    // Each entry gives an index into bench, whether the device has several interfaces, and the
    // names the port should be shown with; an empty name means the port has none of that form.
    struct Shown {
        size_t index;
        bool severalInterfaces;
        const char* identity;
        const char* position;
    } shown[] = {
        {2, false, "usb://0403:6001:B777", "usb-port://1-3"},
        {3, false, "usb://1a86:7523", "usb-port://2-1"},
        {6, true, "usb://0403:6010/1:FT4ABC", "usb-port://1-4/1"},
        {7, false, "usb://10c4:ea60:0001", "usb-port://1-1.4.2"},
        {8, false, "", ""},
    };
    // The serial is omitted for the CH340, which has none. "/1" is added only when the device has
    // several interfaces. Position names use the path, not Windows' location, and the UART gets no
    // names.
    for (const Shown& s : shown) {
        std::string identity = serport_detail::identity_name_of(ports[s.index], s.severalInterfaces);
        std::string position = serport_detail::position_name_of(ports[s.index], s.severalInterfaces);
        EXPECT_EQ(identity, s.identity);
        EXPECT_EQ(position, s.position);
        std::vector<SerPort_PortInfo> matches;
        for (const std::string& name : {identity, position}) {
            if (name.empty()) continue;
            SerPort_SelectPorts(name.c_str(), ports, matches);
            // This guards the matches[0] read below.
            ASSERT_FALSE(matches.empty()) << name;
            EXPECT_EQ(matches[0].name, ports[s.index].name) << name;
        }
    }
}

}  // namespace
