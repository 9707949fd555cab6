/*
 * Holds the process-wide quit flag, read relaxed, and an optional notifier that request_stop calls
 * after setting it.
 */
#include "stop_signals.h"

std::atomic<bool> quit{false};

bool stop_requested() { return quit.load(std::memory_order_relaxed); }

namespace {

std::atomic<void (*)()> stopNotifier{nullptr};
static_assert(std::atomic<void (*)()>::is_always_lock_free, "the stop handler reads the notifier in a signal handler");

}  // namespace

void request_stop() {
    quit.store(true, std::memory_order_relaxed);
    // Skipped when no notifier was set.
    if (void (*notify)() = stopNotifier.load()) notify();
}

void set_stop_notifier(void (*notify)()) { stopNotifier.store(notify); }
