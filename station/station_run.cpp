/*
 * Starts one thread per slot line, each reporting through its own SlotReporter into a shared
 * EventQueue, while this thread feeds the queue's events to StationShow and redraws until the
 * model says every slot has ended. The threads are then joined, events still queued are taken, the
 * summary is shown, and the exit status is worked out from the model.
 */
#include "station_run.h"

#include <chrono>
#include <thread>

#include "exit_status.h"

int exit_status_of(const StationModel& model) {
    // start is passed as now because only the counts are used.
    StationTotals totals = model.totals(model.start());
    bool workStopped = totals.boardsStopped > 0;
    if (!model.continuous()) {
        // A slot stopped before its board began still left its work undone.
        size_t boards = model.boards().size();
        // In one-shot mode fewer records than slots means a slot never finished its board: 4 slots
        // and 3 records count as stopped work.
        workStopped = workStopped || boards < model.slots().size();
    }
    return station_exit_status(totals.boardsFailed, workStopped);
}

int run_station(const StationConfig& config, std::vector<std::unique_ptr<SlotLine>>& lines,
                const StationScreen& screen, StationEventStream& events, const std::atomic<bool>& stop) {
    const StationClock::time_point start = StationClock::now();
    StationShow show(config, screen, WallAnchor{std::chrono::system_clock::now(), start}, start);
    EventQueue queue;
    std::vector<SlotReporter> reporters;
    // Every reporter exists before any thread starts; threads hold reporters by reference, so this
    // vector must not grow once they run.
    for (size_t i = 0; i < lines.size(); ++i) reporters.emplace_back(queue, (int)i, events.slot_stream(i));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < lines.size(); ++i)
        threads.emplace_back([&, i] { run_slot(*lines[i], reporters[i], config.continuous, config.retries, stop); });
    show.tick(start);
    while (!show.model().all_ended()) {
        // Waits for events at most until the next frame is due.
        show.take(queue.take(StationClock::now() + StationShow::FRAME_INTERVAL));
        show.tick(StationClock::now());
    }
    for (std::thread& thread : threads) thread.join();
    // Events sent after the last loop pass are taken before the summary.
    show.take(queue.take(StationClock::now()));
    show.finish(StationClock::now());
    return exit_status_of(show.model());
}
