/*
 * Builds JSON fragments into the caller's string. append_json_key writes the comma and the key,
 * and each append_json_field overload adds one kind of value after it. append_json_string copies
 * well-formed multibyte UTF-8 as it is, escapes single bytes, and puts U+FFFD in place of each
 * byte that starts no valid sequence. utc_time_text turns milliseconds into ISO 8601 text by
 * civil-date arithmetic.
 */
#include "json_text.h"

#include <cstdio>

namespace {

const char REPLACEMENT[] = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 sequence at text[at], or 0 when there is none there
// (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF, cut short).
size_t utf8_sequence(const std::string& text, size_t at) {
    const unsigned char lead = (unsigned char)text[at];
    size_t length;
    // The leads E0, ED, F0 and F4 narrow the second byte's range, which shuts out overlong forms,
    // surrogates and code points past U+10FFFF. For example, ED A0 80 fails because A0 is above
    // 9F.
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    else return 0;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    // A sequence cut short by the end of the text counts as no sequence.
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char byte = (unsigned char)text[at + i];
        if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF)) return 0;
    }
    return length;
}

void append_escaped(std::string& out, unsigned char byte) {
    switch (byte) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
    }
    if (byte >= 0x20 && byte != 0x7F) {
        out += (char)byte;
        return;
    }
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04X", byte);
    out += escape;
}

}  // namespace

void append_json_string(std::string& out, const std::string& text) {
    out += '"';
    for (size_t at = 0; at < text.size();) {
        const size_t length = utf8_sequence(text, at);
        if (length == 0) {
            out += REPLACEMENT;
            // Only one byte is replaced at a time. A cut-off E2 82 at the end gives two U+FFFD,
            // because 0x82 cannot lead a sequence either.
            ++at;
        } else if (length == 1) {
            append_escaped(out, (unsigned char)text[at++]);
        } else {
            out.append(text, at, length);
            at += length;
        }
    }
    out += '"';
}

void append_json_key(std::string& out, const char* key) {
    // The comma is left out only when out is empty or ends in '{'. A key placed right after '['
    // would get one, so keys belong directly in objects.
    if (!out.empty() && out.back() != '{') out += ',';
    out += '"';
    out += key;
    out += "\":";
}

void append_json_field(std::string& out, const char* key, const std::string& value) {
    append_json_key(out, key);
    append_json_string(out, value);
}

void append_json_field(std::string& out, const char* key, const char* value) {
    append_json_key(out, key);
    if (value == nullptr) out += "null";
    else append_json_string(out, value);
}

void append_json_field(std::string& out, const char* key, int64_t value) {
    append_json_key(out, key);
    out += std::to_string(value);
}

void append_json_field(std::string& out, const char* key, int value) { append_json_field(out, key, (int64_t)value); }

void append_json_field(std::string& out, const char* key, bool value) {
    append_json_key(out, key);
    out += value ? "true" : "false";
}

// Days since 1970-01-01 to a civil date, proleptic Gregorian (H. Hinnant's days_from_civil,
// inverted).
std::string utc_time_text(int64_t unixMs) {
    // Floor division for times before 1970: -1 ms gives days -1 and msOfDay 86399999, which is
    // 1969-12-31T23:59:59.999Z.
    int64_t days = unixMs >= 0 ? unixMs / 86400000 : (unixMs - 86399999) / 86400000;
    const int64_t msOfDay = unixMs - days * 86400000;
    // The shift moves day 0 to 0000-03-01, so each year runs March to February and the leap day
    // falls last.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    // monthIndex counts from March, so 0..9 are March to December and 10..11 are January and
    // February; those two belong to the next civil year, hence the +1 below.
    const int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    // 128 bytes is enough for any int64 year the format can produce.
    char text[128];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ", (long long)year,
                  (long long)month, (long long)day, (long long)(msOfDay / 3600000),
                  (long long)(msOfDay / 60000 % 60), (long long)(msOfDay / 1000 % 60), (long long)(msOfDay % 1000));
    return text;
}
