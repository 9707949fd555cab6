/*
 * Carries a running station's events to the screen: each event updates the model, is logged, and
 * in plain mode becomes a line, while in live mode frames are redrawn from the model on tick and
 * at finish.
 */
#include "station_show.h"

#include "summary_table.h"

StationShow::StationShow(const StationConfig& config, const StationScreen& stationScreen, WallAnchor anchor,
                         StationClock::time_point start)
    : screen(stationScreen), stationModel(config, start), logs(config, anchor), plain(config.slots.size()) {}

void StationShow::write(const std::string& text) {
    if (text.empty()) return;
    std::fwrite(text.data(), 1, text.size(), screen.out);
    std::fflush(screen.out);
}

// The model is updated before the log so the log and the plain line see the slot's state after the
// event.
void StationShow::take(const std::vector<SlotEvent>& events) {
    std::string lines;
    for (const SlotEvent& event : events) {
        stationModel.apply(event);
        const SlotState& slot = stationModel.slots()[(size_t)event.slot];
        std::string warning = logs.record(event.slot, event.body, event.at, slot);
        if (!warning.empty()) std::fprintf(screen.warnings, "quorvane-station: %s\n", warning.c_str());
        if (screen.live) continue;
        std::string line = plain.line_after(stationModel, event.slot);
        if (!line.empty()) lines += line + "\n";
    }
    // A batch's lines go out in one write and flush.
    write(lines);
}

void StationShow::draw(StationClock::time_point now) {
    TerminalSize size = screen.size();
    write(live.frame(live_rows(stationModel, now, size, screen.colour), size));
    lastFrame = now;
    drawn = true;
}

void StationShow::tick(StationClock::time_point now) {
    // The first tick always draws; later ones wait FRAME_INTERVAL since the last frame.
    if (screen.live && (!drawn || now - lastFrame >= FRAME_INTERVAL)) draw(now);
}

void StationShow::finish(StationClock::time_point now) {
    if (screen.live) {
        draw(now);
        write(live.finish());
    }
    // Plain mode gets no closing frame, only the summary.
    write("\n" + summary_table(stationModel, now));
}
