// A log file per board: when its tries started and ended, what is known of it, and between those
// the text quorvane prints for each try (banner, "Serial device ... opened...", progress lines,
// failure block). Lines the station adds start with the time in brackets; quorvane's text is as
// quorvane prints it.
#ifndef QUORVANE_STATION_BOARD_LOGS_H
#define QUORVANE_STATION_BOARD_LOGS_H

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "slot_state.h"
#include "station_config.h"

// The wall-clock time of one monotonic moment, to date the monotonic times of the events.
struct WallAnchor {
    std::chrono::system_clock::time_point wall;
    StationClock::time_point steady;
};

// "2026-05-01 10:00:03.121", local time.
std::string wall_time_text(const WallAnchor& anchor, StationClock::time_point at);

class BoardLogs {
public:
    // No logs when config.logDir is empty. The folder must exist.
    BoardLogs(const StationConfig& config, WallAnchor anchor);
    ~BoardLogs();
    BoardLogs(const BoardLogs&) = delete;
    BoardLogs& operator=(const BoardLogs&) = delete;

    // Writes what event says of the board in slot, after the model took it. Returns a warning
    // when the board's log could not be made or written, once a board, else "".
    std::string record(int slot, const SlotEventBody& body, StationClock::time_point at, const SlotState& state);

    // The file name a board's log gets: NAME-YYYYMMDD-HHMMSS.log, the time its first try or its
    // arrival, then -2, -3... when that name is taken.
    static std::string file_name(const std::string& slot, const std::string& stamp, int attempt);

private:
    struct Log {
        std::FILE* file = nullptr;
        bool broken = false;  // failed once: quiet until the next board
        std::string path;
    };

    std::string open_log(size_t slot, StationClock::time_point at);
    void stamp(Log& log, StationClock::time_point at, const std::string& line);
    void write(Log& log, const std::string& text);
    void close(Log& log);
    void write_event(Log& log, size_t slot, const SlotEventBody& body, StationClock::time_point at,
                            const SlotState& state);

    std::string folder;
    std::vector<SlotConfig> slots;
    WallAnchor anchor;
    std::vector<Log> logs;
};

#endif
