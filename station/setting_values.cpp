/*
 * Parses setting values from text, putting a message in error and leaving the output untouched for
 * text it rejects. Presence names go through one table both ways, so read_presence and
 * presence_name always agree on the names.
 */
#include "setting_values.h"

#include "upload_protocol.h"

namespace {

struct PresenceName {
    PresenceTrigger trigger;
    const char* name;
};
const PresenceName PRESENCE_NAMES[] = {
    {PresenceTrigger::PortArrival, "port"}, {PresenceTrigger::Dsr, "dsr"}, {PresenceTrigger::Cts, "cts"},
    {PresenceTrigger::Dcd, "dcd"},          {PresenceTrigger::SyncReply, "sync"},
};

}  // namespace

bool read_bitrate(const std::string& text, int& bitrate, std::string& error) {
    // A station file's line may hold a NUL, which the C string would end at.
    if (text.find('\0') == std::string::npos && is_accepted_bitrate(text.c_str())) {
        // Reached only for text is_accepted_bitrate took, with no NUL in it.
        bitrate = std::stoi(text);
        return true;
    }
    error = "not a bit rate quorvane uses (" + accepted_bitrates_list() + "): " + text;
    return false;
}

bool read_whole_number(const std::string& text, int low, int high, int& value, std::string& error) {
    long long number = 0;
    // At most 9 characters keeps number below 10^9, within int before the range check, so
    // "1234567890" fails on its length; empty text fails too.
    bool digits = !text.empty() && text.size() <= 9;
    for (char c : text) {
        // A non-digit clears digits but the loop goes on, and number is then never used.
        if (c < '0' || c > '9') digits = false;
        else number = number * 10 + (c - '0');
    }
    // Leading zeros pass: "007" with low 1 and high 10 gives 7.
    if (!digits || number < low || number > high) {
        error = "not a whole number from " + std::to_string(low) + " to " + std::to_string(high) + ": " + text;
        return false;
    }
    value = (int)number;
    return true;
}

bool read_presence(const std::string& text, PresenceTrigger& presence, std::string& error) {
    for (const PresenceName& entry : PRESENCE_NAMES) {
        if (text == entry.name) {
            presence = entry.trigger;
            return true;
        }
    }
    error = "not a way to see a board (port, dsr, cts, dcd, sync): " + text;
    return false;
}

const char* presence_name(PresenceTrigger presence) {
    for (const PresenceName& entry : PRESENCE_NAMES)
        if (entry.trigger == presence) return entry.name;
    // Reached only for a trigger missing from PRESENCE_NAMES.
    return "?";
}

bool read_mode(const std::string& text, bool& continuous, std::string& error) {
    if (text == "once" || text == "continuous") {
        // continuous is written only for one of the two accepted words.
        continuous = text == "continuous";
        return true;
    }
    error = "not a mode (once, continuous): " + text;
    return false;
}
