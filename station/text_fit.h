// Text for a fixed number of terminal columns. Widths count UTF-8 characters, one column each,
// so that a device's description is never cut inside a character.
#ifndef QUORVANE_STATION_TEXT_FIT_H
#define QUORVANE_STATION_TEXT_FIT_H

#include <cstddef>
#include <string>

// Control characters made spaces: text from devices and systems never moves the cursor.
std::string printable(const std::string& text);

size_t text_width(const std::string& text);

// At most width columns; text cut short ends in "..." where there is room for it.
std::string fitted(const std::string& text, size_t width);

// Exactly width columns: fitted, then filled with spaces on the right (or on the left).
std::string padded(const std::string& text, size_t width);
std::string right_aligned(const std::string& text, size_t width);

// A number with one decimal, as "12.3".
std::string one_decimal(double value);

#endif
