// The display servers the environment names, and the order and failure SDL's drivers take from them.
#include "display_servers.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace {

// A variable set to nothing reads like one not set, so the tests on NamedServers need only ask
// whether a field is empty.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool WaylandNamed(const NamedServers& named) {
    return !named.waylandDisplay.empty() || !named.waylandSocket.empty();
}

// Whether libwayland has a socket to look for: it needs the runtime folder for a name in it.
bool WaylandFindable(const NamedServers& named) {
    // With an empty waylandDisplay, [0] yields the terminating null, so no length check is needed.
    // An absolute path or an inherited socket needs no runtime folder.
    return !named.runtimeDir.empty() || named.waylandDisplay[0] == '/' || !named.waylandSocket.empty();
}

std::vector<std::string> SplitDrivers(const std::string& list) {
    std::vector<std::string> drivers;
    std::string driver;
    // The added comma closes the last name, and empty names are dropped: "X11,,wayland" gives x11
    // and wayland.
    for (const char c : list + ',') {
        if (c != ',') {
            // tolower is undefined for negative values, which a plain char may hold, hence the
            // cast first.
            driver += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!driver.empty()) {
            drivers.push_back(driver);
            driver.clear();
        }
    }
    return drivers;
}

// Where the Wayland driver connects, as libwayland finds it.
std::string WaylandPlace(const NamedServers& named) {
    // WAYLAND_SOCKET is looked at first because it outranks WAYLAND_DISPLAY in libwayland.
    if (!named.waylandSocket.empty()) return "the Wayland connection WAYLAND_SOCKET=" + named.waylandSocket;
    const bool given = !named.waylandDisplay.empty();
    const std::string name = given ? named.waylandDisplay : "wayland-0";
    const std::string by = given ? "WAYLAND_DISPLAY" : "the default, as WAYLAND_DISPLAY is not set";
    if (name[0] == '/') return "the Wayland socket " + name + " (" + by + ")";
    if (named.runtimeDir.empty()) return "the Wayland socket " + name + " (" + by + ", and XDG_RUNTIME_DIR is not set)";
    return "the Wayland socket " + named.runtimeDir + "/" + name + " (" + by + ")";
}

std::string XPlace(const NamedServers& named) {
    if (named.xDisplay.empty()) return "the X display (DISPLAY is not set)";
    return "the X display " + named.xDisplay + " (DISPLAY)";
}

}  // namespace

NamedServers ServersInEnvironment() {
    // The values fill the fields by position and are all strings, so the compiler would not notice
    // two swapped: keep the order of NamedServers.
    return {Env("DISPLAY"), Env("WAYLAND_DISPLAY"), Env("WAYLAND_SOCKET"), Env("XDG_RUNTIME_DIR")};
}

std::string DriverOrder(const std::vector<std::string>& sdlDrivers, const NamedServers& named) {
    std::vector<std::string> drivers;
    for (const std::string& driver : sdlDrivers)
        if (driver != "wayland" || WaylandFindable(named)) drivers.push_back(driver);
    // Being findable is not enough to go first: with only XDG_RUNTIME_DIR set, Wayland keeps its
    // place in SDL's order. The partition is stable, so the other drivers keep theirs:
    // "x11,wayland,dummy" becomes "wayland,x11,dummy".
    if (WaylandNamed(named))
        std::stable_partition(drivers.begin(), drivers.end(), [](const std::string& d) { return d == "wayland"; });
    std::string list;
    for (const std::string& driver : drivers) list += (list.empty() ? "" : ",") + driver;
    return list;
}

std::string UnreachedDisplays(const std::string& namedDrivers, const NamedServers& named) {
    // Without SDL_VIDEODRIVER, the servers the person named; SDL also tried a default Wayland
    // socket, which no one asked for.
    std::vector<std::string> asked = SplitDrivers(namedDrivers);
    if (namedDrivers.empty()) {
        if (WaylandNamed(named)) asked.push_back("wayland");
        if (!named.xDisplay.empty()) asked.push_back("x11");
    }
    std::vector<std::string> places, remedies;
    for (const std::string& driver : asked) {
        const bool wayland = driver == "wayland";
        // Other drivers reach no display server that could be named here.
        if (!wayland && driver != "x11") continue;
        const std::string place = wayland ? WaylandPlace(named) : XPlace(named);
        // A driver listed twice gives the same place again. Skipping it keeps places to two at
        // most, one for Wayland and one for X11, which the sentence below relies on.
        if (std::find(places.begin(), places.end(), place) != places.end()) continue;
        places.push_back(place);
        remedies.push_back(wayland ? "WAYLAND_DISPLAY to a running compositor's socket"
                                   : "DISPLAY to a running X server's display");
    }
    if (places.empty()) return "";
    const std::string unreached = places.size() == 1 ? places[0] + " cannot be reached"
                                                     : "neither " + places[0] + " nor " + places[1] + " can be reached";
    // remedies grows together with places, so it has a first entry here, and a second exactly when
    // "neither ... nor" was chosen above.
    std::string remedy = remedies[0];
    if (remedies.size() == 2) remedy += " or " + remedies[1];
    return unreached + "; start tavrel in the desktop session it is to show on, or set " + remedy;
}
