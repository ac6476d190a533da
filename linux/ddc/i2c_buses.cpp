// Finding buses through /dev and sysfs.
#include "i2c_buses.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

// N of a name "i2c-N", or -1.
int BusOfName(const std::string& name) {
    int bus = -1, end = 0;
    // %n stores how many characters were read, so trailing text is refused: "i2c-7" gives 5 of 5,
    // "i2c-7x" gives 5 of 6.
    if (std::sscanf(name.c_str(), "i2c-%d%n", &bus, &end) != 1 || static_cast<std::size_t>(end) != name.size())
        return -1;
    return bus;
}

// The folders of every card's connectors, cardN-NAME, in order.
std::vector<std::string> ConnectorFolders(const std::string& root) {
    std::vector<std::string> folders;
    const std::string classFolder = root + "/class/drm";
    if (DIR* dir = opendir(classFolder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // The dash leaves out the cards' own entries, such as card0.
            if (name.compare(0, 4, "card") == 0 && name.find('-') != std::string::npos)
                folders.push_back(classFolder + "/" + name);
        }
        closedir(dir);
    }
    // readdir promises no order. This one is by text, so card10 comes before card2.
    std::sort(folders.begin(), folders.end());
    return folders;
}

}  // namespace

std::vector<int> DeviceBuses(const std::string& folder) {
    std::vector<int> buses;
    // A folder that cannot be opened gives an empty list, the same as one without buses.
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (const int bus = BusOfName(entry->d_name); bus >= 0) buses.push_back(bus);
        closedir(dir);
    }
    std::sort(buses.begin(), buses.end());
    return buses;
}

std::string BusPath(int bus) {
    return "/dev/i2c-" + std::to_string(bus);
}

BusAccess BusAccessOf(int bus) {
    if (access(BusPath(bus).c_str(), R_OK | W_OK) == 0) return BusAccess::Usable;
    // Any failure other than a missing device counts as Forbidden.
    return errno == ENOENT ? BusAccess::Missing : BusAccess::Forbidden;
}

std::string ConnectorFolder(const std::string& root, const std::string& card, const std::string& connector) {
    return root + "/class/drm/" + card + "-" + connector;
}

std::vector<std::string> ConnectorFoldersNamed(const std::string& root, const std::string& connector) {
    std::vector<std::string> named;
    for (const std::string& folder : ConnectorFolders(root)) {
        const std::string name = folder.substr(folder.rfind('/') + 1);
        // Cuts at the first dash, since connector names have dashes too: "card0-HDMI-A-1" gives
        // "HDMI-A-1". An empty name finds nothing.
        if (!connector.empty() && name.substr(name.find('-') + 1) == connector) named.push_back(folder);
    }
    return named;
}

std::vector<std::string> ConnectorFoldersWithEdid(const std::string& root, const EdidBytes& edid) {
    std::vector<std::string> holding;
    // SameEdid wants a base block on both sides, so connectors without an EDID never count, and an
    // empty edid finds none.
    for (const std::string& folder : ConnectorFolders(root))
        if (SameEdid(ConnectorEdid(folder), edid)) holding.push_back(folder);
    return holding;
}

int ConnectorDdcBus(const std::string& connectorFolder) {
    char target[PATH_MAX];
    const ssize_t length = readlink((connectorFolder + "/ddc").c_str(), target, sizeof target - 1);
    if (length <= 0) return -1;
    // readlink adds no terminating zero, so the string is built from the length it returns.
    const std::string link(target, static_cast<std::size_t>(length));
    // The link's last part names the bus: a target ending in "/i2c-5" gives 5, and any other kind
    // of name gives -1.
    return BusOfName(link.substr(link.rfind('/') + 1));
}

EdidBytes ConnectorEdid(const std::string& connectorFolder) {
    std::ifstream file(connectorFolder + "/edid", std::ios::binary);
    // A file that did not open reads as already at its end, which gives the empty result.
    return EdidBytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string BusRightsFix(const std::string& user) {
    // The steps are chained with &&, so --force matters: groupadd then succeeds where the group
    // already exists. --append keeps the user's other groups, and the new login is needed for the
    // membership to take effect.
    return "sudo groupadd --system --force i2c && sudo usermod --append --groups i2c " + user +
           " && sudo cp /usr/share/ddcutil/data/45-ddcutil-i2c.rules /etc/udev/rules.d/ && sudo udevadm trigger "
           "--subsystem-match=i2c-dev, then log in again";
}
