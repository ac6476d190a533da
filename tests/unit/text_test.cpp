// Placing and blending the texts, with a fixture of known glyph masks instead of a real font:
// the baseline, centring (padding included), clipping to the box, the blend's rounding, and
// bands cut through glyphs.
#include "pattern/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pattern/raster.h"

namespace {

constexpr PixelFormat kColorFormat = {0, 8, 16, 0};  // a pixel is its 0x00BBGGRR colour
constexpr std::uint32_t kPaper = 0x00102030;

void AddGlyph(GlyphSet& set, char c, std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t advance,
              const std::vector<std::uint8_t>& coverage) {
    GlyphMask& glyph = set.glyphs[static_cast<unsigned char>(c)];
    glyph = {left, top, width, width ? static_cast<std::int32_t>(coverage.size()) / width : 0, advance,
             set.coverage.size()};
    set.coverage.insert(set.coverage.end(), coverage.begin(), coverage.end());
}

// 'I': a full 2x3 bar one column right of the pen and 3 rows above the baseline; ' ': advance
// only; 'o': a 3x2 blob of partial coverage that reaches one row below the baseline.
GlyphSet FixtureGlyphs() {
    GlyphSet set;
    set.ascent = 5;
    AddGlyph(set, 'I', 1, 3, 2, 4, {255, 255, 255, 255, 255, 255});
    AddGlyph(set, ' ', 0, 0, 0, 3, {});
    AddGlyph(set, 'o', 0, 1, 3, 3, {64, 128, 64, 128, 255, 128});
    return set;
}

struct Canvas {
    std::uint32_t width, height;
    std::vector<std::uint32_t> pixels;

    Canvas(std::uint32_t w, std::uint32_t h) : width(w), height(h), pixels(std::size_t{w} * h, kPaper) {}
    std::uint32_t at(std::uint32_t x, std::uint32_t y) const { return pixels[std::size_t{y} * width + x]; }
    void Blend(const PlacedText& text) {
        BlendTextRows(text, kColorFormat, width, height, 0, height, pixels.data(), width);
    }
    // The columns of the given row that the text changed, as a string of '#' and '.'.
    std::string Row(std::uint32_t y) const {
        std::string row;
        for (std::uint32_t x = 0; x < width; ++x) row += at(x, y) == kPaper ? '.' : '#';
        return row;
    }
};

TEST(TextPlacement, TheBaselineLiesTheAscentBelowTheBoxTop) {
    const GlyphSet glyphs = FixtureGlyphs();
    const PlacedText text = PlaceText(glyphs, "I", {0, 10, 16, 30}, kColorWhite);
    EXPECT_EQ(text.baseline, 15);
    Canvas canvas(16, 30);
    canvas.Blend(text);
    // Rows 12, 13 and 14: three rows above the baseline, the baseline's own row left alone.
    EXPECT_EQ(canvas.Row(11), "................");
    EXPECT_EQ(canvas.Row(12), ".......##.......");
    EXPECT_EQ(canvas.Row(14), ".......##.......");
    EXPECT_EQ(canvas.Row(15), "................");
}

TEST(TextPlacement, CentresTheSumOfAdvancesPaddingIncluded) {
    const GlyphSet glyphs = FixtureGlyphs();
    const struct {
        const char* text;
        PatternRect box;
        std::int32_t penLeft;
    } cases[] = {
        {"I", {0, 0, 16, 8}, 6},      // (0 + 16 - 4) / 2
        {"I ", {0, 0, 16, 8}, 4},     // the trailing space counts: (16 - 7) / 2, left of centre
        {"I  ", {0, 0, 16, 8}, 3},    // (16 - 10) / 2
        {"II", {5, 0, 20, 8}, 8},     // (5 + 20 - 8) / 2, truncated
        {"IIII", {0, 0, 13, 8}, -1},  // wider than the box: (13 - 16) / 2 truncates towards zero
        {"", {0, 0, 16, 8}, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        EXPECT_EQ(PlaceText(glyphs, c.text, c.box, kColorWhite).penLeft, c.penLeft);
    }
    EXPECT_EQ(TextWidth(glyphs, "I o"), 10);
    EXPECT_EQ(TextWidth(glyphs, "I\x7f\xe9"), 4);  // characters without a glyph take no room
}

TEST(TextPlacement, DrawsNothingOutsideItsBox) {
    GlyphSet glyphs = FixtureGlyphs();
    glyphs.ascent = 2;  // the bars reach a row above the cell, as accents do
    Canvas canvas(12, 10);
    // The bars stand on rows 4 to 6 and in columns 1-2, 5-6 and 9-10; the box holds row 5 alone
    // and cuts the first bar's left column and the last bar's right one.
    const PlacedText text = PlaceText(glyphs, "III", {2, 5, 10, 6}, kColorWhite);
    ASSERT_EQ(text.penLeft, 0);  // (2 + 10 - 12) / 2
    canvas.Blend(text);
    EXPECT_EQ(canvas.Row(4), "............");
    EXPECT_EQ(canvas.Row(5), "..#..##..#..");
    EXPECT_EQ(canvas.Row(6), "............");
    // A box reaching beyond the screen on every side is clipped to the screen: the bars from
    // column -7 on stand on rows -2 to 0.
    Canvas small(3, 2);
    small.Blend(PlaceText(glyphs, "IIII", {-20, -1, 20, 40}, kColorWhite));
    EXPECT_EQ(small.Row(0), ".##");
    EXPECT_EQ(small.Row(1), "...");
}

TEST(TextBlend, MixesEachChannelRoundedToNearest) {
    const struct {
        std::uint8_t below, text, coverage, want;
    } cases[] = {
        {0, 255, 255, 255},    // full coverage: the text colour
        {0, 255, 128, 128},    // 127.5 up
        {0, 255, 1, 1},        // 1.0
        {255, 0, 1, 254},      // 254.0
        {0, 238, 128, 119},    // 119.47 down
        {0, 168, 191, 126},    // 125.84 up
        {128, 4, 64, 97},      // 96.88 up
        {3, 3, 200, 3},        // the same colour stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.below) + " under " + std::to_string(c.text) + " at " + std::to_string(c.coverage));
        GlyphSet glyphs;
        AddGlyph(glyphs, 'x', 0, 1, 1, 1, {c.coverage});
        glyphs.ascent = 1;
        // The channel sits in red, green and blue in turn; the others stay as they were.
        for (const int shift : {0, 8, 16}) {
            std::uint32_t pixel = 0x00555555u & ~(0xFFu << shift);
            pixel |= std::uint32_t{c.below} << shift;
            const PatternColor color = (std::uint32_t{c.text} << shift) | (0x00555555u & ~(0xFFu << shift));
            BlendTextRows(PlaceText(glyphs, "x", {0, 0, 1, 1}, color), kColorFormat, 1, 1, 0, 1, &pixel, 1);
            EXPECT_EQ(pixel, (std::uint32_t{c.want} << shift) | (0x00555555u & ~(0xFFu << shift))) << "shift " << shift;
        }
    }
}

// A mask wider than eight pixels, with stretches of no coverage and of full coverage longer and
// shorter than eight, blended whole and in areas starting at any column: every pixel takes what
// its own coverage gives.
TEST(TextBlend, WideMasksBlendEachPixelByItsCoverage) {
    constexpr std::int32_t kWidth = 37;
    std::vector<std::uint8_t> mask;
    for (int i = 0; i < kWidth; ++i) mask.push_back(i < 8 ? 0 : i < 17 ? 255 : i < 20 ? static_cast<std::uint8_t>(60 * i) : i < 28 ? 255 : 0);
    for (int i = 0; i < kWidth; ++i) mask.push_back(255);
    for (int i = 0; i < kWidth; ++i) mask.push_back(static_cast<std::uint8_t>(i % 2 ? 255 : 0));
    GlyphSet glyphs;
    AddGlyph(glyphs, 'x', 0, 3, kWidth, kWidth, mask);
    glyphs.ascent = 3;
    const PlacedText text = PlaceText(glyphs, "x", {0, 0, kWidth, 3}, kColorOrange);
    const auto want = [&](std::size_t i) {
        std::uint32_t pixel = 0;
        for (const int shift : {0, 8, 16}) {
            const std::uint32_t below = kPaper >> shift & 0xFF, color = kColorOrange >> shift & 0xFF, c = mask[i];
            pixel |= (below * (255 - c) + color * c + 127) / 255 << shift;
        }
        return pixel;
    };
    for (const std::int32_t left : {0, 1, 5, 9, 20}) {
        SCOPED_TRACE("from column " + std::to_string(left));
        const auto width = static_cast<std::size_t>(kWidth - left);
        std::vector<std::uint32_t> pixels(width * 3, kPaper);
        BlendTextArea(text, kColorFormat, kWidth, 3, {left, 0, kWidth, 3}, pixels.data(), width);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            EXPECT_EQ(pixels[i], want(i / width * kWidth + static_cast<std::size_t>(left) + i % width)) << "pixel " << i;
    }
}

TEST(TextBlend, KeepsTheFormatsAlwaysSetBits) {
    GlyphSet glyphs;
    AddGlyph(glyphs, 'x', 0, 1, 1, 1, {128});
    glyphs.ascent = 1;
    std::uint32_t pixel = ToPixel(kColorBlack, kPixelFormatRgba);
    BlendTextRows(PlaceText(glyphs, "x", {0, 0, 1, 1}, kColorOrange), kPixelFormatRgba, 1, 1, 0, 1, &pixel, 1);
    EXPECT_EQ(pixel, 0xFF025477u);  // alpha 255, blue 2, green 84, red 119
}

TEST(PatternTexts, TheResolutionIsDrawnWithItsPadding) {
    const GlyphSet title = FixtureGlyphs(), label = FixtureGlyphs();
    const PatternTexts texts = PlacePatternTexts(800, 600, title, label);
    const PatternLayout layout = ComputePatternLayout(800, 600);
    EXPECT_EQ(texts.texts[0].text, "Tavrel Pattern Version 2.00");
    EXPECT_EQ(texts.texts[0].glyphs, &title);
    EXPECT_EQ(texts.texts[1].box, layout.labelBox);
    EXPECT_EQ(texts.texts[2].color, kColorOrange);
    EXPECT_EQ(texts.texts[3].text, "800x600  ");
    EXPECT_EQ(texts.texts[3].box, layout.valueBox);
}

// Tall glyphs, so that many bands cut through them.
GlyphSet TallGlyphs() {
    GlyphSet glyphs;
    glyphs.ascent = 20;
    for (const char c : std::string(kPatternCharacters)) {
        if (glyphs.glyphs[static_cast<unsigned char>(c)].advance) continue;
        std::vector<std::uint8_t> mask(7 * 24);
        for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<std::uint8_t>((i * 37 + static_cast<unsigned char>(c)) % 256);
        AddGlyph(glyphs, c, -1, 22, 7, c == ' ' ? 4 : 6, mask);
    }
    return glyphs;
}

// Bands of every height through the texts, each blended over its raster band alone, equal the
// same rows of the whole picture; so do areas of some of the columns.
TEST(PatternTexts, BandsAndAreasEqualTheSamePixelsOfTheWholePicture) {
    constexpr std::uint32_t W = 1021, H = 767;
    const GlyphSet glyphs = TallGlyphs();
    const PatternRaster raster = PrepareRaster(W, H, kPixelFormatXrgb);
    const PatternTexts texts = PlacePatternTexts(W, H, glyphs, glyphs);
    std::vector<std::uint32_t> whole(std::size_t{W} * H);
    PaintRasterRows(raster, 0, H, whole.data(), W);
    const std::vector<std::uint32_t> rasterOnly = whole;
    PaintTextRows(texts, kPixelFormatXrgb, 0, H, whole.data(), W);
    ASSERT_NE(whole, rasterOnly);

    for (std::uint32_t bandHeight : {1u, 2u, 5u, 13u, 100u}) {
        SCOPED_TRACE("bands of " + std::to_string(bandHeight) + " rows");
        std::vector<std::uint32_t> band(std::size_t{W} * bandHeight);
        for (std::uint32_t first = 0; first < H; first += bandHeight) {
            PaintRasterRows(raster, first, bandHeight, band.data(), W);
            PaintTextRows(texts, kPixelFormatXrgb, first, bandHeight, band.data(), W);
            for (std::uint32_t i = 0; i < bandHeight && first + i < H; ++i)
                ASSERT_TRUE(std::equal(band.begin() + std::ptrdiff_t{i} * W, band.begin() + std::ptrdiff_t{i + 1} * W,
                                       whole.begin() + std::ptrdiff_t{first + i} * W))
                    << "row " << first + i;
        }
    }

    const struct {
        std::int32_t left, right;
    } columns[] = {{0, 1}, {470, 471}, {471, 500}, {380, 620}, {0, W}};
    for (const auto& c : columns) {
        const auto width = static_cast<std::uint32_t>(c.right - c.left);
        for (std::uint32_t bandHeight : {1u, 5u, H}) {
            SCOPED_TRACE("columns " + std::to_string(c.left) + " to " + std::to_string(c.right) + ", bands of " +
                         std::to_string(bandHeight) + " rows");
            std::vector<std::uint32_t> band(std::size_t{width} * bandHeight);
            for (std::uint32_t first = 0; first < H; first += bandHeight) {
                const PatternRect area = {c.left, static_cast<std::int32_t>(first), c.right,
                                          static_cast<std::int32_t>(first + bandHeight)};
                PaintRasterArea(raster, area, band.data(), width);
                for (const PlacedText& text : texts.texts)
                    BlendTextArea(text, kPixelFormatXrgb, W, H, area, band.data(), width);
                for (std::uint32_t i = 0; i < bandHeight && first + i < H; ++i) {
                    const std::uint32_t* row = band.data() + std::size_t{i} * width;
                    ASSERT_TRUE(std::equal(row, row + width, whole.data() + std::size_t{first + i} * W + c.left))
                        << "row " << first + i;
                }
            }
        }
    }
}

}  // namespace
