// Rows planned as stretches that repeat and rows of their own; the pieces of each kept while they
// may recur.
#include "row_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

constexpr std::uint8_t kFilterUp = 2;
constexpr std::size_t kBandBytes = std::size_t{4} << 20;
// Identical rows go into one piece up to this many bytes: enough that its block's code tables
// weigh little per row.
constexpr std::size_t kStretchPieceBytes = std::size_t{256} << 10;
constexpr int kStretchPieceSizes = 32;  // pieces of 1, 2, 4 ... rows
// A run this long is a piece of its own; shorter ones stay in the stretch around them, where
// zlib codes them as matches with the bytes about them. Below some 1 KB, the pieces' own codes
// would cost more than the stretches' compression saves.
constexpr std::size_t kRunBytes = 1024;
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

// Rows whose filtered bytes are their own: the first, the edges, and rows in or right below a change.
std::vector<RowSpan> OwnRows(const PictureRows& rows) {
    std::vector<RowSpan> own = {{0, 1}};
    for (const std::uint32_t edge : rows.edges)
        if (edge < rows.height) own.push_back({edge, edge + 1});
    for (const RowSpan& change : rows.changes)
        if (change.first < change.end) own.push_back({change.first, std::min(change.end + 1, rows.height)});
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

struct Encoder {
    const PictureRows& rows;
    DeflateStream& stream;
    PieceCompressor& compressor;
    std::size_t rowBytes;  // the filter's byte and three for each pixel
    std::vector<std::uint8_t> filtered;
    std::unordered_map<std::string, DeflatePiece> kept;  // by what they hold: a stretch's bytes, or a run
    std::size_t keptBytes = 0;
    // For each stretch between edges, the pieces of 2^j of its rows, made at its first rows.
    std::unordered_map<std::size_t, std::array<DeflatePiece, kStretchPieceSizes>> stretches;
};

// out holds a byte more than the row: each pixel's four bytes are stored, the fourth covered by
// the next pixel's first.
void Filter(const std::uint32_t* row, const std::uint32_t* above, std::size_t width, std::uint8_t* out) {
    out[0] = kFilterUp;
    for (std::size_t x = 0; x < width; ++x) {
        // Four bytes less four, each modulo 256: the high bits apart, so that no borrow crosses bytes.
        const std::uint32_t a = row[x], b = above[x];
        const std::uint32_t difference = ((a | 0x80808080u) - (b & 0x7F7F7F7Fu)) ^ ((a ^ ~b) & 0x80808080u);
        std::memcpy(out + 1 + 3 * x, &difference, sizeof difference);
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

const DeflatePiece& Kept(Encoder& encoder, std::string key, const std::uint8_t* data, std::size_t size,
                         const std::uint8_t* dictionary, std::size_t dictionarySize) {
    auto found = encoder.kept.find(key);
    if (found != encoder.kept.end()) return found->second;
    if (encoder.keptBytes > kKeptBytes) {
        encoder.kept.clear();
        encoder.keptBytes = 0;
    }
    DeflatePiece piece = CompressPiece(encoder.compressor, data, size, dictionary, dictionarySize);
    encoder.keptBytes += key.size() + piece.bits.size();
    return encoder.kept.emplace(std::move(key), std::move(piece)).first->second;
}

// A stretch between runs, in parts short enough for one block each.
bool EncodeStretch(Encoder& encoder, const std::uint8_t* bytes, std::size_t size) {
    for (std::size_t at = 0; at < size; at += kShortPieceBytes) {
        const std::size_t part = std::min(kShortPieceBytes, size - at);
        std::string key(1, 's');
        key.append(reinterpret_cast<const char*>(bytes + at), part);
        if (!AppendPiece(encoder.stream, Kept(encoder, std::move(key), bytes + at, part, nullptr, 0))) return false;
    }
    return true;
}

// length bytes that go on repeating the period just before them.
bool EncodeRun(Encoder& encoder, const std::uint8_t* period, std::size_t length) {
    std::vector<std::uint8_t> run;
    while (length > 0) {
        const std::size_t part = length >= kLongRun ? kLongRun : length >= kShortRun ? length / kShortRun * kShortRun : length;
        std::string key(1, 'r');
        key.append(reinterpret_cast<const char*>(period), kPeriod);
        key.append(std::to_string(part));
        if (!encoder.kept.count(key)) {
            run.resize(part);
            for (std::size_t i = 0; i < part; ++i) run[i] = period[i % kPeriod];
        }
        if (!AppendPiece(encoder.stream, Kept(encoder, std::move(key), run.data(), part, period, kPeriod))) return false;
        length -= part;
    }
    return true;
}

// A filtered row of its own: its runs, each with its first period left in the stretch before
// it, the dictionary the run's pieces are compressed with.
bool EncodeOwnRow(Encoder& encoder) {
    const std::uint8_t* f = encoder.filtered.data();
    const std::size_t size = encoder.rowBytes;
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

// Paints the stretch's first row and the one above it, and makes the pieces it needs.
void MakeStretchPieces(Encoder& encoder, const PlainRun& run, std::uint32_t needed) {
    const std::size_t width = encoder.rows.width;
    std::vector<std::uint32_t> twoRows(2 * width);
    encoder.rows.paint(run.first - 1, 2, twoRows.data(), width);
    Filter(twoRows.data() + width, twoRows.data(), width, encoder.filtered.data());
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
    if (!AppendPiece(encoder.stream, pieces[static_cast<std::size_t>(largest)], run.count >> largest)) return false;
    for (int j = largest - 1; j >= 0; --j)
        if (run.count >> j & 1 && !AppendPiece(encoder.stream, pieces[static_cast<std::size_t>(j)])) return false;
    return true;
}

// Rows first .. end - 1, each filtered against the row above (above: that row's pixels, or
// zeros for the first row of the picture), painted a band at a time.
bool EncodeOwnRows(Encoder& encoder, const RowSpan& span, std::vector<std::uint32_t>& above,
                   std::vector<std::uint32_t>& band, std::uint32_t bandRows) {
    const std::size_t width = encoder.rows.width;
    const bool whole = encoder.rowBytes <= kMatchReach;
    if (whole) BeginPlaced(encoder.stream, encoder.compressor);
    if (span.first > 0)
        encoder.rows.paint(span.first - 1, 1, above.data(), width);
    else
        std::fill(above.begin(), above.end(), 0);
    for (std::uint32_t first = span.first; first < span.end; first += bandRows) {
        const std::uint32_t count = std::min(bandRows, span.end - first);
        encoder.rows.paint(first, count, band.data(), width);
        for (std::uint32_t row = 0; row < count; ++row) {
            const std::uint32_t* pixels = band.data() + row * width;
            Filter(pixels, row == 0 ? above.data() : pixels - width, width, encoder.filtered.data());
            if (whole ? !AddPlaced(encoder.stream, encoder.compressor, encoder.filtered.data(), encoder.rowBytes)
                      : !EncodeOwnRow(encoder))
                return false;
        }
        std::memcpy(above.data(), band.data() + (count - 1) * width, width * sizeof(std::uint32_t));
    }
    return !whole || EndPlaced(encoder.stream, encoder.compressor);
}

}  // namespace

bool EncodeRows(const PictureRows& rows, DeflateStream& stream, PieceCompressor& compressor) {
    Encoder encoder{rows, stream, compressor, 1 + 3 * std::size_t{rows.width}, {}, {}, 0, {}};
    encoder.filtered.resize(encoder.rowBytes + 1);

    // The plan: rows of their own, and between them runs of rows that repeat their stretch's.
    const std::vector<RowSpan> own = OwnRows(rows);
    const int largest = LargestPieceRows(encoder.rowBytes);
    std::vector<PlainRun> plain;
    std::unordered_map<std::size_t, std::uint32_t> needed;  // by stretch: bit j for a piece of 2^j rows
    for (std::size_t i = 0; i < own.size(); ++i) {
        const std::uint32_t first = own[i].end, end = i + 1 < own.size() ? own[i + 1].first : rows.height;
        if (first >= end) continue;
        const auto stretch = static_cast<std::size_t>(
            std::upper_bound(rows.edges.begin(), rows.edges.end(), first) - rows.edges.begin());
        plain.push_back({first, end - first, stretch});
        const std::uint32_t count = end - first;
        needed[stretch] |= (count >> largest ? 1u << largest : 0) | (count & ((1u << largest) - 1));
    }

    const auto bandRows = static_cast<std::uint32_t>(
        std::clamp<std::size_t>(kBandBytes / (std::size_t{rows.width} * sizeof(std::uint32_t)), 1, rows.height));
    std::vector<std::uint32_t> above(rows.width), band(std::size_t{rows.width} * bandRows);
    std::size_t next = 0;
    for (const RowSpan& span : own) {
        if (!EncodeOwnRows(encoder, span, above, band, bandRows)) return false;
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
    return {picture.width, picture.height, {raster.edges, raster.edges + raster.edgeCount}, TextInkRows(picture),
            [&picture](std::uint32_t firstRow, std::uint32_t rowCount, std::uint32_t* pixels, std::size_t stride) {
                PaintPictureRows(picture, firstRow, rowCount, pixels, stride);
            }};
}
