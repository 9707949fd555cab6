// quorvane-ports' command line: [--all | --script] [--usb VID:PID[/IF][:SERIAL]] [--watch] [--help]
#ifndef QUORVANE_TOOLS_PORTS_OPTIONS_H
#define QUORVANE_TOOLS_PORTS_OPTIONS_H

#include <string>

#include "port_selection.h"

enum class PortsForm {
    Short,      // one line a port (the default)
    AllFields,  // --all
    Script,     // --script
    Names,      // the names alone: the default with --usb, for "$(quorvane-ports --usb ...)"
};

struct PortsOptions {
    PortsForm form = PortsForm::Short;
    bool selected = false;  // --usb given
    UsbSelection usb;
    bool watch = false;  // --watch: the ports there, then each arrival and departure, until stopped
    bool help = false;
};

// False, with what is wrong in error, for a command line quorvane-ports cannot follow.
bool parse_ports_options(int argc, const char* const* argv, PortsOptions& options, std::string& error);

// The usage text, ending in a newline.
std::string ports_usage();

#endif
