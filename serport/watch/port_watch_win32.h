// Windows: the calls the watch makes for its device notifications and its list, as a table, so
// that a test can play the system's part: call the notification back and change the list.
#ifndef QUORVANE_SERPORT_PORT_WATCH_WIN32_H
#define QUORVANE_SERPORT_PORT_WATCH_WIN32_H

#include <string>
#include <vector>

#include <windows.h>

#include <cfgmgr32.h>

#include "serport_ports.h"

namespace serport_detail {

// CM_Register_Notification's callback; the system calls it on a thread of its own.
typedef DWORD(CALLBACK* NotificationCallback)(HCMNOTIFICATION notification, PVOID context, CM_NOTIFY_ACTION action,
                                              PCM_NOTIFY_EVENT_DATA data, DWORD size);

struct WatchCalls {
    CONFIGRET(WINAPI* registerNotification)(PCM_NOTIFY_FILTER filter, PVOID context, NotificationCallback callback,
                                            PHCMNOTIFICATION notification);
    CONFIGRET(WINAPI* unregisterNotification)(HCMNOTIFICATION notification);
    bool (*listPorts)(std::vector<SerPort_PortInfo>& ports);
};

// The system's: the notification calls are looked up in cfgmgr32.dll when the watch starts (they
// came with Windows 8), the list is SerPort_ListPorts.
#ifdef SERPORT_TEST_SEAM
extern WatchCalls watch_calls;
#else
extern const WatchCalls watch_calls;
#endif
WatchCalls watch_real_calls();

// The device instance id in an interface's symbolic link:
// \\?\USB#VID_2341&PID_0043#8573#{86e0d1e0-...} is USB\VID_2341&PID_0043\8573.
std::string instance_id_of_link(const std::wstring& link);

}  // namespace serport_detail

#endif
