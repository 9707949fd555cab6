/*
 * Answers the same questions from the Windows console: live means the console accepts escape
 * codes, the size is the visible window, and colour follows NO_COLOR and TERM.
 */
#include <cstdlib>
#include <cstring>
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "terminal.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
// Defined here only where the included headers lack it.
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

bool output_is_live_terminal() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode)) return false;  // not a console
    // Already on: nothing to change.
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
    return SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;  // fails on consoles without escape codes
}

TerminalSize output_terminal_size() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return {80, 24};
    // The window's bounds are inclusive, hence the +1; Left 0 and Right 79 give 80 columns.
    return {info.srWindow.Right - info.srWindow.Left + 1, info.srWindow.Bottom - info.srWindow.Top + 1};
}

bool colour_wanted() {
    const char* noColour = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");  // set only by terminals that mimic a POSIX one
    // Unlike on POSIX, an unset TERM is not dumb here.
    return (noColour == nullptr || *noColour == '\0') && !(term && std::strcmp(term, "dumb") == 0);
}
