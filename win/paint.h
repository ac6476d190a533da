// Painting the pattern with GDI.
#pragma once

#include <windows.h>

#include <cstdint>

#include "pattern/layout.h"

// Made once, before the pattern window first shows, and kept until the process ends.
extern HBRUSH g_hPatternBrush;  // the 8x8 tile
extern HBRUSH g_hRedBrush;
extern HBRUSH g_hBlueBrush;

void CreatePatternObjects();

// Draws the whole pattern for a W x H screen into dc, whose origin is the screen's top-left.
// Whatever it creates it deletes, and it leaves dc with the pen, brush and font it found.
void DrawPattern(HDC dc, std::uint32_t W, std::uint32_t H);

// The title in its own font, white over what is there: the pattern's first text, which the
// launch benchmark's text yardstick draws alone.
void DrawTitle(HDC dc, const PatternLayout& layout);

// WM_PAINT: the whole screen, on every call.
void PaintPattern(HWND hDlg);
