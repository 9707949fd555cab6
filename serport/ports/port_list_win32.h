// Windows: the SetupAPI and configuration manager calls the lister makes, as a table passed in,
// so that a test can hand it a machine of its own and fail any call.
#ifndef QUORVANE_SERPORT_PORT_LIST_WIN32_H
#define QUORVANE_SERPORT_PORT_LIST_WIN32_H

#include <vector>

#include <windows.h>

#include <cfgmgr32.h>
#include <setupapi.h>

#include "expected_port.h"
#include "serport_ports.h"

namespace serport_detail {

struct SetupApiCalls {
    HDEVINFO(WINAPI* getClassDevs)(const GUID* classOrInterface, PCWSTR enumerator, HWND parent, DWORD flags);
    BOOL(WINAPI* enumDeviceInfo)(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA device);
    BOOL(WINAPI* getDeviceInstanceId)(HDEVINFO set, PSP_DEVINFO_DATA device, PWSTR id, DWORD size, PDWORD needed);
    BOOL(WINAPI* getDeviceRegistryProperty)(HDEVINFO set, PSP_DEVINFO_DATA device, DWORD property, PDWORD type,
                                            PBYTE buffer, DWORD size, PDWORD needed);
    HKEY(WINAPI* openDevRegKey)(HDEVINFO set, PSP_DEVINFO_DATA device, DWORD scope, DWORD profile, DWORD keyType,
                                REGSAM access);
    LONG(WINAPI* regQueryValueEx)(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
    LONG(WINAPI* regCloseKey)(HKEY key);
    LONG(WINAPI* regOpenKeyEx)(HKEY parent, LPCWSTR path, DWORD options, REGSAM access, PHKEY key);
    LONG(WINAPI* regEnumValue)(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                               LPDWORD type, LPBYTE data, LPDWORD size);
    CONFIGRET(WINAPI* getParent)(PDEVINST parent, DEVINST device, ULONG flags);
    CONFIGRET(WINAPI* getDeviceId)(DEVINST device, PWCHAR id, ULONG length, ULONG flags);
    CONFIGRET(WINAPI* getDevNodeProperty)(DEVINST device, ULONG property, PULONG type, PVOID buffer, PULONG length,
                                          ULONG flags);
    BOOL(WINAPI* destroyDeviceInfoList)(HDEVINFO set);
};

// The system's own functions.
SetupApiCalls setupapi_calls();

// The COM ports of the Ports class and of the COM port interface, each device once, then the
// ports of HKLM\HARDWARE\DEVICEMAP\SERIALCOMM that neither holds (a driver's port with no
// device of these, as Wine's are), known by name alone. False when a device set cannot be made,
// with the system's error as the last error.
bool list_setupapi_ports(const SetupApiCalls& calls, std::vector<SerPort_PortInfo>& ports);

// The COM name of the expected port, looked up again: true when its device instance is still the
// one resolved and the name still selects it. A board that took the COM name meanwhile has
// another instance id.
bool com_port_is_expected(const SetupApiCalls& calls, const ExpectedPort& expected);

}  // namespace serport_detail

#endif
