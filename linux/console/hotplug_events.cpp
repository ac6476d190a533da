// The kernel's own uevents, from its netlink socket: no udev daemon, no libudev.
#include "hotplug_events.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr unsigned kKernelEvents = 1;  // the multicast group of the kernel's events (udev's are 2)

// An event is its action@path, then KEY=value fields, each ending with a NUL.
bool CardEvent(const char* event, std::size_t length) {
    for (std::size_t at = 0; at < length; at += std::strlen(event + at) + 1)
        if (std::strcmp(event + at, "SUBSYSTEM=drm") == 0) return true;
    return false;
}

}  // namespace

HotplugEvents::~HotplugEvents() {
    if (fd >= 0) close(fd);
}

bool ListenForHotplug(HotplugEvents& events) {
    events.fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    if (events.fd < 0) return false;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = kKernelEvents;
    if (bind(events.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
    close(events.fd);
    events.fd = -1;
    return false;
}

bool ReadHotplug(const HotplugEvents& events) {
    bool card = false;
    char event[8192 + 1];
    while (true) {
        const ssize_t got = recv(events.fd, event, sizeof event - 1, 0);
        if (got < 0) return card || errno == ENOBUFS;  // ENOBUFS: some were lost, which may have been a card's
        event[got] = '\0';
        card = card || CardEvent(event, static_cast<std::size_t>(got));
    }
}
