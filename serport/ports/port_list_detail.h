// Inside the port lister: the platform-neutral steps, and each platform's lister with the places
// it reads from passed in, so that a test can hand it a tree or a table of its own.
#ifndef QUORVANE_SERPORT_PORT_LIST_DETAIL_H
#define QUORVANE_SERPORT_PORT_LIST_DETAIL_H

#include <string>
#include <vector>

#include "serport_ports.h"

namespace serport_detail {

// Names in the order people count: runs of digits compared as numbers.
bool natural_less(const std::string& a, const std::string& b);

// Sorts by name with runs of digits compared as numbers: ttyS2 before ttyS10, COM9 before COM10.
void sort_ports_by_name(std::vector<SerPort_PortInfo>& ports);

// Linux: the ports under sysRoot/class/tty, with their links under devRoot/serial ("/sys" and
// "/dev" on a live machine). False when sysRoot/class/tty cannot be read, errno set.
bool list_sysfs_ports(const std::string& sysRoot, const std::string& devRoot,
                      std::vector<SerPort_PortInfo>& ports);

// One entry of sysRoot/class/tty (ttyUSB0), as the list gives it; false when it is no port or
// is gone.
bool read_sysfs_port(const std::string& sysRoot, const std::string& devRoot, const std::string& className,
                     SerPort_PortInfo& port);

// Other POSIX systems: the character devices in devRoot named as serial drivers name them.
// False when devRoot cannot be read, errno set.
bool list_dev_ports(const std::string& devRoot, std::vector<SerPort_PortInfo>& ports);

}  // namespace serport_detail

#endif
