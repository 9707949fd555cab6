// The serial ports of this machine and what is known of each, found without opening any of them:
// every open of a tty raises DTR and RTS on Linux, which resets some boards and disturbs a program
// that is using the port.
//
// Linux reads /sys/class/tty and the device's parents in sysfs, and the links udev made under
// /dev/serial; Windows asks SetupAPI (the Ports class and the COM port interface). Other POSIX
// systems get the character devices in /dev whose names serial drivers use (cu.*, cua*), with
// nothing known of them but their names.
//
// A USB port can also be named by what it is, wherever a device name is taken (SerPort::Check and
// Open, SerPort_ResolveName): by the device's ids and serial number, or by the USB socket it sits
// in. Names are compared exactly; a name that selects no port is not found, and one that selects
// more than one is refused (SERPORT_E_AMBIGUOUS_NAME), never taken to mean the first:
//   usb://VID:PID[/IF][:SERIAL]   usb://0403:6001:A12345, usb://0403:6010/1:FT4ABC (interface 1)
//                                 VID and PID in hexadecimal; IF, the interface number, decimal,
//                                 for an adapter with several ports; SERIAL last, any characters
//   usb-port://POSITION[/IF]      usb-port://1-1.4 (Linux: the USB port path, hubs' ports after
//                                 dots); usb-port://Port_#0004.Hub_#0006 or the location path
//                                 PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4) (Windows)
// The schemes' case does not matter. SerPort_PortInfo::identityName and positionName are the two
// names that select a port; Open confirms, once it holds the device, that it is the one the name
// selects, and otherwise lets it go untouched and fails.
//
// Safe to call from any thread and with ports open; it touches no port object.
#ifndef QUORVANE_SERPORT_PORTS_H
#define QUORVANE_SERPORT_PORTS_H

#include <cstdint>
#include <string>
#include <vector>

enum SerPort_PortKind : int {
    SERPORT_PORT_UART = 0,       // a UART of the machine itself: on the board, ACPI, a platform device
    SERPORT_PORT_USB = 1,        // a USB adapter, or the serial interface of a USB device
    SERPORT_PORT_PCI = 2,        // a UART on a PCI card or a PCI function
    SERPORT_PORT_BLUETOOTH = 3,  // a Bluetooth serial link (RFCOMM)
    SERPORT_PORT_OTHER = 4,      // anything else: a virtual console, a modem driver's port
};

struct SerPort_PortInfo {
    std::string name;  // what SerPort::Open takes: /dev/ttyUSB0, \\.\COM5
    SerPort_PortKind kind = SERPORT_PORT_OTHER;
    std::string description;  // for people: the USB product, the UART's type, the driver's text

    // USB only; 0, empty or -1 where the device does not say.
    uint16_t usbVendorId = 0;
    uint16_t usbProductId = 0;
    std::string usbSerial;        // the device's serial number string
    std::string usbManufacturer;  // Windows: the driver's manufacturer when the device's own is unknown
    std::string usbProduct;
    int usbInterface = -1;        // the interface number on a device with several functions

    // Linux only: the names udev gives the device under /dev/serial, which stay the same across
    // replugs: by-id by the adapter's ids and serial number, by-path by the socket it is in.
    // Empty where udev does not run.
    std::vector<std::string> byId;
    std::vector<std::string> byPath;

    // Where a USB device sits: Linux: the USB port path (1-1.4); Windows: the location path
    // (PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)) and the location information (Port_#0004.Hub_#0006).
    std::string usbPortPath;
    std::string usbLocation;  // Windows only
    // The names that select this port: usb://VID:PID[/IF][:SERIAL] (without a serial where the
    // device has none, so possibly shared with other ports) and usb-port://POSITION[/IF]; the
    // interface is given where the device has several. Empty for a port that is not on USB.
    std::string identityName;
    std::string positionName;
    // The system's own key for the device: the tty's folder in sysfs on Linux, the device
    // instance id on Windows, the name elsewhere. It tells a port's departure from a new port
    // that took its name.
    std::string systemId;
};

// Fills ports with this machine's serial ports, in name order (COM2 before COM10). True when the
// system's list was read, even if it holds no port; false when it could not be read, with the
// cause in errno (POSIX) or GetLastError() (Windows) and ports empty. Never raises.
bool SerPort_ListPorts(std::vector<SerPort_PortInfo>& ports) noexcept;

// What a device name selects among the machine's ports.
enum SerPort_NameMatch : int {
    SERPORT_NAME_ONE = 0,        // exactly one port
    SERPORT_NAME_NONE = 1,       // none
    SERPORT_NAME_SEVERAL = 2,    // more than one: the name is ambiguous, and refused
    SERPORT_NAME_MALFORMED = 3,  // usb:// or usb-port:// followed by something that is no such name
    SERPORT_NAME_UNLISTED = 4,   // the system's list could not be read (errno, GetLastError())
};

// True for a name with the usb:// or usb-port:// scheme, well formed or not.
bool SerPort_IsIdentityName(const char* name) noexcept;

// The ports of the list that name selects, into matches: by identity for usb:// and usb-port://
// names, by name for any other (the port whose name is exactly that). Never looks at the system.
SerPort_NameMatch SerPort_SelectPorts(const char* name, const std::vector<SerPort_PortInfo>& ports,
                                      std::vector<SerPort_PortInfo>& matches) noexcept;

// The same on the machine's ports as SerPort_ListPorts reads them now.
SerPort_NameMatch SerPort_ResolveName(const char* name, std::vector<SerPort_PortInfo>& matches) noexcept;

// Ports coming and going, as events: arrivals with the full record of the list, departures with
// the record the port was listed with. No port is opened to watch it.
//   Linux: the kernel's device events (netlink); where udev runs, its events instead, which come
//   once the node exists with its permissions and links; an arrival is reported once its node is
//   there (waited for at most 2 s). Events the socket had to drop are made up for by listing
//   again. Nothing wakes the program while no device comes or goes.
//   Windows: the system's device notifications for the COM port interface; a departure is
//   reported when the system says the device left, even while SetupAPI still lists it.
//   Other POSIX systems: /dev is listed again every 500 ms on a thread of the watch's own.
// Each change is reported once: an arrival of a port already there, or a departure of one that
// is not, is none. Handle() is what a program's own loop waits on (a descriptor to poll for
// input, or a Windows event handle); Take() then collects the changes without blocking. Wait()
// does both for a program that has no loop of its own. One thread at a time uses a watch.
enum SerPort_PortChange : int {
    SERPORT_PORT_ARRIVED = 1,
    SERPORT_PORT_LEFT = 2,
};

struct SerPort_PortEvent {
    SerPort_PortChange change = SERPORT_PORT_ARRIVED;
    SerPort_PortInfo port;
};

#ifdef _WIN32
typedef void* SerPort_WatchHandle;  // an event HANDLE, set while changes may wait
const SerPort_WatchHandle SERPORT_NO_WATCH_HANDLE = nullptr;
#else
typedef int SerPort_WatchHandle;  // a descriptor, readable while changes may wait
const SerPort_WatchHandle SERPORT_NO_WATCH_HANDLE = -1;
#endif

class SerPort_PortWatch {
public:
    SerPort_PortWatch() noexcept;
    ~SerPort_PortWatch();

    // Starts watching and fills ports with the ports there now (as SerPort_ListPorts): every
    // change after this list is reported, none before it. False when the system's device events
    // or list could not be had, with the cause in errno or GetLastError(); a started watch is
    // stopped first.
    bool Start(std::vector<SerPort_PortInfo>& ports) noexcept;
    void Stop() noexcept;
    bool IsStarted() const noexcept;

    // SERPORT_NO_WATCH_HANDLE when not started.
    SerPort_WatchHandle Handle() const noexcept;
    // Appends the changes that have come, in order, without blocking. False when the watch is
    // not started or its events could no longer be read (errno, GetLastError()).
    bool Take(std::vector<SerPort_PortEvent>& events) noexcept;
    // Waits up to timeoutMs (-1: no limit) for a change, then takes what has come. True with no
    // events when the time ran out.
    bool Wait(std::vector<SerPort_PortEvent>& events, int timeoutMs) noexcept;

    // The ports present as far as the changes taken so far tell.
    const std::vector<SerPort_PortInfo>& Present() const noexcept;

    struct Source;  // each platform's

private:
    SerPort_PortWatch(const SerPort_PortWatch&) = delete;
    SerPort_PortWatch& operator=(const SerPort_PortWatch&) = delete;

    Source* source;
    std::vector<SerPort_PortInfo> present;
};

// The kind as one lower-case word: "uart", "usb", "pci", "bluetooth", "other".
const char* SerPort_PortKindName(SerPort_PortKind kind) noexcept;

#endif
