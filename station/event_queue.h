// The slots' events on their way from the slots' threads to the one thread that shows them.
// A slot's thread never waits for the screen: it only appends under a short lock.
#ifndef QUORVANE_STATION_EVENT_QUEUE_H
#define QUORVANE_STATION_EVENT_QUEUE_H

#include <condition_variable>
#include <mutex>
#include <vector>

#include "slot_events.h"

class EventQueue {
public:
    // Appends; wakes the taker only when wake is true (events that end something), so a slot
    // reporting thousands of records a second costs the taker no wake-up each.
    void push(SlotEvent event, bool wake);
    // Everything queued, once something that wakes came or until has passed.
    std::vector<SlotEvent> take(StationClock::time_point until);

private:
    std::mutex lock;
    std::condition_variable woken;
    std::vector<SlotEvent> queued;
    bool wakeDue = false;
};

// What a slot's thread reports through: its events, stamped with the slot and a time. It is the
// observer of the slot's uploads: their events go to the queue at the time the upload gave
// them, and first, on the slot's thread, to the slot's part of the station's event stream.
class SlotReporter : public UploadObserver {
public:
    SlotReporter(EventQueue& queue, int slot, UploadObserver* stream = nullptr)
        : events(queue), index(slot), eventStream(stream) {}
    void report(SlotEventBody body) { report_at(std::move(body), StationClock::now()); }
    void report_at(SlotEventBody body, StationClock::time_point at);
    void on_event(const UploadEvent& event) override;

private:
    EventQueue& events;
    int index;
    UploadObserver* eventStream;
};

#endif
