// quorvane-ports: this machine's serial ports, none of them opened, in the form asked for; or,
// with --usb, the names of the ports on the USB devices asked for, so that a script can write
//   quorvane fw.txt "$(quorvane-ports --usb 0403:6001:A12345)" 115200
// or, with --watch, the ports as they come and go.
// Exit status 0 when something was listed, 1 when nothing was, 2 when the ports could not be
// listed or the command line is wrong, 3 when --usb selected more than one port: a script must
// not take two names for one.
#include <cstdio>
#include <string>
#include <vector>

#include "port_lines.h"
#include "port_watching.h"
#include "ports_options.h"
#include "serport_ports.h"
#include "system_error_text.h"

namespace {

std::vector<SerPort_PortInfo> selected_ports(const std::vector<SerPort_PortInfo>& ports, const PortsOptions& options) {
    std::vector<SerPort_PortInfo> chosen;
    for (const SerPort_PortInfo& port : ports)
        if (!options.selected || port_matches(options.usb, port)) chosen.push_back(port);
    return chosen;
}

void print_short(const SerPort_PortInfo& port, size_t width) {
    std::printf("%s\n", short_line(port, width).c_str());
    std::string names = names_line(port, width);
    if (!names.empty()) std::printf("%s\n", names.c_str());
}

void print(const std::vector<SerPort_PortInfo>& ports, PortsForm form) {
    size_t width = widest_name(ports);
    for (size_t i = 0; i < ports.size(); ++i) {
        switch (form) {
            case PortsForm::Short: print_short(ports[i], width); break;
            case PortsForm::AllFields: std::printf("%s%s", i == 0 ? "" : "\n", all_fields(ports[i]).c_str()); break;
            case PortsForm::Script: std::printf("%s\n", script_line(ports[i]).c_str()); break;
            case PortsForm::Names: std::printf("%s\n", ports[i].name.c_str()); break;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    PortsOptions options;
    std::string error;
    if (!parse_ports_options(argc, argv, options, error)) {
        std::fprintf(stderr, "quorvane-ports: %s\n%s", error.c_str(), ports_usage().c_str());
        return 2;
    }
    if (options.help) {
        std::printf("%s", ports_usage().c_str());
        return 0;
    }
    if (options.watch) return watch_ports(options);
    std::vector<SerPort_PortInfo> ports;
    if (!SerPort_ListPorts(ports)) {
        std::string cause = system_error_text();
        std::fprintf(stderr, "quorvane-ports: cannot list the serial ports: %s\n", cause.c_str());
        return 2;
    }
    std::vector<SerPort_PortInfo> chosen = selected_ports(ports, options);
    print(chosen, options.form);
    if (options.selected && chosen.size() > 1) {
        std::fprintf(stderr, "quorvane-ports: %s selects %zu ports: give its serial number, its interface, or a "
                             "usb-port:// name\n", options.usb.name.c_str(), chosen.size());
        return 3;
    }
    return chosen.empty() ? 1 : 0;
}
