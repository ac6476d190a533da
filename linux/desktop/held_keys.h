// Keys that were already down when the pattern appeared, as when a person starts the program from
// a terminal and holds Return a moment too long. The X server repeats such a key to the new
// window and SDL takes the first repeat for a fresh press, so the key ends the pattern only once
// it has been released and pressed again. On X11 the program watches the X events behind SDL's;
// on Wayland SDL already turns no key of wl_keyboard.enter into a press.
#pragma once

#include <SDL.h>

#include <bitset>

struct HeldKeys {
    SDL_Window* window = nullptr;  // on X11; null elsewhere
    std::bitset<256> down;         // X keycodes down when the window appeared or last took the focus
    bool pressHeld = false;        // the X key press behind SDL's next key press is of one of them
};

// Notes the keys down now and passes the X events behind SDL's on from now on.
void WatchHeldKeys(SDL_Window* window, HeldKeys& held);

// Follows an X event that SDL passed on (SDL_SYSWMEVENT): a press, a release, the focus.
void NoteSystemEvent(const SDL_Event& event, HeldKeys& held);

// Whether SDL's key press (SDL_KEYDOWN) comes from a key held since before.
bool IsHeldKeyPress(HeldKeys& held);
