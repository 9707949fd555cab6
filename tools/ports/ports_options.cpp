/*
 * Parses argv into PortsOptions in one pass. It rejects a second form option, a second --usb,
 * unknown arguments and --watch combined with --all. It then picks the Names form for a --usb
 * given without a form or --watch.
 */
#include "ports_options.h"

#include <cstring>

namespace {

// formGiven records that --all or --script was seen, so any second one is an error, even a repeat
// of the same option.
bool set_form(PortsOptions& options, bool& formGiven, PortsForm form, std::string& error) {
    if (formGiven) {
        error = "--all and --script go one at a time";
        return false;
    }
    formGiven = true;
    options.form = form;
    return true;
}

bool set_selection(PortsOptions& options, const char* text, std::string& error) {
    // A null text means --usb was the last argument, with nothing after it.
    if (text == nullptr) {
        error = "--usb needs VID:PID[/IF][:SERIAL]";
        return false;
    }
    // The selected check runs first, so a second --usb fails with "--usb goes once" without being
    // parsed. A malformed first one leaves selected false.
    if (options.selected || !parse_usb_selection(text, options.usb)) {
        error = options.selected ? "--usb goes once" : std::string("not VID:PID[/IF][:SERIAL] (hexadecimal ids): ") + text;
        return false;
    }
    options.selected = true;
    return true;
}

}  // namespace

bool parse_ports_options(int argc, const char* const* argv, PortsOptions& options, std::string& error) {
    // Resets every field, so nothing from an earlier use of options carries over.
    options = PortsOptions();
    bool formGiven = false;
    // The spaced --usb form takes the next argument and advances i past it. "--usb=" passes
    // everything after its six characters, even an empty string.
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        bool ok = true;
        if (std::strcmp(arg, "--all") == 0 || std::strcmp(arg, "-a") == 0)
            ok = set_form(options, formGiven, PortsForm::AllFields, error);
        else if (std::strcmp(arg, "--script") == 0 || std::strcmp(arg, "-s") == 0)
            ok = set_form(options, formGiven, PortsForm::Script, error);
        else if (std::strcmp(arg, "--usb") == 0)
            ok = set_selection(options, i + 1 < argc ? argv[++i] : nullptr, error);
        else if (std::strncmp(arg, "--usb=", 6) == 0)
            ok = set_selection(options, arg + 6, error);
        else if (std::strcmp(arg, "--watch") == 0 || std::strcmp(arg, "-w") == 0)
            options.watch = true;
        else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)
            options.help = true;
        else {
            error = std::string("unknown argument: ") + arg;
            ok = false;
        }
        if (!ok) return false;
    }
    // This is checked after the loop, so the order of --watch and --all does not matter.
    if (options.watch && options.form == PortsForm::AllFields) {
        error = "--watch prints one line a change: --all does not go with it";
        return false;
    }
    // For example, "--usb 0403:6001" alone selects Names. With --watch the form stays as given,
    // since the watch prints through change_line.
    if (options.selected && !formGiven && !options.watch) options.form = PortsForm::Names;
    return true;
}

std::string ports_usage() {
    return "usage: quorvane-ports [--all | --script] [--usb VID:PID[/IF][:SERIAL]] [--watch]\n"
           "Lists this machine's serial ports without opening any of them.\n"
           "  (no option)   one line a port: name, kind, description, USB ids and serial, and\n"
           "                under it the names that select it (usb://..., usb-port://...)\n"
           "  -a, --all     every field of every port\n"
           "  -s, --script  one line a port, tab-separated: name, kind, vendor id, product id,\n"
           "                serial, interface, manufacturer, product, description, by-id, by-path,\n"
           "                identity name, position name\n"
           "  --usb VID:PID[/IF][:SERIAL]\n"
           "                only the ports that usb://VID:PID[/IF][:SERIAL] selects (ids in\n"
           "                hexadecimal); prints their names alone unless --all or --script is given\n"
           "  -w, --watch   a line for each port there, then for each arrival and departure, until\n"
           "                stopped (Ctrl+C); with --script the same fields after the change\n"
           "Exit status: 0 when a port was listed, 1 when none was (or none matched), 2 on errors,\n"
           "3 when --usb selects more than one port (all are printed).\n";
}
