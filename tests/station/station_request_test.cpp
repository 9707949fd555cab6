// What a run is asked for: the command line, the station file, and the two put together.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "station_args.h"
#include "station_file.h"
#include "station_setup.h"

namespace {

// Puts a program name in front of the words so they sit where argv[1] onward would. The vector is
// taken by value, so the caller's list is never changed.
bool parse(std::vector<const char*> words, StationArgs& args, std::string& error) {
    words.insert(words.begin(), "quorvane-station");
    return parse_station_args((int)words.size(), words.data(), args, error);
}

// Runs the whole chain: the arguments, then the station file text if any, then set_up_station. A
// failing stage is recorded as a test failure, but the config is still returned. The text is
// parsed under the name "rack/station.txt", so relative paths in it resolve under "rack". An empty
// fileText skips the file and leaves a default StationFile.
StationConfig set_up(std::vector<const char*> words, const std::string& fileText = "") {
    StationArgs args;
    StationFile file;
    StationConfig config;
    std::string error;
    EXPECT_TRUE(parse(words, args, error)) << error;
    if (!fileText.empty()) {
        EXPECT_TRUE(parse_station_file(fileText, "rack/station.txt", file, error)) << error;
    }
    EXPECT_TRUE(set_up_station(args, file, config, error)) << error;
    return config;
}

// Paths compared part by part: Windows joins them with '\\'.
std::filesystem::path as_path(const std::string& text) { return std::filesystem::u8path(text); }

// Returns the first error with the stage that raised it in front ("args: ", "file: " or "setup:
// "), or an empty string when every stage passes. This lets a test check both which stage refused
// and what it said.
std::string setup_error(std::vector<const char*> words, const std::string& fileText = "") {
    StationArgs args;
    StationFile file;
    StationConfig config;
    std::string error;
    if (!parse(words, args, error)) return "args: " + error;
    if (!fileText.empty() && !parse_station_file(fileText, "station.txt", file, error)) return "file: " + error;
    if (set_up_station(args, file, config, error)) return "";
    return "setup: " + error;
}

// Options come before, between and after the positionals. The first two positionals are the
// firmware and the bit rate, and every later one is a slot. "--timeout=10" is the joined form,
// "-c" takes no value and sets continuous mode, and "--" ends option reading, so "-odd" becomes a
// device.
TEST(StationArgs, TakesOptionsAnywhereAndSlotsAfterFirmwareAndBitrate) {
    StationConfig c = set_up({"--retries", "2", "fw.txt", "57600", "-c", "A1=/dev/ttyUSB0", "--timeout=10",
                              "/dev/ttyUSB1", "--log-dir", "logs", "-e", "ev.jsonl", "-p", "dsr", "--",
                              "-odd"});
    EXPECT_TRUE(c.continuous);
    EXPECT_EQ(c.retries, 2);
    EXPECT_EQ(c.logDir, "logs");
    EXPECT_EQ(c.eventsFile, "ev.jsonl");
    ASSERT_EQ(c.slots.size(), 3u);
    EXPECT_EQ(c.slots[0].name, "A1");
    EXPECT_EQ(c.slots[0].device, "/dev/ttyUSB0");
    // A device given without a name is named from the last part of its device text.
    EXPECT_EQ(c.slots[1].name, "ttyUSB1");
    EXPECT_EQ(c.slots[2].device, "-odd");  // after --, a name that starts like an option
    for (const SlotConfig& slot : c.slots) {
        EXPECT_EQ(slot.firmware, "fw.txt");
        EXPECT_EQ(slot.bitrate, 57600);
        EXPECT_EQ(slot.timeoutSeconds, 10);
        EXPECT_EQ(slot.presence, PresenceTrigger::Dsr);
    }
}

// With no options: a single pass, no retries, a 30-second timeout, the port's arrival as the
// presence trigger, and no log folder.
TEST(StationArgs, DefaultsAreOnceNoRetriesAndQuorvanesTimeout) {
    StationConfig c = set_up({"fw.txt", "115200", "loop://"});
    EXPECT_FALSE(c.continuous);
    EXPECT_EQ(c.retries, 0);
    EXPECT_EQ(c.slots[0].timeoutSeconds, 30);
    EXPECT_EQ(c.slots[0].presence, PresenceTrigger::PortArrival);
    EXPECT_TRUE(c.logDir.empty());
}

// Every case must be refused while the arguments are parsed, with the given text somewhere in the
// message. 230400 is refused though it is a number, and so are a leading zero and a trailing
// space. The last case shows that firmware and bit rate may be left to a station file, but only
// both together.
TEST(StationArgs, RefusesWhatItCannotFollow) {
    struct Case {
        std::vector<const char*> words;
        const char* says;
    } cases[] = {
        {{}, "give FIRMWARE, BITRATE and at least one DEVICE"},
        {{"fw.txt", "115200"}, "at least one DEVICE"},
        {{"fw.txt", "230400", "loop://"}, "not a bit rate"},
        {{"fw.txt", "09600", "loop://"}, "not a bit rate"},
        {{"fw.txt", "115200 ", "loop://"}, "not a bit rate"},
        {{"--retries", "-1", "fw.txt", "115200", "loop://"}, "--retries: not a whole number from 0 to 100"},
        {{"--retries", "101", "fw.txt", "115200", "loop://"}, "--retries: not a whole number"},
        {{"--timeout", "0", "fw.txt", "115200", "loop://"}, "--timeout: not a whole number from 1"},
        {{"--timeout", "5s", "fw.txt", "115200", "loop://"}, "--timeout: not a whole number"},
        {{"--presence", "ri", "fw.txt", "115200", "loop://"}, "not a way to see a board"},
        {{"--log-dir"}, "--log-dir needs a value"},
        {{"--log-dir="}, "--log-dir needs a value"},
        {{"--continuous=yes"}, "unknown option: --continuous=yes"},
        {{"-x", "fw.txt", "115200", "loop://"}, "unknown option: -x"},
        {{"fw.txt", "115200", ""}, "an empty device name"},
        {{"--station-file", "s.txt", "fw.txt"}, "give FIRMWARE and BITRATE together, or neither"},
    };
    for (const Case& c : cases) {
        std::string error = setup_error(c.words);
        EXPECT_NE(error.find(c.says), std::string::npos) << "got: " << error;
        // rfind(prefix, 0) == 0 is a starts-with test: the error must come from the "args: "
        // stage.
        EXPECT_EQ(error.rfind("args: ", 0), 0u) << error;
    }
}

TEST(StationArgs, HelpNeedsNothingElse) {
    StationArgs args;
    std::string error;
    // "--help" alone is a successful parse, with no firmware, bit rate or device needed.
    ASSERT_TRUE(parse({"--help"}, args, error)) << error;
    EXPECT_TRUE(args.help);
    EXPECT_NE(station_usage().find("usage: quorvane-station [OPTION]... FIRMWARE BITRATE [NAME=]DEVICE..."),
              std::string::npos);
}

// The text before the first '=' becomes the name only when it is a valid slot name; otherwise the
// whole argument is the device. "usb:0403:6001:AB=CD" has ':' before its '=', so it stays whole.
// An empty name or one with a space also keeps the '=' in the device. Letters, digits, '.', '_'
// and '-' are accepted in a name.
TEST(SlotArgument, NameIsWhatComesBeforeTheFirstEqualsSignWhenItIsASlotName) {
    struct Case {
        const char* text;
        const char* name;
        const char* device;
    } cases[] = {
        {"A1=/dev/ttyUSB0", "A1", "/dev/ttyUSB0"},
        {"bench.7_b-2=rfc2217://bench-7:3001", "bench.7_b-2", "rfc2217://bench-7:3001"},
        {"/dev/ttyUSB0", "", "/dev/ttyUSB0"},
        {"usb:0403:6001:AB=CD", "", "usb:0403:6001:AB=CD"},  // a serial number may hold '='
        {"x=usb:0403:6001:AB=CD", "x", "usb:0403:6001:AB=CD"},
        {"=loop://", "", "=loop://"},
        {"a b=loop://", "", "a b=loop://"},
    };
    for (const Case& c : cases) {
        SlotRequest slot = read_slot_argument(c.text);
        EXPECT_EQ(slot.name, c.name) << c.text;
        EXPECT_EQ(slot.device, c.device) << c.text;
    }
}

TEST(SlotName, FromTheDeviceNamesLastPart) {
    struct Case {
        const char* device;
        const char* name;
    } cases[] = {
        {"/dev/ttyUSB0", "ttyUSB0"},
        {"\\\\.\\COM7", "COM7"},
        {"COM3", "COM3"},
        {"rfc2217://bench-7:3001", "bench-7_3001"},
        {"socket://[fd00::7]:3002", "_fd00__7__3002"},
        {"loop://", "_"},
        {"usb:0403:6001:A B", "usb_0403_6001_A_B"},
        {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A12345678901234567890-if00-port0",
         "SB_UART_A12345678901234567890-if00-port0"},  // the end, which tells adapters apart
    };
    for (const Case& c : cases) EXPECT_EQ(slot_name_from_device(c.device), c.name) << c.device;
}

// Duplicates are refused at setup: two devices whose derived names are both ttyUSB0, names that
// differ only in case ("a" and "A"), and one device used by two slots. When the name was taken
// from the device, the message says "(after its device)" and asks for a name.
TEST(StationSetup, RefusesSlotsThatShareANameOrADevice) {
    EXPECT_NE(setup_error({"fw.txt", "115200", "/dev/ttyUSB0", "/dev/serial/ttyUSB0"})
                  .find("a second slot named ttyUSB0 (after its device): give it a name"),
              std::string::npos);
    EXPECT_NE(setup_error({"fw.txt", "115200", "a=loop://x", "A=loop://y"}).find("a second slot named A"),
              std::string::npos);
    EXPECT_NE(setup_error({"fw.txt", "115200", "a=/dev/ttyS0", "b=/dev/ttyS0"}).find("device /dev/ttyS0 is in two slots"),
              std::string::npos);
}

// A head of station-wide settings followed by two slot sections. It mixes CRLF and LF line ends
// and has a comment, a blank line, values with spaces and a padded line, so reading each of them
// is tested. A1 takes firmware, bit rate and presence from the head, while A2 sets its own.
const char* const RACK_FILE =
    "\xEF\xBB\xBF# the rack\r\n"
    "firmware = images/board v2.txt\r\n"
    "bitrate = 115200\n"
    "retries = 2\n"
    "mode = continuous\n"
    "log-dir = logs\n"
    "events = /var/log/station.jsonl\n"
    "presence = dcd\n"
    "\n"
    "[A1]\n"
    "  device = rfc2217://rack-1:3001  \n"
    "[A2]\n"
    "device = usb:0403:6001:serial with spaces\n"
    "bitrate = 9600\n"
    "timeout = 8\n"
    "presence = sync\n"
    "firmware = /abs/other.txt\n";

// set_up names the file "rack/station.txt". Relative firmware and log-dir values therefore resolve
// under "rack", while absolute paths such as the events file and A2's firmware stay as written.
TEST(StationFile, ReadsSettingsAndSlotsWithPathsFromTheFilesFolder) {
    StationConfig c = set_up({"--station-file", "rack/station.txt"}, RACK_FILE);
    EXPECT_TRUE(c.continuous);
    EXPECT_EQ(c.retries, 2);
    EXPECT_EQ(as_path(c.logDir), as_path("rack/logs"));
    EXPECT_EQ(c.eventsFile, "/var/log/station.jsonl");
    ASSERT_EQ(c.slots.size(), 2u);
    EXPECT_EQ(c.slots[0].name, "A1");
    EXPECT_EQ(c.slots[0].device, "rfc2217://rack-1:3001");
    EXPECT_EQ(as_path(c.slots[0].firmware), as_path("rack/images/board v2.txt"));
    EXPECT_EQ(c.slots[0].bitrate, 115200);
    EXPECT_EQ(c.slots[0].presence, PresenceTrigger::Dcd);
    EXPECT_EQ(c.slots[1].device, "usb:0403:6001:serial with spaces");
    EXPECT_EQ(c.slots[1].bitrate, 9600);
    EXPECT_EQ(c.slots[1].timeoutSeconds, 8);
    EXPECT_EQ(c.slots[1].presence, PresenceTrigger::SyncReply);
    EXPECT_EQ(c.slots[1].firmware, "/abs/other.txt");
}

// Precedence traced: the file's retries 2 lose to "--retries 0" and its "logs" to "-l here". A1
// takes fw.txt and 57600 from the command line over the file's head, but A2's own 9600 and
// firmware remain. Slots from the command line come after the file's slots.
TEST(StationFile, CommandLineWinsOverTheFileAndASlotsOwnSettingOverBoth) {
    StationConfig c = set_up({"--station-file", "rack/station.txt", "--retries", "0", "-l", "here", "fw.txt", "57600",
                              "B1=/dev/ttyS0"},
                             RACK_FILE);
    EXPECT_EQ(c.retries, 0);
    EXPECT_EQ(c.logDir, "here");
    ASSERT_EQ(c.slots.size(), 3u);
    EXPECT_EQ(c.slots[0].firmware, "fw.txt");
    EXPECT_EQ(c.slots[0].bitrate, 57600);
    EXPECT_EQ(c.slots[1].bitrate, 9600);
    EXPECT_EQ(c.slots[1].firmware, "/abs/other.txt");
    EXPECT_EQ(c.slots[2].name, "B1");
    EXPECT_EQ(c.slots[2].presence, PresenceTrigger::Dcd);  // from the file's head
}

TEST(StationFile, ABadLineIsAnErrorNamingTheFileAndTheLine) {
    struct Case {
        const char* text;
        const char* says;
    } cases[] = {
        {"bitrate = 115200\nbaud = 9600\n", "station.txt:2: unknown setting: baud"},
        {"firmware = a\nfirmware = b\n", "station.txt:2: firmware given twice"},
        {"\n\nbitrate 115200\n", "station.txt:3: not 'setting = value' nor '[slot name]': bitrate 115200"},
        {"bitrate = 230400\n", "station.txt:1: not a bit rate"},
        {"bitrate =\n", "station.txt:1: bitrate has no value"},
        {"device = /dev/ttyS0\n", "station.txt:1: device belongs in a slot"},
        {"[A1]\ndevice = x\nretries = 2\n", "station.txt:3: retries is for the whole station"},
        {"[A1]\ndevice = x\ndevice = y\n", "station.txt:3: device given twice"},
        {"[A 1]\n", "station.txt:1: not a slot name"},
        {"[]\n", "station.txt:1: not a slot name"},
        {"[A1]\n# no device\n[A2]\ndevice = y\n", "station.txt:1: slot A1 has no device"},
        {"mode = sometimes\n", "station.txt:1: not a mode"},
        {"timeout = 4000\n", "station.txt:1: not a whole number from 1 to 3600"},
    };
    // Each case is refused by the file parse alone, and the message must start with
    // "station.txt:<line>:". A slot with no device is reported at its header line, not where the
    // slot ends. A station-wide setting inside a slot and a slot setting in the head are both
    // refused.
    for (const Case& c : cases) {
        StationFile file;
        std::string error;
        EXPECT_FALSE(parse_station_file(c.text, "station.txt", file, error)) << c.text;
        EXPECT_EQ(error.rfind(c.says, 0), 0u) << "got: " << error;
    }
}

TEST(StationFile, SlotsWithoutFirmwareOrBitRateAreRefusedWithTheirLine) {
    EXPECT_EQ(setup_error({"-f", "station.txt"}, "bitrate = 9600\n[A1]\ndevice = x\n"),
              "setup: station.txt:2: slot A1 has no firmware");
    EXPECT_EQ(setup_error({"-f", "station.txt"}, "firmware = f\n\n[A1]\ndevice = x\n"),
              "setup: station.txt:3: slot A1 has no bit rate");
    EXPECT_EQ(setup_error({"-f", "station.txt"}, "firmware = f\nbitrate = 9600\n"), "setup: no slots: give at least one DEVICE");
}

TEST(StationFile, AFileThatCannotBeReadIsNamed) {
    StationFile file;
    std::string error;
    // A file that cannot be opened is reported by its path alone.
    EXPECT_FALSE(read_station_file("/nonexistent/station.txt", file, error));
    EXPECT_EQ(error, "/nonexistent/station.txt: cannot be read");
}

}  // namespace
