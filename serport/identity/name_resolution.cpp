// Device names against the machine's ports: the public look-ups, and the description of an
// ambiguous name that SerPort_Exception reports.
#include "name_resolution.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "identity_name.h"
#include "os_services.h"

namespace {

const size_t TEXT_SIZE = 900;  // leaves the exception room for the operation's name
// One buffer per thread, so a note made on one thread never overwrites another's; it is
// zero-filled, so it reads as "" until the first note.
thread_local char ambiguityText[TEXT_SIZE];

// The outcome comes back through result, and the bool is always true. A name without an identity
// scheme matches only a port whose system name is exactly the same.
bool select_into(const char* name, const std::vector<SerPort_PortInfo>& ports, std::vector<SerPort_PortInfo>& matches,
                 SerPort_NameMatch& result) {
    using namespace serport_detail;
    matches.clear();
    IdentityName parsed;
    IdentityNameForm form = parse_identity_name(name, parsed);
    if (form == IdentityNameForm::Malformed) {
        result = SERPORT_NAME_MALFORMED;
        return true;
    }
    for (const SerPort_PortInfo& port : ports)
        if (form == IdentityNameForm::Identity ? identity_selects(parsed, port) : port.name == name)
            matches.push_back(port);
    result = matches.empty() ? SERPORT_NAME_NONE : matches.size() == 1 ? SERPORT_NAME_ONE : SERPORT_NAME_SEVERAL;
    return true;
}

// Each candidate as its name and the name that tells it apart: its position, or its identity.
std::string candidate(const SerPort_PortInfo& port) {
    const std::string& other = !port.positionName.empty() ? port.positionName : port.identityName;
    // A port with neither a position name nor an identity name is shown by its system name alone.
    return other.empty() ? port.name : port.name + " (" + other + ")";
}

}  // namespace

namespace serport_detail {

void note_ambiguous_name(const char* name, const std::vector<SerPort_PortInfo>& candidates) {
    char count[24];
    std::snprintf(count, sizeof count, " selects %u ports:", (unsigned)candidates.size());
    std::string text = name + std::string(count);
    for (size_t i = 0; i < candidates.size(); ++i) text += (i == 0 ? " " : ", ") + candidate(candidates[i]);
    // The text is cut to TEXT_SIZE - 4 characters plus "...", 899 characters in all, so with its
    // terminator it fills the buffer exactly.
    if (text.size() >= TEXT_SIZE) text = text.substr(0, TEXT_SIZE - 4) + "...";
    std::memcpy(ambiguityText, text.c_str(), text.size() + 1);
}

const char* ambiguous_name_text() { return ambiguityText; }

}  // namespace serport_detail

bool SerPort_IsIdentityName(const char* name) noexcept {
    return name != nullptr && serport_detail::is_identity_name(name);
}

SerPort_NameMatch SerPort_SelectPorts(const char* name, const std::vector<SerPort_PortInfo>& ports,
                                      std::vector<SerPort_PortInfo>& matches) noexcept {
    SerPort_NameMatch result = SERPORT_NAME_NONE;
    // A null name selects nothing and counts as malformed; on every path matches is emptied before
    // anything is added.
    if (name == nullptr) {
        matches.clear();
        return SERPORT_NAME_MALFORMED;
    }
    try {
        select_into(name, ports, matches, result);
    } catch (...) {  // only running out of memory throws here
        matches.clear();
        serport_detail::set_system_error(serport_detail::OUT_OF_MEMORY_ERROR);
        return SERPORT_NAME_UNLISTED;
    }
    return result;
}

SerPort_NameMatch SerPort_ResolveName(const char* name, std::vector<SerPort_PortInfo>& matches) noexcept {
    matches.clear();
    if (name == nullptr) return SERPORT_NAME_MALFORMED;
    std::vector<SerPort_PortInfo> ports;
    // A malformed identity name is refused before the ports are listed, so it costs no listing and
    // a failing lister cannot hide it.
    if (serport_detail::is_identity_name(name)) {
        serport_detail::IdentityName parsed;
        if (serport_detail::parse_identity_name(name, parsed) == serport_detail::IdentityNameForm::Malformed)
            return SERPORT_NAME_MALFORMED;
    }
    // The list is taken afresh on every call.
    if (!SerPort_ListPorts(ports)) return SERPORT_NAME_UNLISTED;
    return SerPort_SelectPorts(name, ports, matches);
}
