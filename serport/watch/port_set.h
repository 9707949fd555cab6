// The ports a watch knows to be present, keyed by the system's key for each, and the changes
// that what a source learns makes to them: each arrival and departure once.
#ifndef QUORVANE_SERPORT_PORT_SET_H
#define QUORVANE_SERPORT_PORT_SET_H

#include <string>
#include <vector>

#include "serport_ports.h"

namespace serport_detail {

// An arrival of a port not yet present; false (and nothing added) for one that is.
bool port_arrives(std::vector<SerPort_PortInfo>& present, const SerPort_PortInfo& port,
                  std::vector<SerPort_PortEvent>& events);
// The departure of the port with this key, with the record it was present with; false for one
// that is not present.
bool port_leaves(std::vector<SerPort_PortInfo>& present, const std::string& systemId,
                 std::vector<SerPort_PortEvent>& events);
// A fresh list: the departures of the ports it no longer holds, then the arrivals of the ports
// it holds anew, in its order.
void ports_listed(std::vector<SerPort_PortInfo>& present, const std::vector<SerPort_PortInfo>& listed,
                  std::vector<SerPort_PortEvent>& events);
bool port_present(const std::vector<SerPort_PortInfo>& present, const std::string& systemId);

}  // namespace serport_detail

#endif
