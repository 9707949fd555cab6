// What a person and a script see of a running station: the slots' events taken into the model and
// the board logs, then shown as live rows on a terminal or as plain lines elsewhere, and the
// summary at the end. Runs on one thread; writes whole lines or whole frames, each flushed.
#ifndef QUORVANE_STATION_SHOW_H
#define QUORVANE_STATION_SHOW_H

#include <cstdio>
#include <functional>
#include <vector>

#include "board_logs.h"
#include "live_screen.h"
#include "plain_view.h"
#include "station_model.h"

struct StationScreen {
    std::FILE* out;        // the view and the summary
    std::FILE* warnings;   // what goes wrong with the logs
    bool live;             // a terminal that takes cursor movement
    bool colour;
    std::function<TerminalSize()> size;  // asked before every frame, so a resize is followed
};

class StationShow {
public:
    StationShow(const StationConfig& config, const StationScreen& screen, WallAnchor anchor,
                StationClock::time_point start);

    void take(const std::vector<SlotEvent>& events);
    // Draws a live frame when one is due: at most one every FRAME_INTERVAL.
    void tick(StationClock::time_point now);
    // The last frame, then the summary table.
    void finish(StationClock::time_point now);

    const StationModel& model() const { return stationModel; }

    static constexpr std::chrono::milliseconds FRAME_INTERVAL{100};

private:
    void draw(StationClock::time_point now);
    void write(const std::string& text);

    StationScreen screen;
    StationModel stationModel;
    BoardLogs logs;
    PlainView plain;
    LiveScreen live;
    StationClock::time_point lastFrame;
    bool drawn = false;
};

#endif
