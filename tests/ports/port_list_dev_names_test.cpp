// The lister of systems without sysfs: the call-out devices in a /dev folder made in a temporary
// folder, whose nodes are links to /dev/null, a character device anyone may look at.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "port_list_detail.h"

namespace {

class DevFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorvane-dev-XXXXXX";
        root = ::mkdtemp(pattern);
    }
    void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }

    void character_device(const char* name) { ASSERT_EQ(::symlink("/dev/null", (root + "/" + name).c_str()), 0); }

    std::string root;
};

TEST_F(DevFolder, ListsCallOutCharacterDevicesByNameAlone) {
    for (const char* name : {"cu.usbserial-A12345", "cuaU10", "cuaU2", "cuau0.lock", "cuau0.init", "cu.", "ttyS0", "tty.usbserial"})
        character_device(name);
    std::ofstream(root + "/cua1");  // a plain file, no device
    std::vector<SerPort_PortInfo> ports;
    ASSERT_TRUE(serport_detail::list_dev_ports(root, ports));
    std::vector<std::string> names;
    for (const SerPort_PortInfo& port : ports) {
        names.push_back(port.name.substr(root.size()));
        EXPECT_EQ(port.kind, SERPORT_PORT_OTHER) << port.name;
        EXPECT_EQ(port.description, "serial device") << port.name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"/cu.usbserial-A12345", "/cuaU2", "/cuaU10"}));
}

TEST_F(DevFolder, AFolderThatCannotBeReadIsAFailureWithTheSystemsReason) {
    std::vector<SerPort_PortInfo> ports(1);
    errno = 0;
    EXPECT_FALSE(serport_detail::list_dev_ports(root + "/missing", ports));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(ports.empty());
}

}  // namespace
