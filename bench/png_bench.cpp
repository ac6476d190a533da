// Benchmark: the whole PNG export (font, picture, encoding, file flushed and renamed) against
// writing the same finished bytes to a new file in the same folder, flushed and renamed the same
// way, in one process, taking turns; the medians are printed. "png_bench FOLDER sizes" prints
// instead the file's size beside the size today's encoder (libpng fed every row) gives.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "export/font.h"
#include "export/output_file.h"
#include "export/picture.h"
#include "export/png_export.h"
#include "tests/export/libpng_rows.h"
#include "timing.h"

namespace {

struct Size {
    std::uint32_t width, height;
    int rounds;
};

constexpr Size kTimedSizes[] = {{7680, 4320, 15}, {65535, 65535, 5}};
constexpr Size kFileSizes[] = {{1920, 1080, 1}, {7680, 4320, 1}, {65535, 65535, 1}};

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "png_bench: %s\n", what.c_str());
    std::exit(1);
}

std::string SizeText(const Size& size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

std::vector<unsigned char> ReadFile(const std::string& path) {
    std::vector<unsigned char> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) Fail("cannot read " + path);
    unsigned char chunk[1 << 16];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    return bytes;
}

void Export(const PngExport& request) {
    std::string error;
    if (ExportPng(request, error) != ExportResult::Written) Fail(error);
}

// The floor: the finished bytes into a new file beside the name, flushed and renamed over it.
void Write(const std::string& path, const std::vector<unsigned char>& bytes) {
    OutputFile out;
    std::string error;
    if (OpenOutput(path, out, error) != OutputOpened::Ok || WriteOutput(out.fd, bytes.data(), bytes.size()) != 0 ||
        !CommitOutput(out, error))
        Fail("cannot write " + path + ": " + error);
}

int Timings(const std::string& folder) {
    const std::string path = folder + "/png_bench.png";
    for (const Size& size : kTimedSizes) {
        const PngExport request = {path, size.width, size.height, "png_bench"};
        Export(request);
        const std::vector<unsigned char> bytes = ReadFile(path);
        std::vector<double> exported, written;
        for (int round = 0; round < size.rounds; ++round) {
            exported.push_back(Milliseconds([&] { Export(request); }));
            written.push_back(Milliseconds([&] { Write(path, bytes); }));
        }
        const double exportMs = Median(exported), writeMs = Median(written);
        std::printf("%s export %.1f write %.1f ratio %.2f\n", SizeText(size).c_str(), exportMs, writeMs,
                    exportMs / writeMs);
    }
    return 0;
}

int FileSizes(const std::string& folder) {
    PatternFace face;
    std::string error;
    if (!OpenPatternFace(face, error)) Fail(error);
    const std::string path = folder + "/png_bench.png", today = folder + "/png_bench_today.png";
    for (const Size& size : kFileSizes) {
        Export({path, size.width, size.height, "png_bench"});
        const auto picture = PreparePicture(size.width, size.height, kPngPixelFormat, face);
        const PngHeader header = {size.width, size.height,
                                  {{"Title", "Tavrel Pattern " + SizeText(size)}, {"Software", "png_bench"}}};
        const int fd = open(today.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || !WritePngRows(fd, header, PatternRows(*picture).paint, error)) Fail("today's encoder: " + error);
        close(fd);
        const std::size_t bytes = ReadFile(path).size(), todays = ReadFile(today).size();
        std::printf("%s file %zu today %zu ratio %.3f\n", SizeText(size).c_str(), bytes, todays,
                    static_cast<double>(bytes) / static_cast<double>(todays));
    }
    std::remove(today.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : ".";
    if (argc > 2 && std::string(argv[2]) == "sizes") return FileSizes(folder);
    return Timings(folder);
}
