// The pattern's colours as 0x00BBGGRR values, the layout of a Win32 COLORREF (red in the low byte).
#pragma once

#include <cstdint>

using PatternColor = std::uint32_t;

constexpr PatternColor RgbColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return red | static_cast<PatternColor>(green) << 8 | static_cast<PatternColor>(blue) << 16;
}

constexpr PatternColor GrayColor(std::uint8_t level) {
    return level * 0x010101u;
}

constexpr PatternColor kColorBlack = 0x00000000;
constexpr PatternColor kColorWhite = 0x00FFFFFF;
constexpr PatternColor kColorBlue = 0x00FF0000;
constexpr PatternColor kColorRed = 0x000000FF;
constexpr PatternColor kColorOrange = 0x0004A8EE;  // caption and value text
constexpr PatternColor kColorDarkCyan = RgbColor(0, 128, 128);  // the tile's even pixels
