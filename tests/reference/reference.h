// The pattern as it must appear on screen, pixel by pixel, worked out from the layout alone,
// and the comparison of a captured image with it.
//
// Glyphs depend on the fonts installed, so the four text boxes are not compared pixel for
// pixel: there every pixel must lie, channel by channel, between the expected background and
// the text colour (antialiasing blends the two), and some pixels must be the text colour itself.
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

struct Comparison {
    std::uint64_t mismatches = 0;  // outside the text boxes
    std::uint64_t strayTextPixels = 0;  // inside a text box, not between background and text colour
    std::vector<std::string> textBoxesWithoutText;
    std::vector<std::string> samples;  // the first few faults, readable
    Image faults;  // the captured image with every faulty pixel magenta

    bool Passed() const { return mismatches == 0 && strayTextPixels == 0 && textBoxesWithoutText.empty(); }
};

Comparison CompareWithReference(const Image& captured);

// Binary PPM (P6), the format ImageMagick's import writes and the test programs write.
bool ReadPpm(const std::string& path, Image& image, std::string& error);
bool WritePpm(const std::string& path, const Image& image);
