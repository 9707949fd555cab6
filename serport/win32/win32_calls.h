// The Windows calls of the COM transport and the OS services, reached through one table. The
// shipped library's table is fixed; the test variant of the library (SERPORT_TEST_SEAM) lets a
// test replace entries to make any call fail with a chosen last-error value. The library never
// calls these functions directly; GetLastError and SetLastError, which only carry the error,
// and GetTickCount64, which cannot fail, are called as they are.
#ifndef QUORVANE_WIN32_CALLS_H
#define QUORVANE_WIN32_CALLS_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <mmsystem.h>

namespace serport_detail {

struct Win32Calls {
    // The device.
    decltype(&::CreateFileA) CreateFileA;
    decltype(&::GetFileType) GetFileType;
    decltype(&::CloseHandle) CloseHandle;
    decltype(&::SetupComm) SetupComm;
    decltype(&::PurgeComm) PurgeComm;
    decltype(&::SetCommTimeouts) SetCommTimeouts;
    decltype(&::GetCommState) GetCommState;
    decltype(&::SetCommState) SetCommState;
    decltype(&::EscapeCommFunction) EscapeCommFunction;
    decltype(&::GetCommModemStatus) GetCommModemStatus;
    decltype(&::ClearCommError) ClearCommError;
    decltype(&::SetCommBreak) SetCommBreak;
    decltype(&::ClearCommBreak) ClearCommBreak;
    decltype(&::FlushFileBuffers) FlushFileBuffers;
    decltype(&::ReadFile) ReadFile;
    decltype(&::WriteFile) WriteFile;
    // The worker, its events and the ring locks.
    decltype(&::CreateThread) CreateThread;
    decltype(&::CreateEventA) CreateEventA;
    decltype(&::SetEvent) SetEvent;
    decltype(&::ResetEvent) ResetEvent;
    decltype(&::WaitForSingleObject) WaitForSingleObject;
    decltype(&::WaitForMultipleObjects) WaitForMultipleObjects;
    decltype(&::InitializeCriticalSection) InitializeCriticalSection;
    decltype(&::EnterCriticalSection) EnterCriticalSection;
    decltype(&::LeaveCriticalSection) LeaveCriticalSection;
    decltype(&::DeleteCriticalSection) DeleteCriticalSection;
    // Sleeps and the timer resolution.
    decltype(&::Sleep) Sleep;
    decltype(&::SleepEx) SleepEx;
    decltype(&::timeBeginPeriod) timeBeginPeriod;
    decltype(&::timeEndPeriod) timeEndPeriod;
};

// The table in use; a test may replace entries and put back win32_real_calls() afterwards.
#ifdef SERPORT_TEST_SEAM
extern Win32Calls win32_calls;
#else
extern const Win32Calls win32_calls;
#endif
Win32Calls win32_real_calls();

}  // namespace serport_detail

#endif
