// loop://, an in-memory loopback line: what is written comes back to be read.
#ifndef QUORVANE_SERPORT_LOOP_TRANSPORT_H
#define QUORVANE_SERPORT_LOOP_TRANSPORT_H

#include "transport.h"

namespace serport_detail {

// Null when memory ran out.
Transport* make_loop_transport();

}  // namespace serport_detail

#endif
