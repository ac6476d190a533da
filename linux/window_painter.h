// The pattern window's painting, which the window may not take at once: as while a compositor has
// yet to give the window's surface its size.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

#include "export/font.h"
#include "export/picture.h"

struct WindowPainter {
    SDL_Window* window;
    const PatternFace& face;
    std::unique_ptr<PatternPicture> picture;  // the last one drawn
    bool failing = false;  // the window does not show the pattern
    Uint32 failingSince = 0;
    bool retryAsked = false;  // a tick is on its way
};

// Paints the window; a paint that cannot be made is tried again on the next event or tick, and a
// tick is asked for soon. False, saying why in error, once it has failed for seconds on end.
bool Paint(WindowPainter& painter, std::string& error);

// Notes an event: a tick, or any other that may let a failed paint be made now.
bool RetryPaint(const SDL_Event& event, WindowPainter& painter, std::string& error);
