// Keys that were already down when the pattern appeared, as when a person starts the program from
// a terminal and holds Return a moment too long. The X server repeats such a key to the new
// window and SDL takes the first repeat for a fresh press, so the key ends the pattern only once
// it has been released and pressed again. On X11 the program watches the X events behind SDL's:
// the keys the server says are down, and the server's repeat, a release and a press of one key at
// one time stamp, which goes on a key held from before even where the server listed it nowhere
// (XWayland lists no key held before its window took the focus). On Wayland SDL already turns no
// key of wl_keyboard.enter into a press.
#pragma once

#include <SDL.h>

#include <bitset>

struct HeldKeys {
    SDL_Window* window = nullptr;  // on X11; null elsewhere
    std::bitset<256> down;         // X keycodes down when the window appeared or last took the focus
    bool pressHeld = false;        // the X key press behind SDL's next key press is of one of them
    unsigned releasedKey = 0;      // the X keycode of the last key release, and its time stamp
    unsigned long releasedAt = 0;
};

// Before the X11 window is shown: has SDL pass on the X events behind its own (SDL_SYSWMEVENT)
// and the server send its repeats as pairs. SDL reads events while it shows the window, waiting
// for the window manager, and a window that takes the focus at once gets its first key events
// then.
void PrepareKeyWatch(SDL_Window* window);

// Notes the keys down now; the X events passed on since PrepareKeyWatch, those read while the
// window was shown among them, are followed from here on.
void WatchHeldKeys(SDL_Window* window, HeldKeys& held);

// Follows an X event that SDL passed on (SDL_SYSWMEVENT): a press, a release, the focus.
void NoteSystemEvent(const SDL_Event& event, HeldKeys& held);

// Whether SDL's key press (SDL_KEYDOWN) comes from a key held since before.
bool IsHeldKeyPress(HeldKeys& held);
