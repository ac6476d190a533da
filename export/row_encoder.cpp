// Rows planned as stretches that repeat and rows of their own; the pieces of each kept while they
// may recur.
#include "row_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

constexpr std::uint8_t kFilterUp = 2;
constexpr std::size_t kBandBytes = std::size_t{4} << 20;
// Identical rows go into one piece up to this many bytes: enough that its block's code tables
// weigh little per row.
constexpr std::size_t kStretchPieceBytes = std::size_t{256} << 10;
constexpr int kStretchPieceSizes = 32;  // pieces of 1, 2, 4 ... rows
// A run this long is a piece of its own; shorter ones stay in the stretch around them, where
// zlib codes them as matches with the bytes about them. Between the glyphs' edges, rows of text
// are mostly runs of some hundred bytes (a stem's inside, the gap beside it): made pieces, which
// recur, they leave zlib the edges alone to compress, at 65535x65535 a quarter fewer instructions
// for a file 1.3 % larger than with runs of 1 KB.
constexpr std::size_t kRunBytes = 256;
constexpr std::size_t kPeriod = 6;  // two pixels: the checkerboard's period
// Run pieces are cut into these lengths, each a multiple of the period and of deflate's longest
// match, so that a few pieces make a run of any length: kLongRun as often as it fits, then a
// multiple of kShortRun, then what is left.
constexpr std::size_t kLongRun = 258 * 126;
constexpr std::size_t kShortRun = 258 * 6;
// The pieces kept for reuse, at most; past it they are all let go.
constexpr std::size_t kKeptBytes = std::size_t{16} << 20;
// How far back deflate's matches reach (its window less its lookahead). Rows this long or shorter
// find much of themselves in the row above, as text does where its glyphs go on down: rows of
// their own are then compressed whole, each run of them where it stands. Longer rows cannot, and
// are cut into pieces.
constexpr std::size_t kMatchReach = 32768 - 262;

// Rows first .. end - 1.
struct RowSpan {
    std::uint32_t first, end;
};

// Rows whose filtered bytes are their own: the first, the edges, and rows in or right below a change.
std::vector<RowSpan> OwnRows(const PictureRows& rows) {
    std::vector<RowSpan> own = {{0, 1}};
    for (const std::uint32_t edge : rows.edges)
        if (edge < rows.height) own.push_back({edge, edge + 1});
    for (const PatternRect& change : rows.changes)
        if (change.top < change.bottom)
            own.push_back({static_cast<std::uint32_t>(change.top),
                           std::min(static_cast<std::uint32_t>(change.bottom) + 1, rows.height)});
    std::sort(own.begin(), own.end(), [](const RowSpan& a, const RowSpan& b) { return a.first < b.first; });
    std::vector<RowSpan> merged;
    for (const RowSpan& span : own) {
        if (!merged.empty() && span.first <= merged.back().end)
            merged.back().end = std::max(merged.back().end, span.end);
        else
            merged.push_back(span);
    }
    return merged;
}

// Which stretch between edges row y lies in.
std::size_t StretchOf(const PictureRows& rows, std::uint32_t y) {
    return static_cast<std::size_t>(std::upper_bound(rows.edges.begin(), rows.edges.end(), y) - rows.edges.begin());
}

// Looks stretches up by their bytes where they lie, without a copy.
struct BytesHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view bytes) const noexcept { return std::hash<std::string_view>{}(bytes); }
};

struct Encoder {
    const PictureRows& rows;
    DeflateStream& stream;
    PieceCompressor& compressor;
    std::size_t rowBytes;  // the filter's byte and three for each pixel
    std::vector<std::uint8_t> filtered;
    // The pieces kept for reuse: stretches by their bytes, runs by their period and length.
    std::unordered_map<std::string, DeflatePiece, BytesHash, std::equal_to<>> stretchPieces;
    std::unordered_map<std::uint64_t, DeflatePiece> runPieces;
    std::size_t keptBytes = 0;
    // For each stretch between edges, the pieces of 2^j of its rows, made at its first rows.
    std::unordered_map<std::size_t, std::array<DeflatePiece, kStretchPieceSizes>> stretches;
    DeflatePiece* joined = nullptr;  // while set, pieces are joined here instead of going into the stream
    std::vector<std::uint32_t> above, band;  // painted pixels, kept for the next rows to reuse
};

bool Put(Encoder& encoder, const DeflatePiece& piece, std::size_t times = 1) {
    if (!encoder.joined) return AppendPiece(encoder.stream, piece, times);
    for (std::size_t i = 0; i < times; ++i) JoinPiece(*encoder.joined, piece);
    return true;
}

// Sixteen bytes, and the same as two 64-bit words; the compiler makes them one vector register
// where the machine has them.
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
using Words2 = std::uint64_t __attribute__((vector_size(16)));

// Three bytes for each pixel; out holds two more, which the last pixels' words cover.
void FilterPixels(const std::uint32_t* row, const std::uint32_t* above, std::size_t width, std::uint8_t* out) {
    // Four pixels at a time, each byte less the one above it modulo 256; then in each word its two
    // pixels' three bytes side by side, the two words stored six bytes apart.
    std::size_t x = 0;
    for (; x + 4 <= width; x += 4) {
        Bytes16 a, b;
        std::memcpy(&a, row + x, sizeof a);
        std::memcpy(&b, above + x, sizeof b);
        const auto difference = std::bit_cast<Words2>(a - b);
        const Words2 packed = (difference & 0xFFFFFFu) | (difference >> 8 & 0xFFFFFF000000u);
        const std::uint64_t first = packed[0], second = packed[1];
        std::memcpy(out + 3 * x, &first, sizeof first);
        std::memcpy(out + 3 * x + 6, &second, sizeof second);
    }
    for (; x < width; ++x) {
        // The same for one pixel: the high bits apart, so that no borrow crosses bytes.
        const std::uint32_t a = row[x], b = above[x];
        const std::uint32_t difference = ((a | 0x80808080u) - (b & 0x7F7F7F7Fu)) ^ ((a ^ ~b) & 0x80808080u);
        std::memcpy(out + 3 * x, &difference, sizeof difference);
    }
}

// Where bytes from end on stop repeating those a period before them, compared eight at a time.
std::size_t RunEnd(const std::uint8_t* f, std::size_t end, std::size_t size) {
    for (; end + 8 <= size; end += 8) {
        std::uint64_t here, before;
        std::memcpy(&here, f + end, 8);
        std::memcpy(&before, f + end - kPeriod, 8);
        if (here != before) return end + static_cast<std::size_t>(std::countr_zero(here ^ before)) / 8;
    }
    while (end < size && f[end] == f[end - kPeriod]) ++end;
    return end;
}

// Before a piece is kept: past kKeptBytes, every piece kept is let go.
void LetGoWhenFull(Encoder& encoder) {
    if (encoder.keptBytes <= kKeptBytes) return;
    encoder.stretchPieces.clear();
    encoder.runPieces.clear();
    encoder.keptBytes = 0;
}

// A stretch between runs, in parts short enough for one block each.
bool EncodeStretch(Encoder& encoder, const std::uint8_t* bytes, std::size_t size) {
    for (std::size_t at = 0; at < size; at += kShortPieceBytes) {
        const std::size_t part = std::min(kShortPieceBytes, size - at);
        const std::string_view key(reinterpret_cast<const char*>(bytes + at), part);
        auto found = encoder.stretchPieces.find(key);
        if (found == encoder.stretchPieces.end()) {
            LetGoWhenFull(encoder);
            found = encoder.stretchPieces.emplace(key, CompressPiece(encoder.compressor, bytes + at, part)).first;
            encoder.keptBytes += part + found->second.bits.size();
        }
        if (!Put(encoder, found->second)) return false;
    }
    return true;
}

// length bytes that go on repeating the period just before them.
bool EncodeRun(Encoder& encoder, const std::uint8_t* period, std::size_t length) {
    std::uint64_t periodBits = 0;
    std::memcpy(&periodBits, period, kPeriod);
    std::vector<std::uint8_t> run;
    while (length > 0) {
        const std::size_t part = length >= kLongRun ? kLongRun : length >= kShortRun ? length / kShortRun * kShortRun : length;
        const std::uint64_t key = periodBits | std::uint64_t{part} << 8 * kPeriod;
        auto found = encoder.runPieces.find(key);
        if (found == encoder.runPieces.end()) {
            run.resize(part);
            for (std::size_t i = 0; i < part; ++i) run[i] = period[i % kPeriod];
            LetGoWhenFull(encoder);
            found = encoder.runPieces.emplace(key, CompressPiece(encoder.compressor, run.data(), part, period, kPeriod)).first;
            encoder.keptBytes += sizeof key + found->second.bits.size();
        }
        if (!Put(encoder, found->second)) return false;
        length -= part;
    }
    return true;
}

// Filtered bytes of a row: their runs, each with its first period left in the stretch before it,
// the dictionary the run's pieces are compressed with, and the stretches between them. The pieces
// depend on no bytes before f.
bool EncodeBytes(Encoder& encoder, const std::uint8_t* f, std::size_t size) {
    std::size_t stretch = 0, at = 0;
    while (at + kPeriod < size) {
        const std::size_t end = RunEnd(f, at + kPeriod, size);
        if (end - at < kRunBytes) {
            at = std::max(at + 1, end - kPeriod);  // no run can start before end - kPeriod and reach further
            continue;
        }
        if (!EncodeStretch(encoder, f + stretch, at + kPeriod - stretch) ||
            !EncodeRun(encoder, f + at, end - at - kPeriod))
            return false;
        stretch = at = end;
    }
    return EncodeStretch(encoder, f + stretch, size - stretch);
}

// Which pieces of 2^j rows each stretch needs for the runs of its rows between rows of their own.
struct PlainRun {
    std::uint32_t first, count;
    std::size_t stretch;
};

int LargestPieceRows(std::size_t rowBytes) {
    int j = 0;
    while (j + 1 < kStretchPieceSizes && (std::size_t{2} << j) * rowBytes <= kStretchPieceBytes) ++j;
    return j;
}

// Paints row y and the one above it, and filters row y into encoder.filtered.
void FilterRow(Encoder& encoder, std::uint32_t y) {
    const std::uint32_t width = encoder.rows.width;
    std::vector<std::uint32_t> twoRows(2 * std::size_t{width});
    encoder.rows.paint({0, static_cast<std::int32_t>(y) - 1, static_cast<std::int32_t>(width), static_cast<std::int32_t>(y) + 1},
                       twoRows.data(), width);
    FilterPixels(twoRows.data() + width, twoRows.data(), width, encoder.filtered.data() + 1);
}

// Makes the pieces of the stretch's rows that it needs, from its first row.
void MakeStretchPieces(Encoder& encoder, const PlainRun& run, std::uint32_t needed) {
    FilterRow(encoder, run.first);
    auto& pieces = encoder.stretches[run.stretch];
    std::vector<std::uint8_t> repeated;
    for (int j = 0; j < kStretchPieceSizes; ++j) {
        if (!(needed >> j & 1)) continue;
        repeated.resize((std::size_t{1} << j) * encoder.rowBytes);
        for (std::size_t at = 0; at < repeated.size(); at += encoder.rowBytes)
            std::memcpy(repeated.data() + at, encoder.filtered.data(), encoder.rowBytes);
        pieces[static_cast<std::size_t>(j)] = CompressPiece(encoder.compressor, repeated.data(), repeated.size());
    }
}

bool EncodePlainRun(Encoder& encoder, const PlainRun& run, int largest) {
    const auto& pieces = encoder.stretches[run.stretch];
    if (!Put(encoder, pieces[static_cast<std::size_t>(largest)], run.count >> largest)) return false;
    for (int j = largest - 1; j >= 0; --j)
        if (run.count >> j & 1 && !Put(encoder, pieces[static_cast<std::size_t>(j)])) return false;
    return true;
}

// The area of rows first .. end - 1 in columns left .. right - 1.
PatternRect AreaOf(const RowSpan& rows, std::uint32_t left, std::uint32_t right) {
    return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(rows.first), static_cast<std::int32_t>(right),
            static_cast<std::int32_t>(rows.end)};
}

// Rows first .. end - 1 in columns left .. right - 1, painted a band at a time, each row filtered
// against the row above (zeros above the first row of the picture) into encoder.filtered, where
// the columns' bytes lie, and then handed to encode.
template <typename Encode>
bool FilterRows(Encoder& encoder, const RowSpan& span, std::uint32_t left, std::uint32_t right, Encode encode) {
    const std::uint32_t width = right - left;
    const auto bandRows = static_cast<std::uint32_t>(
        std::clamp<std::size_t>(kBandBytes / (std::size_t{width} * sizeof(std::uint32_t)), 1, span.end - span.first));
    std::vector<std::uint32_t>& above = encoder.above;
    std::vector<std::uint32_t>& band = encoder.band;
    above.resize(std::max<std::size_t>(above.size(), width));
    band.resize(std::max<std::size_t>(band.size(), std::size_t{width} * bandRows));
    if (span.first > 0)
        encoder.rows.paint(AreaOf({span.first - 1, span.first}, left, right), above.data(), width);
    else
        std::fill_n(above.begin(), width, 0);
    std::uint8_t* out = encoder.filtered.data() + 1 + 3 * std::size_t{left};
    for (std::uint32_t first = span.first; first < span.end; first += bandRows) {
        const std::uint32_t count = std::min(bandRows, span.end - first);
        encoder.rows.paint(AreaOf({first, first + count}, left, right), band.data(), width);
        for (std::uint32_t row = 0; row < count; ++row) {
            const std::uint32_t* pixels = band.data() + std::size_t{row} * width;
            FilterPixels(pixels, row == 0 ? above.data() : pixels - width, width, out);
            if (!encode()) return false;
        }
        std::memcpy(above.data(), band.data() + std::size_t{count - 1} * width, width * sizeof(std::uint32_t));
    }
    return true;
}

// The columns where row y may differ from the row of its stretch: all of them in the first row and
// the edges, else those of the changes it is in or right below.
std::pair<std::uint32_t, std::uint32_t> ChangedColumns(const PictureRows& rows, std::uint32_t y) {
    const std::pair<std::uint32_t, std::uint32_t> all = {0, rows.width};
    if (y == 0 || std::binary_search(rows.edges.begin(), rows.edges.end(), y)) return all;
    std::uint32_t left = rows.width, right = 0;
    for (const PatternRect& change : rows.changes) {
        if (static_cast<std::uint32_t>(change.top) > y || y > static_cast<std::uint32_t>(change.bottom)) continue;
        left = std::min(left, static_cast<std::uint32_t>(change.left));
        right = std::max(right, static_cast<std::uint32_t>(change.right));
    }
    return left < right ? std::pair{left, right} : all;
}

// Rows of their own too long for deflate to reach the row above, cut into pieces: rows first ..
// end - 1 of one stretch that differ from its row only in columns left .. right - 1, the
// stretch's row before and after those columns cut and joined into a piece each once, and for
// each row the columns alone painted, filtered and cut.
bool EncodeChangedColumns(Encoder& encoder, const RowSpan& span, std::uint32_t left, std::uint32_t right) {
    const std::size_t start = 1 + 3 * std::size_t{left}, end = 1 + 3 * std::size_t{right};
    if (left > 0 || right < encoder.rows.width) FilterRow(encoder, span.first);
    DeflatePiece before, after;
    encoder.joined = &before;
    EncodeBytes(encoder, encoder.filtered.data(), start);
    encoder.joined = &after;
    EncodeBytes(encoder, encoder.filtered.data() + end, encoder.rowBytes - end);
    encoder.joined = nullptr;
    const auto encodeRow = [&] {
        return Put(encoder, before) && EncodeBytes(encoder, encoder.filtered.data() + start, end - start) &&
               Put(encoder, after);
    };
    return FilterRows(encoder, span, left, right, encodeRow);
}

// Rows of their own short enough for deflate to reach the row above, compressed where they stand,
// whole, one after the other. Only the columns where a row differs from its stretch's row are
// painted and filtered; the stretch's row, filtered once, stands before and after them, and its
// bytes' Adler-32s are combined with those of the columns.
bool EncodePlacedColumns(Encoder& encoder, const RowSpan& span, std::uint32_t left, std::uint32_t right) {
    const std::size_t start = 1 + 3 * std::size_t{left}, end = 1 + 3 * std::size_t{right};
    std::uint8_t* f = encoder.filtered.data();
    if (left > 0 || right < encoder.rows.width) FilterRow(encoder, span.first);
    const auto before = static_cast<std::uint32_t>(adler32_z(1, f, start));
    const auto after = static_cast<std::uint32_t>(adler32_z(1, f + end, encoder.rowBytes - end));
    const std::uint8_t covered[2] = {f[end], f[end + 1]};  // by the filter's last words
    const auto addRow = [&] {
        std::memcpy(f + end, covered, sizeof covered);
        const auto columns = static_cast<std::uint32_t>(adler32_z(1, f + start, end - start));
        const auto adler = static_cast<std::uint32_t>(adler32_combine(
            adler32_combine(before, columns, static_cast<z_off_t>(end - start)), after,
            static_cast<z_off_t>(encoder.rowBytes - end)));
        return AddPlaced(encoder.stream, encoder.compressor, f, encoder.rowBytes, adler);
    };
    return FilterRows(encoder, span, left, right, addRow);
}

// Rows of their own, in groups of rows of one stretch that differ from its row in the same
// columns: compressed where they stand, or cut into pieces where they are too long for that.
bool EncodeOwnRows(Encoder& encoder, const RowSpan& span) {
    const bool placed = encoder.rowBytes <= kMatchReach;
    if (placed) BeginPlaced(encoder.stream, encoder.compressor);
    for (std::uint32_t first = span.first, end; first < span.end; first = end) {
        const auto columns = ChangedColumns(encoder.rows, first);
        const std::size_t stretch = StretchOf(encoder.rows, first);
        for (end = first + 1; end < span.end && ChangedColumns(encoder.rows, end) == columns &&
                              StretchOf(encoder.rows, end) == stretch;)
            ++end;
        if (!(placed ? EncodePlacedColumns : EncodeChangedColumns)(encoder, {first, end}, columns.first, columns.second))
            return false;
    }
    return !placed || EndPlaced(encoder.stream, encoder.compressor);
}

}  // namespace

bool EncodeRows(const PictureRows& rows, DeflateStream& stream, PieceCompressor& compressor) {
    Encoder encoder{rows, stream, compressor, 1 + 3 * std::size_t{rows.width}, {}, {}, {}, 0, {}, nullptr, {}, {}};
    encoder.filtered.resize(encoder.rowBytes + 2);
    encoder.filtered[0] = kFilterUp;

    // The plan: rows of their own, and between them runs of rows that repeat their stretch's.
    const std::vector<RowSpan> own = OwnRows(rows);
    const int largest = LargestPieceRows(encoder.rowBytes);
    std::vector<PlainRun> plain;
    std::unordered_map<std::size_t, std::uint32_t> needed;  // by stretch: bit j for a piece of 2^j rows
    for (std::size_t i = 0; i < own.size(); ++i) {
        const std::uint32_t first = own[i].end, end = i + 1 < own.size() ? own[i + 1].first : rows.height;
        if (first >= end) continue;
        const std::size_t stretch = StretchOf(rows, first);
        plain.push_back({first, end - first, stretch});
        const std::uint32_t count = end - first;
        needed[stretch] |= (count >> largest ? 1u << largest : 0) | (count & ((1u << largest) - 1));
    }

    std::size_t next = 0;
    for (const RowSpan& span : own) {
        if (!EncodeOwnRows(encoder, span)) return false;
        for (; next < plain.size() && plain[next].first == span.end; ++next) {
            if (!encoder.stretches.count(plain[next].stretch))
                MakeStretchPieces(encoder, plain[next], needed[plain[next].stretch]);
            if (!EncodePlainRun(encoder, plain[next], largest)) return false;
        }
    }
    return true;
}

PictureRows PatternRows(const PatternPicture& picture) {
    const PatternRaster& raster = picture.raster;
    return {picture.width, picture.height, {raster.edges, raster.edges + raster.edgeCount}, TextInkAreas(picture),
            [&picture](const PatternRect& area, std::uint32_t* pixels, std::size_t stride) {
                PaintPictureArea(picture, area, pixels, stride);
            }};
}
