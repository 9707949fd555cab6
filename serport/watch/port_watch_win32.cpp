// Windows: ports coming and going from the system's device notifications for the COM port
// interface. The notification comes on a system thread, which queues it and sets the event a
// program waits on; Take turns the queue into changes on the program's thread. A departure is
// the device's own word, so it is reported even while SetupAPI still lists the port for a
// moment; an arrival is read from the list, and waits (at most PENDING_LIMIT_MS, looking again
// every PENDING_RETRY_MS) for the list to show the port with its name.
#include "port_watch_win32.h"

#include <cwchar>
#include <mutex>
#include <new>

#include "port_set.h"
#include "watch_source.h"

namespace {

using namespace serport_detail;

// {86E0D1E0-8089-11D0-9CE4-08003E301F73}
const GUID COMPORT_INTERFACE = {0x86e0d1e0, 0x8089, 0x11d0, {0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f, 0x73}};
const ULONGLONG PENDING_LIMIT_MS = 2000;
const DWORD PENDING_RETRY_MS = 50;

struct Notice {
    bool arrival;
    std::string instanceId;
};

struct Pending {
    std::string instanceId;
    ULONGLONG deadlineMs;
};

bool same_id(const std::string& a, const std::string& b) { return _stricmp(a.c_str(), b.c_str()) == 0; }

const SerPort_PortInfo* find_by_id(const std::vector<SerPort_PortInfo>& ports, const std::string& instanceId) {
    for (const SerPort_PortInfo& port : ports)
        if (same_id(port.systemId, instanceId)) return &port;
    return nullptr;
}

// Before Windows 8 there are no notifications to register for.
CONFIGRET WINAPI no_register(PCM_NOTIFY_FILTER, PVOID, NotificationCallback, PHCMNOTIFICATION) {
    return CR_CALL_NOT_IMPLEMENTED;
}

CONFIGRET WINAPI no_unregister(HCMNOTIFICATION) { return CR_CALL_NOT_IMPLEMENTED; }

// The system's error for a configuration manager's result (no CM_MapCrToWin32Err before Windows 8).
DWORD error_of(CONFIGRET result) {
    switch (result) {
    case CR_CALL_NOT_IMPLEMENTED: return ERROR_CALL_NOT_IMPLEMENTED;
    case CR_OUT_OF_MEMORY: return ERROR_NOT_ENOUGH_MEMORY;
    case CR_INVALID_POINTER: case CR_INVALID_DATA: return ERROR_INVALID_PARAMETER;
    case CR_ACCESS_DENIED: return ERROR_ACCESS_DENIED;
    default: return ERROR_GEN_FAILURE;
    }
}

}  // namespace

struct SerPort_PortWatch::Source {
    HANDLE ready = NULL;  // set while notices or retries wait
    HCMNOTIFICATION notification = NULL;
    HANDLE retry = NULL;  // a timer-queue timer that sets ready again
    std::mutex lock;      // guards notices, which the system's thread fills
    std::vector<Notice> notices;
    std::vector<Pending> pending;

    ~Source() {
        if (notification != NULL) watch_calls.unregisterNotification(notification);  // waits for a callback under way
        if (retry != NULL) DeleteTimerQueueTimer(NULL, retry, INVALID_HANDLE_VALUE);
        if (ready != NULL) CloseHandle(ready);
    }
};

namespace {

DWORD CALLBACK on_notification(HCMNOTIFICATION, PVOID context, CM_NOTIFY_ACTION action, PCM_NOTIFY_EVENT_DATA data,
                               DWORD) {
    if (action != CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL && action != CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL)
        return ERROR_SUCCESS;
    WatchSource* source = (WatchSource*)context;
    try {
        Notice notice{action == CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL,
                      instance_id_of_link(data->u.DeviceInterface.SymbolicLink)};
        std::lock_guard<std::mutex> held(source->lock);
        source->notices.push_back(notice);
    } catch (...) {  // out of memory: the notice is lost, as the system itself may drop one
    }
    SetEvent(source->ready);
    return ERROR_SUCCESS;
}

VOID CALLBACK on_retry(PVOID context, BOOLEAN) { SetEvent(((WatchSource*)context)->ready); }

void arm_retry(WatchSource& source) {
    if (source.retry != NULL) {
        DeleteTimerQueueTimer(NULL, source.retry, INVALID_HANDLE_VALUE);
        source.retry = NULL;
    }
    if (!source.pending.empty())
        CreateTimerQueueTimer(&source.retry, NULL, on_retry, &source, PENDING_RETRY_MS, 0, WT_EXECUTEONLYONCE);
}

// The arrivals that the list now shows; the rest wait, until their time is up.
bool settle_arrivals(WatchSource& source, std::vector<SerPort_PortInfo>& present, std::vector<SerPort_PortEvent>& events) {
    if (source.pending.empty()) return true;
    std::vector<SerPort_PortInfo> listed;
    if (!watch_calls.listPorts(listed)) return false;
    ULONGLONG now = GetTickCount64();
    for (size_t i = 0; i < source.pending.size(); ++i) {
        const SerPort_PortInfo* port = find_by_id(listed, source.pending[i].instanceId);
        if (port != nullptr) port_arrives(present, *port, events);
        else if (now < source.pending[i].deadlineMs) continue;
        source.pending.erase(source.pending.begin() + (long)i--);
    }
    arm_retry(source);
    return true;
}

void take_notice(WatchSource& source, const Notice& notice, std::vector<SerPort_PortInfo>& present,
                 std::vector<SerPort_PortEvent>& events) {
    for (size_t i = 0; i < source.pending.size(); ++i)
        if (same_id(source.pending[i].instanceId, notice.instanceId)) source.pending.erase(source.pending.begin() + (long)i--);
    if (notice.arrival) {
        source.pending.push_back(Pending{notice.instanceId, GetTickCount64() + PENDING_LIMIT_MS});
        return;
    }
    const SerPort_PortInfo* gone = find_by_id(present, notice.instanceId);
    if (gone != nullptr) port_leaves(present, std::string(gone->systemId), events);
}

}  // namespace

namespace serport_detail {

WatchCalls watch_real_calls() {
    WatchCalls calls = {no_register, no_unregister, SerPort_ListPorts};
    HMODULE cfgmgr = GetModuleHandleW(L"cfgmgr32.dll");
    if (cfgmgr == NULL) cfgmgr = LoadLibraryW(L"cfgmgr32.dll");
    if (cfgmgr == NULL) return calls;
    FARPROC registerCall = GetProcAddress(cfgmgr, "CM_Register_Notification");
    FARPROC unregisterCall = GetProcAddress(cfgmgr, "CM_Unregister_Notification");
    if (registerCall == NULL || unregisterCall == NULL) return calls;
    calls.registerNotification = (decltype(calls.registerNotification))(void*)registerCall;
    calls.unregisterNotification = (decltype(calls.unregisterNotification))(void*)unregisterCall;
    return calls;
}

#ifdef SERPORT_TEST_SEAM
WatchCalls watch_calls = watch_real_calls();
#else
const WatchCalls watch_calls = watch_real_calls();
#endif

std::string instance_id_of_link(const std::wstring& link) {
    std::wstring id = link.compare(0, 4, L"\\\\?\\") == 0 ? link.substr(4) : link;
    size_t guid = id.rfind(L"#{");
    if (guid != std::wstring::npos) id.resize(guid);
    std::string text;
    for (wchar_t c : id) text += c == L'#' ? '\\' : c < 0x80 ? (char)c : '?';
    return text;
}

WatchSource* watch_source_start(std::vector<SerPort_PortInfo>& ports) {
    WatchSource* source = new (std::nothrow) WatchSource;
    if (source == nullptr) { SetLastError(ERROR_NOT_ENOUGH_MEMORY); return nullptr; }
    CM_NOTIFY_FILTER filter;
    ZeroMemory(&filter, sizeof filter);
    filter.cbSize = sizeof filter;
    filter.FilterType = CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE;
    filter.u.DeviceInterface.ClassGuid = COMPORT_INTERFACE;
    CONFIGRET registered = CR_SUCCESS;
    if ((source->ready = CreateEventW(NULL, TRUE, FALSE, NULL)) == NULL ||
        (registered = watch_calls.registerNotification(&filter, source, on_notification, &source->notification)) != CR_SUCCESS ||
        !watch_calls.listPorts(ports)) {
        DWORD error = registered == CR_SUCCESS ? GetLastError()
                      : watch_calls.registerNotification == no_register ? (DWORD)ERROR_PROC_NOT_FOUND
                                                                          : error_of(registered);
        source->notification = registered == CR_SUCCESS ? source->notification : NULL;
        delete source;
        SetLastError(error);
        return nullptr;
    }
    return source;
}

void watch_source_stop(WatchSource* source) { delete source; }

SerPort_WatchHandle watch_source_handle(const WatchSource* source) { return source->ready; }

bool watch_source_take(WatchSource* source, std::vector<SerPort_PortInfo>& present,
                       std::vector<SerPort_PortEvent>& events) {
    std::vector<Notice> notices;
    {
        std::lock_guard<std::mutex> held(source->lock);
        ResetEvent(source->ready);
        notices.swap(source->notices);
    }
    for (const Notice& notice : notices) take_notice(*source, notice, present, events);
    return settle_arrivals(*source, present, events);
}

bool watch_source_wait(WatchSource* source, int timeoutMs) {
    DWORD waited = WaitForSingleObject(source->ready, timeoutMs < 0 ? INFINITE : (DWORD)timeoutMs);
    return waited == WAIT_OBJECT_0 || waited == WAIT_TIMEOUT;
}

}  // namespace serport_detail
