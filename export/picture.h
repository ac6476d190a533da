// The pattern at one size, texts included, painted a band of rows at a time. The window paints
// all its rows as one band and the PNG export a few rows at a time: both get the same pixels,
// and no band needs more of the glyphs than the rows it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "font.h"
#include "pattern/raster.h"
#include "pattern/text.h"

struct PatternPicture {
    std::uint32_t width, height;
    PixelFormat format;
    PatternRaster raster;
    PatternOutlines title, label;
    PatternTexts texts;  // placed with the outlines' metrics, so they point into the picture
    const PatternFace* face;

    // Neither copied nor moved: the texts would point into the original.
    PatternPicture() = default;
    PatternPicture(const PatternPicture&) = delete;
    PatternPicture& operator=(const PatternPicture&) = delete;
};

// The picture of a W x H screen, made where the placed texts can point into it for good.
std::unique_ptr<PatternPicture> PreparePicture(std::uint32_t W, std::uint32_t H, const PixelFormat& format,
                                               const PatternFace& face);

// Paints rows firstRow .. firstRow + rowCount - 1 (those on the screen) into pixels, which holds
// the band's first row; stride is the distance between rows in pixels.
void PaintPictureRows(const PatternPicture& picture, std::uint32_t firstRow, std::uint32_t rowCount,
                      std::uint32_t* pixels, std::size_t stride);

// Rows first .. end - 1.
struct RowSpan {
    std::uint32_t first, end;
};

// For each text, the rows its glyphs may put ink on: their masks' rows, inside its box and the
// screen; empty spans where it has none.
std::vector<RowSpan> TextInkRows(const PatternPicture& picture);
