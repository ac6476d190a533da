// Every coordinate of the pattern as a function of the screen size.
#include "layout.h"

namespace {

// Unsigned to signed keeps the bit pattern (modular), so a wrapped value stays what the
// target's 32-bit arithmetic makes of it.
std::int32_t Px(std::uint32_t value) {
    return static_cast<std::int32_t>(value);
}

PatternRect Rect(std::uint32_t left, std::uint32_t top, std::uint32_t right, std::uint32_t bottom) {
    return {Px(left), Px(top), Px(right), Px(bottom)};
}

}  // namespace

PatternLayout ComputePatternLayout(std::uint32_t W, std::uint32_t H) {
    PatternLayout layout{};

    for (std::uint32_t i = 0; i < kFrameLines; ++i)
        layout.frame[i] = {Px(i), Px(i), Px(W - 1 - i), Px(H - 1 - i)};

    // Centred across, but only a quarter of the free height above it.
    const std::uint32_t boxWidth = 7 * W / 10;
    const std::uint32_t boxHeight = 3 * H / 5;
    const std::uint32_t boxLeft = (W - boxWidth) / 2;
    const std::uint32_t boxTop = (H - boxHeight) / 4;
    layout.whiteBox = Rect(boxLeft, boxTop, boxLeft + boxWidth, boxTop + boxHeight);

    // 64 steps share 19/20 of the width: 19W/1280 is (19W/20)/64.
    const std::uint32_t stepWidth = 19 * W / 1280;
    const std::uint32_t rampLeft = (W - kRampSteps * stepWidth) / 2;
    const std::uint32_t rampTop = boxTop + boxHeight + H / 32;
    const std::uint32_t rampBottom = rampTop + H / 5;
    layout.rampLeft = Px(rampLeft);
    layout.rampTop = Px(rampTop);
    layout.rampBottom = Px(rampBottom);
    layout.stepWidth = Px(stepWidth);
    for (std::uint32_t k = 0; k < kRampSteps; ++k) {
        const std::uint32_t left = rampLeft + k * stepWidth;
        layout.steps[k] = {Rect(left, rampTop, left + stepWidth, rampBottom),
                           static_cast<std::uint8_t>(3 + 4 * k)};
    }

    const std::uint32_t y9 = 9 * H / 10;
    layout.blueBar = Rect(1, y9 + H / 24, W - 1, H - 1);
    layout.titleBox = Rect(0, y9 + H / 20, W, H);
    layout.titleFont = {Px(H / 30), Px(W / 60)};

    // The red box is as tall as the title font; the label box is the red box raised at the
    // top by a tenth of that height.
    const std::uint32_t redTop = y9 + H / 20 + (H - H / 20 - y9) / 16;
    const std::uint32_t redHeight = H / 30;
    layout.redBox = Rect(W / 10, redTop, W / 10 + W / 14, redTop + redHeight);
    layout.labelBox = Rect(W / 10, redTop - redHeight / 10, W / 10 + W / 14, redTop + redHeight);
    layout.labelFont = {Px(H / 26), Px(W / 70)};

    // The text rows hang from the white box's height, not from its bottom.
    const std::uint32_t textRow = 3 * H / 5;
    const std::uint32_t textWidth = 6 * W / 10;
    const std::uint32_t textLeft = (W - textWidth) / 2;
    layout.captionBox = Rect(textLeft, textRow - H / 24, textLeft + textWidth, textRow + H / 6);
    layout.valueBox = Rect(textLeft, textRow, textLeft + textWidth, textRow + H / 6);

    return layout;
}
