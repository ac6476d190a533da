// The raster, then each text's glyphs rendered for the band's rows only and blended over it.
#include "picture.h"

#include <algorithm>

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
    picture->texts = PlacePatternTexts(W, H, picture->title.metrics, picture->label.metrics);
    picture->face = &face;
    return picture;
}

void PaintPictureRows(const PatternPicture& picture, std::uint32_t firstRow, std::uint32_t rowCount,
                      std::uint32_t* pixels, std::size_t stride) {
    PaintRasterRows(picture.raster, firstRow, rowCount, pixels, stride);
    for (const PlacedText& text : picture.texts.texts) {
        // Only the rows of the band that the text's box clips it to.
        const std::int64_t first = std::max<std::int64_t>(firstRow, text.box.top);
        const std::int64_t end = std::min({std::int64_t{firstRow} + rowCount, std::int64_t{picture.height},
                                           std::int64_t{text.box.bottom}});
        if (first >= end) continue;
        const PatternOutlines& outlines = text.glyphs == &picture.title.metrics ? picture.title : picture.label;
        const GlyphSet rows = RenderGlyphRows(*picture.face, outlines, text.text, text.baseline,
                                              static_cast<std::int32_t>(first), static_cast<std::int32_t>(end));
        PlacedText band = text;
        band.glyphs = &rows;
        BlendTextRows(band, picture.format, picture.width, picture.height, firstRow, rowCount, pixels, stride);
    }
}

std::vector<RowSpan> TextInkRows(const PatternPicture& picture) {
    std::vector<RowSpan> rows;
    for (const PlacedText& text : picture.texts.texts) {
        std::int64_t first = text.box.bottom, end = text.box.top;
        for (const char c : text.text) {
            const auto code = static_cast<unsigned char>(c);
            if (code >= kGlyphCodes) continue;
            const GlyphMask& glyph = text.glyphs->glyphs[code];
            if (glyph.height == 0 || glyph.width == 0) continue;
            first = std::min<std::int64_t>(first, std::int64_t{text.baseline} - glyph.top);
            end = std::max<std::int64_t>(end, std::int64_t{text.baseline} - glyph.top + glyph.height);
        }
        first = std::max<std::int64_t>({first, text.box.top, 0});
        end = std::min<std::int64_t>({end, text.box.bottom, std::int64_t{picture.height}});
        if (first >= end) first = end = 0;
        rows.push_back({static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end)});
    }
    return rows;
}
