// For the test helpers that read the pattern's pixels: a 32-bit DIB section whose rows run top
// down, as the screen's do; a pixel is 0x00RRGGBB.
#pragma once

#include <windows.h>

inline HBITMAP CreateTopDownDib(HDC dc, LONG width, LONG height, void** bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return CreateDIBSection(dc, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}
