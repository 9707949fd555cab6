// Linux: the serial ports from sysfs. Each tty in /sys/class/tty with a device behind it is a
// port (a pty or a virtual console has none); the device's parents say what kind of port it is
// and, for USB, which adapter. No port is opened: an open raises DTR and RTS.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "identity_name.h"
#include "port_list_detail.h"
#include "sysfs_read.h"

namespace {

using namespace serport_detail;

int hex_value(const std::string& text, int missing) {
    if (text.empty()) return missing;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 16);
    return *end == '\0' ? (int)value : missing;
}

// The device's own directory and its parents, nearest first, up to the root of sysfs's devices.
std::vector<std::string> device_and_parents(const std::string& device, const std::string& devicesRoot) {
    std::vector<std::string> chain;
    for (std::string dir = device; dir != "/" && dir.size() > devicesRoot.size() &&
                                   dir.compare(0, devicesRoot.size(), devicesRoot) == 0;
         dir = parent_of(dir))
        chain.push_back(dir);
    return chain;
}

// The bus the nearest USB, PCI or Bluetooth parent sits on decides the kind (a Bluetooth
// dongle's RFCOMM port is Bluetooth, not USB); failing those, a port of the serial core (it has
// a UART type) is a UART of the machine.
SerPort_PortKind kind_of(const std::vector<std::string>& chain, bool serialCore) {
    for (const std::string& dir : chain) {
        std::string bus = base_name(resolved(dir + "/subsystem"));
        if (bus == "usb") return SERPORT_PORT_USB;
        if (bus == "pci") return SERPORT_PORT_PCI;
        if (bus == "bluetooth") return SERPORT_PORT_BLUETOOTH;
    }
    return serialCore ? SERPORT_PORT_UART : SERPORT_PORT_OTHER;
}

// The interface (it has bInterfaceNumber) and the device (idVendor) above a USB port. The
// device's folder is named after its USB port path (1-1.4); its number of interfaces says
// whether a name needs the interface's number to select one of its ports.
void read_usb_fields(const std::vector<std::string>& chain, SerPort_PortInfo& port, bool& severalInterfaces) {
    bool interfaceSeen = false;
    for (const std::string& dir : chain) {
        if (!interfaceSeen && has_attribute(dir, "bInterfaceNumber")) {
            port.usbInterface = hex_value(attribute(dir, "bInterfaceNumber"), -1);
            interfaceSeen = true;
        }
        if (has_attribute(dir, "idVendor")) {
            port.usbVendorId = (uint16_t)hex_value(attribute(dir, "idVendor"), 0);
            port.usbProductId = (uint16_t)hex_value(attribute(dir, "idProduct"), 0);
            port.usbSerial = attribute(dir, "serial");
            port.usbManufacturer = attribute(dir, "manufacturer");
            port.usbProduct = attribute(dir, "product");
            port.usbPortPath = base_name(dir);
            severalInterfaces = std::atoi(attribute(dir, "bNumInterfaces").c_str()) > 1;
            return;
        }
    }
}

// The serial core's names for the UART types it reports (include/uapi/linux/serial_core.h).
const char* uart_type_name(int type) {
    switch (type) {
        case 1: return "8250";
        case 2: return "16450";
        case 3: return "16550";
        case 4: return "16550A";
        case 6: return "16650";
        case 7: return "16650V2";
        case 8: return "16750";
        case 10: return "16C950";
        case 11: return "16654";
        case 12: return "16850";
        default: return nullptr;
    }
}

std::string describe(const SerPort_PortInfo& port, int uartType, const std::string& driver) {
    const char* typeName = uart_type_name(uartType);
    std::string uart = typeName != nullptr ? std::string(typeName) + " UART" : std::string("UART");
    switch (port.kind) {
        case SERPORT_PORT_USB: return port.usbProduct.empty() ? std::string("USB serial device") : port.usbProduct;
        case SERPORT_PORT_UART: return uart;
        case SERPORT_PORT_PCI: return uart + " on PCI";
        case SERPORT_PORT_BLUETOOTH: return "Bluetooth serial link";
        case SERPORT_PORT_OTHER: return driver.empty() ? std::string("serial device") : "serial device (" + driver + ")";
    }
    return std::string();
}

// The node's name under /dev as the kernel gives it (DEVNAME); sysfs writes a '/' in a tty's
// name as '!'.
std::string dev_name(const std::string& ttyDir, std::string className) {
    std::ifstream uevent(ttyDir + "/uevent");
    for (std::string line; std::getline(uevent, line);)
        if (line.compare(0, 8, "DEVNAME=") == 0) return line.substr(8);
    for (char& c : className)
        if (c == '!') c = '/';
    return className;
}

// The links in devRoot/serial/KIND, by the node each one resolves to.
std::map<std::string, std::vector<std::string>> links_by_node(const std::string& devRoot, const char* kind) {
    std::map<std::string, std::vector<std::string>> links;
    std::string dir = devRoot + "/serial/" + kind;
    std::vector<std::string> names;
    entries_of(dir, names);  // udev may not run: no folder, no links
    for (const std::string& name : names) {
        std::string node = resolved(dir + "/" + name);
        if (!node.empty()) links[node].push_back(dir + "/" + name);
    }
    for (auto& entry : links) std::sort(entry.second.begin(), entry.second.end(), serport_detail::natural_less);
    return links;
}

struct Links {
    std::map<std::string, std::vector<std::string>> byId, byPath;

    void attach(const std::string& node, SerPort_PortInfo& port) const {
        if (node.empty()) return;
        auto id = byId.find(node);
        if (id != byId.end()) port.byId = id->second;
        auto path = byPath.find(node);
        if (path != byPath.end()) port.byPath = path->second;
    }
};

// One entry of /sys/class/tty; false when it is no port: nothing behind it, or a serial-core
// slot with no UART in it (type 0, as the 8250 driver's unused ttyS slots are).
bool read_port(const std::string& sysRoot, const std::string& devRoot, const std::string& className,
               const Links& links, SerPort_PortInfo& port) {
    std::string ttyDir = sysRoot + "/class/tty/" + className;
    std::string device = resolved(ttyDir + "/device");
    if (device.empty()) return false;
    bool serialCore = has_attribute(ttyDir, "type");
    int uartType = serialCore ? std::atoi(attribute(ttyDir, "type").c_str()) : 0;
    if (serialCore && uartType == 0) return false;

    std::vector<std::string> chain = device_and_parents(device, resolved(sysRoot + "/devices"));
    port.name = devRoot + "/" + dev_name(ttyDir, className);
    port.kind = kind_of(chain, serialCore);
    port.systemId = resolved(ttyDir);
    bool severalInterfaces = false;
    if (port.kind == SERPORT_PORT_USB) read_usb_fields(chain, port, severalInterfaces);
    port.identityName = serport_detail::identity_name_of(port, severalInterfaces);
    port.positionName = serport_detail::position_name_of(port, severalInterfaces);
    port.description = describe(port, uartType, base_name(resolved(device + "/driver")));
    links.attach(resolved(port.name), port);
    return true;
}

}  // namespace

namespace serport_detail {

bool list_sysfs_ports(const std::string& sysRoot, const std::string& devRoot, std::vector<SerPort_PortInfo>& ports) {
    ports.clear();
    std::vector<std::string> classNames;
    if (!entries_of(sysRoot + "/class/tty", classNames)) return false;
    Links links{links_by_node(devRoot, "by-id"), links_by_node(devRoot, "by-path")};
    for (const std::string& className : classNames) {
        SerPort_PortInfo port;
        if (read_port(sysRoot, devRoot, className, links, port)) ports.push_back(port);
    }
    sort_ports_by_name(ports);
    return true;
}

bool read_sysfs_port(const std::string& sysRoot, const std::string& devRoot, const std::string& className,
                     SerPort_PortInfo& port) {
    Links links{links_by_node(devRoot, "by-id"), links_by_node(devRoot, "by-path")};
    return read_port(sysRoot, devRoot, className, links, port);
}

}  // namespace serport_detail

bool SerPort_ListPorts(std::vector<SerPort_PortInfo>& ports) noexcept {
    try {
        return serport_detail::list_sysfs_ports(serport_detail::sysfs_roots.sys, serport_detail::sysfs_roots.dev, ports);
    } catch (...) {  // only running out of memory throws here
        ports.clear();
        errno = ENOMEM;
        return false;
    }
}
