/*
 * Waits for input on one descriptor, retrying after signals; true on readiness or timeout, false
 * only on failure.
 */
#include "descriptor_wait.h"

#include <cerrno>
#include <poll.h>

namespace serport_detail {

bool wait_readable(int fd, int timeoutMs) {
    struct pollfd ready = {fd, POLLIN, 0};
    int rc;
    do rc = ::poll(&ready, 1, timeoutMs);
    while (rc < 0 && errno == EINTR);
    return rc >= 0;
}

}  // namespace serport_detail
