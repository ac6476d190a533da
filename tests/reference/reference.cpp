// The expected screen, painted as GDI paints the pattern, from the layout alone.
#include "reference.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "pattern/tile.h"

namespace {

void Fill(Image& image, const PatternRect& r, PatternColor color) {
    const std::int32_t w = static_cast<std::int32_t>(image.width), h = static_cast<std::int32_t>(image.height);
    for (std::int32_t y = std::max(r.top, 0); y < std::min(r.bottom, h); ++y)
        for (std::int32_t x = std::max(r.left, 0); x < std::min(r.right, w); ++x)
            image.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) = color;
}

// A rectangle drawn with a one-pixel pen: the pen colour on its outermost rows and columns.
void Outline(Image& image, const PatternRect& r, PatternColor color) {
    Fill(image, {r.left, r.top, r.right, r.top + 1}, color);
    Fill(image, {r.left, r.bottom - 1, r.right, r.bottom}, color);
    Fill(image, {r.left, r.top, r.left + 1, r.bottom}, color);
    Fill(image, {r.right - 1, r.top, r.right, r.bottom}, color);
}

// Every channel of got lies between background and text colour, as it does in any blend of the
// two rounded to whole units; one unit beyond allows for a gamma-corrected blend's rounding.
// Where the two agree a blend leaves the channel alone, so there it must match exactly: a blue
// bar a shade off is not text.
bool IsBlend(PatternColor got, PatternColor background, PatternColor text) {
    for (int shift = 0; shift < 24; shift += 8) {
        const std::uint32_t g = got >> shift & 0xFF, b = background >> shift & 0xFF, t = text >> shift & 0xFF;
        if (b == t ? g != b : g + 1 < std::min(b, t) || g > std::max(b, t) + 1) return false;
    }
    return true;
}

std::string Describe(std::uint32_t x, std::uint32_t y, PatternColor got, PatternColor want) {
    char text[96];
    std::snprintf(text, sizeof text, "(%u, %u): got %06X, want %06X (0xBBGGRR)", x, y, got, want);
    return text;
}

}  // namespace

Image BuildReferenceImage(std::uint32_t W, std::uint32_t H) {
    const PatternLayout layout = ComputePatternLayout(W, H);
    Image image{W, H, std::vector<PatternColor>(std::size_t{W} * H)};

    for (std::uint32_t y = 0; y < H; ++y)
        for (std::uint32_t x = 0; x < W; ++x)
            image.at(x, y) = TileIsDarkCyan(static_cast<int>(x % kTileSize), static_cast<int>(y % kTileSize))
                                 ? kColorDarkCyan
                                 : kColorBlack;

    for (const PatternOutline& o : layout.frame) Outline(image, {o.left, o.top, o.right + 1, o.bottom + 1}, kColorWhite);
    Fill(image, layout.whiteBox, kColorWhite);

    for (const RampStep& step : layout.steps) Fill(image, step.rect, GrayColor(step.grayLevel));
    // The last step's line, one column right of it: the white step is one column wider.
    const PatternRect& last = layout.steps[kRampSteps - 1].rect;
    Fill(image, {last.right, layout.rampTop, last.right + 1, layout.rampBottom}, kColorWhite);

    Fill(image, layout.blueBar, kColorBlue);
    Outline(image, layout.blueBar, kColorWhite);
    Fill(image, layout.redBox, kColorRed);
    return image;
}

std::vector<TextBox> TextBoxes(const PatternLayout& layout) {
    return {{"title", layout.titleBox, kColorWhite},
            {"label", layout.labelBox, kColorWhite},
            {"caption", layout.captionBox, kColorOrange},
            {"value", layout.valueBox, kColorOrange}};
}

Comparison CompareWithReference(const Image& captured) {
    const std::uint32_t W = captured.width, H = captured.height;
    const PatternLayout layout = ComputePatternLayout(W, H);
    const Image want = BuildReferenceImage(W, H);
    const std::vector<TextBox> boxes = TextBoxes(layout);

    Comparison result;
    result.faults = captured;
    for (const TextBox& t : boxes) result.textBoxes.push_back({t.name});
    auto fault = [&](std::uint32_t x, std::uint32_t y, const char* what) {
        if (result.samples.size() < 10) result.samples.push_back(what + Describe(x, y, captured.at(x, y), want.at(x, y)));
        result.faults.at(x, y) = RgbColor(255, 0, 255);
    };

    std::vector<std::size_t> rowBoxes;  // the text boxes that cross row y: most rows cross none
    for (std::uint32_t y = 0; y < H; ++y) {
        rowBoxes.clear();
        for (std::size_t i = 0; i < boxes.size(); ++i)
            if (boxes[i].box.top <= std::int64_t{y} && std::int64_t{y} < boxes[i].box.bottom) rowBoxes.push_back(i);
        for (std::uint32_t x = 0; x < W; ++x) {
            const PatternColor got = captured.at(x, y), expected = want.at(x, y);
            bool inText = false, blend = false;
            for (std::size_t i : rowBoxes) {
                const TextBox& t = boxes[i];
                if (std::int64_t{x} < t.box.left || t.box.right <= std::int64_t{x}) continue;
                inText = true;
                blend = blend || IsBlend(got, expected, t.color);
                if (expected == t.color) continue;  // text there leaves no trace to count
                TextBoxCount& count = result.textBoxes[i];
                ++count.pixels;
                count.background += got == expected;
                count.text += got == t.color;
            }
            if (!inText && got != expected) {
                ++result.mismatches;
                fault(x, y, "pixel ");
            } else if (inText && !blend) {
                ++result.strayTextPixels;
                fault(x, y, "text box pixel ");
            }
        }
    }
    for (const TextBoxCount& count : result.textBoxes) {
        if (count.text < kTextBoxMinTextPixels) result.textBoxesWithoutText.push_back(count.name);
        if (!ShowsBackground(count)) result.textBoxesWithoutBackground.push_back(count.name);
    }
    return result;
}

bool ReadPpm(const std::string& path, Image& image, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::string magic;
    std::uint32_t width = 0, height = 0, maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    in.get();  // the one whitespace byte before the pixels
    if (magic != "P6" || maxValue != 255 || width == 0 || height == 0) {
        error = path + " is not an 8-bit binary PPM";
        return false;
    }
    std::vector<unsigned char> rgb(std::size_t{width} * height * 3);
    if (!in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()))) {
        error = path + " is cut short";
        return false;
    }
    image = {width, height, std::vector<PatternColor>(std::size_t{width} * height)};
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = RgbColor(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    return true;
}

bool WritePpm(const std::string& path, const Image& image) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    for (PatternColor c : image.pixels) {
        const char rgb[3] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8 & 0xFF),
                             static_cast<char>(c >> 16 & 0xFF)};
        out.write(rgb, 3);
    }
    return static_cast<bool>(out);
}
