// The export's band feeding: the picture painted band by band equals it painted whole, whatever
// the bands, text rows included; and the PNG writer hands libpng every row once, in order, from
// bands of its own choosing, and on a failed write says why and leaves nothing allocated.
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "face_suite.h"
#include "export/font.h"
#include "export/picture.h"
#include "export/png_writer.h"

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

// A picture where every pixel says where it is, so that a row handed over twice, out of turn or
// from the wrong place in its band shows.
PngPicture Numbered(std::uint32_t width, std::uint32_t height, std::vector<std::uint32_t>* bandsAsked) {
    return {width, height, {{"Title", "rows"}}, [=](std::uint32_t firstRow, std::uint32_t rowCount, std::uint32_t* pixels,
                                                    std::size_t stride) {
                if (bandsAsked) bandsAsked->insert(bandsAsked->end(), {firstRow, rowCount});
                for (std::uint32_t y = 0; y < rowCount; ++y)
                    for (std::uint32_t x = 0; x < width; ++x)
                        pixels[y * stride + x] = ((x * 7 + (firstRow + y) * 13) & 0xFFFFFF) | 0xFF000000u;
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

TEST_F(Export, TheWriterHandsOverEveryRowOnceInOrder) {
    const struct {
        std::uint32_t width, height;
        std::vector<std::uint32_t> bands;  // the first row and the rows of each band the painter is asked for
    } cases[] = {
        {1, 1, {0, 1}},
        {1920, 300, {0, 136, 136, 136, 272, 28}},  // 1 MiB bands: 136 rows at 1920 across, the last one short
        {65535, 9, {0, 4, 4, 4, 8, 1}},            // 4 rows at the widest
        {600, 437, {0, 436, 436, 1}},              // a band of one row after the first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        std::vector<std::uint32_t> asked;
        const PngPicture picture = Numbered(c.width, c.height, &asked);
        FILE* scratch = std::tmpfile();
        ASSERT_NE(scratch, nullptr);
        std::string error;
        ASSERT_TRUE(WritePng(fileno(scratch), picture, error)) << error;
        EXPECT_EQ(asked, c.bands);
        std::rewind(scratch);
        std::uint32_t width = 0, height = 0;
        const std::vector<std::uint8_t> got = Decode(ReadAll(fileno(scratch)), width, height);
        std::fclose(scratch);
        ASSERT_EQ(width, c.width);
        ASSERT_EQ(height, c.height);
        std::vector<std::uint32_t> want(std::size_t{c.width} * c.height);
        Numbered(c.width, c.height, nullptr).paint(0, c.height, want.data(), c.width);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < want.size(); ++i)
            wrong += got[3 * i] != (want[i] & 0xFF) || got[3 * i + 1] != (want[i] >> 8 & 0xFF) ||
                     got[3 * i + 2] != (want[i] >> 16 & 0xFF);
        EXPECT_EQ(wrong, 0u);
    }
}

TEST_F(Export, AFailedWriteSaysWhyAndLeaksNothing) {
    // /dev/full takes nothing: the first buffer written out fails, deep inside libpng, which
    // leaves through its error path. LeakSanitizer sees whatever that path would leak.
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    std::string error;
    EXPECT_FALSE(WritePng(full, Numbered(3000, 2000, nullptr), error));
    EXPECT_EQ(error, "No space left on device");
    // A picture small enough for the buffer fails at the end, outside libpng.
    EXPECT_FALSE(WritePng(full, Numbered(2, 2, nullptr), error));
    EXPECT_EQ(error, "No space left on device");
    close(full);
}

}  // namespace
