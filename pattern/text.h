// The pattern's texts over its pixels: glyph coverage masks, prepared by the platform's font
// rasteriser, placed as the Windows program's centred DrawText places them and blended over
// whatever a band of rows already holds.
//
// Placement follows DrawText with DT_CENTER: the baseline lies the font's ascent below the box's
// top, the line is centred on the sum of its whole-pixel advances (trailing spaces included), and
// nothing is drawn outside the box. A glyph's coverage blends the text colour over the pixel
// beneath, channel by channel, rounded to nearest, so every text pixel lies on the line from the
// background to the text colour. Any band of rows can be blended alone and equals the same rows
// of the whole.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "colors.h"
#include "layout.h"
#include "raster.h"

// One glyph's mask, placed relative to the pen position on the baseline.
struct GlyphMask {
    std::int32_t left;     // columns right of the pen to the mask's first column
    std::int32_t top;      // rows above the baseline to the mask's first row
    std::int32_t width, height;
    std::int32_t advance;  // whole pixels the pen moves on after the glyph
    std::size_t offset;    // of the mask's first byte in its GlyphSet's coverage; rows of width bytes
};

constexpr int kGlyphCodes = 128;  // the pattern's texts are ASCII

// The glyphs of one font at one size. A character with no glyph draws nothing and does not move
// the pen.
struct GlyphSet {
    std::int32_t ascent = 0;  // from the top of the character cell down to the baseline
    std::array<GlyphMask, kGlyphCodes> glyphs{};
    std::vector<std::uint8_t> coverage;  // 0 (untouched) to 255 (the text colour)
};

// A text as DrawText would put it in its box.
struct PlacedText {
    const GlyphSet* glyphs;
    std::string text;
    PatternRect box;  // also the clip
    PatternColor color;
    std::int32_t penLeft;   // where the first glyph's pen starts
    std::int32_t baseline;  // row of the baseline
};

std::int32_t TextWidth(const GlyphSet& glyphs, const std::string& text);

PlacedText PlaceText(const GlyphSet& glyphs, const std::string& text, const PatternRect& box, PatternColor color);

// Blends the text into rows firstRow .. firstRow + rowCount - 1 of a width x height screen;
// pixels holds the band's first row and stride is the distance between rows in pixels.
void BlendTextRows(const PlacedText& text, const PixelFormat& format, std::uint32_t width, std::uint32_t height,
                   std::uint32_t firstRow, std::uint32_t rowCount, std::uint32_t* pixels, std::size_t stride);

// The same for the area's columns alone, which lie on the screen: pixels holds the area's top left pixel.
void BlendTextArea(const PlacedText& text, const PixelFormat& format, std::uint32_t width, std::uint32_t height,
                   const PatternRect& area, std::uint32_t* pixels, std::size_t stride);

// The four texts of the pattern, in the order the Windows program draws them: the title in the
// title font; the label, the caption and the resolution in the label font.
constexpr int kPatternTexts = 4;

struct PatternTexts {
    std::uint32_t width, height;
    PlacedText texts[kPatternTexts];
};

PatternTexts PlacePatternTexts(std::uint32_t W, std::uint32_t H, const GlyphSet& titleGlyphs,
                               const GlyphSet& labelGlyphs);

// Every character the pattern's texts can hold, for a rasteriser to prepare.
extern const char kPatternCharacters[];

void PaintTextRows(const PatternTexts& texts, const PixelFormat& format, std::uint32_t firstRow,
                   std::uint32_t rowCount, std::uint32_t* pixels, std::size_t stride);
