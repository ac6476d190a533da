// Checks a captured image of the pattern against the reference worked out from the layout.
//   pattern_check IMAGE.ppm [FAULTS.ppm]   exit 0 when it matches; else lists the faults and,
//                                          if asked, writes the image with faults in magenta
//   pattern_check --reference W H OUT.ppm  writes the reference itself (text boxes blank)
//   pattern_check --boxes W H              lists the text boxes: name left top right bottom
#include <cstdio>
#include <cstdlib>
#include <string>

#include "reference.h"

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--reference") {
        const auto W = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
        const auto H = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
        return WritePpm(argv[4], BuildReferenceImage(W, H)) ? 0 : 1;
    }
    if (argc == 4 && std::string(argv[1]) == "--boxes") {
        const auto W = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
        const auto H = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
        for (const TextBox& text : TextBoxes(ComputePatternLayout(W, H)))
            std::printf("%s %d %d %d %d\n", text.name, text.box.left, text.box.top, text.box.right, text.box.bottom);
        return 0;
    }
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: pattern_check IMAGE.ppm [FAULTS.ppm] | --reference W H OUT.ppm | --boxes W H\n");
        return 2;
    }

    Image captured;
    std::string error;
    if (!ReadPpm(argv[1], captured, error)) {
        std::fprintf(stderr, "pattern_check: %s\n", error.c_str());
        return 2;
    }
    const Comparison result = CompareWithReference(captured);
    std::printf("%ux%u: %llu pixels differ outside the text boxes, "
                "%llu text box pixels are no blend of background and text\n",
                captured.width, captured.height, static_cast<unsigned long long>(result.mismatches),
                static_cast<unsigned long long>(result.strayTextPixels));
    for (const std::string& box : result.textBoxesWithoutText) std::printf("no text in the %s box\n", box.c_str());
    for (const TextBoxCount& box : result.textBoxes)
        if (!ShowsBackground(box))
            std::printf("the %s box is painted over: %llu%% of it shows the background, text leaves at least %llu%%\n",
                        box.name, static_cast<unsigned long long>(100 * box.background / box.pixels),
                        static_cast<unsigned long long>(kTextBoxMinBackgroundPercent));
    for (const std::string& sample : result.samples) std::printf("  %s\n", sample.c_str());
    if (!result.Passed() && argc == 3) WritePpm(argv[2], result.faults);
    return result.Passed() ? 0 : 1;
}
