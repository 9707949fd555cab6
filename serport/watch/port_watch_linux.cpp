// Linux: ports coming and going from the kernel's device events over netlink, with no udev
// needed. Where udev runs, its events are taken instead: it sends each one on once the node has
// its permissions and links, so that an arrival is a port ready to open. A tty's "add" is read
// from sysfs as the list reads it; the arrival waits, at most PENDING_LIMIT_MS, for the node in
// /dev. The socket and a timer for those waits sit in one epoll set, the handle a program waits
// on: nothing wakes it while no device comes or goes.
#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <new>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "port_list_detail.h"
#include "port_set.h"
#include "sysfs_read.h"
#include "uevent_message.h"
#include "uevent_ports.h"
#include "descriptor_wait.h"
#include "watch_source.h"

namespace {

using namespace serport_detail;

const unsigned KERNEL_GROUP = 1;  // the kernel's own events
const unsigned UDEV_GROUP = 2;    // udev's, sent on once it has handled each
const int RECEIVE_BUFFER = 4 << 20;  // room for the events of a hub full of adapters
const long PENDING_RETRY_MS = 10;
const char UDEV_CONTROL[] = "/run/udev/control";

long long now_ms() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

void close_quietly(int fd) {
    int saved = errno;
    if (fd >= 0) ::close(fd);
    errno = saved;
}

}  // namespace

struct SerPort_PortWatch::Source {
    int netlink = -1;
    int timer = -1;
    int epoll = -1;
    bool udev = false;
    UeventPorts ports;

    ~Source() {
        close_quietly(epoll);
        close_quietly(timer);
        close_quietly(netlink);
    }
};

namespace {

int open_netlink(unsigned group) {
    int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    if (fd < 0) return -1;
    int on = 1, size = RECEIVE_BUFFER;
    // A larger buffer than the system allows is asked for as root; otherwise the largest allowed.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    struct sockaddr_nl address;
    std::memset(&address, 0, sizeof address);
    address.nl_family = AF_NETLINK;
    address.nl_groups = group;
    if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
        ::bind(fd, (struct sockaddr*)&address, sizeof address) != 0) {
        close_quietly(fd);
        return -1;
    }
    return fd;
}

bool watch_for_input(int epoll, int fd) {
    struct epoll_event wanted;
    std::memset(&wanted, 0, sizeof wanted);
    wanted.events = EPOLLIN;
    wanted.data.fd = fd;
    return ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &wanted) == 0;
}

// The timer runs while arrivals wait for their nodes, and is stopped otherwise.
void set_timer(WatchSource& source) {
    struct itimerspec when;
    std::memset(&when, 0, sizeof when);
    if (source.ports.Waiting()) when.it_value.tv_nsec = PENDING_RETRY_MS * 1000000;
    ::timerfd_settime(source.timer, 0, &when, nullptr);
}

// Only the kernel (address 0), or for udev's group a process of root's, is believed.
bool from_trusted_sender(const struct msghdr& message, const struct sockaddr_nl& sender, bool udev) {
    if (sender.nl_groups == 0) return false;  // sent to this socket alone, not broadcast
    for (struct cmsghdr* part = CMSG_FIRSTHDR(&message); part != nullptr;
         part = CMSG_NXTHDR((struct msghdr*)&message, part)) {
        if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_CREDENTIALS) continue;
        struct ucred credentials;
        std::memcpy(&credentials, CMSG_DATA(part), sizeof credentials);
        return credentials.uid == 0 && (udev ? sender.nl_pid != 0 : sender.nl_pid == 0);
    }
    return false;
}

// Events the socket had to drop: the list, read again, tells what changed meanwhile.
bool catch_up(WatchSource& source, std::vector<SerPort_PortInfo>& present, std::vector<SerPort_PortEvent>& events) {
    std::vector<SerPort_PortInfo> listed;
    if (!SerPort_ListPorts(listed)) return false;
    source.ports.Forget();
    ports_listed(present, listed, events);
    return true;
}

// 1 for a message read, 0 when none waits, -1 on a failure.
int read_one(WatchSource& source, std::vector<SerPort_PortInfo>& present, std::vector<SerPort_PortEvent>& events) {
    static thread_local char data[64 * 1024];
    char control[CMSG_SPACE(sizeof(struct ucred))];
    struct sockaddr_nl sender;
    struct iovec part = {data, sizeof data};
    struct msghdr message;
    std::memset(&message, 0, sizeof message);
    message.msg_name = &sender;
    message.msg_namelen = sizeof sender;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got = ::recvmsg(source.netlink, &message, MSG_DONTWAIT);
    if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        if (errno == EINTR) return 1;
        if (errno == ENOBUFS) return catch_up(source, present, events) ? 1 : -1;
        return -1;
    }
    Uevent event;
    if (from_trusted_sender(message, sender, source.udev) && (message.msg_flags & MSG_TRUNC) == 0 &&
        parse_uevent(data, (size_t)got, source.udev ? UeventSource::Udev : UeventSource::Kernel, event))
        source.ports.Apply(event, now_ms(), present, events);
    return 1;
}

void settle_pending(WatchSource& source, std::vector<SerPort_PortInfo>& present, std::vector<SerPort_PortEvent>& events) {
    uint64_t expirations;
    while (::read(source.timer, &expirations, sizeof expirations) > 0) {}
    source.ports.Settle(now_ms(), present, events);
    set_timer(source);
}

}  // namespace

namespace serport_detail {

WatchSource* watch_source_start(std::vector<SerPort_PortInfo>& ports) {
    WatchSource* source = new (std::nothrow) WatchSource;
    if (source == nullptr) { errno = ENOMEM; return nullptr; }
    source->udev = ::access(UDEV_CONTROL, F_OK) == 0;
    if ((source->netlink = open_netlink(source->udev ? UDEV_GROUP : KERNEL_GROUP)) < 0 ||
        (source->timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) < 0 ||
        (source->epoll = ::epoll_create1(EPOLL_CLOEXEC)) < 0 || !watch_for_input(source->epoll, source->netlink) ||
        !watch_for_input(source->epoll, source->timer) || !SerPort_ListPorts(ports)) {
        delete source;
        return nullptr;
    }
    return source;
}

void watch_source_stop(WatchSource* source) { delete source; }

SerPort_WatchHandle watch_source_handle(const WatchSource* source) { return source->epoll; }

bool watch_source_take(WatchSource* source, std::vector<SerPort_PortInfo>& present,
                       std::vector<SerPort_PortEvent>& events) {
    int read;
    while ((read = read_one(*source, present, events)) > 0) {}
    if (read < 0) return false;
    settle_pending(*source, present, events);
    return true;
}

bool watch_source_wait(WatchSource* source, int timeoutMs) { return wait_readable(source->epoll, timeoutMs); }

}  // namespace serport_detail
