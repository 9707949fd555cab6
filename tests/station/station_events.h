// Building a station's events in tests: a slot's story at chosen times.
#ifndef QUORVANE_TESTS_STATION_EVENTS_H
#define QUORVANE_TESTS_STATION_EVENTS_H

#include <vector>

#include "serport.h"
#include "station_config.h"
#include "station_model.h"

namespace station_test {

namespace e = slot_event;

const StationClock::time_point T0 = StationClock::time_point() + std::chrono::hours(1);

inline StationClock::time_point at_ms(long ms) { return T0 + std::chrono::milliseconds(ms); }

inline SlotEvent ev(int slot, long ms, SlotEventBody body) { return SlotEvent{slot, at_ms(ms), std::move(body)}; }

// An upload's event, on the upload's clock at the same moment.
inline SlotEvent ev(int slot, long ms, UploadEventBody body) {
    const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(at_ms(ms).time_since_epoch()).count();
    return SlotEvent{slot, at_ms(ms), UploadEvent{us, std::move(body)}};
}

// A USB adapter as the port list describes it; no serial number when serial is empty.
inline PortOpened opened(const std::string& device, const std::string& serial,
                         const std::string& description = "FT232R USB UART") {
    PortOpened event{device, true, SerPort_PortInfo()};
    event.port.name = device;
    event.port.kind = SERPORT_PORT_USB;
    event.port.usbSerial = serial;
    event.port.description = description;
    return event;
}

inline Failed failed(UploadStage stage, const std::string& message,
                     FailureReason reason = FailureReason::NotResponding) {
    return Failed{stage, reason, 0, 0, "", message, UploadTotals()};
}

inline Stopped stopped(UploadStage stage = UploadStage::Transfer) {
    return Stopped{stage, "Terminated by user!", UploadTotals()};
}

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

// One whole successful try of slot from ms on, as the engine reports it: opened, synced at
// ms + 100, ready at ms + 150, two records of 5700 bytes from ms + 200 to the last answer at
// ms + 1200 (11400 bytes at 115200 bit/s: 0.990 s of line time), succeeded at ms + 1200.
// Events [0, GOOD_TRY_SYNCING) reach the sync, [0, GOOD_TRY_READY) the ready byte,
// [0, GOOD_TRY_HALF) the progress figure of 50 %.
const int GOOD_TRY_SYNCING = 6, GOOD_TRY_READY = 9, GOOD_TRY_HALF = 14;
inline std::vector<SlotEvent> good_try(int slot, long ms, const std::string& serial = "") {
    const std::string device = "/dev/ttyUSB" + std::to_string(slot);
    return {ev(slot, ms, UploadBegun{device, 115200, 10, 5, 11400, 2}),
            ev(slot, ms, StageEntered{UploadStage::Open}),
            ev(slot, ms, opened(device, serial)),
            ev(slot, ms, StageEntered{UploadStage::Settle}),
            ev(slot, ms + 1, StageEntered{UploadStage::Sync}),
            ev(slot, ms + 1, SyncAttempt{1, 5}),
            ev(slot, ms + 100, Synced{1}),
            ev(slot, ms + 100, StageEntered{UploadStage::Start}),
            ev(slot, ms + 150, TargetReady{}),
            ev(slot, ms + 200, StageEntered{UploadStage::Transfer}),
            ev(slot, ms + 200, Progress{0, 0, 261}),
            ev(slot, ms + 450, RecordSent{0, 0, 5700, 1}),
            ev(slot, ms + 700, RecordAnswered{0, 1, 1, 0, 0, 0, false}),
            ev(slot, ms + 700, Progress{50, 5700, 495052}),
            ev(slot, ms + 950, RecordSent{1, 5700, 5700, 1}),
            ev(slot, ms + 1200, RecordAnswered{1, 1, 1, 0, 0, 0, false}),
            ev(slot, ms + 1200, Succeeded{UploadTotals{2, 2, 11403, 989843}})};
}

// The line time fraction of good_try.
const double GOOD_TRY_FRACTION = 11400 * 10 / 115200.0;

inline void apply_all(StationModel& model, const std::vector<SlotEvent>& events) {
    for (const SlotEvent& event : events) model.apply(event);
}

}  // namespace station_test

#endif
