// The library's one clock and its deadlines. Every time the library measures or waits for is in
// milliseconds on the system's monotonic clock, which a step of the wall clock does not move: a
// wait is neither cut short nor stretched by one.
#ifndef QUORVANE_SERPORT_CLOCK_H
#define QUORVANE_SERPORT_CLOCK_H

#include <climits>
#include <cstdint>

namespace serport_detail {

// Milliseconds on the monotonic clock, from a fixed point of the platform's choosing
// (os_posix.cpp, os_win32.cpp).
int64_t monotonic_ms();

// The point on the monotonic clock a bounded wait ends at. Default: one that has passed.
class Deadline {
public:
    Deadline() = default;
    static Deadline after(int64_t ms) { return Deadline(monotonic_ms() + ms); }

    bool passed() const { return monotonic_ms() >= atMs_; }
    // What is left in milliseconds, 0 once it has passed: what a wait is given.
    int left_ms() const {
        int64_t left = atMs_ - monotonic_ms();
        return left <= 0 ? 0 : left >= INT_MAX ? INT_MAX : int(left);
    }

private:
    explicit Deadline(int64_t atMs) : atMs_(atMs) {}

    int64_t atMs_ = INT64_MIN;
};

}  // namespace serport_detail

#endif
