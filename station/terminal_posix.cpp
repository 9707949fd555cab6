/*
 * Answers from standard output and the environment whether the live view can run, the window's
 * size and whether to use colour.
 */
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

#include "terminal.h"

namespace {

bool dumb_terminal() {
    const char* term = std::getenv("TERM");
    // An unset or empty TERM counts as dumb as well as "dumb" itself.
    return term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0;
}

}  // namespace

bool output_is_live_terminal() { return ::isatty(STDOUT_FILENO) == 1 && !dumb_terminal(); }

TerminalSize output_terminal_size() {
    struct winsize size;
    // A zero width or height is treated as unknown too.
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return {80, 24};
    return {size.ws_col, size.ws_row};
}

bool colour_wanted() {
    const char* noColour = std::getenv("NO_COLOR");
    return (noColour == nullptr || *noColour == '\0') && !dumb_terminal();
}
