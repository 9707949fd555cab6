// SerPort_PortWatch over the platform's source of device changes.
#include <new>

#include "os_services.h"
#include "watch_source.h"

using namespace serport_detail;

SerPort_PortWatch::SerPort_PortWatch() noexcept : source(nullptr) {}

SerPort_PortWatch::~SerPort_PortWatch() { Stop(); }

// Stop discards any earlier source and its set first; present takes the list the new source filled
// into ports.
bool SerPort_PortWatch::Start(std::vector<SerPort_PortInfo>& ports) noexcept {
    Stop();
    try {
        source = watch_source_start(ports);
        if (source == nullptr) return false;
        present = ports;
        return true;
    } catch (...) {  // only running out of memory throws here
        Stop();
        ports.clear();
        set_system_error(OUT_OF_MEMORY_ERROR);
        return false;
    }
}

void SerPort_PortWatch::Stop() noexcept {
    if (source != nullptr) watch_source_stop(source);
    source = nullptr;
    present.clear();
}

bool SerPort_PortWatch::IsStarted() const noexcept { return source != nullptr; }

SerPort_WatchHandle SerPort_PortWatch::Handle() const noexcept {
    return source != nullptr ? watch_source_handle(source) : SERPORT_NO_WATCH_HANDLE;
}

// The source updates present in place while it appends the events.
bool SerPort_PortWatch::Take(std::vector<SerPort_PortEvent>& events) noexcept {
    if (source == nullptr) {
        set_system_error(BAD_NAME_ERROR);
        return false;
    }
    try {
        return watch_source_take(source, present, events);
    } catch (...) {
        set_system_error(OUT_OF_MEMORY_ERROR);
        return false;
    }
}

bool SerPort_PortWatch::Wait(std::vector<SerPort_PortEvent>& events, int timeoutMs) noexcept {
    if (source == nullptr) {
        set_system_error(BAD_NAME_ERROR);
        return false;
    }
    // Take runs only after the wait succeeds.
    return watch_source_wait(source, timeoutMs) && Take(events);
}

// Its contents change with each Take, and Stop empties it.
const std::vector<SerPort_PortInfo>& SerPort_PortWatch::Present() const noexcept { return present; }
