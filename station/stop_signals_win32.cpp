#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "stop_flag.h"
#include "stop_signals.h"

namespace {

// Ctrl+C, Ctrl+Break, the console closing, log-off and shut-down stop the work; any other event
// goes on to the next handler.
BOOL WINAPI console_stop_handler(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        quit.store(true, std::memory_order_relaxed);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

void install_stop_signals() { SetConsoleCtrlHandler(console_stop_handler, TRUE); }
