/*
 * Builds the fixed lines of an upload's output from the device name, a percent or a failure text,
 * for the station to write into each board's log.
 */
#include "quorvane_text.h"

std::vector<std::string> quorvane_banner() {
    return {"", "                       QUORVANE_ZELK v1.0                       ", "",
            " Copyright (c) the quorvane developers. All rights reserved.", ""};
}

std::string device_opened_line(const std::string& device) { return "Serial device " + device + " opened..."; }

std::string syncing_line() { return "Syncing with the device..."; }

std::string progress_line(int percent) { return "Transferring... " + std::to_string(percent) + "% done."; }

// The closing lines start with the 100% progress line, so a log ends at 100% even if the last
// progress figure was lower.
std::vector<std::string> success_lines() { return {progress_line(100), "Target updated successfully."}; }

std::vector<std::string> failure_block(const std::string& text) {
    if (text.empty()) return {};
    return {"", "*** Failed ***", text, ""};
}

const char* stopped_text() { return "Terminated by user!"; }
