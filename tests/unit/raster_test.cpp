// The raster against the reference screen, pixel for pixel, whole and band by band.
#include "pattern/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/reference/reference.h"

namespace {

// In this format a pixel is the 0x00BBGGRR colour itself, as in the reference.
constexpr PixelFormat kColorFormat = {0, 8, 16, 0};

std::vector<std::uint32_t> PaintWhole(std::uint32_t W, std::uint32_t H, const PixelFormat& format = kColorFormat) {
    std::vector<std::uint32_t> pixels(std::size_t{W} * H);
    PaintRasterRows(PrepareRaster(W, H, format), 0, H, pixels.data(), W);
    return pixels;
}

// The first differing pixel, or "" when the two agree.
std::string FirstDifference(std::uint32_t W, std::uint32_t H) {
    const std::vector<std::uint32_t> got = PaintWhole(W, H);
    const Image want = BuildReferenceImage(W, H);
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != want.pixels[i])
            return std::to_string(W) + "x" + std::to_string(H) + " at (" + std::to_string(i % W) + ", " +
                   std::to_string(i / W) + ")";
    return "";
}

TEST(Raster, EqualsTheReferenceAtEverySizeUpTo128) {
    std::vector<std::string> faults;
    for (std::uint32_t W = 1; W <= 128; ++W)
        for (std::uint32_t H = 1; H <= 128; ++H)
            if (std::string fault = FirstDifference(W, H); !fault.empty() && faults.size() < 10)
                faults.push_back(fault);
    EXPECT_TRUE(faults.empty()) << testing::PrintToString(faults);
}

TEST(Raster, EqualsTheReferenceAtLargeOddAndPortraitSizes) {
    const struct {
        std::uint32_t W, H;
    } sizes[] = {
        {640, 480}, {800, 600}, {1021, 767},  // odd both ways
        {1366, 768}, {1920, 1080}, {2560, 1440},
        {1080, 1920},  // portrait
        {3840, 2160}, {7680, 4320},
        {4321, 97},  // a band across a very wide screen
    };
    for (const auto& size : sizes) EXPECT_EQ(FirstDifference(size.W, size.H), "");
}

// Bands of every height start and end anywhere, also on the rows where an area begins; the
// stride is wider than a row, and what lies beyond the row stays as it was.
TEST(Raster, BandsEqualTheSameRowsOfTheWholePicture) {
    constexpr std::uint32_t W = 1021, H = 767, kPadding = 3, kUntouched = 0xDEADBEEF;
    const std::vector<std::uint32_t> whole = PaintWhole(W, H);
    const PatternRaster raster = PrepareRaster(W, H, kColorFormat);
    for (std::uint32_t bandHeight : {1u, 2u, 3u, 7u, 64u, 500u, H}) {
        SCOPED_TRACE("bands of " + std::to_string(bandHeight) + " rows");
        std::vector<std::uint32_t> band(std::size_t{W + kPadding} * bandHeight);
        for (std::uint32_t first = 0; first < H; first += bandHeight) {
            std::fill(band.begin(), band.end(), kUntouched);
            PaintRasterRows(raster, first, bandHeight, band.data(), W + kPadding);
            for (std::uint32_t i = 0; i < bandHeight && first + i < H; ++i) {
                const std::uint32_t* row = band.data() + std::size_t{i} * (W + kPadding);
                ASSERT_TRUE(std::equal(row, row + W, whole.data() + std::size_t{first + i} * W)) << "row " << first + i;
                ASSERT_EQ(row[W], kUntouched) << "row " << first + i;
            }
        }
    }
}

// Areas of a few columns, starting on even and odd columns, through the ramp's steps and the box's
// sides, and of every column, each painted alone into a stride wider than it, equal the same
// columns of the whole picture; what lies beyond the area stays as it was.
TEST(Raster, AreasEqualTheSameColumnsOfTheWholePicture) {
    constexpr std::uint32_t W = 1021, H = 767, kPadding = 3, kUntouched = 0xDEADBEEF;
    const std::vector<std::uint32_t> whole = PaintWhole(W, H);
    const PatternRaster raster = PrepareRaster(W, H, kColorFormat);
    const struct {
        std::int32_t left, right;
    } columns[] = {{0, 1}, {1, 2}, {0, 7}, {5, 6}, {150, 157}, {151, 600}, {1020, 1021}, {0, W}};
    for (const auto& c : columns) {
        const auto width = static_cast<std::uint32_t>(c.right - c.left);
        for (std::uint32_t bandHeight : {1u, 3u, H}) {
            SCOPED_TRACE("columns " + std::to_string(c.left) + " to " + std::to_string(c.right) + ", bands of " +
                         std::to_string(bandHeight) + " rows");
            std::vector<std::uint32_t> band(std::size_t{width + kPadding} * bandHeight);
            for (std::uint32_t first = 0; first < H; first += bandHeight) {
                std::fill(band.begin(), band.end(), kUntouched);
                const PatternRect area = {c.left, static_cast<std::int32_t>(first), c.right,
                                          static_cast<std::int32_t>(first + bandHeight)};
                PaintRasterArea(raster, area, band.data(), width + kPadding);
                for (std::uint32_t i = 0; i < bandHeight && first + i < H; ++i) {
                    const std::uint32_t* row = band.data() + std::size_t{i} * (width + kPadding);
                    const std::uint32_t* want = whole.data() + std::size_t{first + i} * W + c.left;
                    ASSERT_TRUE(std::equal(row, row + width, want)) << "row " << first + i;
                    ASSERT_EQ(row[width], kUntouched) << "row " << first + i;
                }
            }
        }
    }
}

TEST(Raster, PaintsNothingBelowTheScreen) {
    const PatternRaster raster = PrepareRaster(64, 48, kColorFormat);
    std::vector<std::uint32_t> band(64 * 4, 0);
    PaintRasterRows(raster, 46, 4, band.data(), 64);  // rows 46 and 47 exist, 48 and 49 not
    EXPECT_NE(band[64 + 5], 0u);
    EXPECT_EQ(band[2 * 64 + 5], 0u);
    PaintRasterRows(raster, 48, 4, band.data(), 64);
    EXPECT_EQ(band[5], PaintWhole(64, 48)[46 * 64 + 5]);  // untouched since
}

TEST(Raster, PutsEachChannelWhereTheFormatSays) {
    const PatternLayout layout = ComputePatternLayout(800, 600);
    const auto x = static_cast<std::uint32_t>(layout.redBox.left), y = static_cast<std::uint32_t>(layout.redBox.top);
    const std::vector<std::uint32_t> xrgb = PaintWhole(800, 600, kPixelFormatXrgb);
    const std::vector<std::uint32_t> rgba = PaintWhole(800, 600, kPixelFormatRgba);
    EXPECT_EQ(xrgb[y * 800 + x], 0x00FF0000u);  // red
    EXPECT_EQ(rgba[y * 800 + x], 0xFF0000FFu);
    EXPECT_EQ(xrgb[0 * 800 + 2 * 800 + 2], 0x00008080u);  // dark cyan at (2, 2)
    EXPECT_EQ(rgba[2 * 800 + 2], 0xFF808000u);
}

}  // namespace
