// The tile: its rule, its bitmap bytes, and the bitmap file the resources are built from.
#include "pattern/colors.h"
#include "pattern/tile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::uint32_t Le32(const std::uint8_t* p) {
    // The top byte is cast before its shift because it would otherwise be promoted to int, where a
    // value of 128 or more reaches the sign bit.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Reads pixel (x, y), y downwards, back out of the bitmap as the platform would.
PatternColor DibPixel(const TileDib& dib, int x, int y) {
    const std::uint8_t* rows = dib.data() + kTileDibHeaderSize + kTileDibPaletteSize;
    // Rows are stored bottom-up, four bytes each with two pixels to a byte, the left one in the
    // high half. Pixel (3, 0) is thus the low half of byte 7 * 4 + 1 = 29.
    const std::uint8_t byte = rows[(kTileSize - 1 - y) * 4 + x / 2];
    const int index = x % 2 == 0 ? byte >> 4 : byte & 0x0F;
    const std::uint8_t* entry = dib.data() + kTileDibHeaderSize + 4 * index;
    // A palette entry holds blue, green, red, so the bytes are handed over in reverse.
    return RgbColor(entry[2], entry[1], entry[0]);
}

TEST(Tile, DarkCyanExactlyWhereXPlusYIsEven) {
    const TileDib dib = BuildTileDib();
    for (int y = 0; y < kTileSize; ++y)
        for (int x = 0; x < kTileSize; ++x)
            EXPECT_EQ(DibPixel(dib, x, y), (x + y) % 2 == 0 ? kColorDarkCyan : kColorBlack) << x << "," << y;
}

TEST(Tile, HeaderDescribesAnUncompressed4BitBottomUpBitmap) {
    const TileDib dib = BuildTileDib();
    const std::uint8_t* h = dib.data();
    EXPECT_EQ(Le32(h + 0), 40u);   // header size
    EXPECT_EQ(Le32(h + 4), 8u);    // width
    EXPECT_EQ(Le32(h + 8), 8u);    // height, positive: bottom-up
    EXPECT_EQ(h[12] | h[13] << 8, 1);  // planes
    EXPECT_EQ(h[14] | h[15] << 8, 4);  // bits per pixel
    // Only the image size at offset 20 is set: 8 rows of 4 bytes make 32. The zeros mean no
    // compression and, for the colour count, the full 16 entries of a 4-bit bitmap.
    for (int field = 16; field < 40; field += 4)
        EXPECT_EQ(Le32(h + field), field == 20 ? 32u : 0u) << "field at " << field;
}

TEST(Tile, RowsAlternateFromTheBottomUp) {
    const TileDib dib = BuildTileDib();
    const std::uint8_t* rows = dib.data() + kTileDibHeaderSize + kTileDibPaletteSize;
    // Stored row 0 is y = 7, where x = 0 gives an odd sum: black (0) comes before dark cyan (6),
    // hence 0x06. The next row up starts with an even sum and swaps them.
    for (int stored = 0; stored < kTileSize; ++stored)
        for (int b = 0; b < 4; ++b) EXPECT_EQ(rows[stored * 4 + b], stored % 2 == 0 ? 0x06 : 0x60);
}

TEST(Tile, PaletteIsTheStandardSixteenColours) {
    // Listed as red, green, blue; the order matters, since pixels refer to entries by index.
    const std::uint8_t want[16][3] = {{0, 0, 0},     {128, 0, 0},     {0, 128, 0},   {128, 128, 0},
                                      {0, 0, 128},   {128, 0, 128},   {0, 128, 128}, {192, 192, 192},
                                      {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                      {0, 0, 255},   {255, 0, 255},   {0, 255, 255}, {255, 255, 255}};
    const TileDib dib = BuildTileDib();
    for (int i = 0; i < 16; ++i) {
        const std::uint8_t* entry = dib.data() + kTileDibHeaderSize + 4 * i;
        EXPECT_EQ(RgbColor(entry[2], entry[1], entry[0]), RgbColor(want[i][0], want[i][1], want[i][2])) << i;
        EXPECT_EQ(entry[3], 0) << i;
    }
}

// The resource compiler takes res/tile.bmp; it must be this very tile.
TEST(Tile, BitmapFileHoldsTheTile) {
    // Binary mode keeps the bytes as stored, with no line-end translation on Windows.
    std::ifstream in(TILE_BMP_PATH, std::ios::binary);
    ASSERT_TRUE(in) << TILE_BMP_PATH;
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    // A bitmap file is a 14-byte file header followed by the tile's bytes. The size is asserted,
    // not just expected, because the checks below index into the file and would read past the end
    // of a short one.
    ASSERT_EQ(file.size(), 14 + kTileDibSize);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(Le32(&file[2]), 14 + kTileDibSize);                             // file size
    EXPECT_EQ(Le32(&file[6]), 0u);                                            // reserved
    EXPECT_EQ(Le32(&file[10]), 14 + kTileDibHeaderSize + kTileDibPaletteSize);  // pixel offset
    const TileDib dib = BuildTileDib();
    EXPECT_TRUE(std::equal(dib.begin(), dib.end(), file.begin() + 14));
}

}  // namespace
