// Geometry of the test pattern, computed from the screen size W x H alone.
//
// Rules that hold for every value here:
//  - Arithmetic is unsigned 32-bit and every quotient truncates the whole product before it:
//    7 * W / 10 is floor(7W / 10). On screens too small for a formula a subtraction wraps
//    around, exactly as the same arithmetic does on the target; nothing here is undefined.
//  - A PatternRect covers columns left .. right-1 and rows top .. bottom-1: its right and
//    bottom edges are excluded, as in a Win32 RECT.
//  - A PatternOutline is a one-pixel line through its four corners, both ends included.
#pragma once

#include <cstdint>

struct PatternRect {
    std::int32_t left, top, right, bottom;
    friend bool operator==(const PatternRect&, const PatternRect&) = default;
};

struct PatternOutline {
    std::int32_t left, top, right, bottom;
    friend bool operator==(const PatternOutline&, const PatternOutline&) = default;
};

struct PatternFont {
    std::int32_t height, width;  // pixels: character cell height, average character width
    friend bool operator==(const PatternFont&, const PatternFont&) = default;
};

struct RampStep {
    PatternRect rect;
    std::uint8_t grayLevel;  // red, green and blue alike
};

constexpr int kFrameLines = 2;
constexpr int kRampSteps = 64;

struct PatternLayout {
    PatternOutline frame[kFrameLines];  // outermost first
    PatternRect whiteBox;
    std::int32_t rampLeft, rampTop, rampBottom, stepWidth;
    RampStep steps[kRampSteps];  // darkest first, left to right
    PatternRect blueBar;
    PatternRect titleBox;
    PatternFont titleFont;
    PatternRect redBox;
    PatternRect labelBox;
    PatternFont labelFont;  // also the font of the caption and the value
    PatternRect captionBox, valueBox;
};

// Pure: the same size always gives the same layout.
PatternLayout ComputePatternLayout(std::uint32_t W, std::uint32_t H);
