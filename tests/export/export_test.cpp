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

// Areas of a few columns, cutting through the texts' glyphs, each painted alone in bands, equal the
// same pixels of the whole picture.
TEST_F(Export, AreasEqualTheSamePixelsOfTheWholePicture) {
    const struct {
        std::uint32_t width, height;
    } sizes[] = {{1021, 767}, {300, 1000}};
    for (const auto& size : sizes) {
        const auto picture = PreparePicture(size.width, size.height, kPngPixelFormat, *face_);
        std::vector<std::uint32_t> whole(std::size_t{size.width} * size.height);
        PaintPictureRows(*picture, 0, size.height, whole.data(), size.width);
        const auto w = static_cast<std::int32_t>(size.width);
        const struct {
            std::int32_t left, right;
        } columns[] = {{0, 1}, {w / 2, w / 2 + 1}, {w / 3, 2 * w / 3}, {0, w}};
        for (const auto& c : columns) {
            const auto width = static_cast<std::uint32_t>(c.right - c.left);
            for (const std::uint32_t band : {1u, 7u, size.height}) {
                SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + ", columns " +
                             std::to_string(c.left) + " to " + std::to_string(c.right) + ", bands of " +
                             std::to_string(band));
                std::vector<std::uint32_t> pixels(std::size_t{width} * band);
                for (std::uint32_t first = 0; first < size.height; first += band) {
                    const std::uint32_t rows = std::min(band, size.height - first);
                    PaintPictureArea(*picture, {c.left, static_cast<std::int32_t>(first), c.right, static_cast<std::int32_t>(first + rows)},
                                     pixels.data(), width);
                    for (std::uint32_t i = 0; i < rows; ++i)
                        ASSERT_TRUE(std::equal(pixels.begin() + std::ptrdiff_t{i} * width,
                                               pixels.begin() + std::ptrdiff_t{i + 1} * width,
                                               whole.begin() + std::ptrdiff_t{first + i} * w + c.left))
                            << "row " << first + i;
                }
            }
        }
    }
}

// The encoder takes every pixel outside the texts' ink areas from the raster: the texts change
// none there, at sizes with no text, small, portrait and wide ones; and each text has ink where
// its font has glyphs.
TEST_F(Export, TheTextsPutInkOnlyInsideTheirAreas) {
    const struct {
        std::uint32_t width, height;
        bool inked;
    } sizes[] = {{33, 17, false}, {1021, 767, true}, {1920, 1080, true}, {768, 1366, true}, {10836, 600, true}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const auto picture = PreparePicture(size.width, size.height, kPngPixelFormat, *face_);
        const std::vector<PatternRect> areas = TextInkAreas(*picture);
        ASSERT_EQ(areas.size(), std::size_t{kPatternTexts});
        for (const PatternRect& area : areas) EXPECT_EQ(area.left < area.right && area.top < area.bottom, size.inked);
        std::vector<std::uint32_t> whole(std::size_t{size.width} * size.height), raster(whole.size());
        PaintPictureRows(*picture, 0, size.height, whole.data(), size.width);
        PaintRasterRows(picture->raster, 0, size.height, raster.data(), size.width);
        std::size_t outside = 0;
        for (std::size_t i = 0; i < whole.size(); ++i) {
            const auto x = static_cast<std::int32_t>(i % size.width), y = static_cast<std::int32_t>(i / size.width);
            outside += whole[i] != raster[i] && std::none_of(areas.begin(), areas.end(), [&](const PatternRect& a) {
                           return x >= a.left && x < a.right && y >= a.top && y < a.bottom;
                       });
        }
        EXPECT_EQ(outside, 0u);
    }
}

// Rows 0 .. height - 1 painted at once.
std::vector<std::uint32_t> PaintWhole(const PictureRows& rows) {
    std::vector<std::uint32_t> pixels(std::size_t{rows.width} * rows.height);
    rows.paint({0, 0, static_cast<std::int32_t>(rows.width), static_cast<std::int32_t>(rows.height)}, pixels.data(),
               rows.width);
    return pixels;
}

// Calls pixel(x, y) for every pixel of the area and stores what it gives.
template <typename Pixel>
void PaintEach(const PatternRect& area, std::uint32_t* pixels, std::size_t stride, Pixel pixel) {
    for (std::int32_t y = area.top; y < area.bottom; ++y)
        for (std::int32_t x = area.left; x < area.right; ++x)
            pixels[static_cast<std::size_t>(y - area.top) * stride + static_cast<std::size_t>(x - area.left)] =
                pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
}

// A picture where every pixel says where it is, every row its own.
PictureRows Numbered(std::uint32_t width, std::uint32_t height) {
    const auto w = static_cast<std::int32_t>(width), h = static_cast<std::int32_t>(height);
    return {width, height, {}, {{0, 0, w, h}}, [](const PatternRect& area, std::uint32_t* pixels, std::size_t stride) {
                PaintEach(area, pixels, stride,
                          [](std::uint32_t x, std::uint32_t y) { return ((x * 7 + y * 13) & 0xFFFFFF) | 0xFF000000u; });
            }};
}

// Stretches between edges, each row a checkerboard over colours of its stretch, which filtered by
// Up repeats whatever its phase, as the pattern's does; and marks in a few areas of their own: in
// the middle (a multiple of four pixels wide, as the filter takes them), beside it in some of its
// rows, across an edge at the left side, at the right side, and the last rows whole.
PictureRows Striped(std::uint32_t width, std::uint32_t height) {
    const auto w = static_cast<std::int32_t>(width), h = static_cast<std::int32_t>(height);
    std::vector<std::uint32_t> edges = {3, 4, 200, 1000, 1001, height - 1};
    std::vector<PatternRect> changes = {{w / 3, 300, std::min(w, w / 3 + 24), 340},
                                        {w - std::min(w, 20), 320, w, 331},
                                        {0, 195, std::min(w, 50), 205},
                                        {w - std::min(w, 7), 900, w, 905},
                                        {0, h - 2, w, h}};
    return {width, height, edges, changes, [=](const PatternRect& area, std::uint32_t* pixels, std::size_t stride) {
                PaintEach(area, pixels, stride, [&](std::uint32_t x, std::uint32_t y) {
                    const auto stretch = static_cast<std::uint32_t>(std::upper_bound(edges.begin(), edges.end(), y) - edges.begin());
                    const auto sx = static_cast<std::int32_t>(x), sy = static_cast<std::int32_t>(y);
                    const bool marked = std::any_of(changes.begin(), changes.end(), [&](const PatternRect& c) {
                        return sy >= c.top && sy < c.bottom && sx >= c.left && sx < c.right;
                    });
                    std::uint32_t pixel = (stretch * 0x251F3Bu + (x / 997) * 0x10101u) & 0x7F7F7Fu;
                    if ((x + y) % 2) pixel ^= 0x808000u;
                    if (marked && x % 13 == y % 13) pixel = (x * y) & 0xFFFFFFu;
                    return pixel;
                });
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
