// The Windows lister on a machine made of a table of SetupAPI calls: which devices it lists,
// what it reads of each, that it gives back every device set and registry key it took, and
// that a device set the system cannot make is reported with the system's error.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "port_list_win32.h"

namespace {

// Bit flags for FakeDevice::sets, naming the device sets a device shows up in.
// fake_enum_device_info looks for IN_PORTS_CLASS in PORTS_SET and for IN_COMPORT_INTERFACE in any
// other set, so a device with both bits, like COM10 here, is enumerated twice.
enum { IN_PORTS_CLASS = 1, IN_COMPORT_INTERFACE = 2 };

// One device on the fake machine. Its position in machine.devices gives its node numbers, so
// reordering devices changes which node answers for which device.
struct FakeDevice {
    std::wstring instanceId;
    std::vector<std::wstring> parents;  // nearest first
    const wchar_t* portName;            // null: no PortName value
    const wchar_t* friendlyName;
    const wchar_t* description;
    const wchar_t* manufacturer;
    // The IN_* bits of the sets that enumerate this device.
    int sets;
    const wchar_t* locationPath = nullptr;  // of the USB device, as CM_DRP_LOCATION_PATHS gives it
    const wchar_t* locationInfo = nullptr;  // CM_DRP_LOCATION_INFORMATION
};

// The one machine the calls below look at; each test sets it up.
struct FakeMachine {
    std::vector<FakeDevice> devices;
    int classDevsCalls = 0;
    // Compared after the call count is incremented, so 1 fails the first getClassDevs call and 2
    // the second.
    int failClassDevsCall = 0;  // the 1-based getClassDevs call that fails, 0 for none
    // Incremented when a set is handed out and decremented by fake_destroy; TearDown and the
    // failure test require it to be back at zero.
    int setsHeld = 0;
    // Counts device keys and the SERIALCOMM key alike; fake_close_key decrements it for both.
    int keysHeld = 0;
    // The flags of each getClassDevs call, in call order, for the first test to check.
    std::vector<DWORD> classDevsFlags;
    std::vector<std::pair<std::wstring, std::wstring>> serialcomm;  // the driver's device, the port's name
    bool serialcommExists = false;
} machine;

// Never a device key, because device keys are node numbers of 1000 or more and 0x30 is 48.
const HKEY SERIALCOMM_KEY = (HKEY)0x30;

const HDEVINFO PORTS_SET = (HDEVINFO)0x10;
const HDEVINFO INTERFACE_SET = (HDEVINFO)0x20;

// A node is (device index + 1) * 1000 plus how many parents up it is.
const FakeDevice* device_of(DEVINST node) {
    // For example, node 4002 gives index 3 (the COM10 device) with 2 as the parent offset. A node
    // below 1000 wraps to a huge index and gives null.
    size_t index = node / 1000 - 1;
    return index < machine.devices.size() ? &machine.devices[index] : nullptr;
}

void copy_text(const std::wstring& text, wchar_t* out, size_t room) {
    // Truncates to room - 1 characters and always terminates. For example, "COM10" with room 4
    // becomes "COM" followed by a terminator.
    size_t length = text.size() < room - 1 ? text.size() : room - 1;
    std::memcpy(out, text.c_str(), length * sizeof(wchar_t));
    out[length] = L'\0';
}

HDEVINFO WINAPI fake_get_class_devs(const GUID*, PCWSTR, HWND, DWORD flags) {
    machine.classDevsFlags.push_back(flags);
    // The chosen call fails with ERROR_ACCESS_DENIED and takes no set, so only successful calls
    // count toward setsHeld.
    if (++machine.classDevsCalls == machine.failClassDevsCall) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    ++machine.setsHeld;
    return (flags & DIGCF_DEVICEINTERFACE) ? INTERFACE_SET : PORTS_SET;
}

BOOL WINAPI fake_enum_device_info(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data) {
    // The index counts only devices in the wanted set. In INTERFACE_SET, index 0 is the COM10
    // device (i = 3) and index 1 is the virtual port (i = 4), so index 1 gives DevInst 5000.
    int wanted = set == PORTS_SET ? IN_PORTS_CLASS : IN_COMPORT_INTERFACE;
    DWORD seen = 0;
    for (size_t i = 0; i < machine.devices.size(); ++i) {
        if (!(machine.devices[i].sets & wanted) || seen++ != index) continue;
        data->DevInst = (DEVINST)((i + 1) * 1000);
        return TRUE;
    }
    // Past the last matching device the enumeration ends, as SetupAPI reports it.
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
}

BOOL WINAPI fake_get_instance_id(HDEVINFO, PSP_DEVINFO_DATA data, PWSTR id, DWORD size, PDWORD) {
    copy_text(device_of(data->DevInst)->instanceId, id, size);
    return TRUE;
}

BOOL WINAPI fake_get_property(HDEVINFO, PSP_DEVINFO_DATA data, DWORD property, PDWORD type, PBYTE buffer, DWORD size,
                              PDWORD) {
    // Only three properties have values. Any other property, or a null field such as LPT1's
    // description, fails with ERROR_INVALID_DATA.
    const FakeDevice* device = device_of(data->DevInst);
    const wchar_t* text = property == SPDRP_FRIENDLYNAME ? device->friendlyName
                          : property == SPDRP_DEVICEDESC ? device->description
                          : property == SPDRP_MFG        ? device->manufacturer
                                                         : nullptr;
    if (text == nullptr) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    *type = REG_SZ;
    // The size is in bytes, so it is divided to get room in characters.
    copy_text(text, (wchar_t*)buffer, size / sizeof(wchar_t));
    return TRUE;
}

HKEY WINAPI fake_open_key(HDEVINFO, PSP_DEVINFO_DATA data, DWORD, DWORD, DWORD keyType, REGSAM) {
    EXPECT_EQ(keyType, (DWORD)DIREG_DEV) << "PortName lives in the hardware key";
    ++machine.keysHeld;
    // The key handle is the node number itself, which lets fake_query_value find the device again
    // from the key.
    return (HKEY)(uintptr_t)data->DevInst;
}

LONG WINAPI fake_query_value(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
    const FakeDevice* device = device_of((DEVINST)(uintptr_t)key);
    // A device with no PortName, like the half-installed port, has no such value, so the lister
    // must skip it.
    if (std::wcscmp(name, L"PortName") != 0 || device->portName == nullptr) return ERROR_FILE_NOT_FOUND;
    *type = REG_SZ;
    copy_text(device->portName, (wchar_t*)data, *size / sizeof(wchar_t));
    return ERROR_SUCCESS;
}

LONG WINAPI fake_open_key_ex(HKEY parent, LPCWSTR path, DWORD, REGSAM, PHKEY key) {
    // Only HKLM\HARDWARE\DEVICEMAP\SERIALCOMM exists, and only when serialcommExists is set;
    // NoSerialcommKeyIsNoFailure relies on the missing case.
    if (parent != HKEY_LOCAL_MACHINE || std::wcscmp(path, L"HARDWARE\\DEVICEMAP\\SERIALCOMM") != 0 ||
        !machine.serialcommExists)
        return ERROR_FILE_NOT_FOUND;
    ++machine.keysHeld;
    *key = SERIALCOMM_KEY;
    return ERROR_SUCCESS;
}

LONG WINAPI fake_enum_value(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD, LPDWORD type, LPBYTE data,
                            LPDWORD size) {
    EXPECT_EQ(key, SERIALCOMM_KEY);
    // Values come back in table order until the index runs past the end.
    if (index >= machine.serialcomm.size()) return ERROR_NO_MORE_ITEMS;
    // The name length counts characters without the terminator, so one more is given as room. The
    // data size below counts bytes.
    copy_text(machine.serialcomm[index].first, name, *nameLength + 1);
    *type = REG_SZ;
    copy_text(machine.serialcomm[index].second, (wchar_t*)data, *size / sizeof(wchar_t));
    return ERROR_SUCCESS;
}

LONG WINAPI fake_close_key(HKEY) {
    --machine.keysHeld;
    return ERROR_SUCCESS;
}

CONFIGRET WINAPI fake_get_parent(PDEVINST parent, DEVINST node, ULONG) {
    const FakeDevice* device = device_of(node);
    // The chain climbs by one per parent. The FTDI device goes 1000 → 1001 → 1002 → 1003, and at
    // 1003 the offset 3 is not below its three parents, so the climb ends with CR_NO_SUCH_DEVNODE.
    if (device == nullptr || node % 1000 >= device->parents.size()) return CR_NO_SUCH_DEVNODE;
    *parent = node + 1;
    return CR_SUCCESS;
}

CONFIGRET WINAPI fake_get_device_id(DEVINST node, PWCHAR id, ULONG length, ULONG) {
    // Offset 1 is parents[0], the nearest parent, so node 1001 gives the USB device's id.
    copy_text(device_of(node)->parents[node % 1000 - 1], id, length + 1);
    return CR_SUCCESS;
}

CONFIGRET WINAPI fake_get_node_property(DEVINST node, ULONG property, PULONG type, PVOID buffer, PULONG length, ULONG) {
    const FakeDevice* device = device_of(node);
    // device_of ignores the parent offset, so the location properties answer alike for the
    // device's node and every node above it.
    const wchar_t* text = device == nullptr                        ? nullptr
                          : property == CM_DRP_LOCATION_PATHS       ? device->locationPath
                          : property == CM_DRP_LOCATION_INFORMATION ? device->locationInfo
                                                                    : nullptr;
    if (text == nullptr) return CR_NO_SUCH_VALUE;
    *type = property == CM_DRP_LOCATION_PATHS ? REG_MULTI_SZ : REG_SZ;
    copy_text(text, (wchar_t*)buffer, *length / sizeof(wchar_t));
    return CR_SUCCESS;
}

BOOL WINAPI fake_destroy(HDEVINFO) {
    --machine.setsHeld;
    return TRUE;
}

// Filled by position, so the order here must follow the order of SetupApiCalls's members.
const serport_detail::SetupApiCalls FAKE_CALLS = {
    fake_get_class_devs, fake_enum_device_info, fake_get_instance_id, fake_get_property,
    fake_open_key,       fake_query_value,      fake_close_key,       fake_open_key_ex,
    fake_enum_value,     fake_get_parent,       fake_get_device_id,   fake_get_node_property,
    fake_destroy,
};

std::string summary(const SerPort_PortInfo& p) {
    // Each id takes four hex digits, giving for example "0403:6001"; 16 characters leave room for
    // the terminator.
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x:%04x", p.usbVendorId, p.usbProductId);
    return p.name + " | " + SerPort_PortKindName(p.kind) + " | " + p.description + " | " + ids + " | " + p.usbSerial +
           " | " + p.usbManufacturer + " | if " + std::to_string(p.usbInterface);
}

class SetupApiLister : public ::testing::Test {
protected:
    void SetUp() override {
        // Resets the global so that no test sees another test's counters or edits.
        machine = FakeMachine();
        const std::wstring hub = L"USB\\ROOT_HUB30\\4&1C2B5C1&0&0", xhci = L"PCI\\VEN_8086&DEV_A36D\\3&11583659&0&A0";
        // COM5 sits on FTDI behind a hub, COM1 and LPT1 are in the ports class only, COM10 is in
        // both sets, COM3 is in the interface set only, and the last device has no PortName.
        machine.devices = {
            {L"FTDIBUS\\VID_0403+PID_6001+A12345A\\0000", {L"USB\\VID_0403&PID_6001\\A12345", hub, xhci}, L"COM5",
             L"USB Serial Port (COM5)", L"USB Serial Port", L"FTDI", IN_PORTS_CLASS},
            {L"ACPI\\PNP0501\\1", {L"ACPI\\PNP0A08\\0"}, L"COM1", L"Communications Port (COM1)", L"Communications Port",
             L"(Standard port types)", IN_PORTS_CLASS},
            {L"ACPI\\PNP0400\\0", {L"ACPI\\PNP0A08\\0"}, L"LPT1", L"Printer Port (LPT1)", nullptr, nullptr, IN_PORTS_CLASS},
            {L"USB\\VID_2341&PID_8036&MI_02\\6&1A2B3C&0&0002", {L"USB\\VID_2341&PID_8036\\5&2F0E1D&0&3", hub, xhci},
             L"COM10", L"USB Serial Device (COM10)", nullptr, L"Microsoft", IN_PORTS_CLASS | IN_COMPORT_INTERFACE},
            {L"ROOT\\VIRTUALPORT\\0000", {L"HTREE\\ROOT\\0"}, L"COM3", nullptr, L"Virtual Port", nullptr,
             IN_COMPORT_INTERFACE},
            {L"ROOT\\NOPORTNAME\\0000", {}, nullptr, L"Half-installed port", nullptr, nullptr, IN_COMPORT_INTERFACE},
        };
        // Every driver's ports, the ones found above among them (in another case).
        machine.serialcommExists = true;
        // com1 repeats COM1 in another case and COM5 repeats the FTDI port. Only COM20 is new, and
        // the expected list gives it its driver device as its description.
        machine.serialcomm = {{L"\\Device\\Serial0", L"com1"}, {L"\\Device\\VCP0", L"COM5"},
                              {L"\\Device\\com0com10", L"COM20"}};
    }

    void TearDown() override {
        // Every set taken must have been destroyed and every key opened must have been closed,
        // whatever path the lister took.
        EXPECT_EQ(machine.setsHeld, 0) << "device sets left undestroyed";
        EXPECT_EQ(machine.keysHeld, 0) << "registry keys left open";
    }
};

TEST_F(SetupApiLister, ListsEachComPortOnceFromTheClassAndTheInterface) {
    std::vector<SerPort_PortInfo> ports;
    ASSERT_TRUE(serport_detail::list_setupapi_ports(FAKE_CALLS, ports));
    std::vector<std::string> lines;
    for (const SerPort_PortInfo& port : ports) lines.push_back(summary(port));
    // LPT1 and the port without a PortName are absent, COM10 appears once although both sets hold
    // it, and the ports are ordered by number.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "\\\\.\\COM1 | uart | Communications Port | 0000:0000 |  |  | if -1",
                         "\\\\.\\COM3 | other | Virtual Port | 0000:0000 |  |  | if -1",
                         "\\\\.\\COM5 | usb | USB Serial Port | 0403:6001 | A12345 | FTDI | if -1",
                         "\\\\.\\COM10 | usb | USB Serial Device | 2341:8036 |  | Microsoft | if 2",
                         "\\\\.\\COM20 | other | \\Device\\com0com10 | 0000:0000 |  |  | if -1",
                     }));
    ASSERT_EQ(machine.classDevsFlags.size(), 2u);
    EXPECT_EQ(machine.classDevsFlags[0], (DWORD)DIGCF_PRESENT) << "only devices that are there";
    // The second call asks for the interface set, which fake_get_class_devs answers with
    // INTERFACE_SET.
    EXPECT_EQ(machine.classDevsFlags[1], (DWORD)(DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
}

// Each USB port with its position and the names that select it; the two functions of one composite
// device with their interface; the same serial number on two adapters in two sockets.
TEST_F(SetupApiLister, GivesEachUsbPortItsPositionAndNames) {
    const std::wstring hub = L"USB\\ROOT_HUB30\\4&1C2B5C1&0&0";
    machine.devices[0].locationPath = L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)";
    machine.devices[0].locationInfo = L"Port_#0004.Hub_#0001";
    machine.devices[3].locationPath = L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)";
    // A second adapter with the same serial number A12345 in another socket, with its own location
    // path and location information.
    machine.devices.push_back({L"FTDIBUS\\VID_0403+PID_6001+A12345A\\0001", {L"USB\\VID_0403&PID_6001\\A12345", hub}, L"COM7",
                               L"USB Serial Port (COM7)", nullptr, L"FTDI", IN_PORTS_CLASS,
                               L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)", L"Port_#0003.Hub_#0001"});
    // With no SERIALCOMM key, COM20 drops out of this list.
    machine.serialcommExists = false;
    std::vector<SerPort_PortInfo> ports;
    ASSERT_TRUE(serport_detail::list_setupapi_ports(FAKE_CALLS, ports));
    std::vector<std::string> lines;
    for (const SerPort_PortInfo& port : ports)
        lines.push_back(port.name + " | " + port.usbPortPath + " | " + port.usbLocation + " | " + port.identityName + " | " +
                        port.positionName + " | " + port.systemId);
    // COM10 has no location information, so its usbLocation is empty, and its names carry /2 for
    // the interface of its MI_02 function.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "\\\\.\\COM1 |  |  |  |  | ACPI\\PNP0501\\1",
                         "\\\\.\\COM3 |  |  |  |  | ROOT\\VIRTUALPORT\\0000",
                         "\\\\.\\COM5 | PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4) | Port_#0004.Hub_#0001 | usb://0403:6001:A12345"
                         " | usb-port://PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4) | FTDIBUS\\VID_0403+PID_6001+A12345A\\0000",
                         "\\\\.\\COM7 | PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3) | Port_#0003.Hub_#0001 | usb://0403:6001:A12345"
                         " | usb-port://PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3) | FTDIBUS\\VID_0403+PID_6001+A12345A\\0001",
                         "\\\\.\\COM10 | PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2) |  | usb://2341:8036/2"
                         " | usb-port://PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)/2 | USB\\VID_2341&PID_8036&MI_02\\6&1A2B3C&0&0002",
                     }));
    std::vector<SerPort_PortInfo> matches;
    // The identity name fits both COM5 and COM7, while the socket's location below fits COM7
    // alone.
    EXPECT_EQ(SerPort_SelectPorts("usb://0403:6001:A12345", ports, matches), SERPORT_NAME_SEVERAL);
    EXPECT_EQ(SerPort_SelectPorts("usb-port://Port_#0003.Hub_#0001", ports, matches), SERPORT_NAME_ONE);
    EXPECT_EQ(matches[0].name, "\\\\.\\COM7");
}

// The check after an open: the COM name's device instance, looked up again, must be the one the
// name resolved to, and the name must still select it.
TEST_F(SetupApiLister, TheOpenedComNameMustStillBeTheResolvedDevice) {
    machine.devices[0].locationPath = L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)";
    std::vector<SerPort_PortInfo> ports;
    ASSERT_TRUE(serport_detail::list_setupapi_ports(FAKE_CALLS, ports));
    serport_detail::ExpectedPort expected;
    ASSERT_EQ(serport_detail::parse_identity_name("usb://0403:6001:A12345", expected.name),
              serport_detail::IdentityNameForm::Identity);
    // Index 2 is COM5, because the list is ordered COM1, COM3, COM5, COM10.
    expected.port = ports[2];
    ASSERT_EQ(expected.port.name, "\\\\.\\COM5");
    EXPECT_TRUE(serport_detail::com_port_is_expected(FAKE_CALLS, expected));
    // Another adapter took COM5 meanwhile: another instance, another serial number.
    machine.devices[0].instanceId = L"FTDIBUS\\VID_0403+PID_6001+B777A\\0000";
    machine.devices[0].parents[0] = L"USB\\VID_0403&PID_6001\\B777";
    EXPECT_FALSE(serport_detail::com_port_is_expected(FAKE_CALLS, expected));
    // The same adapter, COM5 gone from the list.
    machine.devices[0].instanceId = L"FTDIBUS\\VID_0403+PID_6001+A12345A\\0000";
    machine.devices[0].parents[0] = L"USB\\VID_0403&PID_6001\\A12345";
    EXPECT_TRUE(serport_detail::com_port_is_expected(FAKE_CALLS, expected));
    // With the same adapter now named COM6, the COM5 name no longer leads to it.
    machine.devices[0].portName = L"COM6";
    EXPECT_FALSE(serport_detail::com_port_is_expected(FAKE_CALLS, expected));
}

TEST_F(SetupApiLister, NoSerialcommKeyIsNoFailure) {
    machine.serialcommExists = false;
    std::vector<SerPort_PortInfo> ports;
    ASSERT_TRUE(serport_detail::list_setupapi_ports(FAKE_CALLS, ports));
    // The four listed ports are COM1, COM3, COM5 and COM10.
    EXPECT_EQ(ports.size(), 4u);
}

TEST_F(SetupApiLister, ADeviceSetTheSystemCannotMakeIsAFailureWithItsError) {
    // Each of the two getClassDevs calls fails in turn. When the second fails, the set from the
    // first must already have been destroyed.
    for (int failing : {1, 2}) {
        machine.classDevsCalls = 0;
        machine.failClassDevsCall = failing;
        // Starts with one entry, so the test can see that a failure leaves the list empty.
        std::vector<SerPort_PortInfo> ports(1);
        // Cleared first, so the error checked below can only have come from the failing call.
        SetLastError(0);
        EXPECT_FALSE(serport_detail::list_setupapi_ports(FAKE_CALLS, ports)) << "call " << failing;
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED) << "call " << failing;
        EXPECT_TRUE(ports.empty()) << "call " << failing;
        EXPECT_EQ(machine.setsHeld, 0) << "call " << failing;
    }
}

}  // namespace
