/*
 * Measures and cuts text by columns, counting one column for each UTF-8 lead byte, so cuts fall
 * between characters; padded and right_aligned build on fitted.
 */
#include "text_fit.h"

#include <cstdio>

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx.
bool continues_character(char c) { return ((unsigned char)c & 0xC0) == 0x80; }

// The byte length of the first columns characters of text.
size_t bytes_of_columns(const std::string& text, size_t columns) {
    // Stops at the lead byte after columns characters, so the last kept character keeps its
    // continuation bytes: "é" costs two bytes.
    size_t i = 0;
    for (size_t seen = 0; i < text.size(); ++i) {
        if (continues_character(text[i])) continue;
        if (seen == columns) break;
        ++seen;
    }
    return i;
}

}  // namespace

std::string printable(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if ((unsigned char)c < 0x20 || c == 0x7F) c = ' ';
    return out;
}

size_t text_width(const std::string& text) {
    size_t width = 0;
    for (char c : text)
        if (!continues_character(c)) ++width;
    return width;
}

std::string fitted(const std::string& text, size_t width) {
    if (text_width(text) <= width) return text;
    // Below four columns there is no room for "...", so width 3 just cuts.
    if (width < 4) return text.substr(0, bytes_of_columns(text, width));
    return text.substr(0, bytes_of_columns(text, width - 3)) + "...";
}

std::string padded(const std::string& text, size_t width) {
    std::string out = fitted(text, width);
    // fitted never returns more than width columns, so the count of spaces cannot go below zero.
    return out + std::string(width - text_width(out), ' ');
}

std::string right_aligned(const std::string& text, size_t width) {
    std::string out = fitted(text, width);
    return std::string(width - text_width(out), ' ') + out;
}

std::string one_decimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}
