// POSIX: the blocking wait of a watch whose handle is a descriptor.
#ifndef QUORVANE_SERPORT_DESCRIPTOR_WAIT_H
#define QUORVANE_SERPORT_DESCRIPTOR_WAIT_H

namespace serport_detail {

// Waits up to timeoutMs (-1: no limit) for fd to be readable; false when the wait failed.
bool wait_readable(int fd, int timeoutMs);

}  // namespace serport_detail

#endif
