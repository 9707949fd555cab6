// What every platform's lister shares: the order of the list and the kinds' words.
#include <algorithm>
#include <cctype>
#include <string>

#include "port_list_detail.h"

namespace {

bool is_digit(char c) { return std::isdigit((unsigned char)c) != 0; }

// The end of the run of digits that starts at from.
size_t digits_end(const std::string& text, size_t from) {
    while (from < text.size() && is_digit(text[from])) ++from;
    return from;
}

// Negative, zero or positive as the run a[ia, ea) is smaller, equal or larger as a number;
// leading zeros do not count.
int compare_numbers(const std::string& a, size_t ia, size_t ea, const std::string& b, size_t ib, size_t eb) {
    while (ia + 1 < ea && a[ia] == '0') ++ia;
    while (ib + 1 < eb && b[ib] == '0') ++ib;
    if (ea - ia != eb - ib) return ea - ia < eb - ib ? -1 : 1;
    return a.compare(ia, ea - ia, b, ib, eb - ib);
}

}  // namespace

namespace serport_detail {

bool natural_less(const std::string& a, const std::string& b) {
    size_t ia = 0, ib = 0;
    while (ia < a.size() && ib < b.size()) {
        if (is_digit(a[ia]) && is_digit(b[ib])) {
            size_t ea = digits_end(a, ia), eb = digits_end(b, ib);
            int order = compare_numbers(a, ia, ea, b, ib, eb);
            if (order != 0) return order < 0;
            ia = ea;
            ib = eb;
        } else {
            if (a[ia] != b[ib]) return (unsigned char)a[ia] < (unsigned char)b[ib];
            ++ia;
            ++ib;
        }
    }
    // Equal up to the shorter one; a tie between COM01 and COM1 falls to the plain text.
    if (a.size() - ia != b.size() - ib) return a.size() - ia < b.size() - ib;
    return a < b;
}

void sort_ports_by_name(std::vector<SerPort_PortInfo>& ports) {
    std::sort(ports.begin(), ports.end(),
              [](const SerPort_PortInfo& a, const SerPort_PortInfo& b) { return natural_less(a.name, b.name); });
}

}  // namespace serport_detail

const char* SerPort_PortKindName(SerPort_PortKind kind) noexcept {
    switch (kind) {
        case SERPORT_PORT_UART: return "uart";
        case SERPORT_PORT_USB: return "usb";
        case SERPORT_PORT_PCI: return "pci";
        case SERPORT_PORT_BLUETOOTH: return "bluetooth";
        case SERPORT_PORT_OTHER: return "other";
    }
    return "other";
}
