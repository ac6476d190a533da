// The glyphs rendered a band of rows at a time from outlines, against FreeType's own rendering of
// each whole glyph (what FT_Render_Glyph gives): the same place, the same size, every coverage
// byte the same, however the rows are cut.
#include <ft2build.h>
#include FT_OUTLINE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "face_suite.h"
#include "export/font.h"

namespace {

struct WholeMask {
    std::int32_t left = 0, top = 0, width = 0, height = 0;
    std::vector<std::uint8_t> coverage;
};

// The glyph straight from FreeType: loaded at the size as the outlines are, and rendered whole
// by FT_Render_Glyph.
WholeMask RenderWhole(const PatternFace& face, const PatternFont& size, char c) {
    WholeMask whole;
    std::int32_t ascent = 0;
    FT_Face ft = face.face.get();
    if (!SizePatternFace(face, size, ascent) || FT_Load_Char(ft, static_cast<unsigned char>(c), kPatternLoadFlags) != 0 ||
        FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_NORMAL) != 0) {
        FT_Set_Transform(ft, nullptr, nullptr);
        return whole;
    }
    const FT_Bitmap& bitmap = ft->glyph->bitmap;
    whole.left = ft->glyph->bitmap_left;
    whole.top = ft->glyph->bitmap_top;
    whole.width = static_cast<std::int32_t>(bitmap.width);
    whole.height = static_cast<std::int32_t>(bitmap.rows);
    for (std::int32_t row = 0; row < whole.height; ++row) {
        const unsigned char* from = bitmap.buffer + row * bitmap.pitch;
        whole.coverage.insert(whole.coverage.end(), from, from + whole.width);
    }
    FT_Set_Transform(ft, nullptr, nullptr);
    return whole;
}

class GlyphRows : public FaceSuite {};

// The pattern's fonts at small, odd, 1080p-like, 8K-like and larger sizes: cell height, average width.
constexpr PatternFont kSizes[] = {{1, 1}, {3, 2}, {7, 5}, {13, 11}, {36, 32}, {41, 27}, {144, 128}, {166, 109},
                                  {311, 200}};

TEST_F(GlyphRows, EqualFreeTypesWholeGlyphsCutIntoAnyBands) {
    constexpr std::int32_t kBaseline = 1000;
    for (const PatternFont& size : kSizes) {
        PatternOutlines outlines;
        LoadPatternOutlines(*face_, size, outlines);
        for (const char* c = kPatternCharacters; *c; ++c) {
            const WholeMask whole = RenderWhole(*face_, size, *c);
            const GlyphMask& place = outlines.metrics.glyphs[static_cast<unsigned char>(*c)];
            SCOPED_TRACE(std::string("'") + *c + "' at " + std::to_string(size.height) + "x" + std::to_string(size.width));
            EXPECT_EQ(std::vector<std::int32_t>({place.left, place.top, place.width, place.height}),
                      std::vector<std::int32_t>({whole.left, whole.top, whole.width, whole.height}));
            // Bands of 1, 2, 3 and 7 rows, and one band holding the whole glyph and more.
            for (const std::int32_t band : {1, 2, 3, 7, 100000}) {
                std::vector<std::uint8_t> joined;
                const std::int32_t first = kBaseline - whole.top;
                for (std::int32_t row = first - band; row < first + whole.height; row += band) {
                    const GlyphSet rows = RenderGlyphRows(*face_, outlines, std::string(1, *c), kBaseline, row, row + band);
                    const GlyphMask& cut = rows.glyphs[static_cast<unsigned char>(*c)];
                    joined.insert(joined.end(), rows.coverage.begin() + static_cast<std::ptrdiff_t>(cut.offset),
                                  rows.coverage.begin() + static_cast<std::ptrdiff_t>(cut.offset) +
                                      static_cast<std::ptrdiff_t>(cut.width) * cut.height);
                }
                EXPECT_TRUE(joined == whole.coverage) << "in bands of " << band << " rows";
            }
        }
    }
}

// A text's glyphs rendered together, in a band through them, each hold what the glyph rendered
// alone holds.
TEST_F(GlyphRows, EachGlyphOfATextIsRenderedAsAlone) {
    PatternOutlines outlines;
    LoadPatternOutlines(*face_, {144, 128}, outlines);
    constexpr std::int32_t kBaseline = 1000;
    const std::string text = kPatternCharacters;
    const GlyphSet together = RenderGlyphRows(*face_, outlines, text, kBaseline, kBaseline - 60, kBaseline + 10);
    for (const char c : text) {
        SCOPED_TRACE(std::string("'") + c + "'");
        const GlyphSet alone = RenderGlyphRows(*face_, outlines, std::string(1, c), kBaseline, kBaseline - 60, kBaseline + 10);
        const GlyphMask& a = alone.glyphs[static_cast<unsigned char>(c)];
        const GlyphMask& t = together.glyphs[static_cast<unsigned char>(c)];
        ASSERT_EQ(std::vector<std::int32_t>({t.top, t.width, t.height}), std::vector<std::int32_t>({a.top, a.width, a.height}));
        const auto size = static_cast<std::ptrdiff_t>(a.width) * a.height;
        EXPECT_TRUE(std::equal(together.coverage.begin() + static_cast<std::ptrdiff_t>(t.offset),
                               together.coverage.begin() + static_cast<std::ptrdiff_t>(t.offset) + size,
                               alone.coverage.begin() + static_cast<std::ptrdiff_t>(a.offset)));
    }
}

// A glyph's mask rendered one column at a time straight from its outline: FreeType folds the cover
// of cells left of a clip box into the box, so each column holds what the whole rendering would.
std::vector<std::uint8_t> RenderByColumns(const PatternFace& face, const PatternOutlines& outlines, char c) {
    const GlyphMask& place = outlines.metrics.glyphs[static_cast<unsigned char>(c)];
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(place.width) * static_cast<std::size_t>(place.height));
    struct Column {
        std::uint8_t* mask;
        std::int32_t width, height, x;
    } column{mask.data(), place.width, place.height, 0};
    FT_Raster_Params params{};
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.user = &column;
    params.gray_spans = [](int y, int count, const FT_Span* spans, void* user) {
        const auto& to = *static_cast<const Column*>(user);
        for (int i = 0; i < count; ++i)
            if (spans[i].x <= to.x && to.x < spans[i].x + spans[i].len && y >= 0 && y < to.height)
                to.mask[static_cast<std::size_t>((to.height - 1 - y) * to.width + to.x)] = spans[i].coverage;
    };
    auto* outline = reinterpret_cast<FT_OutlineGlyph>(outlines.outlines[static_cast<unsigned char>(c)].get());
    for (column.x = 0; column.x < place.width; ++column.x) {
        params.clip_box = {column.x, 0, column.x + 1, place.height};
        EXPECT_EQ(FT_Outline_Render(face.library.get(), &outline->outline, &params), 0);
    }
    return mask;
}

// Glyphs stretched so flat that one row of a stroke needs more cells than FreeType's rasteriser
// holds at a time (the fonts of 37349x62 and 65535x936): there FT_Render_Glyph itself fails, and
// every row must still have its coverage, in bands of any height.
TEST_F(GlyphRows, FlatGlyphsKeepEveryRow) {
    constexpr std::int32_t kBaseline = 1000;
    for (const PatternFont& size : {PatternFont{2, 622}, PatternFont{36, 936}}) {
        PatternOutlines outlines;
        LoadPatternOutlines(*face_, size, outlines);
        for (const char* c = kPatternCharacters; *c; ++c) {
            if (!outlines.outlines[static_cast<unsigned char>(*c)]) continue;
            SCOPED_TRACE(std::string("'") + *c + "' at " + std::to_string(size.height) + "x" + std::to_string(size.width));
            const std::vector<std::uint8_t> columns = RenderByColumns(*face_, outlines, *c);
            const GlyphMask& place = outlines.metrics.glyphs[static_cast<unsigned char>(*c)];
            for (const std::int32_t band : {1, 100000}) {
                std::vector<std::uint8_t> joined;
                const std::int32_t first = kBaseline - place.top;
                for (std::int32_t row = first; row < first + place.height; row += band) {
                    const GlyphSet rows = RenderGlyphRows(*face_, outlines, std::string(1, *c), kBaseline, row, row + band);
                    const GlyphMask& cut = rows.glyphs[static_cast<unsigned char>(*c)];
                    joined.insert(joined.end(), rows.coverage.begin() + static_cast<std::ptrdiff_t>(cut.offset),
                                  rows.coverage.begin() + static_cast<std::ptrdiff_t>(cut.offset) +
                                      static_cast<std::ptrdiff_t>(cut.width) * cut.height);
                }
                EXPECT_TRUE(joined == columns) << "in bands of " << band << " rows";
            }
        }
    }
}

TEST_F(GlyphRows, HoldOnlyTheRowsAsked) {
    PatternOutlines outlines;
    LoadPatternOutlines(*face_, {2520, 936}, outlines);  // the label font at 65535x65535
    const GlyphMask& whole = outlines.metrics.glyphs['O'];
    ASSERT_GT(whole.height, 1500);
    const GlyphSet rows = RenderGlyphRows(*face_, outlines, "ORQ", 5000, 4000, 4004);
    EXPECT_EQ(rows.glyphs['O'].height, 4);
    EXPECT_EQ(rows.glyphs['O'].top, 5000 - 4000);  // the band's first row, counted above the baseline
    EXPECT_LE(rows.coverage.size(), std::size_t{3} * 4 * 2000);
    EXPECT_EQ(RenderGlyphRows(*face_, outlines, "ORQ", 5000, 9000, 9004).coverage.size(), 0u);  // below them all
}

}  // namespace
