// Windows: the COM ports from SetupAPI. The Ports class holds the ports that class installers
// made (and the LPT ports, left out); the COM port interface holds the ports of drivers that
// register it instead. The name comes from the device's registry key (PortName), the kind and
// the USB ids from the instance ids of the device and its parents. SERIALCOMM, the list every
// serial driver writes its ports into, adds the ports of neither, by name alone. No port is
// opened.
#include <set>
#include <string>
#include <vector>

#include "identity_name.h"
#include "port_list_win32.h"
#include "port_list_detail.h"
#include "port_list_win32_ids.h"

namespace {

using serport_detail::SetupApiCalls;

// {4D36E978-E325-11CE-BFC1-08002BE10318} and {86E0D1E0-8089-11D0-9CE4-08003E301F73}, spelled out
// here so that no GUID library or INITGUID is needed.
const GUID PORTS_CLASS = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
const GUID COMPORT_INTERFACE = {0x86e0d1e0, 0x8089, 0x11d0, {0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f, 0x73}};

const wchar_t SERIALCOMM[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

// A parent chain longer than this is not followed further; real ones are a handful deep.
const int MOST_PARENTS = 16;

std::string utf8(const wchar_t* text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
    if (size <= 1) return std::string();
    std::string result((size_t)size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &result[0], size, NULL, NULL);
    result.resize((size_t)size - 1);
    return result;
}

bool is_com_name(const std::string& text) {
    return text.size() > 3 && (text[0] == 'C' || text[0] == 'c') && (text[1] == 'O' || text[1] == 'o') &&
           (text[2] == 'M' || text[2] == 'm');
}

// What SerPort::Open takes for COM5: the device namespace's name, which also reaches COM10 and up.
std::string open_name(const std::string& portName) { return "\\\\.\\" + portName; }

struct Device {
    HDEVINFO set;
    SP_DEVINFO_DATA data;
};

std::string instance_id(const SetupApiCalls& calls, Device& device) {
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {0};
    if (!calls.getDeviceInstanceId(device.set, &device.data, id, MAX_DEVICE_ID_LEN + 1, NULL)) return std::string();
    return utf8(id);
}

// A text property (SPDRP_FRIENDLYNAME, SPDRP_DEVICEDESC, SPDRP_MFG), "" when it has none.
std::string text_property(const SetupApiCalls& calls, Device& device, DWORD property) {
    wchar_t text[512] = {0};
    DWORD type = 0;
    if (!calls.getDeviceRegistryProperty(device.set, &device.data, property, &type, (PBYTE)text, sizeof text - sizeof(wchar_t), NULL))
        return std::string();
    return type == REG_SZ ? utf8(text) : std::string();
}

// The PortName in the device's hardware key: "COM5", or "" for no COM port (an LPT port).
std::string port_name(const SetupApiCalls& calls, Device& device) {
    HKEY key = calls.openDevRegKey(device.set, &device.data, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE || key == NULL) return std::string();
    wchar_t name[256] = {0};
    DWORD type = 0, size = sizeof name - sizeof(wchar_t);
    LONG status = calls.regQueryValueEx(key, L"PortName", NULL, &type, (LPBYTE)name, &size);
    calls.regCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ) return std::string();
    std::string text = utf8(name);
    return is_com_name(text) ? text : std::string();
}

// The device's own instance id, then its parents' ids, nearest first, with their nodes.
std::vector<std::string> instance_chain(const SetupApiCalls& calls, Device& device, const std::string& own,
                                        std::vector<DEVINST>& nodes) {
    std::vector<std::string> chain = {own};
    DEVINST node = device.data.DevInst;
    nodes = {node};
    for (int depth = 0; depth < MOST_PARENTS; ++depth) {
        DEVINST parent = 0;
        if (calls.getParent(&parent, node, 0) != CR_SUCCESS) break;
        wchar_t id[MAX_DEVICE_ID_LEN + 1] = {0};
        if (calls.getDeviceId(parent, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) break;
        chain.push_back(utf8(id));
        nodes.push_back(parent);
        node = parent;
    }
    return chain;
}

// A text property of a device node; of a list of texts (the location paths), the first.
std::string node_text(const SetupApiCalls& calls, DEVINST node, ULONG property) {
    wchar_t text[512] = {0};
    ULONG type = 0, size = sizeof text - 2 * sizeof(wchar_t);
    if (calls.getDevNodeProperty(node, property, &type, text, &size, 0) != CR_SUCCESS) return std::string();
    return type == REG_SZ || type == REG_MULTI_SZ ? utf8(text) : std::string();
}

// The USB device's place: its location path and location information, as Device Manager shows them.
void read_usb_position(const SetupApiCalls& calls, const std::vector<std::string>& chain,
                       const std::vector<DEVINST>& nodes, SerPort_PortInfo& port) {
    int device = serport_detail::usb_device_index(chain);
    if (device < 0 || (size_t)device >= nodes.size()) return;
    port.usbPortPath = node_text(calls, nodes[(size_t)device], CM_DRP_LOCATION_PATHS);
    port.usbLocation = node_text(calls, nodes[(size_t)device], CM_DRP_LOCATION_INFORMATION);
}

SerPort_PortInfo read_port(const SetupApiCalls& calls, Device& device, const std::string& id, const std::string& name) {
    SerPort_PortInfo port;
    port.name = open_name(name);
    port.systemId = id;
    std::vector<DEVINST> nodes;
    std::vector<std::string> chain = instance_chain(calls, device, id, nodes);
    port.kind = serport_detail::kind_from_instance_ids(chain);
    std::string friendly = text_property(calls, device, SPDRP_FRIENDLYNAME);
    port.description = friendly.empty() ? text_property(calls, device, SPDRP_DEVICEDESC)
                                        : serport_detail::without_port_name(friendly, name);
    if (port.kind == SERPORT_PORT_USB) {
        serport_detail::usb_fields_from_instance_ids(chain, port);
        port.usbManufacturer = text_property(calls, device, SPDRP_MFG);
        read_usb_position(calls, chain, nodes, port);
        bool severalInterfaces = port.usbInterface >= 0;  // a function of a composite device (MI_xx)
        port.identityName = serport_detail::identity_name_of(port, severalInterfaces);
        port.positionName = serport_detail::position_name_of(port, severalInterfaces);
    }
    return port;
}

// Adds the COM ports of one device set that are not listed yet; false when the set cannot be
// made, the system's error kept as the last error.
bool add_ports_of(const SetupApiCalls& calls, const GUID& guid, DWORD flags, std::set<std::string>& seen,
                  std::vector<SerPort_PortInfo>& ports) {
    HDEVINFO set = calls.getClassDevs(&guid, NULL, NULL, flags);
    if (set == INVALID_HANDLE_VALUE) return false;
    Device device = {set, SP_DEVINFO_DATA()};
    device.data.cbSize = sizeof(SP_DEVINFO_DATA);
    try {
        for (DWORD index = 0; calls.enumDeviceInfo(set, index, &device.data); ++index) {
            std::string id = instance_id(calls, device);
            if (id.empty() || seen.count(id) != 0) continue;
            std::string name = port_name(calls, device);
            if (name.empty()) continue;
            seen.insert(id);
            ports.push_back(read_port(calls, device, id, name));
        }
    } catch (...) {
        calls.destroyDeviceInfoList(set);
        throw;
    }
    calls.destroyDeviceInfoList(set);
    return true;
}

bool listed(const std::vector<SerPort_PortInfo>& ports, const std::string& name) {
    for (const SerPort_PortInfo& port : ports)
        if (_stricmp(port.name.c_str(), name.c_str()) == 0) return true;
    return false;
}

void add_ports_named_in(const SetupApiCalls& calls, HKEY key, std::vector<SerPort_PortInfo>& ports) {
    for (DWORD index = 0;; ++index) {
        wchar_t device[256] = {0}, name[256] = {0};
        DWORD deviceLength = 255, type = 0, size = sizeof name - sizeof(wchar_t);
        if (calls.regEnumValue(key, index, device, &deviceLength, NULL, &type, (LPBYTE)name, &size) != ERROR_SUCCESS)
            break;
        std::string portName = utf8(name);
        if (type != REG_SZ || !is_com_name(portName) || listed(ports, open_name(portName))) continue;
        SerPort_PortInfo port;
        port.name = open_name(portName);
        port.systemId = port.name;
        port.description = utf8(device);
        ports.push_back(port);
    }
}

// The ports in SERIALCOMM (value: the driver's device, data: "COM7") not listed yet. The key
// exists only while some serial driver runs: without it there is nothing to add.
void add_serialcomm_ports(const SetupApiCalls& calls, std::vector<SerPort_PortInfo>& ports) {
    HKEY key = NULL;
    if (calls.regOpenKeyEx(HKEY_LOCAL_MACHINE, SERIALCOMM, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    try {
        add_ports_named_in(calls, key, ports);
    } catch (...) {
        calls.regCloseKey(key);
        throw;
    }
    calls.regCloseKey(key);
}

}  // namespace

namespace serport_detail {

SetupApiCalls setupapi_calls() {
    SetupApiCalls calls;
    calls.getClassDevs = SetupDiGetClassDevsW;
    calls.enumDeviceInfo = SetupDiEnumDeviceInfo;
    calls.getDeviceInstanceId = SetupDiGetDeviceInstanceIdW;
    calls.getDeviceRegistryProperty = SetupDiGetDeviceRegistryPropertyW;
    calls.openDevRegKey = SetupDiOpenDevRegKey;
    calls.regQueryValueEx = RegQueryValueExW;
    calls.regCloseKey = RegCloseKey;
    calls.regOpenKeyEx = RegOpenKeyExW;
    calls.regEnumValue = RegEnumValueW;
    calls.getParent = CM_Get_Parent;
    calls.getDeviceId = CM_Get_Device_IDW;
    calls.getDevNodeProperty = CM_Get_DevNode_Registry_PropertyW;
    calls.destroyDeviceInfoList = SetupDiDestroyDeviceInfoList;
    return calls;
}

bool list_setupapi_ports(const SetupApiCalls& calls, std::vector<SerPort_PortInfo>& ports) {
    ports.clear();
    std::set<std::string> seen;
    if (!add_ports_of(calls, PORTS_CLASS, DIGCF_PRESENT, seen, ports) ||
        !add_ports_of(calls, COMPORT_INTERFACE, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE, seen, ports)) {
        DWORD error = GetLastError();
        ports.clear();
        SetLastError(error);
        return false;
    }
    add_serialcomm_ports(calls, ports);
    sort_ports_by_name(ports);
    return true;
}

}  // namespace serport_detail

bool SerPort_ListPorts(std::vector<SerPort_PortInfo>& ports) noexcept {
    try {
        return serport_detail::list_setupapi_ports(serport_detail::setupapi_calls(), ports);
    } catch (...) {  // only running out of memory throws here
        ports.clear();
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
}
