// The pattern window's events: what paints it again and what ends it.
#pragma once

#include <SDL.h>

#include "export/font.h"

// Paints on every expose and size change, until the first key press, left or right click, or a
// request to quit (the window manager's close, SIGINT, SIGTERM). Returns the exit code, 0.
int RunEventLoop(SDL_Window* window, const PatternFace& face);
