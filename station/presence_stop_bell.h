// A stop that wakes the waits of board presence at once: the port watch's thread, blocked on the
// watch's descriptor or handle, and the slots waiting between looks at a fixture's line. Rung
// once, it stays rung.
#ifndef QUORVANE_STATION_PRESENCE_STOP_BELL_H
#define QUORVANE_STATION_PRESENCE_STOP_BELL_H

#include <atomic>
#include <vector>

#include "serport_ports.h"

class StopBell {
public:
    StopBell();
    ~StopBell();
    StopBell(const StopBell&) = delete;
    StopBell& operator=(const StopBell&) = delete;

    // Safe in a signal handler.
    void ring();
    bool rung() const { return ringing.load(std::memory_order_acquire); }

    // Readable (POSIX) or set (Windows) once rung. A bell that could not get one from the system
    // has none: the waits then end at least every NO_HANDLE_LOOK_MS to look at it.
    SerPort_WatchHandle handle() const { return waitable; }
    // Waits up to ms milliseconds; true at once when rung.
    bool sleep_ms(int ms) const;

    static const int NO_HANDLE_LOOK_MS = 100;

private:
    void close_handles();  // the platform's

    std::atomic<bool> ringing{false};
    SerPort_WatchHandle waitable = SERPORT_NO_WATCH_HANDLE;
    SerPort_WatchHandle ringer = SERPORT_NO_WATCH_HANDLE;  // POSIX: the pipe's end that ring writes
};

// Waits up to timeoutMs (-1: no limit) until one of handles is ready (SERPORT_NO_WATCH_HANDLE
// entries are skipped), or bell is rung; the bell's own handle is waited on with them. Returns
// the index of a ready handle, or -1 for the bell, the time running out or an interrupted wait:
// the caller looks at what it waits for again either way.
int wait_for_handles(const StopBell& bell, const std::vector<SerPort_WatchHandle>& handles, int timeoutMs);

// From now on the process's stop events (stop_signals.h) ring bell; rings it at once when a stop
// came before. One bell at a time.
void ring_at_stop_requests(StopBell& bell);

#endif
