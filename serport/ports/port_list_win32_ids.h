// Windows: what a COM port's device instance ids tell, read as plain text so that it needs no
// Windows to test. The chain holds the port's own instance id, then its parents' ids, nearest
// first: an FTDI port is FTDIBUS\VID_0403+PID_6001+A12345A\0000 under USB\VID_0403&PID_6001\A12345;
// a CDC ACM function of a composite device is USB\VID_2341&PID_8036&MI_02\6&1A2B3C&0&0002 under
// USB\VID_2341&PID_8036\5&2F0E&0&3.
#ifndef QUORVANE_SERPORT_PORT_LIST_WIN32_IDS_H
#define QUORVANE_SERPORT_PORT_LIST_WIN32_IDS_H

#include <string>
#include <vector>

#include "serport_ports.h"

namespace serport_detail {

// The bus of the nearest USB, PCI or Bluetooth id decides (an RFCOMM port on a USB dongle is
// Bluetooth); an ACPI or PNP 16550 (PNP0501) is a UART of the machine; anything else is other.
SerPort_PortKind kind_from_instance_ids(const std::vector<std::string>& chain);

// The vendor and product ids, the interface number (MI_xx) and the serial number of a USB port.
// The serial is the last part of the USB device's own instance id, which Windows makes up
// (with '&' in it) for a device without one; then it stays empty.
void usb_fields_from_instance_ids(const std::vector<std::string>& chain, SerPort_PortInfo& port);

// Where in the chain the USB device itself is (a USB\ id without MI_), -1 when it has none.
int usb_device_index(const std::vector<std::string>& chain);

// "USB Serial Port (COM5)" without its " (COM5)": the name is a field of its own.
std::string without_port_name(const std::string& friendlyName, const std::string& portName);

}  // namespace serport_detail

#endif
