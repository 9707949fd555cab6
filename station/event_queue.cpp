/*
 * Slots' threads push under the mutex, and the showing thread takes the whole batch. Only ending
 * events notify, and wakeDue keeps a wake that came before take began waiting, so it is not lost.
 */
#include "event_queue.h"

#include <utility>

void EventQueue::push(SlotEvent event, bool wake) {
    {
        std::lock_guard<std::mutex> held(lock);
        queued.push_back(std::move(event));
        wakeDue = wakeDue || wake;
    }
    if (wake) woken.notify_one();
}

std::vector<SlotEvent> EventQueue::take(StationClock::time_point until) {
    std::unique_lock<std::mutex> held(lock);
    // Returns at until even when nothing woke it, and still hands over whatever was queued.
    woken.wait_until(held, until, [this] { return wakeDue; });
    wakeDue = false;
    std::vector<SlotEvent> taken;
    taken.swap(queued);
    return taken;
}

void SlotReporter::on_event(const UploadEvent& event) {
    if (eventStream) eventStream->on_event(event);
    report_at(event, station_time(event.timeUs));
}

void SlotReporter::report_at(SlotEventBody body, StationClock::time_point at) {
    namespace e = slot_event;
    const bool ends = std::holds_alternative<e::SlotEnded>(body) || std::holds_alternative<e::BoardEnded>(body);
    events.push(SlotEvent{index, at, std::move(body)}, ends);
}
