// quorvane-ports' parts that need no machine: the --usb selection, the command line, the three
// printed forms, and the order of the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "port_lines.h"
#include "port_list_detail.h"
#include "port_selection.h"
#include "ports_options.h"

namespace {

// An empty serial leaves ":serial" off the identity name; the serial also appears inside the by-id
// link, so odd serials reach that field too.
SerPort_PortInfo ftdi(const std::string& serial) {
    SerPort_PortInfo port;
    port.name = "/dev/ttyUSB0";
    port.kind = SERPORT_PORT_USB;
    port.description = "FT232R USB UART";
    port.usbVendorId = 0x0403;
    port.usbProductId = 0x6001;
    port.usbSerial = serial;
    port.usbManufacturer = "FTDI";
    port.usbProduct = "FT232R USB UART";
    port.usbInterface = 0;
    port.byId = {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_" + serial + "-if00-port0"};
    port.byPath = {"/dev/serial/by-path/a", "/dev/serial/by-path/b"};
    port.usbPortPath = "1-1.4";
    port.identityName = "usb://0403:6001" + (serial.empty() ? "" : ":" + serial);
    port.positionName = "usb-port://1-1.4";
    return port;
}

// Only name, kind and description are set, so every USB field keeps its default and the printers
// must leave it out or empty.
SerPort_PortInfo uart() {
    SerPort_PortInfo port;
    port.name = "/dev/ttyS0";
    port.kind = SERPORT_PORT_UART;
    port.description = "16550A UART";
    return port;
}

// Ids take one to four hex digits of either case, an optional "/n" interface and an optional
// serial after the second colon; the name keeps the text as given, so "403" is not padded.
TEST(UsbSelection, TakesWhatAnIdentityNameTakesAfterItsScheme) {
    for (const char* good : {"0403:6001", "403:60a1", "0403:6001:A12345", "0403:6001:AB:CD", "FFFF:ffff", "0403:6010/1",
                             "0403:6010/1:FT4ABC"}) {
        UsbSelection selection;
        EXPECT_TRUE(parse_usb_selection(good, selection)) << good;
        EXPECT_EQ(selection.name, std::string("usb://") + good);
    }
    // An empty serial would match only serial-less devices; a serial may hold a colon.
    for (const char* bad : {"0403", "0403:", ":6001", "10403:6001", "0403:60g1", "0403:6001:", "0x03:6001", "0403:6001/x"}) {
        UsbSelection selection;
        EXPECT_FALSE(parse_usb_selection(bad, selection)) << bad;
    }
}

// Serials compare exactly and with case (a12345 and the shorter A1234 both fail); "/0" matches the
// adapter's interface 0 and "/1" does not.
TEST(UsbSelection, MatchesIdsAndTheExactSerialOfUsbPortsOnly) {
    struct Case {
        const char* selection;
        bool matches;
    } cases[] = {
        {"0403:6001", true}, {"0403:6001:A12345", true}, {"0403:6001:a12345", false},
        {"0403:6001:A1234", false}, {"0403:6010", false}, {"0404:6001", false},
        {"0403:6001/0:A12345", true}, {"0403:6001/1", false},
    };
    for (const Case& c : cases) {
        UsbSelection selection;
        ASSERT_TRUE(parse_usb_selection(c.selection, selection));
        EXPECT_EQ(port_matches(selection, ftdi("A12345")), c.matches) << c.selection;
    }
    // A UART whose fields happen to read zero is no USB device with ids 0000:0000.
    UsbSelection zeros;
    ASSERT_TRUE(parse_usb_selection("0:0", zeros));
    EXPECT_FALSE(port_matches(zeros, uart()));
}

// --usb alone turns the form to Names, but with --watch the form stays Short and only selected is
// set; --script overrides Names, and --all clashes with both --script and --watch.
TEST(PortsOptions, PicksTheFormAndRefusesWhatItCannotFollow) {
    struct Case {
        std::vector<const char*> args;
        bool ok;
        PortsForm form;
        bool selected;
    } cases[] = {
        {{}, true, PortsForm::Short, false},
        {{"--all"}, true, PortsForm::AllFields, false},
        {{"-s"}, true, PortsForm::Script, false},
        {{"--usb", "0403:6001"}, true, PortsForm::Names, true},
        {{"--usb=0403:6001:A1"}, true, PortsForm::Names, true},
        {{"--usb", "0403:6001", "--script"}, true, PortsForm::Script, true},
        {{"--all", "--script"}, false, PortsForm::Short, false},
        {{"--usb"}, false, PortsForm::Short, false},
        {{"--usb", "0403"}, false, PortsForm::Short, false},
        {{"--usb", "1:2", "--usb", "3:4"}, false, PortsForm::Short, false},
        {{"/dev/ttyUSB0"}, false, PortsForm::Short, false},
        {{"--watch"}, true, PortsForm::Short, false},
        {{"-w", "--usb", "0403:6001"}, true, PortsForm::Short, true},
        {{"--watch", "--script"}, true, PortsForm::Script, false},
        {{"--watch", "--all"}, false, PortsForm::Short, false},
    };
    for (const Case& c : cases) {
        // The program name goes first, as on a real command line, so options start at argv[1].
        std::vector<const char*> argv = {"quorvane-ports"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        PortsOptions options;
        std::string error;
        std::string shown = c.args.empty() ? "(none)" : c.args[0];
        ASSERT_EQ(parse_ports_options((int)argv.size(), argv.data(), options, error), c.ok) << shown;
        // Refused cases check only that a message was given; form and selected are not looked at.
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << shown;
            continue;
        }
        EXPECT_EQ(options.form, c.form) << shown;
        EXPECT_EQ(options.selected, c.selected) << shown;
    }
}

// The widest name here is /dev/ttyUSB0, 12 characters, so names are padded to 14 columns and the
// kind to 11, putting each description at column 25; a serial is shown only when non-empty.
TEST(PortLines, ShortLineAlignsNamesAndShowsTheAdaptersIdentity) {
    std::vector<SerPort_PortInfo> ports = {uart(), ftdi("A12345")};
    size_t width = widest_name(ports);
    EXPECT_EQ(short_line(ports[0], width), "/dev/ttyS0    uart       16550A UART");
    EXPECT_EQ(short_line(ports[1], width), "/dev/ttyUSB0  usb        FT232R USB UART (0403:6001, serial A12345)");
    EXPECT_EQ(short_line(ftdi(""), width), "/dev/ttyUSB0  usb        FT232R USB UART (0403:6001)");
    // The names that select it, under the description, ready to copy.
    EXPECT_EQ(names_line(ports[1], width), "                         usb://0403:6001:A12345  usb-port://1-1.4");
    // A port without identity names gets an empty line, not a blank indented one.
    EXPECT_EQ(names_line(ports[0], width), "");
}

// The change word is padded to 8 columns and the name only to its own length plus two, since no
// list width is passed; a USB port's names follow on the same line.
TEST(PortLines, AChangeIsOneWholeLine) {
    SerPort_PortInfo odd = ftdi("A1\n2");
    EXPECT_EQ(change_line("arrived", ftdi("A12345"), false),
              "arrived /dev/ttyUSB0  usb        FT232R USB UART (0403:6001, serial A12345)"
              "  usb://0403:6001:A12345  usb-port://1-1.4");
    EXPECT_EQ(change_line("left", uart(), false), "left    /dev/ttyS0  uart       16550A UART");
    std::string people = change_line("arrived", odd, false), script = change_line("left", odd, true);
    EXPECT_EQ(people.find('\n'), std::string::npos) << people;
    EXPECT_EQ(script.find('\n'), std::string::npos) << script;
    EXPECT_EQ(script.substr(0, 5), "left\t");
    // In script form the word adds one tab to the 12 of the 13 script fields, giving 13, and the
    // newline in the serial is not passed through.
    EXPECT_EQ(std::count(script.begin(), script.end(), '\t'), 13) << script;
}

// Each field the port has becomes an indented "key: value" line, each by-path link on its own
// line; the UART shows only kind and description.
TEST(PortLines, AllFieldsListsWhatThePortHas) {
    EXPECT_EQ(all_fields(ftdi("A12345")),
              "/dev/ttyUSB0\n"
              "  kind: usb\n"
              "  description: FT232R USB UART\n"
              "  usb ids: 0403:6001\n"
              "  serial: A12345\n"
              "  manufacturer: FTDI\n"
              "  product: FT232R USB UART\n"
              "  interface: 0\n"
              "  position: 1-1.4\n"
              "  identity name: usb://0403:6001:A12345\n"
              "  position name: usb-port://1-1.4\n"
              "  by-id: /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0\n"
              "  by-path: /dev/serial/by-path/a\n"
              "  by-path: /dev/serial/by-path/b\n");
    EXPECT_EQ(all_fields(uart()), "/dev/ttyS0\n  kind: uart\n  description: 16550A UART\n");
}

// Fields: name, kind, vendor, product, serial, interface, manufacturer, product name, description,
// by-id, by-path joined by spaces, identity and position names; the UART's zero ids and -1
// interface become empty fields, and tabs, CR and LF inside values become spaces.
TEST(PortLines, ScriptLineKeepsThirteenFieldsWhateverTheDeviceSays) {
    EXPECT_EQ(script_line(uart()), "/dev/ttyS0\tuart\t\t\t\t\t\t\t16550A UART\t\t\t\t");
    SerPort_PortInfo odd = ftdi("A1\t2");
    odd.usbProduct = "two\nlines\r";
    std::string line = script_line(odd);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 12) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_EQ(line,
              "/dev/ttyUSB0\tusb\t0403\t6001\tA1 2\t0\tFTDI\ttwo lines \tFT232R USB UART"
              "\t/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1 2-if00-port0\t/dev/serial/by-path/a /dev/serial/by-path/b"
              "\tusb://0403:6001:A1 2\tusb-port://1-1.4");
}

// Digit runs compare by value, so COM2 precedes COM10; a name with no digits precedes its numbered
// ones, ttyS02 precedes ttyS2 though equal in value, and the rest is plain character order,
// putting "/dev/" before "COM".
TEST(PortOrder, CountsRunsOfDigitsAsNumbers) {
    std::vector<SerPort_PortInfo> ports;
    for (const char* name : {"COM10", "/dev/ttyUSB1", "COM2", "/dev/ttyS10", "/dev/ttyS2", "COM1", "/dev/ttyACM0",
                             "/dev/ttyS02", "/dev/ttyS"}) {
        SerPort_PortInfo port;
        port.name = name;
        ports.push_back(port);
    }
    serport_detail::sort_ports_by_name(ports);
    std::vector<std::string> names;
    for (const SerPort_PortInfo& port : ports) names.push_back(port.name);
    EXPECT_EQ(names, (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyS", "/dev/ttyS02", "/dev/ttyS2", "/dev/ttyS10",
                                               "/dev/ttyUSB1", "COM1", "COM2", "COM10"}));
}

}  // namespace
