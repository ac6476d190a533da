// The pattern window's painting, which the window may not take at once: as while a compositor has
// yet to give the window's surface its size.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

#include "export/font.h"
#include "export/picture.h"
#include "wake_time.h"

struct WindowPainter {
    SDL_Window* window;
    const PatternFace& face;
    std::unique_ptr<PatternPicture> picture;  // the last one drawn
    bool failing = false;  // the window does not show the pattern
    Uint32 failingSince = 0;
    Uint32 triedAt = 0;
};

// Paints the window; a paint that cannot be made is tried again on the next event or soon, at
// RetryTime. False, saying why in error, once it has failed for seconds on end.
bool Paint(WindowPainter& painter, std::string& error);

// When a failed paint is to be tried again though no event has come; not set while painting works.
WakeTime RetryTime(const WindowPainter& painter);
