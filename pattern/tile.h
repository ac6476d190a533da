// The 8x8 tile that, repeated from the window's origin, makes the one-pixel checkerboard, and
// the device-independent bitmap it is stored as in the executable's resources.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr int kTileSize = 8;

// x counts rightwards and y downwards from the tile's top-left pixel, which is dark cyan.
constexpr bool TileIsDarkCyan(int x, int y) {
    return (x + y) % 2 == 0;
}

// Palette indices of the tile's two colours in the standard 16-colour palette.
constexpr std::uint8_t kTileIndexBlack = 0;
constexpr std::uint8_t kTileIndexDarkCyan = 6;

// BITMAPINFOHEADER (40 bytes), 16 palette entries (64 bytes), 8 bottom-up rows of 4 bytes.
constexpr std::size_t kTileDibHeaderSize = 40;
constexpr std::size_t kTileDibPaletteSize = 16 * 4;
constexpr std::size_t kTileDibSize = kTileDibHeaderSize + kTileDibPaletteSize + kTileSize * kTileSize / 2;

using TileDib = std::array<std::uint8_t, kTileDibSize>;

// The bitmap as it follows the 14-byte file header of a .bmp file.
TileDib BuildTileDib();
