// The OS services on Windows: the last error, critical sections, manual-reset events, the
// worker's thread and wait, sleeps with the timer resolution raised, the monotonic clock. Each
// platform call goes through win32_calls, with its failure beside it.
#include "os_services.h"
#include "serport.h"
#include "win32_calls.h"

namespace serport_detail {

namespace {

const Win32Calls& sys() { return win32_calls; }

// A synchronous COM handle cannot be waited on for arriving bytes, so a worker with nothing
// else to wait on looks again this often.
const DWORD IDLE_WAIT_MS = 5;
const DWORD BREAK_HOLD_MS = 250;

}  // namespace

const int LINE_GONE_ERROR = ERROR_GEN_FAILURE;
const int TIMED_OUT_ERROR = ERROR_TIMEOUT;
const int NAME_TOO_LONG_ERROR = ERROR_FILENAME_EXCED_RANGE;
const int NOT_FOUND_ERROR = ERROR_FILE_NOT_FOUND;
const int NO_SUCH_DEVICE_ERROR = ERROR_DEV_NOT_EXIST;
const int BAD_NAME_ERROR = ERROR_INVALID_NAME;
const int OUT_OF_MEMORY_ERROR = ERROR_NOT_ENOUGH_MEMORY;

int system_error() { return (int)GetLastError(); }
void set_system_error(int error) { SetLastError((DWORD)error); }

void lock_init(Lock& lock) { sys().InitializeCriticalSection(&lock); }
void lock_take(Lock& lock) { sys().EnterCriticalSection(&lock); }
void lock_give(Lock& lock) { sys().LeaveCriticalSection(&lock); }
void lock_destroy(Lock& lock) { sys().DeleteCriticalSection(&lock); }

bool event_create(Event& event) {
    event.handle = sys().CreateEventA(NULL, TRUE, FALSE, NULL);
    return event.handle != NULL;
}

void event_set(Event& event) { sys().SetEvent(event.handle); }
void event_reset(Event& event) { sys().ResetEvent(event.handle); }

int event_wait(Event& event, int timeoutMs) {
    DWORD waited = sys().WaitForSingleObject(event.handle, (DWORD)timeoutMs);
    return waited == WAIT_OBJECT_0 ? 1 : waited == WAIT_FAILED ? -1 : 0;
}

void event_close(Event& event) {
    sys().CloseHandle(event.handle);
    event.handle = NULL;
}

bool event_exists(const Event& event) { return event.handle != NULL; }
Waitable event_waitable(const Event& event) { return event.handle; }

bool thread_start(Thread& thread, Link* link) {
    thread.handle = sys().CreateThread(NULL, 0, SerPort::txrx_thread_start, link, 0, NULL);
    return thread.handle != NULL;
}

// The thread handle is closed whatever the outcome; a worker that does not end is not forced.
bool thread_join(Thread& thread, int timeoutMs) {
    bool ended = sys().WaitForSingleObject(thread.handle, (DWORD)timeoutMs) == WAIT_OBJECT_0;
    sys().CloseHandle(thread.handle);
    return ended;
}

// The wake-up event is reset whatever the outcome. With a source of the transport's (an event)
// the wait has no time-out; without one it ends after IDLE_WAIT_MS, and the worker reads.
WakeUp worker_wait(Event& kick, const WorkerWait& wait) {
    HANDLE both[2] = {kick.handle, wait.source};
    DWORD waited = wait.source == NO_WAITABLE
                       ? sys().WaitForSingleObject(kick.handle, IDLE_WAIT_MS)
                       : sys().WaitForMultipleObjects(2, both, FALSE, INFINITE);
    DWORD waitError = GetLastError();
    sys().ResetEvent(kick.handle);
    WakeUp woke = WakeUp();
    if (waited == WAIT_FAILED) { woke.failed = true; woke.error = (int)waitError; return woke; }
    woke.input = wait.source != NO_WAITABLE && waited == WAIT_OBJECT_0 + 1;
    return woke;
}

// A plain sleep: the timer resolution is not raised for the break.
void break_hold() { sys().Sleep(BREAK_HOLD_MS); }

int64_t monotonic_ms() { return (int64_t)GetTickCount64(); }

}  // namespace serport_detail

void MilliSleep(int ms) {
    if (ms <= 0) return;
    serport_detail::sys().timeBeginPeriod(1);
    serport_detail::sys().SleepEx((DWORD)ms, FALSE);
    serport_detail::sys().timeEndPeriod(1);
}
