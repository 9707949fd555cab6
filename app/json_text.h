// Writing JSON text: strings made safe whatever bytes they hold, and numbers.
#ifndef QUORVANE_JSON_TEXT_H
#define QUORVANE_JSON_TEXT_H

#include <cstdint>
#include <string>

// Appends text as a JSON string in quotes. Quotes, backslashes and control characters are
// escaped; bytes that are not well-formed UTF-8 (a device name is any bytes on POSIX, a Windows
// system message is in the ANSI code page) become U+FFFD, so the line stays valid UTF-8.
void append_json_string(std::string& out, const std::string& text);

// Appends "key": and the value, after a comma unless out ends the object's opening brace.
void append_json_key(std::string& out, const char* key);
void append_json_field(std::string& out, const char* key, const std::string& value);
void append_json_field(std::string& out, const char* key, const char* value);  // null: null
void append_json_field(std::string& out, const char* key, int64_t value);
void append_json_field(std::string& out, const char* key, int value);
void append_json_field(std::string& out, const char* key, bool value);

// A UTC time as ISO 8601 with milliseconds, "2024-05-01T12:34:56.789Z", from milliseconds since
// 1970 (no time zone data, no library call that shares a buffer between threads).
std::string utc_time_text(int64_t unixMs);

#endif
