#include "win32_calls.h"

namespace serport_detail {

// Built on each call: the addresses of imported functions are known only once the program is
// loaded, and a test's table may be initialised before this file's.
Win32Calls win32_real_calls() {
    return Win32Calls{
        ::CreateFileA, ::GetFileType, ::CloseHandle, ::SetupComm, ::PurgeComm, ::SetCommTimeouts,
        ::GetCommState, ::SetCommState, ::EscapeCommFunction, ::GetCommModemStatus,
        ::ClearCommError, ::SetCommBreak, ::ClearCommBreak, ::FlushFileBuffers, ::ReadFile,
        ::WriteFile, ::CreateThread, ::CreateEventA, ::SetEvent, ::ResetEvent,
        ::WaitForSingleObject, ::WaitForMultipleObjects, ::InitializeCriticalSection,
        ::EnterCriticalSection, ::LeaveCriticalSection, ::DeleteCriticalSection, ::Sleep,
        ::SleepEx, ::timeBeginPeriod, ::timeEndPeriod,
    };
}

#ifdef SERPORT_TEST_SEAM
Win32Calls win32_calls = win32_real_calls();
#else
const Win32Calls win32_calls = win32_real_calls();
#endif

}  // namespace serport_detail
