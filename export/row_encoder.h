// A picture's rows as a PNG's image data: each row filtered by Up (each byte less the one above
// it), the whole compressed into a zlib stream of pieces (deflate_stream.h) at a cost that follows
// what is distinct in the picture rather than its size.
//
// Between two rows where the picture changes, every row is the same once filtered: that stretch
// of rows costs the compression of a few of them, repeated. The rows where it changes are
// painted a band at a time. Those short enough for deflate to reach the row above are compressed
// where they stand; longer ones are cut into runs (long stretches of one repeated two-pixel
// difference) and what lies between them, each distinct run and each distinct stretch between
// runs compressed once, however often it recurs, and only the columns where they differ from
// their stretch's row are painted and cut for each of them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "deflate_stream.h"
#include "picture.h"

// Red, green and blue bytes, then one the encoder skips.
static_assert(std::endian::native == std::endian::little, "kPngPixelFormat's bytes assume a little-endian machine");
constexpr PixelFormat kPngPixelFormat = {0, 8, 16, 0};

// Paints the area, whose columns lie on the picture, in kPngPixelFormat into pixels, which holds its
// top left pixel; stride is the distance between rows in pixels.
using AreaPainter = std::function<void(const PatternRect& area, std::uint32_t* pixels, std::size_t stride)>;

// A picture to encode. Every row that is neither the first, nor one of edges, nor in or right
// below one of changes is, filtered by Up, the same as the rows after the same last edge; so is
// every other row but the first and the edges, outside the columns of the changes it is in or
// right below.
struct PictureRows {
    std::uint32_t width, height;
    std::vector<std::uint32_t> edges;  // ascending
    std::vector<PatternRect> changes;
    AreaPainter paint;
};

// The picture of the pattern: its areas begin and end at the raster's edges, the texts change
// the pixels they may put ink on, and the checkerboard filtered by Up is the same bytes in either
// phase.
PictureRows PatternRows(const PatternPicture& picture);

// Writes the rows into the stream; false when the stream's sink failed.
bool EncodeRows(const PictureRows& rows, DeflateStream& stream, PieceCompressor& compressor);
