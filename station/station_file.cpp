/*
 * Parses a station file line by line into a StationFile: settings before the first [NAME] header
 * go to the station-wide settings, and settings after one go to that slot. parse_station_file
 * drops a leading byte-order mark and passes each line to read_line with a "PATH:LINE" origin. It
 * stops at the first error, prefixing it with that origin; a Reader carries the file's folder and
 * the current slot from line to line. set_once refuses a key given twice in one section, path
 * values are resolved against the file's folder, and after the last line every slot must have a
 * device.
 */
#include "station_file.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "setting_values.h"
#include "station_args.h"

namespace {

// Dropping '\r' lets files with CRLF line ends parse; an all-blank line becomes empty.
std::string trimmed(const std::string& text) {
    const char* blanks = " \t\r";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Parsing state: the file's folder, and the slot being read (none before the first header).
struct Reader {
    // Empty when the path has no folder part; relative values are then kept as written.
    std::filesystem::path folder;
    StationFile& file;
    // Points into file.slots; start_slot sets it again after each emplace_back, since growing the
    // vector can move its elements.
    SlotRequest* slot = nullptr;

    // Folder "conf" and value "images/a.txt" give "conf/images/a.txt"; an absolute value is kept.
    std::string relative_to_file(const std::string& value) const {
        std::filesystem::path path = std::filesystem::u8path(value);
        if (path.is_absolute() || folder.empty()) return value;
        return (folder / path).u8string();
    }
};

// Duplicates are caught per optional, so the same key may appear in the head and again in a slot,
// but not twice in either.
template <class T>
bool set_once(std::optional<T>& field, const T& value, const std::string& key, std::string& error) {
    if (field) {
        error = key + " given twice";
        return false;
    }
    field = value;
    return true;
}

// A setting any slot may have of its own, in the head or in a slot.
bool set_slot_setting(const std::string& key, const std::string& value, Reader& reader,
                      std::optional<std::string>& firmware, std::optional<int>& bitrate,
                      std::optional<int>& timeout, std::optional<PresenceTrigger>& presence,
                      bool& known, std::string& error) {
    // known tells the caller whether key was one of these four; a true return with known false
    // means the caller must deal with the key.
    known = true;
    int number = 0;
    PresenceTrigger trigger;
    if (key == "firmware") return set_once(firmware, reader.relative_to_file(value), key, error);
    // The value is read before the duplicate check, so a bad repeated value reports its parse
    // error instead of "given twice".
    if (key == "bitrate") return read_bitrate(value, number, error) && set_once(bitrate, number, key, error);
    if (key == "timeout")
        return read_whole_number(value, 1, TIMEOUT_SECONDS_MAX, number, error) &&
               set_once(timeout, number, key, error);
    if (key == "presence") return read_presence(value, trigger, error) && set_once(presence, trigger, key, error);
    known = false;
    return true;
}

bool set_head_setting(const std::string& key, const std::string& value, Reader& reader, std::string& error) {
    StationSettings& s = reader.file.settings;
    bool known = false;
    // Shared keys are tried first; only unknown ones reach the station-only keys below.
    if (!set_slot_setting(key, value, reader, s.firmware, s.bitrate, s.timeoutSeconds, s.presence, known, error))
        return false;
    if (known) return true;
    int number = 0;
    bool continuous = false;
    if (key == "retries")
        return read_whole_number(value, 0, RETRIES_MAX, number, error) && set_once(s.retries, number, key, error);
    if (key == "mode") return read_mode(value, continuous, error) && set_once(s.continuous, continuous, key, error);
    if (key == "log-dir") return set_once(s.logDir, reader.relative_to_file(value), key, error);
    if (key == "events") return set_once(s.eventsFile, reader.relative_to_file(value), key, error);
    // device before any header gets a hint instead of "unknown setting".
    if (key == "device") error = "device belongs in a slot: put a [NAME] line before it";
    else error = "unknown setting: " + key;
    return false;
}

bool set_in_slot(const std::string& key, const std::string& value, Reader& reader, std::string& error) {
    SlotRequest& slot = *reader.slot;
    // An empty device means unset, since read_line refuses empty values.
    if (key == "device") {
        if (!slot.device.empty()) {
            error = "device given twice";
            return false;
        }
        slot.device = value;
        return true;
    }
    bool known = false;
    if (!set_slot_setting(key, value, reader, slot.firmware, slot.bitrate, slot.timeoutSeconds, slot.presence,
                          known, error))
        return false;
    if (!known) {
        // A station-wide key inside a slot is named as such, not called unknown.
        bool station = key == "retries" || key == "mode" || key == "log-dir" || key == "events";
        error = station ? key + " is for the whole station: put it before the first slot"
                        : "unknown setting: " + key;
    }
    return known;
}

bool start_slot(const std::string& line, Reader& reader, const std::string& origin, std::string& error) {
    // read_line calls this only for a line that starts with '[' and ends with ']', so it has at
    // least two characters; "[ A1 ]" gives "A1" and "[]" fails the name check.
    std::string name = trimmed(line.substr(1, line.size() - 2));
    if (!is_slot_name(name)) {
        error = "not a slot name (letters, digits, '.', '_', '-'; at most " + std::to_string(SLOT_NAME_MAX) +
                "): [" + name + "]";
        return false;
    }
    reader.file.slots.emplace_back();
    reader.slot = &reader.file.slots.back();
    reader.slot->name = name;
    reader.slot->origin = origin;
    return true;
}

bool read_line(const std::string& raw, Reader& reader, const std::string& origin, std::string& error) {
    const std::string line = trimmed(raw);
    // Only a '#' first on the line makes a comment: "bitrate = 9600 # x" gives the value "9600 #
    // x".
    if (line.empty() || line[0] == '#') return true;
    if (line.front() == '[' && line.back() == ']') return start_slot(line, reader, origin, error);
    // Splitting at the first '=' lets a value hold more: "device = a=b" gives "a=b".
    size_t equals = line.find('=');
    if (equals == std::string::npos) {
        error = "not 'setting = value' nor '[slot name]': " + line;
        return false;
    }
    const std::string key = trimmed(line.substr(0, equals));
    const std::string value = trimmed(line.substr(equals + 1));
    if (value.empty()) {
        error = key + " has no value";
        return false;
    }
    return reader.slot ? set_in_slot(key, value, reader, error) : set_head_setting(key, value, reader, error);
}

}  // namespace

bool parse_station_file(const std::string& text, const std::string& path, StationFile& file, std::string& error) {
    file = StationFile();
    Reader reader{std::filesystem::u8path(path).parent_path(), file};
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    const std::string bom = "\xEF\xBB\xBF";
    while (std::getline(lines, line)) {
        ++number;
        // The mark is looked for on the first line only.
        if (number == 1 && line.compare(0, bom.size(), bom) == 0) line.erase(0, bom.size());
        const std::string origin = path + ":" + std::to_string(number);
        std::string what;
        if (!read_line(line, reader, origin, what)) {
            error = origin + ": " + what;
            return false;
        }
    }
    // Checked after every line, so device may come anywhere in its slot; the message names the
    // slot's header line.
    for (const SlotRequest& slot : file.slots) {
        if (slot.device.empty()) {
            error = slot.origin + ": slot " + slot.name + " has no device";
            return false;
        }
    }
    return true;
}

bool read_station_file(const std::string& path, StationFile& file, std::string& error) {
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    // A file that cannot be opened or read gives one message.
    if (!in || in.bad()) {
        error = path + ": cannot be read";
        return false;
    }
    return parse_station_file(text.str(), path, file, error);
}
