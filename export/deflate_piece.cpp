// Pieces from zlib: a stream reset for each, its blocks ended with Z_BLOCK.
#include "deflate_piece.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr int kLevel = 6;
// Stretches compressed where they stand are the rows with text, a few hundred KB at 8K, each seen
// once: level 3 takes a third of level 6's instructions for them and makes the file some 12 %
// larger (bench/README.md). Pieces stay at level 6: they are made once and repeated.
constexpr int kPlacedLevel = 3;
constexpr int kWindowBits = 15;
// zlib slides its window every 32 KB of input, and with it each entry of its hash table and of
// its window's chains: with a hash of 8192 entries (memLevel 6) that is 40 K entries for 32 KB
// instead of the 96 K of memLevel 9, where sliding took a third of the export's instructions at
// 8K. Its blocks of up to 4095 symbols still hold a row of runs; the files came out the same to
// 0.2 %.
constexpr int kLargeMemLevel = 6;
// A hash of 2048 entries, cheap to clear, and blocks of up to 1023 symbols: a short piece is one block.
constexpr int kSmallMemLevel = 4;
// Pieces up to this size go through the small stream: short stretches, and runs, which make few symbols.
constexpr std::size_t kSmallStreamBytes = 32 * 1024;
// zlib never stores a block of this many bytes or fewer: fixed codes take at most 9 bits a byte
// and the end code 7, while a stored block costs its bytes and 4 more.
constexpr std::size_t kNeverStoredBytes = 14;

DeflatePiece Compress(z_stream& stream, std::vector<std::uint8_t>& output, const std::uint8_t* data, std::size_t size,
                      const std::uint8_t* dictionary, std::size_t dictionarySize) {
    deflateReset(&stream);
    if (dictionary) deflateSetDictionary(&stream, dictionary, static_cast<uInt>(dictionarySize));
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    std::size_t used = 0;
    DeflateAll(stream, output, used, Z_NO_FLUSH);
    const int keptBits = EndBlocks(stream, output, used);

    DeflatePiece piece;
    piece.bits.assign(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(used));
    piece.bitCount = 8 * used - (keptBits > 0 ? static_cast<std::size_t>(8 - keptBits) : 0);
    piece.adler = static_cast<std::uint32_t>(adler32_z(1, data, size));
    piece.length = size;
    return piece;
}

z_stream* OpenStream(int level, int memLevel) {
    auto* stream = new z_stream{};
    if (deflateInit2(stream, level, Z_DEFLATED, -kWindowBits, memLevel, Z_DEFAULT_STRATEGY) == Z_OK) return stream;
    delete stream;
    return nullptr;
}

}  // namespace

void ZStreamDone::operator()(z_stream* stream) const {
    deflateEnd(stream);
    delete stream;
}

void AppendBits(std::vector<std::uint8_t>& to, std::size_t& bitCount, const std::uint8_t* bits, std::size_t count) {
    if (count == 0) return;
    const std::size_t start = bitCount / 8;
    const unsigned shift = bitCount % 8;
    const std::size_t bytes = (count + 7) / 8;
    bitCount += count;
    to.resize((bitCount + 7) / 8);
    std::uint8_t* out = to.data() + start;
    if (shift == 0) {
        std::memcpy(out, bits, bytes);
        return;
    }
    static_assert(std::endian::native == std::endian::little, "a word's first byte must hold its lowest bits");
    // Each byte's low bits go above those already there, its high bits into the next byte: eight
    // bytes at a time, what a word leaves over carried into the next.
    const std::size_t room = to.size() - start;
    std::uint64_t carry = out[0];
    std::size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bits + i, sizeof word);
        const std::uint64_t shifted = word << shift | carry;
        std::memcpy(out + i, &shifted, sizeof shifted);
        carry = word >> (64 - shift);
    }
    for (; i < bytes; ++i) {
        out[i] = static_cast<std::uint8_t>(bits[i] << shift | carry);
        carry = bits[i] >> (8 - shift);
    }
    if (i < room) out[i] = static_cast<std::uint8_t>(carry);
}

void JoinPiece(DeflatePiece& to, const DeflatePiece& piece) {
    AppendBits(to.bits, to.bitCount, piece.bits.data(), piece.bitCount);
    to.adler = static_cast<std::uint32_t>(adler32_combine(to.adler, piece.adler, static_cast<z_off_t>(piece.length)));
    to.length += piece.length;
}

bool OpenPieceCompressor(PieceCompressor& compressor) {
    compressor.large.reset(OpenStream(kLevel, kLargeMemLevel));
    compressor.small.reset(OpenStream(kLevel, kSmallMemLevel));
    compressor.placed.reset(OpenStream(kPlacedLevel, kLargeMemLevel));
    return compressor.large && compressor.small && compressor.placed;
}

// Pieces longer than kShortPieceBytes go through in blocks that each compress well (the
// picture's rows and runs), which zlib never stores. A short one may not compress at all: if it
// comes out no shorter than its bytes, zlib may have stored it, and it is compressed again in
// parts that zlib never stores.
DeflatePiece CompressPiece(PieceCompressor& compressor, const std::uint8_t* data, std::size_t size,
                           const std::uint8_t* dictionary, std::size_t dictionarySize) {
    z_stream& stream = size <= kSmallStreamBytes ? *compressor.small : *compressor.large;
    DeflatePiece piece = Compress(stream, compressor.output, data, size, dictionary, dictionarySize);
    if (size <= kNeverStoredBytes || piece.bitCount < 8 * size) return piece;

    DeflatePiece parts;
    for (std::size_t at = 0; at < size; at += kNeverStoredBytes) {
        const DeflatePiece part = Compress(*compressor.small, compressor.output, data + at,
                                           std::min(kNeverStoredBytes, size - at), nullptr, 0);
        AppendBits(parts.bits, parts.bitCount, part.bits.data(), part.bitCount);
    }
    parts.adler = piece.adler;
    parts.length = size;
    return parts;
}

std::vector<std::uint8_t> ZlibHeader() {
    z_stream stream{};
    std::uint8_t header[16];
    if (deflateInit2(&stream, kLevel, Z_DEFLATED, kWindowBits, kLargeMemLevel, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    stream.next_out = header;
    stream.avail_out = sizeof header;
    deflate(&stream, Z_BLOCK);
    const std::size_t size = sizeof header - stream.avail_out;
    deflateEnd(&stream);
    return {header, header + size};
}

void DeflateAll(z_stream& stream, std::vector<std::uint8_t>& output, std::size_t& used, int flush) {
    do {
        if (output.size() - used < 64) output.resize(std::max<std::size_t>(2 * output.size(), 1 << 16));
        stream.next_out = output.data() + used;
        stream.avail_out = static_cast<uInt>(output.size() - used);
        deflate(&stream, flush);
        used = output.size() - stream.avail_out;
    } while (stream.avail_out == 0);
}

// Z_BLOCK keeps back the bits of the last byte; a sync flush after it pushes them out in the low
// bits of its first byte, before its empty stored block, which is left off.
int EndBlocks(z_stream& stream, std::vector<std::uint8_t>& output, std::size_t& used) {
    DeflateAll(stream, output, used, Z_BLOCK);
    unsigned pendingBytes = 0;
    int keptBits = 0;
    deflatePending(&stream, &pendingBytes, &keptBits);
    const std::size_t whole = used + pendingBytes;
    DeflateAll(stream, output, used, Z_SYNC_FLUSH);
    used = whole + (keptBits > 0);
    if (keptBits > 0) output[whole] &= static_cast<std::uint8_t>((1u << keptBits) - 1);
    return keptBits;
}
