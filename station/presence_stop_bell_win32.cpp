// Windows: the bell is a manual-reset event that ring sets and nobody resets.
#include "presence_stop_bell.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

StopBell::StopBell() { waitable = CreateEventW(NULL, TRUE, FALSE, NULL); }

void StopBell::close_handles() {
    if (waitable != NULL) CloseHandle(waitable);
}

void StopBell::ring() {
    if (!ringing.exchange(true, std::memory_order_acq_rel) && waitable != NULL) SetEvent(waitable);
}

int wait_for_handles(const StopBell& bell, const std::vector<SerPort_WatchHandle>& handles, int timeoutMs) {
    if (bell.rung()) return -1;
    std::vector<HANDLE> waited;
    std::vector<int> positions;  // of each waited handle in handles; -1 for the bell's
    if (bell.handle() != NULL) {
        waited.push_back(bell.handle());
        positions.push_back(-1);
    } else if (timeoutMs < 0 || timeoutMs > StopBell::NO_HANDLE_LOOK_MS) {
        timeoutMs = StopBell::NO_HANDLE_LOOK_MS;
    }
    for (size_t i = 0; i < handles.size(); ++i) {
        if (handles[i] == NULL) continue;
        waited.push_back(handles[i]);
        positions.push_back((int)i);
    }
    if (waited.empty()) {
        Sleep(timeoutMs < 0 ? INFINITE : (DWORD)timeoutMs);
        return -1;
    }
    const DWORD result = WaitForMultipleObjects((DWORD)waited.size(), waited.data(), FALSE,
                                                timeoutMs < 0 ? INFINITE : (DWORD)timeoutMs);
    if (result >= WAIT_OBJECT_0 && result < WAIT_OBJECT_0 + waited.size()) return positions[result - WAIT_OBJECT_0];
    return -1;  // run out, or the wait failed
}
