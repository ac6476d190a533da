// The keys that never end the pattern by themselves: the modifiers, pressed on the way to another
// key or a click, and PrintScreen, pressed to take a picture of the pattern. (Windows gives the
// pattern window no plain key press for Alt or PrintScreen either, but ends it on Shift, Ctrl and
// Super, and on AltGr, which it sends as Ctrl+Alt.) One table for every front end: SDL's
// scancodes, the kernel's evdev codes (the console), and the DOM codes that the web page keeps the
// same list by.
#pragma once

#include <SDL_scancode.h>
#include <linux/input-event-codes.h>

struct KeptKey {
    const char* domCode;
    SDL_Scancode scancode;
    unsigned short evdevCode;
};

inline constexpr KeptKey kKeptKeys[] = {
    {"ShiftLeft", SDL_SCANCODE_LSHIFT, KEY_LEFTSHIFT},     {"ShiftRight", SDL_SCANCODE_RSHIFT, KEY_RIGHTSHIFT},
    {"ControlLeft", SDL_SCANCODE_LCTRL, KEY_LEFTCTRL},     {"ControlRight", SDL_SCANCODE_RCTRL, KEY_RIGHTCTRL},
    {"AltLeft", SDL_SCANCODE_LALT, KEY_LEFTALT},           {"AltRight", SDL_SCANCODE_RALT, KEY_RIGHTALT},
    {"MetaLeft", SDL_SCANCODE_LGUI, KEY_LEFTMETA},         {"MetaRight", SDL_SCANCODE_RGUI, KEY_RIGHTMETA},
    {"PrintScreen", SDL_SCANCODE_PRINTSCREEN, KEY_SYSRQ},
};

// AltGr where the keymap gives it a key of its own (ISO_Level3_Shift on some X servers).
inline constexpr SDL_Scancode kAltGrScancode = SDL_SCANCODE_MODE;

inline bool KeepsPattern(SDL_Scancode scancode) {
    if (scancode == kAltGrScancode) return true;
    for (const KeptKey& key : kKeptKeys)
        if (key.scancode == scancode) return true;
    return false;
}

inline bool KeepsPattern(unsigned evdevCode) {
    for (const KeptKey& key : kKeptKeys)
        if (key.evdevCode == evdevCode) return true;
    return false;
}
