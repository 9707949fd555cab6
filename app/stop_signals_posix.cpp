// Interrupt (Ctrl+C), quit (Ctrl+\, the nearest to Ctrl+Break), hang-up (the terminal closing)
// and terminate (log-off, shut-down) stand for the console's stop events.
#include "stop_signals.h"

#include <csignal>
#include <cstring>
#include <initializer_list>

namespace {

void posix_stop_handler(int) { request_stop(); }

}  // namespace

void install_stop_handler() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = posix_stop_handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) sigaction(sig, &action, nullptr);
}

void ignore_lost_output() { signal(SIGPIPE, SIG_IGN); }
