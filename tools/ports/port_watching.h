// quorvane-ports --watch: a line for each port there when it starts, then one for each arrival and
// departure, each flushed as it is printed, until stopped.
#ifndef QUORVANE_TOOLS_PORT_WATCHING_H
#define QUORVANE_TOOLS_PORT_WATCHING_H

#include "ports_options.h"
#include "serport_ports.h"

// The exit status: 0 once stopped, 2 when the watch could not start or failed.
int watch_ports(const PortsOptions& options);

#endif
