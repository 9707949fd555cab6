// Parses network port names without touching the network, so that Check can refuse a malformed
// name before any look-up.
#include "remote_name.h"

#include <cstddef>
#include <cstring>

namespace serport_detail {
namespace {

const size_t MAX_HOST_NAME = 253;  // the longest name DNS can carry
const size_t MAX_LABEL = 63;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// URL schemes are case-insensitive.
bool starts_with_scheme(const char* name, const char* scheme) {
    size_t n = std::strlen(scheme);
    for (size_t i = 0; i < n; ++i)
        if (lower(name[i]) != scheme[i]) return false;  // stops at the name's NUL too
    return true;
}

// Decimal 1..65535 with no sign or spaces.
bool valid_port(const std::string& port) {
    if (port.empty() || port.size() > 5) return false;
    unsigned long value = 0;
    for (char c : port) {
        if (!is_digit(c)) return false;
        value = value * 10 + unsigned(c - '0');
    }
    return value >= 1 && value <= 65535;
}

// Four decimal parts 0..255, with no leading zero: the resolver reads "010" as octal 8, so
// "127.0.0.010" would reach 127.0.0.8.
bool valid_ipv4(const std::string& text) {
    int parts = 0;
    size_t i = 0;
    while (i <= text.size()) {
        size_t start = i;
        unsigned value = 0;
        while (i < text.size() && is_digit(text[i]) && i - start < 3) value = value * 10 + unsigned(text[i++] - '0');
        if (i == start || value > 255 || (text[start] == '0' && i - start > 1)) return false;
        ++parts;
        if (i == text.size()) break;
        if (text[i] != '.') return false;
        ++i;
    }
    return parts == 4;
}

// Colon-separated groups of 1-4 hex digits, at most one "::", an IPv4 address as the last two
// groups allowed; an optional zone ("%eth0") after it.
bool valid_ipv6(const std::string& text) {
    std::string address = text;
    size_t zone = text.find('%');
    if (zone != std::string::npos) {
        std::string name = text.substr(zone + 1);
        if (name.empty()) return false;
        for (char c : name)
            if (!is_alnum(c) && c != '-' && c != '_' && c != '.') return false;
        address = text.substr(0, zone);
    }
    size_t gap = address.find("::");
    if (gap != std::string::npos && address.find("::", gap + 1) != std::string::npos) return false;
    int groups = 0;
    size_t i = 0;
    if (gap == 0) i = 2;  // a leading "::"
    while (i < address.size()) {
        size_t end = address.find(':', i);
        std::string group = address.substr(i, end == std::string::npos ? std::string::npos : end - i);
        if (end == std::string::npos && group.find('.') != std::string::npos) {
            if (!valid_ipv4(group)) return false;
            groups += 2;
            break;
        }
        if (group.empty() || group.size() > 4) return false;
        for (char c : group)
            if (!is_hex(c)) return false;
        ++groups;
        if (end == std::string::npos) break;
        i = end + 1;
        if (end == gap) {
            ++i;  // past the second colon of "::"
            if (i == address.size()) break;  // a trailing "::"
        } else if (i == address.size()) {
            return false;  // a single trailing colon
        }
    }
    return gap == std::string::npos ? groups == 8 : groups <= 7;
}

// A label the resolver would read as a number: decimal digits, or "0x" and hexadecimal digits.
bool reads_as_number(const std::string& label) {
    size_t digits = 0;
    bool hex = label.size() >= 2 && label[0] == '0' && lower(label[1]) == 'x';
    for (size_t i = hex ? 2 : 0; i < label.size(); ++i, ++digits)
        if (hex ? !is_hex(label[i]) : !is_digit(label[i])) return false;
    return hex || digits > 0;
}

// Labels of letters, digits, '-' and '_', none empty or starting or ending with '-'. A name
// whose last label reads as a number is an address to the resolver, which also takes the
// shorthand ("127.1"), octal ("0177.0.0.1") and hexadecimal ("0x7f.1", "0x7f000001") forms: it
// must be a plain dotted decimal IPv4 address, so that the address reached is the one written.
bool valid_host_name(const std::string& host, bool& numeric) {
    if (host.empty() || host.size() > MAX_HOST_NAME) return false;
    size_t label = 0;
    for (size_t i = 0; i <= host.size(); ++i) {
        char c = i < host.size() ? host[i] : '.';
        if (c == '.') {
            if (label == 0 || label > MAX_LABEL || host[i - 1] == '-') return false;
            label = 0;
            continue;
        }
        if (!is_alnum(c) && c != '-' && c != '_') return false;
        if (label == 0 && c == '-') return false;
        ++label;
    }
    numeric = reads_as_number(host.substr(host.rfind('.') + 1));
    return !numeric || valid_ipv4(host);
}

bool split_host_port(const std::string& rest, RemoteAddress& address) {
    size_t colon;
    if (!rest.empty() && rest[0] == '[') {
        size_t close = rest.find(']');
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return false;
        address.host = rest.substr(1, close - 1);
        address.numericHost = true;
        colon = close + 1;
        if (!valid_ipv6(address.host)) return false;
    } else {
        colon = rest.rfind(':');
        if (colon == std::string::npos) return false;
        address.host = rest.substr(0, colon);
        if (!valid_host_name(address.host, address.numericHost)) return false;
    }
    address.port = rest.substr(colon + 1);
    return valid_port(address.port);
}

}  // namespace

RemoteNameForm parse_remote_name(const char* name, RemoteAddress& address) {
    static const struct {
        const char* prefix;
        RemoteScheme scheme;
    } schemes[] = {{"rfc2217://", RemoteScheme::Rfc2217}, {"socket://", RemoteScheme::RawSocket}};
    if (name == nullptr) return RemoteNameForm::NotRemote;
    for (const auto& s : schemes) {
        if (!starts_with_scheme(name, s.prefix)) continue;
        address.scheme = s.scheme;
        if (!split_host_port(name + std::strlen(s.prefix), address)) return RemoteNameForm::Malformed;
        return RemoteNameForm::Remote;
    }
    return RemoteNameForm::NotRemote;
}

}  // namespace serport_detail
