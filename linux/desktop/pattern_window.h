// The window that covers one display with the pattern: titled, with the program's icon, the
// cursor hidden over it.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

struct SdlWindowDone {
    void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};
using SdlWindowPtr = std::unique_ptr<SDL_Window, SdlWindowDone>;

// The size in device pixels that the window covers on the display (SDL's index): false, with
// SDL's reason in error, when SDL cannot tell.
bool DisplaySizeInPixels(int display, int& width, int& height, std::string& error);

// display is SDL's index of the display; on failure says why in error.
SdlWindowPtr CreatePatternWindow(int display, std::string& error);
