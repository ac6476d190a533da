// The export's pictures and files: the picture painted band by band equals it painted whole,
// whatever the bands, text rows included; the file holds every row as painted, stretches of rows
// that repeat and rows of their own alike, the pattern's pixels the same as today's encoder's
// (libpng fed every row, kept as the oracle); and a failed write says why and leaves nothing
// allocated.
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "export/font.h"
#include "export/picture.h"
#include "export/png_writer.h"
#include "face_suite.h"
#include "libpng_rows.h"

namespace {

class Export : public FaceSuite {};

// Its placed texts point into it: neither copied nor moved, whose texts would point into the original.
static_assert(!std::is_move_constructible_v<PatternPicture> && !std::is_move_assignable_v<PatternPicture>);

std::vector<std::uint32_t> PaintInBands(const PatternPicture& picture, std::uint32_t firstBand, std::uint32_t band) {
    std::vector<std::uint32_t> pixels(std::size_t{picture.width} * picture.height, 0xDEADBEEF);
    for (std::uint32_t row = 0; row < picture.height; row = row == 0 ? std::min(firstBand, picture.height) : row + band) {
        const std::uint32_t rows = row == 0 ? firstBand : band;
        // A band buffer of its own, as the export has: the painter sees only its rows.
        std::vector<std::uint32_t> buffer(std::size_t{picture.width} * rows, 0xDEADBEEF);
        PaintPictureRows(picture, row, rows, buffer.data(), picture.width);
        const std::size_t inside = std::size_t{picture.width} * std::min(rows, picture.height - row);
        std::copy(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(inside),
                  pixels.begin() + static_cast<std::ptrdiff_t>(std::size_t{row} * picture.width));
    }
    return pixels;
}

TEST_F(Export, BandsOfAnyHeightEqualTheWholePicture) {
    const struct {
        std::uint32_t width, height;
    } sizes[] = {{1021, 767}, {640, 480}, {33, 17}, {300, 1000}};
    for (const auto& size : sizes) {
        const auto picture = PreparePicture(size.width, size.height, kPngPixelFormat, *face_);
        std::vector<std::uint32_t> whole(std::size_t{size.width} * size.height);
        PaintPictureRows(*picture, 0, size.height, whole.data(), size.width);
        // Bands of one row, of a few rows cut through every glyph, of 136 rows as 1920 pixels
        // across get, a first band that is shorter than the rest, and a band running past the end.
        const struct {
            std::uint32_t first, band;
        } cuts[] = {{1, 1}, {2, 2}, {3, 5}, {136, 136}, {7, 64}, {size.height + 9, 1}};
        for (const auto& cut : cuts) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + ", first band " +
                         std::to_string(cut.first) + ", then " + std::to_string(cut.band));
            EXPECT_TRUE(PaintInBands(*picture, cut.first, cut.band) == whole);
        }
    }
}

// Rows 0 .. height - 1 painted at once.
std::vector<std::uint32_t> PaintWhole(const PictureRows& rows) {
    std::vector<std::uint32_t> pixels(std::size_t{rows.width} * rows.height);
    rows.paint(0, rows.height, pixels.data(), rows.width);
    return pixels;
}

// A picture where every pixel says where it is, every row its own.
PictureRows Numbered(std::uint32_t width, std::uint32_t height) {
    return {width, height, {}, {{0, height}}, [=](std::uint32_t firstRow, std::uint32_t rowCount, std::uint32_t* pixels,
                                                  std::size_t stride) {
                for (std::uint32_t y = 0; y < rowCount; ++y)
                    for (std::uint32_t x = 0; x < width; ++x)
                        pixels[y * stride + x] = ((x * 7 + (firstRow + y) * 13) & 0xFFFFFF) | 0xFF000000u;
            }};
}

// Stretches between edges, each row a checkerboard over colours of its stretch, which filtered by
// Up repeats whatever its phase, as the pattern's does; and a few rows of their own with marks.
PictureRows Striped(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint32_t> edges = {3, 4, 200, 1000, 1001, height - 1};
    std::vector<RowSpan> changes = {{300, 340}, {900, 905}, {height - 2, height}};
    return {width, height, edges, changes,
            [=](std::uint32_t firstRow, std::uint32_t rowCount, std::uint32_t* pixels, std::size_t stride) {
                for (std::uint32_t y = firstRow; y < firstRow + rowCount; ++y) {
                    const auto stretch = static_cast<std::uint32_t>(std::upper_bound(edges.begin(), edges.end(), y) - edges.begin());
                    const bool marked = std::any_of(changes.begin(), changes.end(),
                                                    [y](const RowSpan& c) { return y >= c.first && y < c.end; });
                    for (std::uint32_t x = 0; x < width; ++x) {
                        std::uint32_t pixel = (stretch * 0x251F3Bu + (x / 997) * 0x10101u) & 0x7F7F7Fu;
                        if ((x + y) % 2) pixel ^= 0x808000u;
                        if (marked && x % 13 == y % 13) pixel = (x * y) & 0xFFFFFFu;
                        pixels[std::size_t{y - firstRow} * stride + x] = pixel;
                    }
                }
            }};
}

// The file's pixels as bytes red, green, blue.
std::vector<std::uint8_t> Decode(const std::vector<std::uint8_t>& file, std::uint32_t& width, std::uint32_t& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    width = image.width;
    height = image.height;
    return pixels;
}

std::vector<std::uint8_t> ReadAll(int fd) {
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[1 << 16];
    for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
    return bytes;
}

// The file a writer makes, through a descriptor as the export's.
template <typename Write>
std::vector<std::uint8_t> Written(Write write) {
    FILE* scratch = std::tmpfile();
    EXPECT_NE(scratch, nullptr);
    std::string error;
    EXPECT_TRUE(write(fileno(scratch), error)) << error;
    std::rewind(scratch);
    std::vector<std::uint8_t> bytes = ReadAll(fileno(scratch));
    std::fclose(scratch);
    return bytes;
}

PngHeader HeaderOf(const PictureRows& rows) {
    return {rows.width, rows.height, {{"Title", "rows"}}};
}

// How many pixels of the decoded file differ from the painted ones.
std::size_t WrongPixels(const std::vector<std::uint8_t>& file, const PictureRows& rows) {
    std::uint32_t width = 0, height = 0;
    const std::vector<std::uint8_t> got = Decode(file, width, height);
    if (width != rows.width || height != rows.height) return std::size_t{rows.width} * rows.height;
    const std::vector<std::uint32_t> want = PaintWhole(rows);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < want.size(); ++i)
        wrong += got[3 * i] != (want[i] & 0xFF) || got[3 * i + 1] != (want[i] >> 8 & 0xFF) ||
                 got[3 * i + 2] != (want[i] >> 16 & 0xFF);
    return wrong;
}

TEST_F(Export, TheFileHoldsEveryRowAsPainted) {
    const struct {
        const char* name;
        PictureRows rows;
    } cases[] = {
        {"1x1", Numbered(1, 1)},
        {"every row its own", Numbered(600, 437)},
        {"every row its own, too long to match the row above", Numbered(12000, 21)},
        {"stretches between edges, narrow", Striped(100, 3000)},
        {"stretches between edges, a piece of 4 rows", Striped(12000, 1010)},
        {"one pixel across", Striped(1, 4000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WrongPixels(Written([&](int fd, std::string& error) { return WritePng(fd, HeaderOf(c.rows), c.rows, error); }),
                              c.rows),
                  0u);
    }
}

TEST_F(Export, ThePatternsPixelsAreTodaysEncoders) {
    const struct {
        std::uint32_t width, height;
    } sizes[] = {{1, 1}, {33, 17}, {1021, 767}, {768, 1366}, {1920, 1080}, {10836, 600}, {65535, 30}, {7680, 4320}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const auto picture = PreparePicture(size.width, size.height, kPngPixelFormat, *face_);
        const PictureRows rows = PatternRows(*picture);
        const std::vector<std::uint8_t> today =
            Written([&](int fd, std::string& error) { return WritePngRows(fd, HeaderOf(rows), rows.paint, error); });
        const std::vector<std::uint8_t> now =
            Written([&](int fd, std::string& error) { return WritePng(fd, HeaderOf(rows), rows, error); });
        std::uint32_t width = 0, height = 0;
        EXPECT_TRUE(Decode(now, width, height) == Decode(today, width, height));
        EXPECT_EQ(WrongPixels(now, rows), 0u);
    }
}

TEST_F(Export, AFailedWriteSaysWhyAndLeaksNothing) {
    // /dev/full takes nothing: a large picture fails as a chunk is written, deep inside libpng,
    // which leaves through its error path; LeakSanitizer sees whatever that path would leak. A
    // small one fails at the end, as the buffer is written out.
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    for (const PictureRows& rows : {Numbered(3000, 2000), Numbered(2, 2)}) {
        std::string error;
        EXPECT_FALSE(WritePng(full, HeaderOf(rows), rows, error));
        EXPECT_EQ(error, "No space left on device");
    }
    close(full);
}

}  // namespace
