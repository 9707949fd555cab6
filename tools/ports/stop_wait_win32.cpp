// Ctrl+C, Ctrl+Break and the console's close set an event that the wait watches beside the
// watch's own.
#include "stop_wait.h"

#include <windows.h>

namespace {

HANDLE stopEvent = NULL;

BOOL WINAPI on_stop(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    SetEvent(stopEvent);
    return TRUE;
}

}  // namespace

bool install_stop() {
    if ((stopEvent = CreateEventA(NULL, TRUE, FALSE, NULL)) == NULL) return false;
    return SetConsoleCtrlHandler(on_stop, TRUE) != 0;
}

bool wait_for_change(const SerPort_PortWatch& watch) {
    HANDLE both[2] = {(HANDLE)watch.Handle(), stopEvent};
    return WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0;
}
