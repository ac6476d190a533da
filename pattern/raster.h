// The pattern's pixels, its texts aside, painted into a 32-bit pixel buffer a band of rows at a
// time, exactly as the Windows program's GDI drawing leaves them.
//
// Most rows repeat: between two rows where some area begins or ends, every row is one of the
// checkerboard's two rows with the same areas over it. A band builds the first row of each kind
// and copies it down, so painting costs little more than writing the memory at all.
#pragma once

#include <cstddef>
#include <cstdint>

#include "colors.h"
#include "layout.h"

// Where red, green and blue sit in a 32-bit pixel, and the bits set in every pixel besides (an
// opaque alpha, for formats that have one).
struct PixelFormat {
    std::uint8_t redShift, greenShift, blueShift;
    std::uint32_t alwaysSet;
    friend bool operator==(const PixelFormat&, const PixelFormat&) = default;
};

constexpr PixelFormat kPixelFormatXrgb = {16, 8, 0, 0};  // 0x00RRGGBB
// Bytes red, green, blue, alpha in memory on a little-endian machine: a canvas's ImageData.
constexpr PixelFormat kPixelFormatRgba = {0, 8, 16, 0xFF000000u};

constexpr std::uint32_t ToPixel(PatternColor color, const PixelFormat& format) {
    return (color & 0xFF) << format.redShift | (color >> 8 & 0xFF) << format.greenShift |
           (color >> 16 & 0xFF) << format.blueShift | format.alwaysSet;
}

// A filled area of the pattern, clipped to the screen, in its pixel format.
struct RasterArea {
    PatternRect rect;
    std::uint32_t pixel;
};

// Two outlines of four sides, the white box, 64 ramp steps and the last step's line, the blue
// bar and its outline, the red box.
constexpr int kRasterAreasMax = 2 * 4 + 1 + kRampSteps + 1 + 1 + 4 + 1;

// Everything a band needs, worked out once for a screen size and pixel format.
struct PatternRaster {
    std::uint32_t width, height;
    std::uint32_t evenPixel, oddPixel;  // the checkerboard where x + y is even (dark cyan), odd (black)
    RasterArea areas[kRasterAreasMax];  // back to front, over the checkerboard; empty ones left out
    int areaCount;
    std::uint32_t edges[2 * kRasterAreasMax];  // rows where an area begins or ends, ascending
    int edgeCount;
};

PatternRaster PrepareRaster(std::uint32_t W, std::uint32_t H, const PixelFormat& format);

// Paints rows firstRow .. firstRow + rowCount - 1 (those on the screen) into pixels, which holds
// the band's first row; stride is the distance between rows in pixels.
void PaintRasterRows(const PatternRaster& raster, std::uint32_t firstRow, std::uint32_t rowCount,
                     std::uint32_t* pixels, std::size_t stride);

// The same for the area's columns alone, which lie on the screen, of its rows that do: pixels
// holds the area's top left pixel.
void PaintRasterArea(const PatternRaster& raster, const PatternRect& area, std::uint32_t* pixels, std::size_t stride);
