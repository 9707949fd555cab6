// What a port shows only where the library uses the Linux calls (SERPORT_USE_LINUX): the
// driver's line-error counts, its low-latency flag, the tty's exclusive mode as it was found, and
// one descriptor per event. Built without them, as on macOS and the BSDs, tests of these skip.
#ifndef QUORVANE_TESTS_SUPPORT_LINUX_PARTS_H
#define QUORVANE_TESTS_SUPPORT_LINUX_PARTS_H

#include <gtest/gtest.h>

const bool LINUX_PARTS = SERPORT_LINUX_PARTS != 0;

// Descriptors an open port holds besides its device: three events, each an eventfd or a pipe.
const int EVENT_DESCRIPTORS = LINUX_PARTS ? 3 : 6;

#define SKIP_WITHOUT_LINUX_PARTS(what) \
    if (!LINUX_PARTS) GTEST_SKIP() << what << " is Linux's: the library is built without it"

#endif
