/*
 * Turns quorvane-station's argv into a StationArgs: arguments starting with '-' are looked up in a
 * fixed table of short and long names, and the rest are gathered as operands. parse_station_args
 * walks argv once, resolving each option with find_option and storing it with set_option, which
 * checks numbers and presence words with setting_values' readers. After the loop, take_operands
 * fills firmware, bitrate and slots from the operands, unless help was asked for.
 * read_slot_argument splits a slot operand into NAME and DEVICE only when the text before '='
 * passes is_slot_name.
 */
#include "station_args.h"

#include <cstring>

#include "exit_status.h"
#include "setting_values.h"

namespace {

// A Flag takes no value and refuses --name=VALUE; a Value takes the inline value or else the next
// argument.
enum class OptionKind { Flag, Value };

struct OptionName {
    const char* shortName;
    const char* longName;
    OptionKind kind;
};

// set_option dispatches on longName, so an entry added here also needs a case there.
const OptionName OPTIONS[] = {
    {"-c", "--continuous", OptionKind::Flag},   {"-r", "--retries", OptionKind::Value},
    {"-l", "--log-dir", OptionKind::Value},     {"-e", "--events", OptionKind::Value},
    {"-t", "--timeout", OptionKind::Value},     {"-p", "--presence", OptionKind::Value},
    {"-f", "--station-file", OptionKind::Value}, {"-h", "--help", OptionKind::Flag},
};

// The option that arg names, with its value when written --name=VALUE.
const OptionName* find_option(const std::string& arg, std::string& inlineValue, bool& hasInline) {
    // Only a long option can carry =VALUE, split at the first '=': "--log-dir=a=b" gives
    // "--log-dir" and "a=b", while "-r=3" stays whole, matches no entry and is refused as unknown.
    std::string name = arg;
    hasInline = false;
    size_t equals = arg.find('=');
    if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
        name = arg.substr(0, equals);
        inlineValue = arg.substr(equals + 1);
        hasInline = true;
    }
    for (const OptionName& option : OPTIONS)
        if (name == option.shortName || name == option.longName) return &option;
    return nullptr;
}

// Each case overwrites its field, so an option given twice keeps its last value.
bool set_option(const OptionName& option, const std::string& value, StationArgs& args, std::string& error) {
    StationSettings& s = args.settings;
    std::string what;
    bool ok = true;
    const std::string name = option.longName;
    int number = 0;
    if (name == "--continuous") s.continuous = true;
    else if (name == "--help") args.help = true;
    else if (name == "--log-dir") s.logDir = value;
    else if (name == "--events") s.eventsFile = value;
    else if (name == "--station-file") args.stationFile = value;
    else if (name == "--retries") {
        // Retries may be 0; the timeout below starts at 1.
        ok = read_whole_number(value, 0, RETRIES_MAX, number, what);
        if (ok) s.retries = number;
    } else if (name == "--timeout") {
        ok = read_whole_number(value, 1, TIMEOUT_SECONDS_MAX, number, what);
        if (ok) s.timeoutSeconds = number;
    } else if (name == "--presence") {
        PresenceTrigger presence;
        ok = read_presence(value, presence, what);
        if (ok) s.presence = presence;
    }
    // A parse failure keeps the reader's message, and the empty-value check is skipped, so
    // "--log-dir=" is the usual way to reach "needs a value".
    if (!ok) error = name + ": " + what;
    else if (option.kind == OptionKind::Value && value.empty()) {
        error = name + " needs a value";
        ok = false;
    }
    return ok;
}

// FIRMWARE BITRATE [NAME=]DEVICE...: all three without a station file; with one, none or all.
bool take_operands(const std::vector<std::string>& operands, StationArgs& args, std::string& error) {
    // With a station file there may be no operands, or FIRMWARE and BITRATE with or without
    // devices, whose slots come from the file; without one, three operands are the least.
    const bool withFile = !args.stationFile.empty();
    if (operands.empty() && withFile) return true;
    if (operands.size() < (withFile ? 2u : 3u)) {
        error = withFile ? "give FIRMWARE and BITRATE together, or neither"
                         : "give FIRMWARE, BITRATE and at least one DEVICE";
        return false;
    }
    args.settings.firmware = operands[0];
    int bitrate = 0;
    if (!read_bitrate(operands[1], bitrate, error)) return false;
    args.settings.bitrate = bitrate;
    for (size_t i = 2; i < operands.size(); ++i) {
        // A bare "=" is not caught here: its empty name fails is_slot_name, so it becomes a slot
        // whose device is "=".
        if (operands[i].empty()) {
            error = "an empty device name";
            return false;
        }
        args.slots.push_back(read_slot_argument(operands[i]));
    }
    return true;
}

}  // namespace

// Each byte is tested against ASCII ranges, so any non-ASCII byte fails.
bool is_slot_name(const std::string& text) {
    if (text.empty() || text.size() > SLOT_NAME_MAX) return false;
    for (char c : text) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '.' || c == '_' || c == '-';
        if (!plain) return false;
    }
    return true;
}

// "A1=/dev/ttyUSB0" gives name "A1" and that device; "a b=x" fails the name check and becomes
// device "a b=x" with an empty name. origin keeps the whole text for messages.
SlotRequest read_slot_argument(const std::string& text) {
    SlotRequest slot;
    slot.origin = text;
    size_t equals = text.find('=');
    if (equals != std::string::npos && is_slot_name(text.substr(0, equals))) {
        slot.name = text.substr(0, equals);
        slot.device = text.substr(equals + 1);
    } else {
        slot.device = text;
    }
    return slot;
}

bool parse_station_args(int argc, const char* const* argv, StationArgs& args, std::string& error) {
    // Resetting first means a reused StationArgs keeps nothing from an earlier parse.
    args = StationArgs();
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A lone "-" is an operand, and after "--" so is everything, dashes included.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string value;
        bool hasInline = false;
        const OptionName* option = find_option(arg, value, hasInline);
        // A flag written with a value, such as "--help=yes", is reported as an unknown option.
        if (option == nullptr || (hasInline && option->kind == OptionKind::Flag)) {
            error = "unknown option: " + arg;
            return false;
        }
        if (option->kind == OptionKind::Value && !hasInline) {
            if (i + 1 >= argc) {
                error = std::string(option->longName) + " needs a value";
                return false;
            }
            // The next argument is taken even when it starts with '-': "-l -c" sets the log folder
            // to "-c".
            value = argv[++i];
        }
        if (!set_option(*option, value, args, error)) return false;
    }
    // Help skips the operand checks, so "--help" alone succeeds.
    if (args.help) return true;
    return take_operands(operands, args, error);
}

// The exit-status numbers come from exit_status.h's constants, so this text follows any change to
// them.
std::string station_usage() {
    return "usage: quorvane-station [OPTION]... FIRMWARE BITRATE [NAME=]DEVICE...\n"
           "       quorvane-station [OPTION]... --station-file FILE [FIRMWARE BITRATE [NAME=]DEVICE...]\n"
           "Flashes FIRMWARE into the board on every DEVICE at once, each in a slot of its own.\n"
           "  FIRMWARE              the image file, read and checked once before any device is touched\n"
           "  BITRATE               9600, 19200, 38400, 57600 or 115200\n"
           "  [NAME=]DEVICE         a slot: any device name quorvane takes; without NAME the slot\n"
           "                        is named after the device\n"
           "  -c, --continuous      flash each board put in, until stopped (default: every slot once)\n"
           "  -p, --presence HOW    continuous mode: a board is in when its port appears (port), a\n"
           "                        modem line goes active (dsr, cts, dcd) or it answers (sync)\n"
           "  -r, --retries N       try a failed board again up to N times (default 0)\n"
           "  -t, --timeout SECONDS sync timeout, in 2-second attempts (default 30)\n"
           "  -l, --log-dir DIR     a log file per board in DIR\n"
           "  -e, --events FILE     the upload events of every slot as JSON Lines in FILE\n"
           "  -f, --station-file FILE  slots and settings from FILE (see quorvane-station(1))\n"
           "  -h, --help            this text\n"
           "Exit status: 0 when every board was flashed, else the number of failed ones (at most\n"
           "" + std::to_string(EXIT_FAILED_MAX) + "); " + std::to_string(EXIT_USAGE) +
           " a wrong command line or station file, " + std::to_string(EXIT_BAD_IMAGE) +
           " a bad firmware image,\n" + std::to_string(EXIT_STOPPED) + " stopped with work under way, " +
           std::to_string(EXIT_OUTPUT_FILES) + " a log or events file that could not be made.\n";
}
