// Network port names: which are taken apart into host and port, which are refused as malformed
// and which are left to the other kinds of port.
#include <gtest/gtest.h>

#include "remote_name.h"

using serport_detail::parse_remote_name;
using serport_detail::RemoteAddress;
using serport_detail::RemoteNameForm;
using serport_detail::RemoteScheme;

namespace {

// One name that must parse, with the scheme, host, port and numericHost it must give; host and
// port are compared as text.
struct Parsed {
    const char* name;
    RemoteScheme scheme;
    const char* host;
    const char* port;
    bool numeric;
};

// Prints only the name, so a failing case is shown by the name it was given.
void PrintTo(const Parsed& c, std::ostream* os) { *os << c.name; }

class RemoteNameParsed : public ::testing::TestWithParam<Parsed> {};

TEST_P(RemoteNameParsed, GivesHostAndPort) {
    const Parsed& want = GetParam();
    RemoteAddress address{};
    // ASSERT stops the test on a wrong form, since the address fields mean nothing when the name
    // was not taken as remote.
    ASSERT_EQ(parse_remote_name(want.name, address), RemoteNameForm::Remote) << want.name;
    EXPECT_EQ(address.scheme, want.scheme);
    EXPECT_EQ(address.host, want.host);
    EXPECT_EQ(address.port, want.port);
    EXPECT_EQ(address.numericHost, want.numeric);
}

// Brackets around an IPv6 host are removed from host, and a zone after % is kept. The scheme
// matches without regard to case, and the port is kept as written, leading zeros included
// ("0080"). numeric is true for the dotted quads and bracketed addresses and false for names.
INSTANTIATE_TEST_SUITE_P(
    Names, RemoteNameParsed,
    ::testing::Values(
        Parsed{"rfc2217://bench-7:3001", RemoteScheme::Rfc2217, "bench-7", "3001", false},
        Parsed{"socket://bench-7.lab.example:1", RemoteScheme::RawSocket, "bench-7.lab.example", "1", false},
        Parsed{"RFC2217://localhost:65535", RemoteScheme::Rfc2217, "localhost", "65535", false},
        Parsed{"rfc2217://127.0.0.1:3001", RemoteScheme::Rfc2217, "127.0.0.1", "3001", true},
        Parsed{"socket://255.255.255.255:80", RemoteScheme::RawSocket, "255.255.255.255", "80", true},
        Parsed{"rfc2217://[::1]:3001", RemoteScheme::Rfc2217, "::1", "3001", true},
        Parsed{"rfc2217://[::]:3001", RemoteScheme::Rfc2217, "::", "3001", true},
        Parsed{"socket://[fe80::1%eth0]:3001", RemoteScheme::RawSocket, "fe80::1%eth0", "3001", true},
        Parsed{"socket://[2001:db8:0:0:1:0:0:1]:7", RemoteScheme::RawSocket, "2001:db8:0:0:1:0:0:1", "7", true},
        Parsed{"socket://[1::]:7", RemoteScheme::RawSocket, "1::", "7", true},
        Parsed{"socket://[::ffff:192.0.2.1]:7", RemoteScheme::RawSocket, "::ffff:192.0.2.1", "7", true},
        Parsed{"socket://[1:2:3:4:5:6:192.0.2.1]:7", RemoteScheme::RawSocket, "1:2:3:4:5:6:192.0.2.1", "7", true},
        Parsed{"socket://rack_2:0080", RemoteScheme::RawSocket, "rack_2", "0080", false},
        Parsed{"socket://0.0.0.0:1", RemoteScheme::RawSocket, "0.0.0.0", "1", true},
        // names whose last label is not a number go to the resolver as names
        Parsed{"socket://10.0.0.5.nip.io:1", RemoteScheme::RawSocket, "10.0.0.5.nip.io", "1", false},
        Parsed{"socket://0x7f.example:1", RemoteScheme::RawSocket, "0x7f.example", "1", false},
        Parsed{"socket://1e100.net:1", RemoteScheme::RawSocket, "1e100.net", "1", false}));

class RemoteNameMalformed : public ::testing::TestWithParam<const char*> {};

TEST_P(RemoteNameMalformed, IsRefused) {
    RemoteAddress address{};
    EXPECT_EQ(parse_remote_name(GetParam(), address), RemoteNameForm::Malformed) << GetParam();
}

// The port must be 1 to 65535 in plain digits, with nothing after it. A host is refused rather
// than passed to the resolver when it is all digits, when its last label reads as a decimal or hex
// number, or when it is IPv4 in any form other than four decimal parts of at most 255 without
// leading zeros.
INSTANTIATE_TEST_SUITE_P(
    Names, RemoteNameMalformed,
    ::testing::Values(
        // the port
        "rfc2217://host", "rfc2217://host:", "rfc2217://host:0", "rfc2217://host:65536",
        "rfc2217://host:123456", "rfc2217://host:+80", "rfc2217://host:80/", "rfc2217://host: 80",
        "rfc2217://host:80?logging=debug", "socket://[::1]", "socket://[::1]:", "socket://[::1]3001",
        // the host
        "rfc2217://", "rfc2217://:3001", "rfc2217://a:b:3001", "rfc2217://-host:1",
        "rfc2217://host-:1", "rfc2217://a..b:1", "rfc2217://.a:1", "rfc2217://a.:1",
        "rfc2217://ho st:1", "rfc2217://user@host:1", "rfc2217://1.2.3:1", "rfc2217://1.2.3.4.5:1",
        "rfc2217://256.1.1.1:1", "rfc2217://1234:1", "rfc2217://::1:3001", "rfc2217:///dev/ttyS0:1",
        // numeric forms the resolver reads as another address than the one a reader sees
        "rfc2217://127.0.0.010:1", "rfc2217://127.0.0.00:1", "rfc2217://0177.0.0.1:1", "rfc2217://127.1:1",
        "rfc2217://0x7f.8:1", "rfc2217://0X7F.0.0.10:1", "rfc2217://0x7f000001:1", "rfc2217://2130706433:1",
        "rfc2217://1.2.3.0x4:1", "rfc2217://0x:1", "rfc2217://host.123:1", "rfc2217://host.0x1f:1",
        "socket://[::ffff:127.0.0.010]:1",
        // IPv6 in brackets
        "socket://[]:1", "socket://[::1:1", "socket://[1:2:3:4:5:6:7]:1", "socket://[1:2:3:4:5:6:7:8:9]:1",
        "socket://[1::2::3]:1", "socket://[:::1]:1", "socket://[1:]:1", "socket://[:1]:1",
        "socket://[12345::1]:1", "socket://[g::1]:1", "socket://[1.2.3.4]:1", "socket://[::1%]:1",
        "socket://[::1%a b]:1", "socket://[::300.1.1.1]:1", "socket://[1:2:3:4:5:6:7:1.2.3.4]:1"));

TEST(RemoteName, LongestHostNameIsTakenOneMoreIsRefused) {
    std::string label(63, 'a');
    // Three 63-character labels and a 61-character one, joined by three dots, make 253 characters,
    // the longest host taken. One more character makes 254 and is refused, and a single
    // 64-character label is refused on its own.
    std::string host = label + "." + label + "." + label + "." + std::string(61, 'b');  // 253
    RemoteAddress address{};
    EXPECT_EQ(parse_remote_name(("socket://" + host + ":1").c_str(), address), RemoteNameForm::Remote);
    EXPECT_EQ(parse_remote_name(("socket://" + host + "b:1").c_str(), address), RemoteNameForm::Malformed);
    EXPECT_EQ(parse_remote_name(("socket://" + std::string(64, 'a') + ":1").c_str(), address),
              RemoteNameForm::Malformed);
}

TEST(RemoteName, OtherNamesAreLeftToOtherPorts) {
    for (const char* name : {"/dev/ttyUSB0", "\\\\.\\COM3", "COM1", "loop://", "rfc2217:/host:1",
                             "rfc2217:host:1", "tcp://host:1", "socket:/host:1", "", "rfc2217"}) {
        RemoteAddress address{};
        EXPECT_EQ(parse_remote_name(name, address), RemoteNameForm::NotRemote) << name;
    }
    RemoteAddress address{};
    // A null name is NotRemote as well, not an error.
    EXPECT_EQ(parse_remote_name(nullptr, address), RemoteNameForm::NotRemote);
}

}  // namespace
