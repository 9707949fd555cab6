/*
 * Builds the run's StationConfig from the command line and the station file: the two settings sets
 * are merged field by field, each slot request is filled from its own settings or the merged ones,
 * and the result is checked as a whole. set_up_station drives the steps in order: merge, set up
 * each slot, check continuous presence, copy station-wide settings, then check names and devices
 * are distinct. Any failing step returns false at once with error set, leaving station partly
 * filled.
 */
#include "station_setup.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "presence_station.h"

namespace {

// The preferred value wins whenever it holds one, even a zero or an empty string; fallback is used
// only when preferred is empty.
template <class T>
std::optional<T> either(const std::optional<T>& preferred, const std::optional<T>& fallback) {
    return preferred ? preferred : fallback;
}

// Field by field, so a file that sets only retries still keeps the command line's firmware.
StationSettings merged(const StationSettings& first, const StationSettings& fallback) {
    StationSettings s;
    s.firmware = either(first.firmware, fallback.firmware);
    s.bitrate = either(first.bitrate, fallback.bitrate);
    s.timeoutSeconds = either(first.timeoutSeconds, fallback.timeoutSeconds);
    s.retries = either(first.retries, fallback.retries);
    s.presence = either(first.presence, fallback.presence);
    s.continuous = either(first.continuous, fallback.continuous);
    s.logDir = either(first.logDir, fallback.logDir);
    s.eventsFile = either(first.eventsFile, fallback.eventsFile);
    return s;
}

bool set_up_slot(const SlotRequest& request, const StationSettings& every, SlotConfig& slot, std::string& error) {
    // A slot given as a bare DEVICE takes its name from the device.
    slot.name = request.name.empty() ? slot_name_from_device(request.device) : request.name;
    slot.device = request.device;
    std::optional<std::string> firmware = either(request.firmware, every.firmware);
    std::optional<int> bitrate = either(request.bitrate, every.bitrate);
    if (!firmware || !bitrate) {
        // When both are missing only the firmware is named, since the bit rate is checked only
        // once firmware is present.
        error = request.origin + ": slot " + slot.name + " has no " + (firmware ? "bit rate" : "firmware");
        return false;
    }
    slot.firmware = *firmware;
    slot.bitrate = *bitrate;
    slot.timeoutSeconds = either(request.timeoutSeconds, every.timeoutSeconds).value_or(DEFAULT_TIMEOUT_SECONDS);
    slot.presence = either(request.presence, every.presence).value_or(PresenceTrigger::PortArrival);
    return true;
}

// Names are compared without case: they name log files, and some file systems ignore case.
std::string folded(const std::string& text) {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return (char)std::tolower(c); });
    return lower;
}

// Relies on station.slots[i] having come from requests[i], one slot per request in the same order,
// so each error can name the request's origin.
bool check_distinct(const std::vector<SlotRequest>& requests, const StationConfig& station, std::string& error) {
    std::set<std::string> names, devices;
    for (size_t i = 0; i < station.slots.size(); ++i) {
        const SlotConfig& slot = station.slots[i];
        // A name clash can come from two devices whose last parts match, such as two folders'
        // ttyUSB0; the hint asks for an explicit name then.
        if (!names.insert(folded(slot.name)).second) {
            error = requests[i].origin + ": a second slot named " + slot.name +
                    (requests[i].name.empty() ? " (after its device): give it a name, NAME=DEVICE" : "");
            return false;
        }
        // Devices are compared exactly, without folding case.
        if (!devices.insert(slot.device).second) {
            error = requests[i].origin + ": device " + slot.device + " is in two slots";
            return false;
        }
    }
    return true;
}

}  // namespace

std::string slot_name_from_device(const std::string& device) {
    std::string rest = device;
    size_t scheme = rest.find("://");
    if (scheme != std::string::npos) rest = rest.substr(scheme + 3);
    size_t folder = rest.find_last_of("/\\");
    // A device ending in a separator keeps its whole text, separators included, to be replaced
    // below.
    if (folder != std::string::npos && folder + 1 < rest.size()) rest = rest.substr(folder + 1);
    std::string name;
    for (char c : rest) {
        std::string one(1, c);
        name += is_slot_name(one) ? c : '_';
    }
    // Too long a name keeps its last SLOT_NAME_MAX characters, where device names usually differ.
    if (name.size() > SLOT_NAME_MAX) name.erase(0, name.size() - SLOT_NAME_MAX);
    return name.empty() ? "_" : name;
}

bool set_up_station(const StationArgs& args, const StationFile& file, StationConfig& station, std::string& error) {
    // Cleared first, so nothing from an earlier call survives.
    station = StationConfig();
    const StationSettings every = merged(args.settings, file.settings);
    std::vector<SlotRequest> requests = file.slots;
    requests.insert(requests.end(), args.slots.begin(), args.slots.end());
    if (requests.empty()) {
        error = "no slots: give at least one DEVICE";
        return false;
    }
    for (const SlotRequest& request : requests) {
        station.slots.emplace_back();
        if (!set_up_slot(request, every, station.slots.back(), error)) return false;
    }
    station.continuous = every.continuous.value_or(false);
    // Checked only in continuous mode, where each slot's board presence must be able to see its
    // boards.
    for (size_t i = 0; station.continuous && i < station.slots.size(); ++i) {
        std::string why;
        if (presence_can_see(station.slots[i], why)) continue;
        error = requests[i].origin + ": slot " + station.slots[i].name + ": " + why;
        return false;
    }
    station.retries = every.retries.value_or(0);
    station.logDir = every.logDir.value_or("");
    station.eventsFile = every.eventsFile.value_or("");
    return check_distinct(requests, station, error);
}
