// POSIX: whether a device node, before it is opened, and a descriptor, once it is, are the port
// an identity name resolved to. Neither opens, reads or changes the device.
#ifndef QUORVANE_SERPORT_OPENED_PORT_H
#define QUORVANE_SERPORT_OPENED_PORT_H

#include "expected_port.h"

namespace serport_detail {

bool node_is_expected(const char* path, const ExpectedPort& expected);
bool descriptor_is_expected(int fd, const ExpectedPort& expected);

}  // namespace serport_detail

#endif
