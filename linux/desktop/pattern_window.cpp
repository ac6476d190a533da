// Creating the full-screen pattern window.
#include "pattern_window.h"

#include "held_keys.h"
#include "icon.h"
#include "video.h"

namespace {

constexpr char kTitle[] = "Tavrel Pattern";

// Covers the display at its current mode. Created at the display's own size and place: with no
// window manager, a full-screen window created smaller stays smaller. Shown once the key watch
// is ready for the first key events.
SDL_Window* CreateOnDesktop(int display) {
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(display, &bounds) != 0) return nullptr;
    SDL_Window* window = SDL_CreateWindow(kTitle, bounds.x, bounds.y, bounds.w, bounds.h,
                                          SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_HIDDEN);
    if (!window) return nullptr;
    PrepareKeyWatch(window);
    SDL_ShowWindow(window);
    return window;
}

// On a scaled Wayland output only an exclusive full-screen window at the output's native mode
// (SDL lists it first) gets a surface of device pixels; a desktop one stays in logical pixels.
// The mode is the output's own, so nothing is switched.
SDL_Window* CreateOnWaylandOutput(int display) {
    SDL_DisplayMode native;
    if (SDL_GetDisplayMode(display, 0, &native) != 0) return nullptr;
    const auto anywhere = static_cast<int>(SDL_WINDOWPOS_UNDEFINED_MASK | static_cast<unsigned>(display));
    SDL_Window* window = SDL_CreateWindow(kTitle, anywhere, anywhere, native.w, native.h,
                                          SDL_WINDOW_FULLSCREEN | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (!window) return nullptr;
    SDL_SetWindowDisplayMode(window, &native);
    SDL_ShowWindow(window);
    return window;
}

}  // namespace

bool DisplaySizeInPixels(int display, int& width, int& height, std::string& error) {
    if (IsWayland()) {
        SDL_DisplayMode native;  // what CreateOnWaylandOutput covers
        if (SDL_GetDisplayMode(display, 0, &native) == 0) {
            width = native.w;
            height = native.h;
            return true;
        }
    } else {
        SDL_Rect bounds;  // what CreateOnDesktop covers
        if (SDL_GetDisplayBounds(display, &bounds) == 0) {
            width = bounds.w;
            height = bounds.h;
            return true;
        }
    }
    error = SDL_GetError();
    return false;
}

SdlWindowPtr CreatePatternWindow(int display, std::string& error) {
    SdlWindowPtr window(IsWayland() ? CreateOnWaylandOutput(display) : CreateOnDesktop(display));
    if (!window) {
        error = SDL_GetError();
        return window;
    }
    SetAppIcon(window.get());
    SDL_ShowCursor(SDL_DISABLE);
    return window;
}
