// Sizing the pattern's face: its average character width worked out as Windows has Times New
// Roman's; a face whose Windows metrics are zero sized by its other vertical metrics, and one with
// none at all refused with a message rather than divided by.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "face_suite.h"
#include "export/font.h"

#include FT_TRUETYPE_TABLES_H

namespace {

class FaceMetrics : public FaceSuite {};

// The bytes of the face's whole font file.
std::vector<std::uint8_t> FontBytes(const PatternFace& face) {
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(face.face.get(), 0, 0, nullptr, &length) != 0) return {};
    std::vector<std::uint8_t> bytes(length);
    if (FT_Load_Sfnt_Table(face.face.get(), 0, 0, bytes.data(), &length) != 0) return {};
    return bytes;
}

std::uint32_t BigEndian32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

// Sets the 16-bit field at offset in the table to 0 (FreeType checks no table checksum).
void ZeroField(std::vector<std::uint8_t>& font, const char* tag, std::size_t offset) {
    const std::size_t tables = std::size_t{font[4]} << 8 | font[5];
    for (std::size_t record = 12; record < 12 + 16 * tables; record += 16) {
        if (std::memcmp(&font[record], tag, 4) != 0) continue;
        const std::size_t at = BigEndian32(&font[record + 8]) + offset;
        font.at(at) = font.at(at + 1) = 0;
        return;
    }
    ADD_FAILURE() << "no " << tag << " table";
}

struct FontFile {
    std::string path;
    explicit FontFile(const std::vector<std::uint8_t>& bytes) {
        char name[] = "/tmp/tavrel-font-XXXXXX";
        const int fd = mkstemp(name);
        path = name;
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
    }
    ~FontFile() { std::remove(path.c_str()); }
};

// The OS/2 and hhea fields FreeType and the sizing read the vertical metrics from.
constexpr std::size_t kWinAscent = 74, kWinDescent = 76, kTypoAscender = 68, kTypoDescender = 70;
constexpr std::size_t kHheaAscender = 4, kHheaDescender = 6;

TEST_F(FaceMetrics, TheAverageWidthIsTimesNewRomansFromTheFacesAdvances) {
    // Liberation Serif has Times New Roman's advances; its own table, of a later version, says 1163.
    EXPECT_EQ(face_->averageWidth, 821);
}

TEST_F(FaceMetrics, ZeroWindowsMetricsAreReplacedOrTheFaceRefused) {
    const std::vector<std::uint8_t> original = FontBytes(*face_);
    ASSERT_FALSE(original.empty());
    PatternOutlines expected;
    const PatternFont size = {1080 / 30, 1920 / 60};
    LoadPatternOutlines(*face_, size, expected);

    // The Windows metrics alone zero: sized by the face's ascender and descender, which in
    // Liberation Serif are the same values, so the glyphs come out as they do with the metrics.
    std::vector<std::uint8_t> noWindows = original;
    ZeroField(noWindows, "OS/2", kWinAscent);
    ZeroField(noWindows, "OS/2", kWinDescent);
    const FontFile withoutWindows(noWindows);
    PatternFace face;
    std::string error;
    ASSERT_TRUE(OpenFaceFile(face, withoutWindows.path, 0, error)) << error;
    PatternOutlines outlines;
    LoadPatternOutlines(face, size, outlines);
    EXPECT_EQ(outlines.metrics.ascent, expected.metrics.ascent);
    for (const char c : std::string("TQ0x")) {
        const GlyphMask& got = outlines.metrics.glyphs[static_cast<unsigned char>(c)];
        const GlyphMask& want = expected.metrics.glyphs[static_cast<unsigned char>(c)];
        EXPECT_EQ((std::vector<std::int32_t>{got.left, got.top, got.width, got.height, got.advance}),
                  (std::vector<std::int32_t>{want.left, want.top, want.width, want.height, want.advance}))
            << c;
    }

    // No vertical metrics anywhere: nothing to size the cell by.
    std::vector<std::uint8_t> none = noWindows;
    for (const std::size_t field : {kTypoAscender, kTypoDescender}) ZeroField(none, "OS/2", field);
    for (const std::size_t field : {kHheaAscender, kHheaDescender}) ZeroField(none, "hhea", field);
    const FontFile withoutAny(none);
    PatternFace refused;
    EXPECT_FALSE(OpenFaceFile(refused, withoutAny.path, 0, error));
    EXPECT_EQ(error, withoutAny.path + " has no vertical metrics to size its texts by");
}

}  // namespace
