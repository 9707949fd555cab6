#include "stoppable_clock.h"

#include "serport.h"

// Sleeps in short steps towards one deadline, so that the steps' own overheads do not add up
// over a long sleep.
void StoppableClock::sleep_ms(int ms) {
    if (ms <= 0) return;
    const int64_t deadline = now_us() + (int64_t)ms * 1000;
    for (int64_t left = (int64_t)ms * 1000; left > 0 && !stopRequested(); left = deadline - now_us()) {
        const int64_t stepMs = left < 1000 ? 1 : left / 1000;
        system.sleep_ms(stepMs > STOP_LOOK_MS ? STOP_LOOK_MS : (int)stepMs);
    }
}
