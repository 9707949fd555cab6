// Building a station's events in tests: a slot's story at chosen times.
#ifndef QUORVANE_TESTS_STATION_EVENTS_H
#define QUORVANE_TESTS_STATION_EVENTS_H

#include <vector>

#include "station_config.h"
#include "station_model.h"

namespace station_test {

namespace e = slot_event;

const StationClock::time_point T0 = StationClock::time_point() + std::chrono::hours(1);

inline StationClock::time_point at_ms(long ms) { return T0 + std::chrono::milliseconds(ms); }

inline SlotEvent ev(int slot, long ms, SlotEventBody body) { return SlotEvent{slot, at_ms(ms), std::move(body)}; }

inline StationConfig config_of(int slots, bool continuous = false, int retries = 0) {
    StationConfig config;
    config.continuous = continuous;
    config.retries = retries;
    for (int i = 0; i < slots; ++i) {
        SlotConfig slot;
        slot.name = "S" + std::to_string(i + 1);
        slot.device = "/dev/ttyUSB" + std::to_string(i);
        slot.firmware = "fw.txt";
        slot.bitrate = 115200;
        slot.timeoutSeconds = 10;
        config.slots.push_back(slot);
    }
    return config;
}

// One whole successful try of slot from ms on: opened, synced, records over 1000 ms of which
// 990 ms line time, succeeded at ms + 1200.
inline std::vector<SlotEvent> good_try(int slot, long ms, const std::string& serial = "") {
    return {ev(slot, ms, e::PortOpened{"/dev/ttyUSB" + std::to_string(slot), SlotIdentity{serial, "FT232R USB UART"}}),
            ev(slot, ms + 1, e::SyncAttempt{1, 5}),
            ev(slot, ms + 100, e::Synced{}),
            ev(slot, ms + 150, e::Started{}),
            ev(slot, ms + 150, e::Progress{0, 0, 0}),
            ev(slot, ms + 200, e::RecordSent{0, 0, 258, 1}),
            ev(slot, ms + 700, e::RecordAnswered{true, 0, 0, false}),
            ev(slot, ms + 700, e::Progress{50, 258, 0.495}),
            ev(slot, ms + 700, e::RecordSent{1, 258, 258, 1}),
            ev(slot, ms + 1200, e::RecordAnswered{true, 0, 0, false}),
            ev(slot, ms + 1200, e::Progress{100, 516, 0.99}),
            ev(slot, ms + 1200, e::Succeeded{})};
}

inline void apply_all(StationModel& model, const std::vector<SlotEvent>& events) {
    for (const SlotEvent& event : events) model.apply(event);
}

}  // namespace station_test

#endif
