// Drawing the pattern, texts included, into the window's own surface from the CPU.
#pragma once

#include <SDL.h>

#include "font.h"
#include "pattern/layout.h"
#include "pattern/text.h"

// The glyphs of the two fonts at the sizes last drawn, made again when the size changes.
struct PatternGlyphs {
    PatternFont titleSize{}, labelSize{};
    GlyphSet title, label;
};

// Draws the whole pattern at the surface's size and shows it. Returns false, drawing nothing,
// while the surface is not yet the window's size in pixels.
bool PaintWindow(SDL_Window* window, const PatternFace& face, PatternGlyphs& glyphs);
