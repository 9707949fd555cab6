// The bell's tie to the process's stop events, the same on every platform.
#include "presence_stop_bell.h"

#include "stop_request.h"
#include "stop_signals.h"

namespace {

std::atomic<StopBell*> stopBell{nullptr};

void ring_stop_bell() {
    if (StopBell* bell = stopBell.load()) bell->ring();
}

}  // namespace

// A stop event after this must not ring a bell that is gone.
StopBell::~StopBell() {
    StopBell* self = this;
    stopBell.compare_exchange_strong(self, nullptr);
    close_handles();
}

bool StopBell::sleep_ms(int ms) const {
    wait_for_handles(*this, {}, ms);
    return rung();
}

void ring_at_stop_requests(StopBell& bell) {
    stopBell.store(&bell);
    set_stop_notifier(ring_stop_bell);
    if (stop_requested()) bell.ring();
}
