/*
 * Runs the --watch loop. It installs stop handling, starts the watch and prints the ports already
 * present. It then waits for changes and prints each arrival or departure that passes the --usb
 * filter.
 */
#include "port_watching.h"

#include <cstdio>
#include <vector>

#include "port_lines.h"
#include "stop_wait.h"
#include "system_error_text.h"

namespace {

bool shown(const PortsOptions& options, const SerPort_PortInfo& port) {
    return !options.selected || port_matches(options.usb, port);
}

// False once the output has gone (a closed pipe): nobody reads the watch any more.
bool print(const std::string& line) {
    // A failed printf or fflush gives false. The flush makes each line reach the reader at once.
    return std::printf("%s\n", line.c_str()) >= 0 && std::fflush(stdout) == 0;
}

int failed(const char* what) {
    std::string cause = system_error_text();
    std::fprintf(stderr, "quorvane-ports: %s: %s\n", what, cause.c_str());
    return 2;
}

}  // namespace

int watch_ports(const PortsOptions& options) {
    SerPort_PortWatch watch;
    std::vector<SerPort_PortInfo> ports;
    // Stop handling is installed before the watch starts.
    if (!install_stop()) return failed("cannot watch for Ctrl+C");
    if (!watch.Start(ports)) return failed("cannot watch the serial ports");
    for (const SerPort_PortInfo& port : ports)
        if (shown(options, port) && !print(change_line("present", port, options.form == PortsForm::Script))) return 0;
    std::vector<SerPort_PortEvent> events;
    while (wait_for_change(watch)) {
        // Each round starts Take with an empty list.
        events.clear();
        if (!watch.Take(events)) return failed("cannot read the ports' changes");
        for (const SerPort_PortEvent& event : events) {
            // Any change other than SERPORT_PORT_ARRIVED is printed as "left".
            const char* change = event.change == SERPORT_PORT_ARRIVED ? "arrived" : "left";
            if (shown(options, event.port) && !print(change_line(change, event.port, options.form == PortsForm::Script))) return 0;
        }
    }
    return 0;
}
