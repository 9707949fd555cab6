// The serial ports of this machine and what is known of each, found without opening any of them:
// every open of a tty raises DTR and RTS on Linux, which resets some boards and disturbs a program
// that is using the port.
//
// Linux reads /sys/class/tty and the device's parents in sysfs, and the links udev made under
// /dev/serial; Windows asks SetupAPI (the Ports class and the COM port interface). Other POSIX
// systems get the character devices in /dev whose names serial drivers use (cu.*, cua*), with
// nothing known of them but their names.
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
};

// Fills ports with this machine's serial ports, in name order (COM2 before COM10). True when the
// system's list was read, even if it holds no port; false when it could not be read, with the
// cause in errno (POSIX) or GetLastError() (Windows) and ports empty. Never raises.
bool SerPort_ListPorts(std::vector<SerPort_PortInfo>& ports) noexcept;

// The kind as one lower-case word: "uart", "usb", "pci", "bluetooth", "other".
const char* SerPort_PortKindName(SerPort_PortKind kind) noexcept;

#endif
