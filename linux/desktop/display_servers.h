// The display servers the environment names: the order SDL's drivers are tried in, and what to say
// when none of them can be reached.
#pragma once

#include <string>
#include <vector>

// The variables that name a display server, each empty where unset.
struct NamedServers {
    std::string xDisplay;        // DISPLAY
    std::string waylandDisplay;  // WAYLAND_DISPLAY: a socket's name in the runtime folder, or its path
    std::string waylandSocket;   // WAYLAND_SOCKET: a connection already open, by its file descriptor
    std::string runtimeDir;      // XDG_RUNTIME_DIR
};

NamedServers ServersInEnvironment();

// SDL's drivers (sdlDrivers, in SDL's order) as SDL_VIDEODRIVER would list them to be tried: where
// a Wayland socket is named the session is a Wayland one, whose X display (XWayland) the
// compositor scales, so Wayland comes first; elsewhere SDL's order stands. Wayland is left out
// where libwayland could find no socket (nor complain of it on standard error).
std::string DriverOrder(const std::vector<std::string>& sdlDrivers, const NamedServers& named);

// Why none of drivers (a list as SDL_VIDEODRIVER gives it) opened, where SDL says only "x11 not
// available": the display each was to reach and what to do, as "the X display :57 (DISPLAY)
// cannot be reached; ...". Empty where the list names neither X11 nor Wayland.
std::string UnreachedDisplays(const std::string& drivers, const NamedServers& named);
