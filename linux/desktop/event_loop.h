// The pattern window's events: what paints it again and what ends it.
#pragma once

#include <SDL.h>

#include <string>

#include "export/font.h"
#include "linux/ddc/auto_setup.h"

// Paints on every expose and size change, until the first key press, left or right click, or a
// request to quit (the window manager's close, SIGINT, SIGTERM), or until the display it covers
// (SDL's index) is taken away: then returns true. Returns false, saying why in error, when it
// cannot go on: the wait for events fails, or the window has not taken the pattern for some
// seconds. Each paint that shows the pattern is told to the auto setup.
bool RunEventLoop(SDL_Window* window, int display, const PatternFace& face, AutoSetup& adjust, std::string& error);
