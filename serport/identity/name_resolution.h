// Inside the library: what an ambiguous name selected, kept for the exception that reports it.
#ifndef QUORVANE_SERPORT_NAME_RESOLUTION_H
#define QUORVANE_SERPORT_NAME_RESOLUTION_H

#include <vector>

#include "serport_ports.h"

namespace serport_detail {

// Keeps, for this thread's next SerPort_Exception(..., SERPORT_E_AMBIGUOUS_NAME), the name and
// the ports it selected, as errno keeps the cause of a failed call.
void note_ambiguous_name(const char* name, const std::vector<SerPort_PortInfo>& candidates);

// "usb://0403:6001 selects 2 ports: /dev/ttyUSB0 (usb-port://1-1), ...", or "" when this thread
// noted none.
const char* ambiguous_name_text();

}  // namespace serport_detail

#endif
