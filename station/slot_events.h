// What happens in a slot, as its thread reports it: the upload engine's own events, one for one,
// and the slot's (a board arriving, a try starting, a board ended). Each comes with the slot's
// index and a monotonic time.
#ifndef QUORVANE_STATION_SLOT_EVENTS_H
#define QUORVANE_STATION_SLOT_EVENTS_H

#include <chrono>
#include <string>
#include <variant>

#include "upload_events.h"

// The upload engine's clock (SystemClock) counts the same steady clock's microseconds, so an
// upload event's time converts to the station's without a second reading.
using StationClock = std::chrono::steady_clock;

inline StationClock::time_point station_time(int64_t uploadUs) {
    return StationClock::time_point(std::chrono::duration_cast<StationClock::duration>(std::chrono::microseconds(uploadUs)));
}

// What is known of the board behind a slot; empty fields are unknown.
struct SlotIdentity {
    std::string usbSerial;
    std::string description;
};

// What the machine's port list said of an opened device, as a slot's identity.
SlotIdentity identity_of(const PortOpened& opened);

namespace slot_event {

struct BoardArrived { SlotIdentity identity; };  // continuous mode: a board was put in
struct TryStarted { int number; int limit; };     // try number of limit, 1-based
struct BoardEnded {};                             // its last try is over
struct BoardLeft {};                              // continuous mode: the board was taken out
struct SlotEnded {};                              // the slot's thread is done: nothing follows

}  // namespace slot_event

using SlotEventBody = std::variant<slot_event::BoardArrived, slot_event::TryStarted, slot_event::BoardEnded,
                                   slot_event::BoardLeft, slot_event::SlotEnded, UploadEvent>;

struct SlotEvent {
    int slot;
    StationClock::time_point at;
    SlotEventBody body;
};

// The upload's event inside body, or null for the slot's own events.
inline const UploadEventBody* upload_body(const SlotEventBody& body) {
    const UploadEvent* event = std::get_if<UploadEvent>(&body);
    return event ? &event->body : nullptr;
}

template <class Event>
const Event* upload_event_as(const SlotEventBody& body) {
    const UploadEventBody* upload = upload_body(body);
    return upload ? std::get_if<Event>(upload) : nullptr;
}

#endif
