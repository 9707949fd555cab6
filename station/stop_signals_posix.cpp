#include <csignal>
#include <cstring>
#include <initializer_list>

#include "stop_flag.h"
#include "stop_signals.h"

namespace {

// Interrupt (Ctrl+C), quit (Ctrl+\), hang-up (the terminal closing) and terminate stop the work.
void stop_handler(int) { quit.store(true, std::memory_order_relaxed); }

}  // namespace

void install_stop_signals() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = stop_handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) sigaction(sig, &action, nullptr);
    // A reader of the output that went away must not end the uploads half-way, devices changed.
    signal(SIGPIPE, SIG_IGN);
}
