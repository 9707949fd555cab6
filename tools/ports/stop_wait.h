// quorvane-ports --watch: Ctrl+C and the other stop signals end the watch between two changes.
// The wait for the next change watches the stop too, so that nothing wakes while neither comes.
#ifndef QUORVANE_TOOLS_STOP_WAIT_H
#define QUORVANE_TOOLS_STOP_WAIT_H

#include "serport_ports.h"

// Installs the stop handling; false, with the system's error, when it cannot.
bool install_stop();

// Waits until the watch's handle is ready (true) or a stop was asked for (false).
bool wait_for_change(const SerPort_PortWatch& watch);

#endif
