// The text quorvane prints for an upload, line by line, so that a station's log of a board reads
// as quorvane's own output would.
#ifndef QUORVANE_STATION_QUORVANE_TEXT_H
#define QUORVANE_STATION_QUORVANE_TEXT_H

#include <string>
#include <vector>

std::vector<std::string> quorvane_banner();
std::string device_opened_line(const std::string& device);
std::string syncing_line();
std::string progress_line(int percent);
std::vector<std::string> success_lines();
// Empty for an empty text, as quorvane prints no block then.
std::vector<std::string> failure_block(const std::string& text);
const char* stopped_text();

#endif
