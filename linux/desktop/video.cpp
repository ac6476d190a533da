// Opening SDL's video on a display that a person can see.
#include "video.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "display_servers.h"

SdlVideo::~SdlVideo() {
    if (open) SDL_Quit();
}

namespace {

// Drivers that open without any display; SDL falls back to them quietly, and the pattern would
// then wait for a key that cannot come. Also SDL's console driver, which needs a GL stack and
// shows a black screen where that is missing: the console has a front end of its own. Used
// only when SDL_VIDEODRIVER names them.
bool IsLeftOut(const char* driver) {
    return std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
           std::strcmp(driver, "evdev") == 0 || SDL_strcasecmp(driver, "kmsdrm") == 0;
}

// SDL's drivers, in the order to try them, as SDL_VIDEODRIVER would list them.
std::string DisplayDrivers(const NamedServers& named) {
    std::vector<std::string> drivers;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i)
        if (!IsLeftOut(SDL_GetVideoDriver(i))) drivers.emplace_back(SDL_GetVideoDriver(i));
    return DriverOrder(drivers, named);
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

bool OpenVideo(SdlVideo& video, std::string& error) {
    const NamedServers servers = ServersInEnvironment();
    const char* variable = std::getenv("SDL_VIDEODRIVER");
    const std::string named = variable ? variable : "";
    // Over the variable too where it is set but empty, which SDL would take for its own order.
    if (named.empty())
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, DisplayDrivers(servers).c_str(), SDL_HINT_OVERRIDE);
    // SDL prefers a DirectColor visual where there is one (Xvfb has), whose colour map would come
    // between the pattern's pixels and the screen. SDL reads this one from the environment only.
    setenv("SDL_VIDEO_X11_NODIRECTCOLOR", "1", 0);
    // The pattern stays up when another window takes the focus.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // A full-screen window needs no decorations, and libdecor only complains about its plugins.
    SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0");

    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        // SDL's words where no driver could connect name neither display nor remedy.
        const std::string unreached = UnreachedDisplays(named, servers);
        if (EndsWith(error, " not available") && !unreached.empty()) error = unreached;
        return false;
    }
    video.open = true;
    // A window surface without a renderer in between shows its first frame sooner on X11; on
    // Wayland it would break the surface.
    if (IsX11()) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    return true;
}

bool IsWayland() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "wayland") == 0;
}

bool IsX11() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "x11") == 0;
}

int DisplayInFront() {
    if (!IsX11()) return 0;
    SDL_Point pointer;
    SDL_GetGlobalMouseState(&pointer.x, &pointer.y);
    const int display = SDL_GetPointDisplayIndex(&pointer);
    return display >= 0 ? display : 0;
}
