// The keys held since before, on X11: XQueryKeymap when the window appears, the keys down as the
// X server reports them each time the window takes the focus, then every key press and release,
// the server's repeats among them.
#include "held_keys.h"

#include <SDL_syswm.h>
#include <X11/XKBlib.h>

namespace {

// The window's X connection; null when SDL's driver is not X11.
Display* XDisplayOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    return info.info.x11.display;
}

// keys: a bit for each keycode, as XQueryKeymap and KeymapNotify give them (keycodes start at 8).
void NoteKeysDown(const char (&keys)[32], HeldKeys& held) {
    for (unsigned keycode = 0; keycode < held.down.size(); ++keycode)
        held.down[keycode] = keycode >= 8 && (keys[keycode / 8] >> (keycode % 8)) & 1;
}

// The server repeats a key as a release and a press at one time stamp.
bool IsServerRepeat(const XKeyEvent& press, const HeldKeys& held) {
    return press.keycode == held.releasedKey && press.time == held.releasedAt;
}

}  // namespace

void PrepareKeyWatch(SDL_Window* window) {
    Display* display = XDisplayOf(window);
    if (!display) return;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    // SDL asks for the server's repeats as presses alone (detectable auto-repeat); those say
    // nothing of a key the server listed nowhere. A server without XKB sends the pairs anyway.
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(display, False, &detectable);
}

void WatchHeldKeys(SDL_Window* window, HeldKeys& held) {
    Display* display = XDisplayOf(window);
    if (!display) return;
    held.window = window;
    char keys[32];
    XQueryKeymap(display, keys);
    NoteKeysDown(keys, held);
}

void NoteSystemEvent(const SDL_Event& event, HeldKeys& held) {
    if (!held.window || event.syswm.msg->subsystem != SDL_SYSWM_X11) return;
    const XEvent& x = event.syswm.msg->msg.x11.event;
    // SDL passes each X event on just before the events it makes of it.
    held.pressHeld = x.type == KeyPress && (held.down[x.xkey.keycode] || IsServerRepeat(x.xkey, held));
    if (x.type == KeyRelease) {
        held.down[x.xkey.keycode] = false;
        held.releasedKey = x.xkey.keycode;
        held.releasedAt = x.xkey.time;
    }
    // The server follows each FocusIn with the keys down at that moment, in order with the key
    // events: asking it when the FocusIn is read would take a key pressed since, whose press is
    // still to be read, for one held from before.
    if (x.type == KeymapNotify) NoteKeysDown(x.xkeymap.key_vector, held);
}

bool IsHeldKeyPress(HeldKeys& held) {
    const bool pressHeld = held.pressHeld;
    held.pressHeld = false;
    return pressHeld;
}
