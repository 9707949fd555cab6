/*
 * Keeps the ports a watch holds present, matched by systemId in linear scans, and turns each
 * arrival, departure or fresh full list into events appended to the caller's vector. Arrivals
 * re-sort the present set by name, departures report the record that was stored, and a full list
 * is handled as departures followed by arrivals.
 */
#include "port_set.h"

#include <algorithm>

#include "port_list_detail.h"

namespace serport_detail {

namespace {

std::vector<SerPort_PortInfo>::iterator find_port(std::vector<SerPort_PortInfo>& ports, const std::string& systemId) {
    return std::find_if(ports.begin(), ports.end(),
                        [&](const SerPort_PortInfo& port) { return port.systemId == systemId; });
}

SerPort_PortEvent change(SerPort_PortChange kind, const SerPort_PortInfo& port) {
    SerPort_PortEvent event;
    event.change = kind;
    event.port = port;
    return event;
}

}  // namespace

bool port_present(const std::vector<SerPort_PortInfo>& present, const std::string& systemId) {
    return std::any_of(present.begin(), present.end(),
                       [&](const SerPort_PortInfo& port) { return port.systemId == systemId; });
}

bool port_arrives(std::vector<SerPort_PortInfo>& present, const SerPort_PortInfo& port,
                  std::vector<SerPort_PortEvent>& events) {
    // A duplicate arrival leaves both the set and the events unchanged.
    if (port_present(present, port.systemId)) return false;
    present.push_back(port);
    sort_ports_by_name(present);
    events.push_back(change(SERPORT_PORT_ARRIVED, port));
    return true;
}

bool port_leaves(std::vector<SerPort_PortInfo>& present, const std::string& systemId,
                 std::vector<SerPort_PortEvent>& events) {
    auto gone = find_port(present, systemId);
    if (gone == present.end()) return false;
    // The event copies the stored record before the erase, which would otherwise drop it.
    events.push_back(change(SERPORT_PORT_LEFT, *gone));
    present.erase(gone);
    return true;
}

void ports_listed(std::vector<SerPort_PortInfo>& present, const std::vector<SerPort_PortInfo>& listed,
                  std::vector<SerPort_PortEvent>& events) {
    // The keys are gathered first because port_leaves erases from present, which would break this
    // loop.
    std::vector<std::string> gone;
    for (const SerPort_PortInfo& port : present)
        if (!port_present(listed, port.systemId)) gone.push_back(port.systemId);
    for (const std::string& systemId : gone) port_leaves(present, systemId, events);
    // Ports still present are skipped, so present {A,B} and listed {B,C} give A left, then C
    // arrived.
    for (const SerPort_PortInfo& port : listed) port_arrives(present, port, events);
}

}  // namespace serport_detail
