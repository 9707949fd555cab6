// The time an upload runs on: its monotonic clock and its sleeps. The system's for a real
// upload; a test's simulated time for the engine's tests.
#ifndef QUORVANE_UPLOAD_CLOCK_H
#define QUORVANE_UPLOAD_CLOCK_H

#include <cstdint>

class UploadClock {
public:
    virtual ~UploadClock() = default;
    virtual int64_t now_us() = 0;  // monotonic, in microseconds
    virtual void sleep_ms(int ms) = 0;
};

// The steady clock, and MilliSleep's sleeps at a 1 ms timer resolution.
class SystemClock : public UploadClock {
public:
    int64_t now_us() override;
    void sleep_ms(int ms) override;
};

#endif
