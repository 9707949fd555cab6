/*
 * Reads a netlink device event in either of two forms into a Uevent. parse_uevent clears the event
 * and picks parse_kernel or parse_udev by source. Each of these finds the span of NUL-separated
 * KEY=VALUE texts and hands it to read_properties, which keeps five keys. The message is accepted
 * only if a form was recognised and action, devpath and subsystem all came out non-empty.
 */
#include "uevent_message.h"

#include <cstdint>
#include <cstring>

namespace serport_detail {

namespace {

// udev's header: "libudev" and a NUL, a magic number in network order, then its own size and
// where the properties are, in the sender's order.
const char UDEV_PREFIX[] = "libudev";
const uint32_t UDEV_MAGIC = 0xfeedcafe;
// Eight bytes for "libudev" and its NUL, then four 32-bit words: the magic, the header size, the
// properties' offset and their length.
const size_t UDEV_HEADER_MIN = 8 + 4 * 4;

uint32_t host_word(const char* at) {
    uint32_t value;
    // memcpy reads four bytes at any alignment, in the host's byte order.
    std::memcpy(&value, at, sizeof value);
    return value;
}

uint32_t network_word(const char* at) {
    const unsigned char* b = (const unsigned char*)at;
    // Big-endian assembly: the bytes fe ed ca fe give 0xfeedcafe.
    return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | (uint32_t)b[3];
}

// The KEY=VALUE texts in [data, data + size); the last need not end in a NUL.
void read_properties(const char* data, size_t size, Uevent& event) {
    for (size_t at = 0; at < size;) {
        const void* nul = std::memchr(data + at, '\0', size - at);
        // Without a further NUL, the field runs to size, and at becomes size + 1, which ends the
        // loop.
        size_t end = nul != nullptr ? (size_t)((const char*)nul - data) : size;
        std::string field(data + at, end - at);
        // The split is at the first '=', so a value may contain '='. A field with no '=',
        // including the empty one between two NULs, is skipped, and a repeated key keeps its last
        // value.
        size_t equals = field.find('=');
        if (equals != std::string::npos) {
            std::string key = field.substr(0, equals), value = field.substr(equals + 1);
            if (key == "ACTION") event.action = value;
            else if (key == "DEVPATH") event.devpath = value;
            else if (key == "DEVPATH_OLD") event.devpathOld = value;
            else if (key == "SUBSYSTEM") event.subsystem = value;
            else if (key == "DEVNAME") event.devname = value;
        }
        // For "A=1\0B" with size 5, the first field ends at 3 and at becomes 4; the second has no
        // NUL, ends at 5, and at becomes 6.
        at = end + 1;
    }
}

bool parse_kernel(const char* data, size_t size, Uevent& event) {
    const void* nul = std::memchr(data, '\0', size);
    if (nul == nullptr) return false;
    size_t headerEnd = (size_t)((const char*)nul - data);
    // The header's own action and path are not used; only the properties supply them.
    if (std::memchr(data, '@', headerEnd) == nullptr) return false;  // "ACTION@DEVPATH"
    // When the header's NUL is the last byte, the span is empty, and parse_uevent then rejects the
    // message for its missing action.
    read_properties(data + headerEnd + 1, size - headerEnd - 1, event);
    return true;
}

bool parse_udev(const char* data, size_t size, Uevent& event) {
    // sizeof UDEV_PREFIX counts the NUL, so that byte is checked too.
    if (size < UDEV_HEADER_MIN || std::memcmp(data, UDEV_PREFIX, sizeof UDEV_PREFIX) != 0) return false;
    if (network_word(data + 8) != UDEV_MAGIC) return false;
    uint32_t headerSize = host_word(data + 12), offset = host_word(data + 16), length = host_word(data + 20);
    // offset <= size is tested before size - offset is taken, so the subtraction cannot wrap. For
    // example, size 100, offset 40 and length 70 fails because 70 > 60.
    if (headerSize < UDEV_HEADER_MIN || offset < headerSize || offset > size || length > size - offset) return false;
    read_properties(data + offset, length, event);
    return true;
}

}  // namespace

bool parse_uevent(const char* data, size_t size, UeventSource source, Uevent& event) {
    // Clearing first keeps fields from an earlier message out of this one.
    event = Uevent();
    bool read = source == UeventSource::Kernel ? parse_kernel(data, size, event) : parse_udev(data, size, event);
    return read && !event.action.empty() && !event.devpath.empty() && !event.subsystem.empty();
}

}  // namespace serport_detail
