// A picture encoded as PNG, its rows pulled a band at a time from a painter: the encoder never
// sees more of the picture than one band.
#pragma once

#include <png.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pattern/raster.h"

// Red, green and blue bytes, then one the encoder skips.
static_assert(std::endian::native == std::endian::little, "kPngPixelFormat's bytes assume a little-endian machine");
constexpr PixelFormat kPngPixelFormat = {0, 8, 16, 0};

// Fills rows firstRow .. firstRow + rowCount - 1 of the picture into pixels, which holds the
// band's first row; stride is the distance between rows in pixels.
using BandPainter =
    std::function<void(std::uint32_t firstRow, std::uint32_t rowCount, std::uint32_t* pixels, std::size_t stride)>;

struct PngText {
    std::string key, text;
};

struct PngPicture {
    std::uint32_t width, height;  // 1 to 65535 each
    std::vector<PngText> texts;   // written as tEXt chunks, Latin-1
    BandPainter paint;            // in kPngPixelFormat
};

// The format every image is written in: 8-bit RGB, not interlaced, marked sRGB, the texts and
// the compression. The caller has set libpng's error jump. Also the benchmark's encoder's.
void ConfigurePng(png_structp png, png_infop info, const PngPicture& picture, std::vector<png_text>& texts);

// Writes the picture to the descriptor; on failure says why in error: the system's reason when a
// write failed, else libpng's.
bool WritePng(int fd, const PngPicture& picture, std::string& error);
