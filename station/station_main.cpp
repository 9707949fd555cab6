/*
 * Runs the station program in a fixed order, each step refusing with an exit status of its own
 * before any device is touched. The command line and any station file are read and put together,
 * the firmware images are loaded, then the log folder and events file are made. Only then is one
 * line built per slot, through the caller's make_line given that slot's settings, its image and
 * the shared stop, and the run started. refuse prints the message to stderr, adding a pointer to
 * --help for usage errors.
 */
#include "station_main.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "exit_status.h"
#include "station_event_stream.h"
#include "station_run.h"
#include "station_setup.h"
#include "stop_request.h"
#include "stop_signals.h"
#include "terminal.h"
#include "upload_clock.h"

namespace {

int refuse(int status, const std::string& what) {
    std::fprintf(stderr, "quorvane-station: %s\n", what.c_str());
    if (status == EXIT_USAGE) std::fprintf(stderr, "Try 'quorvane-station --help' for more information.\n");
    return status;
}

bool read_request(int argc, const char* const* argv, StationArgs& args, StationConfig& config, std::string& error) {
    if (!parse_station_args(argc, argv, args, error)) return false;
    // Help returns before the station file is read, so --help works even when that file cannot be
    // read.
    if (args.help) return true;
    StationFile file;
    if (!args.stationFile.empty() && !read_station_file(args.stationFile, file, error)) return false;
    return set_up_station(args, file, config, error);
}

EventStreamOrigin station_origin() {
    const int64_t unixMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    // startUs is taken from SystemClock for event times, and unixMs from the wall clock.
    return EventStreamOrigin{"quorvane-station", QUORVANE_VERSION, SystemClock().now_us(), unixMs};
}

// The log folder and the events file are made before any device is touched, so that a run
// whose record cannot be kept never starts.
bool make_output_files(const StationConfig& config, StationEventStream& events, std::string& error) {
    std::error_code failure;
    if (!config.logDir.empty()) {
        std::filesystem::create_directories(std::filesystem::u8path(config.logDir), failure);
        // The is_directory check also catches a path that already exists as a plain file.
        if (failure || !std::filesystem::is_directory(std::filesystem::u8path(config.logDir))) {
            error = config.logDir + ": the log folder cannot be made" + (failure ? ": " + failure.message() : "");
            return false;
        }
    }
    if (!config.eventsFile.empty() && !events.open(config.eventsFile, station_origin(), config)) {
        error = config.eventsFile + ": the events file cannot be made";
        return false;
    }
    return true;
}

}  // namespace

int station_main(int argc, const char* const* argv, const SlotLineMaker& make_line) {
    StationArgs args;
    StationConfig config;
    std::string error;
    if (!read_request(argc, argv, args, config, error)) return refuse(EXIT_USAGE, error);
    if (args.help) {
        std::fputs(station_usage().c_str(), stdout);
        return EXIT_ALL_FLASHED;
    }
    // The handler goes in before images load, so a stop during loading is reported as EXIT_STOPPED
    // rather than a bad image.
    install_stop_handler();
    ignore_lost_output();
    FirmwareImages images;
    if (!images.load(config, stop_requested, error)) return refuse(stop_requested() ? EXIT_STOPPED : EXIT_BAD_IMAGE, error);
    StationEventStream events;
    if (!make_output_files(config, events, error)) return refuse(EXIT_OUTPUT_FILES, error);
    // The stop events set quit and request port_stop() together: one request in both forms.
    const SlotStop stop{quit, &port_stop()};
    std::vector<std::unique_ptr<SlotLine>> lines;
    for (const SlotConfig& slot : config.slots) lines.push_back(make_line(slot, images.image(slot.firmware), stop));
    const bool live = output_is_live_terminal();
    // Colour is asked for only when output is a live terminal.
    StationScreen screen{stdout, stderr, live, live && colour_wanted(), output_terminal_size};
    return run_station(config, lines, screen, events, quit);
}
