// Drawing the pattern, texts included, into the window's own surface from the CPU.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

#include "export/font.h"
#include "export/picture.h"

// Draws the whole pattern at the surface's size and shows it, through the picture last drawn,
// made again when the size or the surface's pixel format changes. Returns false, drawing nothing
// and saying why in error, while the surface is not the window's size in pixels or SDL fails.
bool PaintWindow(SDL_Window* window, const PatternFace& face, std::unique_ptr<PatternPicture>& picture,
                 std::string& error);
