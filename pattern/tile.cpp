// The tile's bitmap, built byte for byte from the checkerboard rule.
#include "tile.h"

namespace {

struct Rgb {
    std::uint8_t red, green, blue;
};

// The standard 16-colour palette, by index.
constexpr Rgb kStandardPalette[16] = {
    {0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
    {0, 0, 128},   {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
    {128, 128, 128}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};

std::uint8_t TileIndex(int x, int y) {
    return TileIsDarkCyan(x, y) ? kTileIndexDarkCyan : kTileIndexBlack;
}

}  // namespace

TileDib BuildTileDib() {
    TileDib dib{};
    std::size_t at = 0;
    auto put32 = [&](std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) dib[at++] = static_cast<std::uint8_t>(value >> shift);
    };
    auto put16 = [&](std::uint16_t value) {
        dib[at++] = static_cast<std::uint8_t>(value);
        dib[at++] = static_cast<std::uint8_t>(value >> 8);
    };

    put32(kTileDibHeaderSize);
    put32(kTileSize);  // width
    put32(kTileSize);  // height; positive, so the rows are stored bottom-up
    put16(1);          // planes
    put16(4);          // bits per pixel
    put32(0);          // no compression
    put32(kTileSize * kTileSize / 2);  // image size
    put32(0);          // horizontal resolution
    put32(0);          // vertical resolution
    put32(0);          // colours used: all 16
    put32(0);          // colours important: all

    for (const Rgb& entry : kStandardPalette) {
        dib[at++] = entry.blue;
        dib[at++] = entry.green;
        dib[at++] = entry.red;
        dib[at++] = 0;
    }

    // Two pixels a byte, the left one in the high nibble; the image's bottom row first.
    for (int y = kTileSize - 1; y >= 0; --y)
        for (int x = 0; x < kTileSize; x += 2)
            dib[at++] = static_cast<std::uint8_t>(TileIndex(x, y) << 4 | TileIndex(x + 1, y));

    return dib;
}
