// Benchmark: the whole PNG export (font, picture, bands, encoder, file flushed and renamed)
// against libpng encoding the same pixels from memory with the same settings, in one process,
// taking turns; the medians are printed. "png_bench settings" prints the size and encoding time
// of the picture under other compression settings, from memory.
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "export/font.h"
#include "export/picture.h"
#include "export/png_export.h"
#include "export/png_writer.h"
#include "timing.h"

namespace {

struct Size {
    std::uint32_t width, height;
    int rounds;
};

constexpr Size kSizes[] = {{1920, 1080, 41}, {7680, 4320, 9}};

void AppendBytes(png_structp png, png_bytep data, std::size_t size) {
    auto& bytes = *static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    bytes.insert(bytes.end(), data, data + size);
}

void NoFlush(png_structp) {}

struct Setting {
    const char* name;
    int level, filters;
};

// The whole picture, already painted, through libpng into memory: the encoder's own cost. A
// setting other than null replaces the compression ConfigurePng chose.
std::size_t EncodeFromMemory(const PngPicture& picture, const std::vector<std::uint32_t>& pixels,
                             const Setting* setting) {
    std::vector<unsigned char> bytes;
    bytes.reserve(std::size_t{1} << 22);
    std::vector<png_text> texts;
    texts.reserve(picture.texts.size());
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        std::fputs("png_bench: libpng failed\n", stderr);
        std::exit(1);
    }
    png_set_write_fn(png, &bytes, AppendBytes, NoFlush);
    ConfigurePng(png, info, picture, texts);
    if (setting) {
        png_set_compression_level(png, setting->level);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, setting->filters);
    }
    png_write_info(png, info);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (std::uint32_t row = 0; row < picture.height; ++row)
        png_write_row(png, reinterpret_cast<png_const_bytep>(pixels.data() + std::size_t{row} * picture.width));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes.size();
}

PngPicture PictureOf(const Size& size) {
    // The texts the export writes, so that both encode the same chunks.
    const std::string dimensions = std::to_string(size.width) + "x" + std::to_string(size.height);
    return {size.width, size.height, {{"Title", "Tavrel Pattern " + dimensions}, {"Software", "png_bench"}}, {}};
}

std::vector<std::uint32_t> Paint(const Size& size, const PatternFace& face) {
    std::vector<std::uint32_t> pixels(std::size_t{size.width} * size.height);
    PaintPictureRows(*PreparePicture(size.width, size.height, kPngPixelFormat, face), 0, size.height, pixels.data(),
                     size.width);
    return pixels;
}

int Settings(const PatternFace& face) {
    constexpr Setting kSettings[] = {
        {"level 6, Up (chosen)", 6, PNG_FILTER_UP},
        {"level 6, every filter (libpng's default)", 6, PNG_ALL_FILTERS},
        {"level 6, no filter", 6, PNG_FILTER_NONE},
        {"level 1, no filter", 1, PNG_FILTER_NONE},
        {"level 1, Up", 1, PNG_FILTER_UP},
        {"level 9, Up", 9, PNG_FILTER_UP},
        {"level 9, every filter", 9, PNG_ALL_FILTERS},
    };
    for (const Size& size : kSizes) {
        const PngPicture picture = PictureOf(size);
        const std::vector<std::uint32_t> pixels = Paint(size, face);
        for (const Setting& setting : kSettings) {
            std::vector<double> times;
            std::size_t bytes = 0;
            for (int round = 0; round < 3; ++round)
                times.push_back(Milliseconds([&] { bytes = EncodeFromMemory(picture, pixels, &setting); }));
            std::printf("%ux%u %s: %zu bytes, %.1f ms\n", size.width, size.height, setting.name, bytes, Median(times));
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    PatternFace face;
    std::string error;
    if (!OpenPatternFace(face, error)) {
        std::fprintf(stderr, "png_bench: %s\n", error.c_str());
        return 1;
    }
    if (argc > 1 && std::string(argv[1]) == "settings") return Settings(face);

    const char* folder = argc > 1 ? argv[1] : ".";
    for (const Size& size : kSizes) {
        const PngPicture picture = PictureOf(size);
        const std::vector<std::uint32_t> pixels = Paint(size, face);
        const PngExport request = {std::string(folder) + "/png_bench.png", size.width, size.height, "png_bench"};
        std::vector<double> exported, encoded;
        for (int round = 0; round < size.rounds; ++round) {
            exported.push_back(Milliseconds([&] {
                if (ExportPng(request, error) != ExportResult::Written) {
                    std::fprintf(stderr, "png_bench: %s\n", error.c_str());
                    std::exit(1);
                }
            }));
            encoded.push_back(Milliseconds([&] { EncodeFromMemory(picture, pixels, nullptr); }));
        }
        const double exportMs = Median(exported), encodeMs = Median(encoded);
        std::printf("%ux%u png %.1f encode %.1f ratio %.3f\n", size.width, size.height, exportMs, encodeMs,
                    exportMs / encodeMs);
    }
    return 0;
}
