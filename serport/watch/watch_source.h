// What each platform's watch does (port_watch_linux.cpp, port_watch_scan.cpp, port_watch_win32.cpp)
// behind SerPort_PortWatch, which port_watch.cpp writes once.
#ifndef QUORVANE_SERPORT_WATCH_SOURCE_H
#define QUORVANE_SERPORT_WATCH_SOURCE_H

#include <vector>

#include "serport_ports.h"

namespace serport_detail {

typedef SerPort_PortWatch::Source WatchSource;

// Starts listening, then lists the ports there now into ports, so that no change falls between
// the two. Null, with the system error set, when either cannot be had.
WatchSource* watch_source_start(std::vector<SerPort_PortInfo>& ports);
void watch_source_stop(WatchSource* source);
SerPort_WatchHandle watch_source_handle(const WatchSource* source);
// Turns what has come into changes of present, appended to events; never blocks.
bool watch_source_take(WatchSource* source, std::vector<SerPort_PortInfo>& present,
                       std::vector<SerPort_PortEvent>& events);
// Waits up to timeoutMs (-1: no limit) for the handle; false when the wait failed.
bool watch_source_wait(WatchSource* source, int timeoutMs);

}  // namespace serport_detail

#endif
