// The reference itself, and that the comparison catches what it must.
#include "reference.h"

#include <gtest/gtest.h>

namespace {

// The reference with a solid block of text colour in each text box, as text would leave.
Image WithText(std::uint32_t W, std::uint32_t H) {
    Image image = BuildReferenceImage(W, H);
    for (const TextBox& t : TextBoxes(ComputePatternLayout(W, H)))
        for (std::int32_t y = t.box.top + 1; y < t.box.top + 5; ++y)
            for (std::int32_t x = t.box.left + 8; x < t.box.left + 12; ++x)
                image.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) = t.color;
    return image;
}

struct PixelCase {
    std::uint32_t x, y;
    PatternColor color;
    const char* what;
};

TEST(Reference, PaintsEachPartWhereTheLayoutPutsIt) {
    const PixelCase cases[] = {
        {0, 0, kColorWhite, "outer frame"},
        {1, 300, kColorWhite, "inner frame"},
        {2, 2, kColorDarkCyan, "checkerboard, x + y even"},
        {3, 2, kColorBlack, "checkerboard, x + y odd"},
        {797, 2, kColorBlack, "checkerboard at the right"},
        {120, 60, kColorWhite, "white box, top-left"},
        {679, 419, kColorWhite, "white box, bottom-right"},
        {680, 419, kColorBlack, "right of the white box"},
        {48, 438, GrayColor(3), "first ramp step"},
        {58, 557, GrayColor(3), "first ramp step, last pixel"},
        {59, 500, GrayColor(7), "second ramp step"},
        {752, 500, kColorWhite, "the white step's extra column"},
        {753, 500, kColorBlack, "right of the ramp"},
        {752, 558, kColorDarkCyan, "below the ramp"},
        {5, 565, kColorWhite, "blue bar, top outline"},
        {5, 566, kColorBlue, "blue bar"},
        {798, 580, kColorWhite, "blue bar's right outline on the inner frame"},
        {80, 571, kColorRed, "red box"},
        {136, 590, kColorRed, "red box, last pixel"},
        {137, 590, kColorBlue, "right of the red box"},
    };
    const Image image = BuildReferenceImage(800, 600);
    for (const PixelCase& c : cases) EXPECT_EQ(image.at(c.x, c.y), c.color) << c.what;
}

TEST(Comparison, PassesTheReferenceWithTextInEveryBox) {
    const Comparison result = CompareWithReference(WithText(1021, 767));
    EXPECT_TRUE(result.Passed());
    EXPECT_EQ(result.mismatches, 0u);
}

TEST(Comparison, CatchesEachKindOfFault) {
    const PatternLayout layout = ComputePatternLayout(800, 600);

    Image offByOne = WithText(800, 600);
    offByOne.at(400, 5) = kColorDarkCyan;  // x + y odd must be black
    EXPECT_EQ(CompareWithReference(offByOne).mismatches, 1u);

    Image wrongColour = WithText(800, 600);
    wrongColour.at(static_cast<std::uint32_t>(layout.valueBox.left + 100),
                   static_cast<std::uint32_t>(layout.valueBox.top + 10)) = RgbColor(0, 255, 0);
    EXPECT_EQ(CompareWithReference(wrongColour).strayTextPixels, 1u);

    const Comparison blank = CompareWithReference(BuildReferenceImage(800, 600));
    EXPECT_EQ(blank.textBoxesWithoutText, (std::vector<std::string>{"title", "label", "caption", "value"}));
    EXPECT_FALSE(blank.Passed());
}

}  // namespace
