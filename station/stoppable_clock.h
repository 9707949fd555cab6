// The clock a slot's uploads run on: the system's, but its sleeps end once a stop is asked for.
// The target's settle time alone is five seconds; a station being stopped goes on to its next
// stop check at once instead of waiting it out in every slot.
#ifndef QUORVANE_STATION_STOPPABLE_CLOCK_H
#define QUORVANE_STATION_STOPPABLE_CLOCK_H

#include "stop_check.h"
#include "upload_clock.h"

class StoppableClock : public UploadClock {
public:
    explicit StoppableClock(StopCheck stop) : stopRequested(std::move(stop)) {}
    int64_t now_us() override { return system.now_us(); }
    void sleep_ms(int ms) override;

    // How often a long sleep looks at the stop request.
    static const int STOP_LOOK_MS = 20;

private:
    SystemClock system;
    StopCheck stopRequested;
};

#endif
