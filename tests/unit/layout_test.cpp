// The pattern's geometry: known sizes value by value, then its invariants over sweeps of sizes.
#include "pattern/layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Compares ComputePatternLayout with literal values for two screen sizes, then holds it to
// geometric rules over several hundred thousand sizes. ForSweep computes the layouts and hands
// each to a callback, which reports to a Violations object; a sweep test must end with ExpectNone,
// as Check by itself fails nothing. The PrintTo overloads for the layout types stand outside the
// unnamed namespace, beside those types, so that googletest finds them by argument-dependent
// lookup and prints coordinates on failure.
void PrintTo(const PatternRect& r, std::ostream* out) {
    *out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

// An outline's right and bottom are the last pixels drawn, 799 and 599 at 800x600, while a
// rectangle's are one past the end; the "to" keeps the two apart in messages.
void PrintTo(const PatternOutline& o, std::ostream* out) {
    *out << "(" << o.left << ", " << o.top << ") to (" << o.right << ", " << o.bottom << ")";
}

void PrintTo(const PatternFont& f, std::ostream* out) {
    *out << f.height << " x " << f.width;
}

namespace {

// The table below fills these fields by position, so reordering them silently gives its numbers
// another meaning wherever the types still fit.
struct KnownLayout {
    const char* name;
    std::uint32_t W, H;
    PatternOutline outer, inner;
    PatternRect whiteBox;
    std::int32_t stepWidth, rampLeft, rampTop, rampBottom;
    PatternRect firstStep, lastStep;
    PatternRect blueBar, titleBox;
    PatternFont titleFont;
    PatternRect redBox, labelBox;
    PatternFont labelFont;
    PatternRect captionBox, valueBox;
};

// The rows can be checked by hand: at 800x600 the ramp runs from 48 to 48 + 64 * 11 = 752, which
// leaves 48 columns free on the right as well.
const KnownLayout kKnownLayouts[] = {
    {"800x600", 800, 600, {0, 0, 799, 599}, {1, 1, 798, 598}, {120, 60, 680, 420},
     11, 48, 438, 558, {48, 438, 59, 558}, {741, 438, 752, 558},
     {1, 565, 799, 599}, {0, 570, 800, 600}, {20, 13},
     {80, 571, 137, 591}, {80, 569, 137, 591}, {23, 11},
     {160, 335, 640, 460}, {160, 360, 640, 460}},
    {"640x480", 640, 480, {0, 0, 639, 479}, {1, 1, 638, 478}, {96, 48, 544, 336},
     9, 32, 351, 447, {32, 351, 41, 447}, {599, 351, 608, 447},
     {1, 452, 639, 479}, {0, 456, 640, 480}, {16, 10},
     {64, 457, 109, 473}, {64, 456, 109, 473}, {18, 9},
     {128, 268, 512, 368}, {128, 288, 512, 368}},
};

void PrintTo(const KnownLayout& known, std::ostream* out) {
    *out << known.name;
}

class KnownLayoutTest : public testing::TestWithParam<KnownLayout> {};

// Uses EXPECT throughout, so one wrong field does not hide the others.
TEST_P(KnownLayoutTest, EveryFieldHasItsValue) {
    const KnownLayout& want = GetParam();
    const PatternLayout got = ComputePatternLayout(want.W, want.H);

    EXPECT_EQ(got.frame[0], want.outer);
    EXPECT_EQ(got.frame[1], want.inner);
    EXPECT_EQ(got.whiteBox, want.whiteBox);
    EXPECT_EQ(got.stepWidth, want.stepWidth);
    EXPECT_EQ(got.rampLeft, want.rampLeft);
    EXPECT_EQ(got.rampTop, want.rampTop);
    EXPECT_EQ(got.rampBottom, want.rampBottom);
    // Only the two ends of the ramp are compared here; the sweep below checks the steps between
    // them.
    EXPECT_EQ(got.steps[0].rect, want.firstStep);
    EXPECT_EQ(got.steps[kRampSteps - 1].rect, want.lastStep);
    EXPECT_EQ(got.blueBar, want.blueBar);
    EXPECT_EQ(got.titleBox, want.titleBox);
    EXPECT_EQ(got.titleFont, want.titleFont);
    EXPECT_EQ(got.redBox, want.redBox);
    EXPECT_EQ(got.labelBox, want.labelBox);
    EXPECT_EQ(got.labelFont, want.labelFont);
    EXPECT_EQ(got.captionBox, want.captionBox);
    EXPECT_EQ(got.valueBox, want.valueBox);
}

// Googletest accepts only letters, digits and underscores in these names, and each must be unique,
// which "800x600" and "640x480" satisfy.
INSTANTIATE_TEST_SUITE_P(Sizes, KnownLayoutTest, testing::ValuesIn(kKnownLayouts),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(Ramp, GrayLevelsRunFromThreeToWhiteInStepsOfFour) {
    const PatternLayout layout = ComputePatternLayout(800, 600);
    for (int k = 0; k < kRampSteps; ++k) EXPECT_EQ(layout.steps[k].grayLevel, 3 + 4 * k) << "step " << k;
    // Also ties the number of steps to the levels: 3 + 4 * 63 = 255 holds only with 64 steps.
    EXPECT_EQ(layout.steps[kRampSteps - 1].grayLevel, 255);
}

TEST(Layout, SameSizeGivesSameLayout) {
    const PatternLayout a = ComputePatternLayout(1021, 767);
    const PatternLayout b = ComputePatternLayout(1021, 767);
    // Comparing bytes covers fields added later without a change here, but it suits only a layout
    // that holds plain values.
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
}

// Sizes the formulas were never meant for still compute, wrapping as unsigned arithmetic does.
TEST(Layout, DegenerateSizesWrapWithoutFault) {
    // With no width the outer frame's right edge is 0 - 1, which reads as -1 once signed, and the
    // inner frame ends one pixel further in.
    const PatternLayout empty = ComputePatternLayout(0, 0);
    EXPECT_EQ(empty.frame[0].right, -1);
    EXPECT_EQ(empty.frame[1].bottom, -2);
    EXPECT_EQ(empty.blueBar.right, -1);
    EXPECT_EQ(empty.stepWidth, 0);

    const PatternLayout one = ComputePatternLayout(1, 1);
    EXPECT_EQ(one.frame[0].right, 0);
    EXPECT_EQ(one.frame[1].right, -1);

    // The results are dropped: these calls only have to return.
    for (std::uint32_t W : {0u, 1u, 2u, 3u, 65534u, 65535u})
        for (std::uint32_t H : {0u, 1u, 2u, 3u, 65534u, 65535u}) ComputePatternLayout(W, H);
}

// --- Invariants over sweeps of sizes --------------------------------------------------------

// Collects the first few violations, so a sweep over many sizes reports readably.
class Violations {
public:
    void Check(bool ok, std::uint32_t W, std::uint32_t H, const char* what) {
        if (ok) return;
        // Counts every violation but keeps the text of the first ten, so the total stays true
        // while the message stays short.
        if (++count_ <= 10) text_ += std::to_string(W) + "x" + std::to_string(H) + ": " + what + "\n";
    }
    void ExpectNone() const { EXPECT_EQ(count_, 0) << text_; }

private:
    int count_ = 0;
    std::string text_;
};

template <typename Check>
void ForSweep(Check check) {
    // All 360,000 small sizes, where integer division has the most visible effect.
    for (std::uint32_t W = 1; W <= 600; ++W)
        for (std::uint32_t H = 1; H <= 600; ++H) check(W, H, ComputePatternLayout(W, H));
    // Steps of 97 and 89 share no factor with each other or with round screen sizes, so the
    // samples vary in their remainders.
    for (std::uint32_t W = 601; W <= 16384; W += 97)
        for (std::uint32_t H = 601; H <= 16384; H += 89) check(W, H, ComputePatternLayout(W, H));
    for (std::uint32_t size : {1024u, 4096u, 7680u, 8192u, 15360u, 16384u}) {
        check(size, size / 2, ComputePatternLayout(size, size / 2));  // wide
        check(size / 2, size, ComputePatternLayout(size / 2, size));  // portrait
    }
}

TEST(LayoutSweep, RampStepsAreContiguousAndCentred) {
    Violations v;
    ForSweep([&](std::uint32_t W, std::uint32_t H, const PatternLayout& l) {
        const std::int32_t rampRight = l.rampLeft + kRampSteps * l.stepWidth;
        for (int k = 0; k < kRampSteps; ++k) {
            const PatternRect& r = l.steps[k].rect;
            v.Check(r.left == l.rampLeft + k * l.stepWidth, W, H, "step starts where the last ended");
            v.Check(r.right - r.left == l.stepWidth, W, H, "step width");
            v.Check(r.top == l.rampTop && r.bottom == l.rampBottom, W, H, "step rows");
        }
        const std::int32_t freeLeft = l.rampLeft;
        const std::int32_t freeRight = static_cast<std::int32_t>(W) - rampRight;
        // The free columns add up to W less 64 whole steps, so an odd W leaves one over, and it
        // must fall on the right.
        v.Check(freeRight - freeLeft == 0 || freeRight - freeLeft == 1, W, H, "ramp centred");
        v.Check(freeLeft >= static_cast<std::int32_t>(W / 40), W, H, "W/40 free on each side");
    });
    v.ExpectNone();
}

TEST(LayoutSweep, LabelFontIsTallerThanItsBoxFromH364) {
    Violations v;
    ForSweep([&](std::uint32_t W, std::uint32_t H, const PatternLayout& l) {
        // Below this height the rule is not claimed. At 800x600 the font is 23 high and the box
        // 591 - 569 = 22.
        if (H < 364) return;
        v.Check(l.labelFont.height > l.labelBox.bottom - l.labelBox.top, W, H, "label font taller than box");
    });
    v.ExpectNone();
}

TEST(LayoutSweep, ResolutionTextsFallInsideTheWhiteBox) {
    Violations v;
    ForSweep([&](std::uint32_t W, std::uint32_t H, const PatternLayout& l) {
        for (const PatternRect& box : {l.captionBox, l.valueBox}) {
            v.Check(box.left >= l.whiteBox.left && box.right <= l.whiteBox.right, W, H, "text box across");
            v.Check(box.top >= l.whiteBox.top, W, H, "text line top");
            // Tests the line of text, not the box, whose bottom may lie below the white box: at
            // 800x600 the value box ends at 460 and the white box at 420, but the line ends at 360
            // + 23 = 383.
            v.Check(box.top + l.labelFont.height <= l.whiteBox.bottom, W, H, "text line bottom");
        }
    });
    v.ExpectNone();
}

TEST(LayoutSweep, EveryBoxLiesOnScreenFrom32x32) {
    Violations v;
    ForSweep([&](std::uint32_t W, std::uint32_t H, const PatternLayout& l) {
        if (W < 32 || H < 32) return;
        const std::int32_t w = static_cast<std::int32_t>(W), h = static_cast<std::int32_t>(H);
        std::vector<PatternRect> boxes = {l.whiteBox, l.blueBar, l.titleBox, l.redBox,
                                          l.labelBox, l.captionBox, l.valueBox};
        for (const RampStep& step : l.steps) boxes.push_back(step.rect);
        for (const PatternRect& r : boxes) {
            // Empty boxes pass, and right may equal w because it is exclusive.
            v.Check(0 <= r.left && r.left <= r.right && r.right <= w, W, H, "box across the screen");
            v.Check(0 <= r.top && r.top <= r.bottom && r.bottom <= h, W, H, "box down the screen");
        }
    });
    v.ExpectNone();
}

}  // namespace
