// The stream's bytes gathered in a buffer of whole bytes and one partial byte.
#include "deflate_stream.h"

#include <zlib.h>

namespace {

// Enough bytes to hand on at once: each goes out as one IDAT chunk.
constexpr std::size_t kHandOnBytes = std::size_t{1} << 16;

// Hands on the whole bytes, keeping a partial last byte.
bool HandOn(DeflateStream& stream) {
    const std::size_t whole = stream.bitCount / 8;
    if (whole > 0 && !stream.sink(stream.pending.data(), whole)) return false;
    stream.pending.erase(stream.pending.begin(), stream.pending.begin() + static_cast<std::ptrdiff_t>(whole));
    stream.bitCount -= 8 * whole;
    return true;
}

// zlib's output from here on goes after the stream's whole bytes.
std::size_t WholeBytes(DeflateStream& stream) {
    stream.pending.resize(stream.bitCount / 8);
    return stream.pending.size();
}

}  // namespace

bool StartStream(DeflateStream& stream, ByteSink sink) {
    stream.sink = std::move(sink);
    stream.pending = ZlibHeader();
    stream.bitCount = 8 * stream.pending.size();
    stream.adler = 1;
    return !stream.pending.empty();
}

bool AppendPiece(DeflateStream& stream, const DeflatePiece& piece, std::size_t times) {
    for (std::size_t i = 0; i < times; ++i) {
        AppendBits(stream.pending, stream.bitCount, piece.bits.data(), piece.bitCount);
        stream.adler = static_cast<std::uint32_t>(
            adler32_combine(stream.adler, piece.adler, static_cast<z_off_t>(piece.length)));
        if (stream.pending.size() >= kHandOnBytes && !HandOn(stream)) return false;
    }
    return true;
}

void BeginPlaced(DeflateStream& stream, PieceCompressor& compressor) {
    z_stream& z = *compressor.placed;
    deflateReset(&z);
    if (const int bits = static_cast<int>(stream.bitCount % 8)) deflatePrime(&z, bits, stream.pending.back());
}

bool AddPlaced(DeflateStream& stream, PieceCompressor& compressor, const std::uint8_t* data, std::size_t size,
               std::uint32_t adler) {
    z_stream& z = *compressor.placed;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    std::size_t used = WholeBytes(stream);
    DeflateAll(z, stream.pending, used, Z_NO_FLUSH);
    stream.pending.resize(used);
    // Still kept back by zlib, so handed on without a partial byte of its own.
    stream.bitCount = 8 * used;
    stream.adler = static_cast<std::uint32_t>(adler32_combine(stream.adler, adler, static_cast<z_off_t>(size)));
    return stream.pending.size() < kHandOnBytes || HandOn(stream);
}

bool EndPlaced(DeflateStream& stream, PieceCompressor& compressor) {
    std::size_t used = WholeBytes(stream);
    const int keptBits = EndBlocks(*compressor.placed, stream.pending, used);
    stream.pending.resize(used);
    stream.bitCount = 8 * used - (keptBits > 0 ? static_cast<std::size_t>(8 - keptBits) : 0);
    return stream.pending.size() < kHandOnBytes || HandOn(stream);
}

bool FinishStream(DeflateStream& stream, PieceCompressor& compressor) {
    BeginPlaced(stream, compressor);
    std::size_t used = WholeBytes(stream);
    compressor.placed->avail_in = 0;
    DeflateAll(*compressor.placed, stream.pending, used, Z_FINISH);
    stream.pending.resize(used);
    for (const int shift : {24, 16, 8, 0}) stream.pending.push_back(static_cast<std::uint8_t>(stream.adler >> shift));
    stream.bitCount = 8 * stream.pending.size();
    return HandOn(stream);
}
