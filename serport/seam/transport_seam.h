// The test variant of the library: a test may put in a transport of its own for the device
// names it claims (a fault-injecting line, say), ahead of every other pick.
#ifndef QUORVANE_SERPORT_TRANSPORT_SEAM_H
#define QUORVANE_SERPORT_TRANSPORT_SEAM_H

#include "transport.h"

namespace serport_detail {

// Returns the test's transport for name, or null to leave the name to the usual pick.
typedef Transport* (*TransportMaker)(const char* name);
extern TransportMaker seam_transport_maker;

}  // namespace serport_detail

#endif
