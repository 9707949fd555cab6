// What an identity name selected when it was resolved, for the device transport to confirm once
// it holds the device: the handle must belong to that port, and the name must still select it.
#ifndef QUORVANE_SERPORT_EXPECTED_PORT_H
#define QUORVANE_SERPORT_EXPECTED_PORT_H

#include <string>

#include "identity_name.h"

namespace serport_detail {

struct ExpectedPort {
    IdentityName name;
    SerPort_PortInfo port;  // as the list gave it: the node's name and the system's key
};

}  // namespace serport_detail

#endif
