// The order SDL's drivers are tried in, from the display servers the environment names: Wayland
// first where a socket is named, as in a Wayland session whose DISPLAY is XWayland's; SDL's own
// order elsewhere; Wayland left out where libwayland could find no socket.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linux/desktop/display_servers.h"

namespace {

const std::vector<std::string> kSdlDrivers = {"x11", "wayland"};  // SDL 2.26's order

struct OrderCase {
    const char* what;
    NamedServers named;  // DISPLAY, WAYLAND_DISPLAY, WAYLAND_SOCKET, XDG_RUNTIME_DIR
    const char* order;
};

const OrderCase kOrderCases[] = {
    {"a Wayland session with XWayland", {":0", "wayland-0", "", "/run/user/1000"}, "wayland,x11"},
    {"a Wayland session without XWayland", {"", "wayland-0", "", "/run/user/1000"}, "wayland,x11"},
    {"an X session", {":0", "", "", "/run/user/1000"}, "x11,wayland"},
    {"an X display over ssh, no runtime folder", {"localhost:10.0", "", "", ""}, "x11"},
    {"a socket's name without the runtime folder it is in", {":0", "wayland-0", "", ""}, "x11"},
    {"a socket's path without a runtime folder", {":0", "/tmp/wayland-1", "", ""}, "wayland,x11"},
    {"a connection handed over", {":0", "", "5", ""}, "wayland,x11"},
};

TEST(DisplayServers, DriverOrder) {
    for (const OrderCase& c : kOrderCases) EXPECT_EQ(DriverOrder(kSdlDrivers, c.named), c.order) << c.what;
}

TEST(DisplayServers, DriversOtherThanWaylandKeepSdlsOrder) {
    EXPECT_EQ(DriverOrder({"x11", "other", "wayland"}, {":0", "wayland-0", "", "/run/user/1000"}), "wayland,x11,other");
}

bool StartsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

// Where SDL_VIDEODRIVER names the drivers: each one's display, though no variable names it, and no
// other; SDL's words stay where it names neither X11 nor Wayland.
TEST(DisplayServers, UnreachedDisplaysOfTheDriversNamed) {
    const std::string x11 = UnreachedDisplays("X11", {"", "wayland-9", "", "/run/user/1000"});
    EXPECT_TRUE(StartsWith(x11, "the X display (DISPLAY is not set) cannot be reached;")) << x11;
    EXPECT_EQ(x11.find("wayland-9"), std::string::npos) << x11;
    const std::string wayland = UnreachedDisplays("wayland", {":57", "", "", ""});
    EXPECT_TRUE(StartsWith(wayland, "the Wayland socket wayland-0 (the default, as WAYLAND_DISPLAY is not set, and "
                                    "XDG_RUNTIME_DIR is not set) cannot be reached;"))
        << wayland;
    EXPECT_EQ(wayland.find(":57"), std::string::npos) << wayland;
    EXPECT_EQ(UnreachedDisplays("kmsdrm", {":57", "wayland-9", "", "/run/user/1000"}), "");
}

}  // namespace
