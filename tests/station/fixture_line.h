// "fixture://": a fixture's adapter as a test plays it, put in through the port library's
// transport seam. Its modem input lines follow a script, one entry a look (GetLineState), the
// last entry repeated; a board in it answers each sync request while the test says so; the line
// fails on demand, as an unplugged adapter's does. What the slot did to it is counted.
#ifndef QUORVANE_TESTS_STATION_FIXTURE_LINE_H
#define QUORVANE_TESTS_STATION_FIXTURE_LINE_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

const char FIXTURE_DEVICE[] = "fixture://slot";

struct Fixture {
    // What the test sets.
    void script_lines(std::vector<int> script) {
        std::lock_guard<std::mutex> held(lock);
        lineScript = std::move(script);
        looks = 0;
    }
    std::atomic<bool> answering{false};  // a board answers the sync request
    std::atomic<bool> failing{false};    // the line fails and cannot be opened, as when its adapter is unplugged

    // What the slot did.
    std::atomic<int> openAttempts{0};
    std::atomic<int> opens{0};       // the line acquired
    std::atomic<int> putBack{0};     // its settings restored and the line let go
    std::atomic<int> looks{0};       // modem lines read
    std::atomic<int> outputsDropped{0};  // DTR or RTS lowered while open
    std::vector<uint8_t> written() {
        std::lock_guard<std::mutex> held(lock);
        return sent;
    }

    // Kept by the line.
    std::mutex lock;
    std::vector<int> lineScript{0};  // SERPORT_LINE_* bits, one entry a look
    std::vector<uint8_t> sent;
    std::deque<uint8_t> replies;
};

// From now on fixture:// names reach fixture (a fresh one per test, kept until the port closes);
// the seam is given up when the returned value is destroyed.
class FixtureSeam {
public:
    explicit FixtureSeam(Fixture& fixture);
    ~FixtureSeam();
    // Has the worker look at the line again (after failing was set).
    static void poke();
};

#endif
