// The reference itself, and that the comparison catches what it must.
#include "reference.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// Checks BuildReferenceImage against hand-picked pixels, then checks that CompareWithReference
// accepts plausible text and rejects several kinds of damage. The comparison tests start from
// WithText, which paints a small stroke into each box that TextBoxes returns, because a bare
// reference already fails for want of text. Recolour, Fill or a single assignment then spoils such
// an image, and the counts and box names in the Comparison tell which rule noticed. The painting
// helpers here do no clipping, so their rectangles must lie inside the image.
std::uint32_t At(std::int32_t coordinate) {
    return static_cast<std::uint32_t>(coordinate);
}

// A linear blend of background and text colour, rounded, as an antialiasing renderer draws a
// pixel that text covers by alpha / 255.
PatternColor Blend(PatternColor background, PatternColor text, std::uint32_t alpha) {
    PatternColor mixed = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const std::uint32_t b = background >> shift & 0xFF, t = text >> shift & 0xFF;
        // Adding 127 rounds to the nearest unit: a channel going from 0 to 128 at alpha 127 gives
        // (16256 + 127) / 255 = 64, where plain division would give 63. Division binds tighter
        // than the shift, so the channel is finished before it moves to its byte.
        mixed |= (b * (255 - alpha) + t * alpha + 127) / 255 << shift;
    }
    return mixed;
}

// The reference with a stroke of text in each text box, as antialiased text leaves it: a solid
// core of the text colour in a rim blended, at many coverages, into whatever lies beneath.
Image WithText(std::uint32_t W, std::uint32_t H) {
    constexpr std::uint32_t kCoverages[] = {1, 64, 127, 128, 191, 254};
    Image image = BuildReferenceImage(W, H);
    for (const TextBox& t : TextBoxes(ComputePatternLayout(W, H))) {
        // The stroke is 6 by 6 pixels: a rim of 20 around a core of 16, enough to meet
        // kTextBoxMinTextPixels. The boxes overlap, but at 800x600 the strokes stay apart: title
        // from x = 7, label from x = 87, caption from row 336, value from row 361.
        const std::int32_t left = t.box.left + 7, top = t.box.top + 1, right = left + 6, bottom = top + 6;
        for (std::int32_t y = top; y < bottom; ++y)
            for (std::int32_t x = left; x < right; ++x) {
                PatternColor& pixel = image.at(At(x), At(y));
                const bool rim = x == left || x == right - 1 || y == top || y == bottom - 1;
                pixel = rim ? Blend(pixel, t.color, kCoverages[At(x + y) % 6]) : t.color;
            }
    }
    return image;
}

// Every pixel of colour from inside r becomes to.
void Recolour(Image& image, const PatternRect& r, PatternColor from, PatternColor to) {
    // The match is exact, so blended and solid stroke pixels survive unless they happen to equal
    // from.
    for (std::int32_t y = r.top; y < r.bottom; ++y)
        for (std::int32_t x = r.left; x < r.right; ++x)
            if (image.at(At(x), At(y)) == from) image.at(At(x), At(y)) = to;
}

// Paints over everything in r, strokes included. A negative coordinate would turn into a huge
// index through At.
void Fill(Image& image, const PatternRect& r, PatternColor color) {
    for (std::int32_t y = r.top; y < r.bottom; ++y)
        for (std::int32_t x = r.left; x < r.right; ++x) image.at(At(x), At(y)) = color;
}

struct PixelCase {
    std::uint32_t x, y;
    PatternColor color;
    const char* what;
};

// The points sit on both sides of edges, since a rectangle's right and bottom are one past its
// last pixel: the red box ends at (137, 591), so (136, 590) is still red.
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
    for (const auto& [W, H] : {std::pair{640u, 480u}, {1021u, 767u}}) {
        const Comparison result = CompareWithReference(WithText(W, H));
        EXPECT_TRUE(result.Passed()) << W << "x" << H;
        EXPECT_EQ(result.mismatches, 0u);
        EXPECT_EQ(result.strayTextPixels, 0u);
    }
}

TEST(Comparison, CatchesEachKindOfFault) {
    const PatternLayout layout = ComputePatternLayout(800, 600);

    Image offByOne = WithText(800, 600);
    offByOne.at(400, 5) = kColorDarkCyan;  // x + y odd must be black
    // The pixel lies outside the text boxes, so it counts as a mismatch and not as a stray text
    // pixel.
    EXPECT_EQ(CompareWithReference(offByOne).mismatches, 1u);

    Image wrongColour = WithText(800, 600);
    wrongColour.at(static_cast<std::uint32_t>(layout.valueBox.left + 100),
                   static_cast<std::uint32_t>(layout.valueBox.top + 10)) = RgbColor(0, 255, 0);
    // At (260, 370) the caption and value boxes overlap, yet the count is 1: strays are counted
    // per pixel, not per box.
    EXPECT_EQ(CompareWithReference(wrongColour).strayTextPixels, 1u);

    // The blue bar's white outline crosses the title box, but pixels already expected in the text
    // colour are left out of the count, so it does not pass for a title.
    const Comparison blank = CompareWithReference(BuildReferenceImage(800, 600));
    EXPECT_EQ(blank.textBoxesWithoutText, (std::vector<std::string>{"title", "label", "caption", "value"}));
    EXPECT_FALSE(blank.Passed());
}

// Faults that lie wholly inside the text boxes, where each pixel may be some blend of background
// and text colour: only the text box rules see them.
TEST(Comparison, CatchesWhatTextCannotExplain) {
    using Names = std::vector<std::string>;
    const struct {
        const char* what;
        void (*paint)(Image&, const PatternLayout&);
        bool pixelByPixel;  // some pixels are no blend at all
        Names paintedOver;  // boxes that show too little background
    } cases[] = {
        {"red box white", [](Image& i, const PatternLayout& l) { Recolour(i, l.redBox, kColorRed, kColorWhite); },
         false, Names{"label"}},
        {"red box blue", [](Image& i, const PatternLayout& l) { Recolour(i, l.redBox, kColorRed, kColorBlue); },
         true, Names{"label"}},
        {"bar under the title one step less blue",
         [](Image& i, const PatternLayout& l) { Recolour(i, l.titleBox, kColorBlue, RgbColor(0, 0, 254)); }, true,
         Names{"title"}},
        {"one row of the bar under the title one step less blue",
         [](Image& i, const PatternLayout& l) {
             // This is row 579 at 800x600, too little to pull the background share below a
             // quarter, so only the blend rule can catch it.
             Recolour(i, {l.titleBox.left, l.titleBox.top + 9, l.titleBox.right, l.titleBox.top + 10}, kColorBlue,
                      RgbColor(0, 0, 254));
         },
         true, Names{}},
        {"bar under the title one step towards white",
         [](Image& i, const PatternLayout& l) { Recolour(i, l.titleBox, kColorBlue, RgbColor(1, 1, 255)); }, false,
         Names{"title"}},
        {"title box filled with white", [](Image& i, const PatternLayout& l) { Fill(i, l.titleBox, kColorWhite); },
         false, Names{"title", "label"}},
        {"value box filled with orange", [](Image& i, const PatternLayout& l) { Fill(i, l.valueBox, kColorOrange); },
         false, Names{"caption", "value"}},
    };
    const PatternLayout layout = ComputePatternLayout(800, 600);
    for (const auto& c : cases) {
        Image image = WithText(800, 600);
        c.paint(image, layout);
        const Comparison result = CompareWithReference(image);
        EXPECT_FALSE(result.Passed()) << c.what;
        // Zero shows that the damage stayed inside the text boxes and that the exact comparison
        // had no part in the failure.
        EXPECT_EQ(result.mismatches, 0u) << c.what;
        EXPECT_EQ(result.strayTextPixels > 0, c.pixelByPixel) << c.what << ": " << result.strayTextPixels;
        // With the red box white, the label box keeps 108 of its 57 x 22 = 1254 background pixels,
        // under 9 percent. Orange over the value box leaves the caption box at most 25 of its 125
        // rows, or 20 percent, so both are named.
        EXPECT_EQ(result.textBoxesWithoutBackground, c.paintedOver) << c.what;
    }
}

}  // namespace
