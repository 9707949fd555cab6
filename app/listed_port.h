// What the machine's port list knows of a device, for the report of the opened port.
#ifndef QUORVANE_LISTED_PORT_H
#define QUORVANE_LISTED_PORT_H

#include "serport.h"

// Fills info with the listed port that device names (by its name or one of its udev links);
// false when the list does not show it, or is not asked on this platform.
bool find_listed_port(const char* device, SerPort_PortInfo& info);

#endif
