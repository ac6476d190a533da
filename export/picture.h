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

// The same for the area's columns alone, which lie on the screen: pixels holds the area's top left pixel.
void PaintPictureArea(const PatternPicture& picture, const PatternRect& area, std::uint32_t* pixels,
                      std::size_t stride);

// For each text, the area its glyphs may put ink on: their masks' rows and columns, inside its
// box and the screen; an empty area where it has none.
std::vector<PatternRect> TextInkAreas(const PatternPicture& picture);
