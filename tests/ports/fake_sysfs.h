// A sysfs tree and a /dev tree made in a temporary folder, laid out as the kernel and udev lay
// them out, for the lister and the checks that read sysfs to work on.
#ifndef QUORVANE_TESTS_PORTS_FAKE_SYSFS_H
#define QUORVANE_TESTS_PORTS_FAKE_SYSFS_H

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

class FakeTree {
public:
    FakeTree() {
        char pattern[] = "/tmp/quorvane-ports-XXXXXX";
        root_ = ::mkdtemp(pattern);
    }
    ~FakeTree() { std::system(("rm -rf '" + root_ + "'").c_str()); }

    std::string path(const std::string& relative) const { return root_ + "/" + relative; }

    void dir(const std::string& relative) const {
        std::string full = path(relative);
        for (size_t slash = root_.size() + 1; slash != std::string::npos; slash = full.find('/', slash + 1))
            ::mkdir(full.substr(0, slash).c_str(), 0755);
        ::mkdir(full.c_str(), 0755);
    }

    void file(const std::string& relative, const std::string& text) const {
        dir(parent(relative));
        std::ofstream(path(relative)) << text << "\n";
    }

    // A link at relative pointing at target, relative to the link's folder as sysfs's links are.
    void link(const std::string& relative, const std::string& target) const {
        dir(parent(relative));
        if (::symlink(target.c_str(), path(relative).c_str()) != 0) throw std::runtime_error("symlink " + relative);
    }

    // A tty's folder under a device, its class link and, when node is given, its /dev node.
    void tty(const std::string& deviceDir, const std::string& name, const std::string& deviceLink,
             bool node = true) const {
        std::string ttyDir = deviceDir + "/tty/" + name;
        dir(ttyDir);
        if (!deviceLink.empty()) link(ttyDir + "/device", deviceLink);
        link("sys/class/tty/" + name, up(2) + ttyDir.substr(4));
        if (node) file("dev/" + name, "");
    }

    static std::string up(int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i) text += "../";
        return text;
    }

private:
    static std::string parent(const std::string& relative) { return relative.substr(0, relative.rfind('/')); }
    std::string root_;
};

// A USB device's attributes; a null text is an attribute the device does not have.
struct UsbStrings {
    const char *vendor, *product, *serial, *manufacturer, *productName;
    const char* interfaces = " 1";  // as sysfs prints bNumInterfaces
};

// From a folder under sys/ up to sys/ itself.
inline std::string up_to_sys(const std::string& dir) { return FakeTree::up((int)std::count(dir.begin(), dir.end(), '/')); }

inline void usb_device(const FakeTree& t, const std::string& dir, const UsbStrings& usb) {
    t.dir("sys/bus/usb");
    t.link(dir + "/subsystem", up_to_sys(dir) + "bus/usb");
    const std::pair<const char*, const char*> attributes[] = {
        {"idVendor", usb.vendor}, {"idProduct", usb.product}, {"serial", usb.serial},
        {"manufacturer", usb.manufacturer}, {"product", usb.productName}, {"bNumInterfaces", usb.interfaces}};
    for (const auto& attribute : attributes)
        if (attribute.second != nullptr) t.file(dir + "/" + attribute.first, attribute.second);
}

inline void usb_interface(const FakeTree& t, const std::string& dir, const char* number) {
    t.link(dir + "/subsystem", up_to_sys(dir) + "bus/usb");
    t.file(dir + "/bInterfaceNumber", number);
}

#endif
