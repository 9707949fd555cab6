// The console's stop requests. Ctrl+C and its kin set the process-wide flag quit, which the
// upload reads at its stop checks through stop_requested(). One implementation a platform:
// console control events on Windows, signals on POSIX.
#ifndef QUORVANE_STOP_SIGNALS_H
#define QUORVANE_STOP_SIGNALS_H

#include <atomic>

// Lock-free, so a signal handler or the console handler's thread may set it.
extern std::atomic<bool> quit;
static_assert(ATOMIC_BOOL_LOCK_FREE == 2, "quit must be settable from a signal handler");

// True once a stop was asked for.
bool stop_requested();

// What the stop events do: set quit, then call the notifier, if one is set. A program whose waits
// block on descriptors or handles sets one to end them at once. It runs in a signal handler on
// POSIX, so it may only do what is async-signal-safe (write to a pipe), and on the console
// handler's thread on Windows.
void request_stop();
void set_stop_notifier(void (*notify)());

// From now on the stop events set quit instead of ending the program.
void install_stop_handler();

// Output to a reader that has gone (quorvane ... | head) must not end the upload half-way, with
// the device left at the upload's settings: the writes fail instead, and the upload goes on.
void ignore_lost_output();

#endif
