// The Windows types behind the OS services: manual-reset events, critical sections, a thread
// handle.
#ifndef QUORVANE_SERPORT_OS_TYPES_H
#define QUORVANE_SERPORT_OS_TYPES_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace serport_detail {

// A handle WaitForMultipleObjects can wait on, null for none.
typedef HANDLE Waitable;
const Waitable NO_WAITABLE = NULL;

struct Event {
    HANDLE handle = NULL;
};

typedef CRITICAL_SECTION Lock;

struct Thread {
    HANDLE handle;
};

}  // namespace serport_detail

#endif
