// A port's insides, behind SerPort's one pointer: the line, the link and the worker.
#ifndef QUORVANE_SERPORT_SERPORT_STATE_H
#define QUORVANE_SERPORT_SERPORT_STATE_H

#include "link.h"
#include "transport.h"

namespace serport_detail {

struct PortState {
    Transport* line = nullptr;  // from the pick of the transport until Close
    Link* link = nullptr;       // null until Open has the line's settings in force
    Thread thread = Thread();
    bool threadStarted = false;
};

}  // namespace serport_detail

#endif
