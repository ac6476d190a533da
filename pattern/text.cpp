// Placing the pattern's texts in their boxes and blending glyph coverage into rows of pixels.
#include "text.h"

#include <algorithm>
#include <cstring>

#include "resolution.h"
#include "texts.h"

// Centres the pattern's texts in their boxes and blends their glyph masks over pixels already
// painted. PlacePatternTexts measures and places them for one screen size; PaintTextRows then
// passes each to BlendTextRows, which turns a band into a full-width area for BlendTextArea, where
// clipping and blending happen. Placed texts only point to their glyph sets, which must outlive
// them. The background must be painted first, and blending the same band twice would darken or
// lighten partly covered pixels again.
const char kPatternCharacters[] = "Tavrel Pattern Version 2.00 ORQ Current Resolution is 0123456789x";

namespace {

// The unsigned cast sends bytes from 0x80 up past the table's end, where a signed char would give
// a negative index. Callers skip a null.
const GlyphMask* Glyph(const GlyphSet& glyphs, char c) {
    const auto code = static_cast<unsigned char>(c);
    return code < kGlyphCodes ? &glyphs.glyphs[code] : nullptr;
}

std::uint32_t Channel(std::uint32_t pixel, std::uint8_t shift) {
    return pixel >> shift & 0xFF;
}

// The text colour over the pixel with the given coverage, each channel rounded to nearest.
std::uint32_t Blend(std::uint32_t pixel, std::uint32_t textPixel, std::uint32_t coverage, const PixelFormat& f) {
    std::uint32_t out = f.alwaysSet;
    for (const std::uint8_t shift : {f.redShift, f.greenShift, f.blueShift}) {
        // Adding 127 before dividing rounds to nearest: 100 under 200 at coverage 51 gives (20400
        // + 10200 + 127) / 255 = 120. The result is at most 255, so it cannot spill into the next
        // channel.
        const std::uint32_t mixed = (Channel(pixel, shift) * (255 - coverage) + Channel(textPixel, shift) * coverage + 127) / 255;
        out |= mixed << shift;
    }
    return out;
}

}  // namespace

std::int32_t TextWidth(const GlyphSet& glyphs, const std::string& text) {
    std::int32_t width = 0;
    for (const char c : text)
        if (const GlyphMask* glyph = Glyph(glyphs, c)) width += glyph->advance;
    return width;
}

PlacedText PlaceText(const GlyphSet& glyphs, const std::string& text, const PatternRect& box, PatternColor color) {
    // DrawText's centring: the halved sum truncates towards zero, also when the text is wider
    // than its box.
    const std::int64_t sum = std::int64_t{box.left} + box.right - TextWidth(glyphs, text);
    // A text 107 wide in a box from 0 to 100 has the sum -7 and starts at -3, where a right shift
    // would give -4.
    return {&glyphs, text, box, color, static_cast<std::int32_t>(sum / 2), box.top + glyphs.ascent};
}

void BlendTextRows(const PlacedText& text, const PixelFormat& format, std::uint32_t width, std::uint32_t height,
                   std::uint32_t firstRow, std::uint32_t rowCount, std::uint32_t* pixels, std::size_t stride) {
    if (firstRow >= height) return;
    // Added in 64 bits, since firstRow + rowCount could wrap in 32.
    const auto bandEnd = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{firstRow} + rowCount, height));
    BlendTextArea(text, format, width, height,
                  {0, static_cast<std::int32_t>(firstRow), static_cast<std::int32_t>(width),
                   static_cast<std::int32_t>(bandEnd)},
                  pixels, stride);
}

void BlendTextArea(const PlacedText& text, const PixelFormat& format, std::uint32_t width, std::uint32_t height,
                   const PatternRect& area, std::uint32_t* pixels, std::size_t stride) {
    // The rows and columns that may change: inside the box, the screen and the area.
    const std::int64_t clipTop = std::max<std::int64_t>({text.box.top, 0, area.top});
    const std::int64_t clipBottom = std::min<std::int64_t>({text.box.bottom, height, area.bottom});
    const std::int64_t clipLeft = std::max<std::int64_t>({text.box.left, 0, area.left});
    const std::int64_t clipRight = std::min<std::int64_t>({text.box.right, width, area.right});
    if (clipTop >= clipBottom || clipLeft >= clipRight) return;

    const std::uint32_t textPixel = ToPixel(text.color, format);
    std::int64_t pen = text.penLeft;
    for (const char c : text.text) {
        const GlyphMask* glyph = Glyph(*text.glyphs, c);
        if (!glyph) continue;
        const std::int64_t left = pen + glyph->left, top = std::int64_t{text.baseline} - glyph->top;
        // The pen moves on before any clipping, so a glyph outside the area still shifts those
        // after it and each band places them alike.
        pen += glyph->advance;
        const std::int64_t x0 = std::max(left, clipLeft), x1 = std::min(left + glyph->width, clipRight);
        const std::int64_t y0 = std::max(top, clipTop), y1 = std::min(top + glyph->height, clipBottom);
        for (std::int64_t y = y0; y < y1; ++y) {
            // Skips whole mask rows, then the columns clipped on the left: for a glyph 10 wide at
            // column 37 with the clip at 40, its row 2 starts at byte 2 * 10 + 3 = 23.
            const std::uint8_t* mask = text.glyphs->coverage.data() + glyph->offset +
                                       static_cast<std::size_t>((y - top) * glyph->width + (x0 - left));
            std::uint32_t* row = pixels + static_cast<std::size_t>(y - area.top) * stride;
            // Full coverage blends to the text colour itself. Large glyphs are mostly empty or
            // full: eight coverage bytes that are all one or the other are skipped or filled at once.
            const std::int64_t end = x1 - area.left;
            for (std::int64_t x = x0 - area.left; x < end;) {
                // The value 1 is neither all empty nor all full, so with fewer than eight columns
                // left the loop goes byte by byte and reads nothing past the clipped row.
                std::uint64_t eight = 1;
                if (end - x >= 8) std::memcpy(&eight, mask, sizeof eight);
                if (eight == 0 || eight == ~std::uint64_t{0}) {
                    if (eight != 0) std::fill_n(row + x, 8, textPixel);
                    x += 8;
                    mask += 8;
                    continue;
                }
                if (*mask == 255)
                    row[x] = textPixel;
                else if (*mask)
                    row[x] = Blend(row[x], textPixel, *mask, format);
                // After a mixed group only one pixel is done, and the next eight are tested from
                // there, so a run may start at any column.
                ++x;
                ++mask;
            }
        }
    }
}

PatternTexts PlacePatternTexts(std::uint32_t W, std::uint32_t H, const GlyphSet& titleGlyphs,
                               const GlyphSet& labelGlyphs) {
    const PatternLayout layout = ComputePatternLayout(W, H);
    // Has to come before g_ResField is placed below. PlacedText holds its own string, so
    // formatting again later does not change a text already placed.
    FormatResolution(W, H);
    return {W, H,
            {PlaceText(titleGlyphs, kTitleText, layout.titleBox, kColorWhite),
             PlaceText(labelGlyphs, kLabelText, layout.labelBox, kColorWhite),
             PlaceText(labelGlyphs, kCaptionText, layout.captionBox, kColorOrange),
             PlaceText(labelGlyphs, g_ResField, layout.valueBox, kColorOrange)}};
}

void PaintTextRows(const PatternTexts& texts, const PixelFormat& format, std::uint32_t firstRow,
                   std::uint32_t rowCount, std::uint32_t* pixels, std::size_t stride) {
    for (const PlacedText& text : texts.texts)
        BlendTextRows(text, format, texts.width, texts.height, firstRow, rowCount, pixels, stride);
}
