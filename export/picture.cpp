// The raster, then each text's glyphs rendered for the band's rows only and blended over it.
#include "picture.h"

#include <algorithm>

// Keeps only the address of face, which PaintPictureArea reads at each text it renders, so the
// face must outlive the picture. ExportPng declares its face first for that reason to hold.
std::unique_ptr<PatternPicture> PreparePicture(std::uint32_t W, std::uint32_t H, const PixelFormat& format,
                                               const PatternFace& face) {
    auto picture = std::make_unique<PatternPicture>();
    picture->width = W;
    picture->height = H;
    picture->format = format;
    picture->raster = PrepareRaster(W, H, format);
    const PatternLayout layout = ComputePatternLayout(W, H);
    LoadPatternOutlines(face, layout.titleFont, picture->title);
    LoadPatternOutlines(face, layout.labelFont, picture->label);
    // Comes after both outlines are loaded, since the texts are placed by those metrics and keep
    // pointers to them.
    picture->texts = PlacePatternTexts(W, H, picture->title.metrics, picture->label.metrics);
    picture->face = &face;
    return picture;
}

void PaintPictureRows(const PatternPicture& picture, std::uint32_t firstRow, std::uint32_t rowCount,
                      std::uint32_t* pixels, std::size_t stride) {
    if (firstRow >= picture.height) return;
    // Added in 64 bits, so a large rowCount cannot wrap around: at height 1080, firstRow 1072 and
    // rowCount 16 give 1088, cut to 1080.
    const auto end = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{firstRow} + rowCount, picture.height));
    PaintPictureArea(picture,
                     {0, static_cast<std::int32_t>(firstRow), static_cast<std::int32_t>(picture.width),
                      static_cast<std::int32_t>(end)},
                     pixels, stride);
}

void PaintPictureArea(const PatternPicture& picture, const PatternRect& area, std::uint32_t* pixels,
                      std::size_t stride) {
    PaintRasterArea(picture.raster, area, pixels, stride);
    for (const PlacedText& text : picture.texts.texts) {
        // Only the rows of the area that the text's box clips it to.
        const std::int64_t first = std::max(area.top, text.box.top);
        const std::int64_t end = std::min<std::int64_t>({area.bottom, std::int64_t{picture.height}, text.box.bottom});
        // A text that misses the area in rows or columns is passed over before any glyph is
        // rendered.
        if (first >= end || std::max(area.left, text.box.left) >= std::min(area.right, text.box.right)) continue;
        // The address tells which outlines placed the text, so text.glyphs must still point at the
        // picture's own metrics here.
        const PatternOutlines& outlines = text.glyphs == &picture.title.metrics ? picture.title : picture.label;
        const GlyphSet rows = RenderGlyphRows(*picture.face, outlines, text.text, text.baseline,
                                              static_cast<std::int32_t>(first), static_cast<std::int32_t>(end));
        // The copy alone points at the rows just rendered, which last one turn of the loop; the
        // picture stays unchanged for the next band.
        PlacedText band = text;
        band.glyphs = &rows;
        BlendTextArea(band, picture.format, picture.width, picture.height, area, pixels, stride);
    }
}

// Walks the pen over the stored metrics and renders nothing.
std::vector<PatternRect> TextInkAreas(const PatternPicture& picture) {
    std::vector<PatternRect> areas;
    for (const PlacedText& text : picture.texts.texts) {
        // Starts inside out, so the first inked glyph sets the edges and a text without ink ends
        // up empty.
        std::int64_t top = text.box.bottom, bottom = text.box.top, left = text.box.right, right = text.box.left;
        std::int64_t pen = text.penLeft;
        for (const char c : text.text) {
            const auto code = static_cast<unsigned char>(c);
            if (code >= kGlyphCodes) continue;
            const GlyphMask& glyph = text.glyphs->glyphs[code];
            const std::int64_t glyphLeft = pen + glyph.left;
            pen += glyph.advance;
            // Tested after the pen has moved, so a blank glyph still takes up its advance.
            if (glyph.height == 0 || glyph.width == 0) continue;
            // glyph.top counts upwards from the baseline: baseline 50, top 12 and height 15 give
            // rows 38 up to, not including, 53.
            top = std::min<std::int64_t>(top, std::int64_t{text.baseline} - glyph.top);
            bottom = std::max<std::int64_t>(bottom, std::int64_t{text.baseline} - glyph.top + glyph.height);
            left = std::min(left, glyphLeft);
            right = std::max(right, glyphLeft + glyph.width);
        }
        top = std::max<std::int64_t>({top, text.box.top, 0});
        bottom = std::min<std::int64_t>({bottom, text.box.bottom, std::int64_t{picture.height}});
        left = std::max<std::int64_t>({left, text.box.left, 0});
        right = std::min<std::int64_t>({right, text.box.right, std::int64_t{picture.width}});
        // An empty area is still added, so that each result keeps the index of its text.
        if (top >= bottom || left >= right)
            areas.push_back({});
        else
            areas.push_back({static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                             static_cast<std::int32_t>(right), static_cast<std::int32_t>(bottom)});
    }
    return areas;
}
