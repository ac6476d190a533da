// Benchmark: the raster, the pattern's pixels without its texts, painted whole into a 32-bit
// buffer, against the floor of writing every pixel of the same buffer once (memset). The two
// take turns in one process; the medians are printed.
#include <cstdio>
#include <cstring>
#include <vector>

#include "pattern/raster.h"
#include "timing.h"

namespace {

struct Size {
    std::uint32_t width, height;
    int rounds;  // fewer at the large sizes, where each takes longer and varies less
};

constexpr Size kSizes[] = {{1920, 1080, 301}, {3840, 2160, 101}, {7680, 4320, 41}};

}  // namespace

int main() {
    for (const Size& size : kSizes) {
        std::vector<std::uint32_t> pixels(std::size_t{size.width} * size.height);
        std::vector<double> raster, floor;
        for (int round = 0; round < size.rounds; ++round) {
            raster.push_back(Milliseconds([&] {
                PaintRasterRows(PrepareRaster(size.width, size.height, kPixelFormatXrgb), 0, size.height,
                                pixels.data(), size.width);
            }));
            floor.push_back(Milliseconds([&] { std::memset(pixels.data(), 0x5A, pixels.size() * sizeof pixels[0]); }));
        }
        const double rasterMs = Median(raster), floorMs = Median(floor);
        std::printf("%ux%u raster %.3f floor %.3f ratio %.3f\n", size.width, size.height, rasterMs, floorMs,
                    rasterMs / floorMs);
        if (pixels[pixels.size() / 2] == 1) std::puts("");  // reading a pixel keeps the writes
    }
    return 0;
}
