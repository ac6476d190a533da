// Stretches of bytes compressed apart, as raw deflate blocks that can stand anywhere in a deflate
// stream, so that a stretch that recurs is compressed once and then costs only the copying of its
// bits (as zlib's examples/gzjoin.c joins streams without recompressing them). A piece is
// compressed with no history, or with a dictionary of the bytes that must precede it wherever it
// stands; it ends at a block boundary, none of its blocks is final, and none is stored, whose
// padding to a byte boundary would tie it to one bit offset.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct DeflatePiece {
    std::vector<std::uint8_t> bits;  // bitCount bits, the first in the first byte's lowest bit, as deflate packs them
    std::size_t bitCount = 0;
    std::uint32_t adler = 1;  // Adler-32 of the bytes it holds
    std::size_t length = 0;   // how many bytes it holds
};

// Appends count bits, packed as DeflatePiece::bits, to the bitCount bits in to.
void AppendBits(std::vector<std::uint8_t>& to, std::size_t& bitCount, const std::uint8_t* bits, std::size_t count);

// Appends the piece to the pieces already joined in to.
void JoinPiece(DeflatePiece& to, const DeflatePiece& piece);

struct ZStreamDone {
    void operator()(z_stream* stream) const;
};
using ZStreamPtr = std::unique_ptr<z_stream, ZStreamDone>;

// zlib in three streams: at level 6, one with a larger hash and blocks for long pieces and one
// whose hash is small enough to reset for every short piece; at a faster level, one for
// stretches compressed where they stand (deflate_stream.h).
struct PieceCompressor {
    ZStreamPtr large, small, placed;
    std::vector<std::uint8_t> output;
};

bool OpenPieceCompressor(PieceCompressor& compressor);

// The longest stretch that the small stream compresses as one block; longer ones are cut.
constexpr std::size_t kShortPieceBytes = 1000;

// Compresses size bytes of data into a piece; dictionary: the bytes that precede it.
DeflatePiece CompressPiece(PieceCompressor& compressor, const std::uint8_t* data, std::size_t size,
                           const std::uint8_t* dictionary = nullptr, std::size_t dictionarySize = 0);

// zlib's two-byte header of a stream compressed as the pieces are.
std::vector<std::uint8_t> ZlibHeader();

// Deflates the stream's input with flush into output from its byte used on, growing it as needed.
void DeflateAll(z_stream& stream, std::vector<std::uint8_t>& output, std::size_t& used, int flush);

// Ends the blocks the stream holds (Z_BLOCK) into output from its byte used on: whole bytes, then
// a byte holding the bits zlib keeps back, whose count it gives (0: no such byte).
int EndBlocks(z_stream& stream, std::vector<std::uint8_t>& output, std::size_t& used);
