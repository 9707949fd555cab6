// The console control handler: Ctrl+C, Ctrl+Break, the console closing, log-off and shut-down
// end the upload at its next stop check.
#include "stop_signals.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// Handles the stop events, so that no later handler, the default one included, ends the process
// before the upload has put the device back; every other event goes on to the next handler.
unsigned long win32_handler(unsigned long event) {
    switch (event) {
    case CTRL_C_EVENT: case CTRL_BREAK_EVENT: case CTRL_CLOSE_EVENT: case CTRL_LOGOFF_EVENT: case CTRL_SHUTDOWN_EVENT:
        request_stop();
        return 1;
    default:
        return 0;
    }
}

namespace {

BOOL WINAPI console_handler(DWORD event) { return win32_handler(event) ? TRUE : FALSE; }

}  // namespace

void install_stop_handler() { SetConsoleCtrlHandler(console_handler, TRUE); }

// A console program gets no signal for lost output.
void ignore_lost_output() {}
