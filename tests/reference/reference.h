// The pattern as it must appear on screen, pixel by pixel, worked out from the layout alone,
// and the comparison of a captured image with it.
//
// Glyphs depend on the fonts installed, so the four text boxes are not compared pixel for
// pixel. There every pixel must be a blend of the expected background and the box's text colour
// (antialiasing, rounded, keeps each channel between the two; where they agree, exactly that
// value), some pixels must be the text colour itself, and a fair share of the box must show the
// background exactly: text covers little of its box.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pattern/colors.h"
#include "pattern/layout.h"

struct Image {
    std::uint32_t width = 0, height = 0;
    std::vector<PatternColor> pixels;  // rows from the top, 0x00BBGGRR

    PatternColor& at(std::uint32_t x, std::uint32_t y) { return pixels[std::size_t{y} * width + x]; }
    PatternColor at(std::uint32_t x, std::uint32_t y) const { return pixels[std::size_t{y} * width + x]; }
};

Image BuildReferenceImage(std::uint32_t W, std::uint32_t H);

struct TextBox {
    const char* name;
    PatternRect box;
    PatternColor color;
};

// Title, label, caption and value, each with its text colour.
std::vector<TextBox> TextBoxes(const PatternLayout& layout);

// At these sizes a glyph has solid strokes: a box with fewer pixels of its text colour shows no text.
constexpr std::uint64_t kTextBoxMinTextPixels = 10;
// Text covers well under half of its box, so a quarter of the box at least shows its background:
// room for heavy fonts, while a red box painted white leaves a tenth of the label box.
constexpr std::uint64_t kTextBoxMinBackgroundPercent = 25;

// What one text box shows, counted over its pixels whose background is not the text colour.
struct TextBoxCount {
    const char* name;
    std::uint64_t pixels = 0;
    std::uint64_t background = 0;  // exactly the expected background
    std::uint64_t text = 0;  // exactly the text colour
};

inline bool ShowsBackground(const TextBoxCount& count) {
    return 100 * count.background >= kTextBoxMinBackgroundPercent * count.pixels;
}

struct Comparison {
    std::uint64_t mismatches = 0;  // outside the text boxes
    std::uint64_t strayTextPixels = 0;  // inside a text box, not a blend of background and text colour
    std::vector<TextBoxCount> textBoxes;
    std::vector<std::string> textBoxesWithoutText;
    std::vector<std::string> textBoxesWithoutBackground;  // covered over more than text would cover
    std::vector<std::string> samples;  // the first few faults, readable
    Image faults;  // the captured image with every faulty pixel magenta

    bool Passed() const {
        return mismatches == 0 && strayTextPixels == 0 && textBoxesWithoutText.empty() &&
               textBoxesWithoutBackground.empty();
    }
};

Comparison CompareWithReference(const Image& captured);

// Binary PPM (P6), the format ImageMagick's import writes and the test programs write.
bool ReadPpm(const std::string& path, Image& image, std::string& error);
bool WritePpm(const std::string& path, const Image& image);
