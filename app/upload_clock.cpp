/*
 * Real time for an upload: steady-clock microseconds, and sleeps through MilliSleep.
 */
#include "upload_clock.h"

#include <chrono>

#include "serport.h"

int64_t SystemClock::now_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::sleep_ms(int ms) { MilliSleep(ms); }
