// SerPort_Stop: a sticky request, and the event that ends the waits of the ports that watch it.
#include <new>

#include "os_services.h"
#include "stop_access.h"

using namespace serport_detail;

static_assert(ATOMIC_BOOL_LOCK_FREE == 2, "a stop must be requestable from a signal handler");

SerPort_Stop::SerPort_Stop() : requested(false), wake(new (std::nothrow) StopWake), wakeError(0) {
    if (wake == nullptr) {
        wakeError = LINE_GONE_ERROR;
    } else if (!event_create(wake->event)) {
        wakeError = system_error();
        delete wake;
        wake = nullptr;
    }
}

SerPort_Stop::~SerPort_Stop() {
    if (wake == nullptr) return;
    event_close(wake->event);
    delete wake;
}

// Only a store and a write: nothing here may take a lock or allocate. A signal handler's caller
// finds errno (or the last error) as it left it.
void SerPort_Stop::Request() noexcept {
    int saved = system_error();
    requested.store(true);
    if (wake != nullptr) event_set(wake->event);
    set_system_error(saved);
}

bool SerPort_Stop::isRequested() const noexcept { return requested.load(); }

namespace serport_detail {

Waitable StopAccess::waitable(const SerPort_Stop* stop) {
    return stop != nullptr && stop->wake != nullptr ? event_waitable(stop->wake->event) : NO_WAITABLE;
}

bool StopAccess::usable(const SerPort_Stop& stop) {
    if (stop.wake != nullptr) return true;
    set_system_error(stop.wakeError);
    return false;
}

}  // namespace serport_detail
