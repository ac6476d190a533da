// Bands of rows painted into a buffer and handed to libpng row by row.
#include "libpng_rows.h"

#include <algorithm>
#include <csetjmp>
#include <vector>

namespace {

constexpr std::size_t kBandBytes = std::size_t{1} << 20;

// How a band's rows reach libpng: each is painted whole first, then written top to bottom, the
// last band cut to the rows left.
bool EncodeRows(png_structp png, const PngHeader& header, const AreaPainter& paint,
                std::uint32_t* band, std::uint32_t bandRows) {
    // A libpng error jumps back here and skips destructors, so this frame holds only plain values
    // and the band's vector belongs to the caller.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_compression_level(png, 6);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    // When writing, this makes libpng drop the fourth byte of each 32-bit pixel.
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (std::uint32_t first = 0; first < header.height; first += bandRows) {
        const std::uint32_t rows = std::min(bandRows, header.height - first);
        paint({0, static_cast<std::int32_t>(first), static_cast<std::int32_t>(header.width),
               static_cast<std::int32_t>(first + rows)},
              band, header.width);
        for (std::uint32_t row = 0; row < rows; ++row)
            png_write_row(png, reinterpret_cast<png_const_bytep>(band + std::size_t{row} * header.width));
    }
    return true;  // the last row's data went out with it; EndPng writes IEND
}

}  // namespace

bool WritePngRows(int fd, const PngHeader& header, const AreaPainter& paint, std::string& error) {
    // As many rows as fit in kBandBytes, but at least one: 1920 pixels take 7680 bytes, giving 136
    // rows, so 1080 rows make seven full bands and one of 128. Width and height must not be 0.
    const auto bandRows = static_cast<std::uint32_t>(
        std::clamp<std::size_t>(kBandBytes / (std::size_t{header.width} * sizeof(std::uint32_t)), 1, header.height));
    std::vector<std::uint32_t> band(std::size_t{header.width} * bandRows);
    PngFile file;
    if (BeginPng(file, fd, header) && EncodeRows(file.png, header, paint, band.data(), bandRows) && EndPng(file))
        return true;
    error = PngFailure(file);
    return false;
}
