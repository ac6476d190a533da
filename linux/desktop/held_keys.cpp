// The keys held since before, on X11: XQueryKeymap when the window appears or takes the focus,
// then every key press and release as the X server reports it.
#include "held_keys.h"

#include <SDL_syswm.h>

namespace {

// The window's X connection; null when SDL's driver is not X11.
Display* XDisplayOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    return info.info.x11.display;
}

void QueryKeysDown(HeldKeys& held) {
    Display* display = XDisplayOf(held.window);
    if (!display) return;
    char keys[32];
    XQueryKeymap(display, keys);
    for (unsigned keycode = 0; keycode < held.down.size(); ++keycode)
        held.down[keycode] = (keys[keycode / 8] >> (keycode % 8)) & 1;
}

}  // namespace

void WatchHeldKeys(SDL_Window* window, HeldKeys& held) {
    if (!XDisplayOf(window)) return;
    held.window = window;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    QueryKeysDown(held);
}

void NoteSystemEvent(const SDL_Event& event, HeldKeys& held) {
    if (!held.window || event.syswm.msg->subsystem != SDL_SYSWM_X11) return;
    const XEvent& x = event.syswm.msg->msg.x11.event;
    // SDL passes each X event on just before the events it makes of it.
    held.pressHeld = x.type == KeyPress && held.down[x.xkey.keycode];
    if (x.type == KeyRelease) held.down[x.xkey.keycode] = false;
    if (x.type == FocusIn) QueryKeysDown(held);
}

bool IsHeldKeyPress(HeldKeys& held) {
    const bool pressHeld = held.pressHeld;
    held.pressHeld = false;
    return pressHeld;
}
