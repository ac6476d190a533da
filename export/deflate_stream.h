// A zlib stream assembled from pieces compressed apart (deflate_piece.h): zlib's header, each
// piece's bits after the last one's at whatever bit offset, an empty final block, and the
// Adler-32 of all the bytes the pieces hold, combined from theirs. Whole bytes are handed on as
// they gather, so that the stream needs no more memory than a buffer.
//
// A long stretch that occurs once is compressed where it stands instead: zlib is given the
// stream's partial last byte first (deflatePrime, as pigz appends to a stream), so that its
// blocks, of whatever kind, line up with the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "deflate_piece.h"

// Takes the next bytes of the stream; false when they could not go where they go.
using ByteSink = std::function<bool(const std::uint8_t* bytes, std::size_t size)>;

struct DeflateStream {
    ByteSink sink;
    std::vector<std::uint8_t> pending;  // not handed on yet; the last byte may be partial
    std::size_t bitCount = 0;           // of pending
    std::uint32_t adler = 1;
};

bool StartStream(DeflateStream& stream, ByteSink sink);

// Appends the piece, times over; false when the sink failed.
bool AppendPiece(DeflateStream& stream, const DeflatePiece& piece, std::size_t times = 1);

// A stretch compressed where it stands, its bytes given in parts between the two calls, each with
// its Adler-32, which the caller may know without reading them all.
void BeginPlaced(DeflateStream& stream, PieceCompressor& compressor);
bool AddPlaced(DeflateStream& stream, PieceCompressor& compressor, const std::uint8_t* data, std::size_t size,
               std::uint32_t adler);
bool EndPlaced(DeflateStream& stream, PieceCompressor& compressor);

// Ends the stream with an empty final block and the Adler-32, and hands on everything left.
bool FinishStream(DeflateStream& stream, PieceCompressor& compressor);
