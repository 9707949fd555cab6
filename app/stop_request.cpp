/*
 * Extends the stop request to the ports: quit is set, port_stop() is requested, then any notifier
 * runs.
 */
#include "stop_request.h"

#include "serport.h"
#include "stop_signals.h"

namespace {

std::atomic<void (*)()> stopNotifier{nullptr};
static_assert(std::atomic<void (*)()>::is_always_lock_free, "the stop handler reads the notifier in a signal handler");

}  // namespace

SerPort_Stop& port_stop() {
    // Built on first call, which must precede any handler's request_stop().
    static SerPort_Stop stop;
    return stop;
}

void request_stop() {
    quit.store(true, std::memory_order_relaxed);
    port_stop().Request();
    if (void (*notify)() = stopNotifier.load()) notify();
}

void set_stop_notifier(void (*notify)()) { stopNotifier.store(notify); }
