// What happens in a slot, as its thread reports it: the upload's own events (the engine's, one
// for one) and the slot's (a board arriving, a try starting, a board ended). Each comes with the
// slot's index and a monotonic time.
#ifndef QUORVANE_STATION_SLOT_EVENTS_H
#define QUORVANE_STATION_SLOT_EVENTS_H

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>

using StationClock = std::chrono::steady_clock;

// What is known of the device behind a slot; empty fields are unknown.
struct SlotIdentity {
    std::string usbSerial;
    std::string description;
};

// Where a try failed. A refused device is not tried again; the later stages are.
enum class FailureStage { Device, Sync, Start, Transfer };

namespace slot_event {

// The slot's own events.
struct BoardArrived { SlotIdentity identity; };  // continuous mode: a board was put in
struct TryStarted { int number; int limit; };     // try number of limit, 1-based
struct BoardEnded {};                             // its last try is over
struct BoardLeft {};                              // continuous mode: the board was taken out
struct SlotEnded {};                              // the slot's thread is done: nothing follows

// The upload's events.
struct PortOpened { std::string device; SlotIdentity identity; };
struct SyncAttempt { int number; int of; };
struct Synced {};
struct Started {};
struct RecordSent { int32_t index; int32_t offset; int32_t bytes; int transmission; };
struct RecordAnswered { bool accepted; int rejections; int ignored; bool paused; };
struct Progress { int percent; int64_t bytesAccepted; double lineSeconds; };  // line time so far
struct Succeeded {};
struct Failed {
    FailureStage stage;
    std::string operation;   // the port operation that failed, empty for a protocol failure
    int code;                // its result code, 0 for a protocol failure
    std::string systemText;  // the system's text for it, where there is one
    std::string message;     // what quorvane prints in its failure block
};
struct Stopped {};

}  // namespace slot_event

using SlotEventBody =
    std::variant<slot_event::BoardArrived, slot_event::TryStarted, slot_event::BoardEnded, slot_event::BoardLeft,
                 slot_event::SlotEnded, slot_event::PortOpened, slot_event::SyncAttempt, slot_event::Synced,
                 slot_event::Started, slot_event::RecordSent, slot_event::RecordAnswered, slot_event::Progress,
                 slot_event::Succeeded, slot_event::Failed, slot_event::Stopped>;

struct SlotEvent {
    int slot;
    StationClock::time_point at;
    SlotEventBody body;
};

#endif
