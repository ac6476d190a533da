// Pieces and the zlib stream made of them: whatever a piece holds (bytes zlib would store, a run
// compressed against its period), it decodes wherever it stands, at every bit offset, beside
// stretches compressed where they stand; the stream's Adler-32 is that of all it holds.
#include <zlib.h>

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "export/deflate_stream.h"

namespace {

std::vector<std::uint8_t> Inflate(const std::vector<std::uint8_t>& stream, int& result) {
    z_stream inflater{};
    inflateInit(&inflater);
    std::vector<std::uint8_t> out(std::size_t{1} << 22);
    inflater.next_in = const_cast<Bytef*>(stream.data());
    inflater.avail_in = static_cast<uInt>(stream.size());
    inflater.next_out = out.data();
    inflater.avail_out = static_cast<uInt>(out.size());
    result = inflate(&inflater, Z_FINISH);  // Z_STREAM_END only once the Adler-32 is checked
    out.resize(out.size() - inflater.avail_out);
    inflateEnd(&inflater);
    return out;
}

TEST(Deflate, PiecesDecodeAtEveryBitOffset) {
    PieceCompressor compressor;
    ASSERT_TRUE(OpenPieceCompressor(compressor));
    std::mt19937 random(7);
    std::vector<std::uint8_t> noise(200), placed(100000);
    for (std::uint8_t& byte : noise) byte = static_cast<std::uint8_t>(random() | 0x80);  // fixed codes take 9 bits
    for (std::uint8_t& byte : placed) byte = static_cast<std::uint8_t>(random() % 5);
    const std::uint8_t period[] = {1, 2, 3, 4, 5, 6};
    std::vector<std::uint8_t> run(4998);
    for (std::size_t i = 0; i < run.size(); ++i) run[i] = period[i % 6];

    const DeflatePiece stored = CompressPiece(compressor, noise.data(), noise.size());
    const DeflatePiece periodPiece = CompressPiece(compressor, period, sizeof period);
    const DeflatePiece runPiece = CompressPiece(compressor, run.data(), run.size(), period, sizeof period);
    const std::uint8_t one = 'x';
    const DeflatePiece onePiece = CompressPiece(compressor, &one, 1);

    std::vector<std::uint8_t> file, expected;
    DeflateStream stream;
    ASSERT_TRUE(StartStream(stream, [&](const std::uint8_t* bytes, std::size_t size) {
        file.insert(file.end(), bytes, bytes + size);
        return true;
    }));
    std::set<std::size_t> offsets;
    for (int round = 0; round < 24; ++round) {
        offsets.insert(stream.bitCount % 8);
        ASSERT_TRUE(AppendPiece(stream, stored));
        ASSERT_TRUE(AppendPiece(stream, periodPiece));
        ASSERT_TRUE(AppendPiece(stream, runPiece, 2));  // the run goes on after itself: its length is a multiple of 6
        ASSERT_TRUE(AppendPiece(stream, onePiece, static_cast<std::size_t>(round % 3)));
        expected.insert(expected.end(), noise.begin(), noise.end());
        expected.insert(expected.end(), period, period + sizeof period);
        for (int twice = 0; twice < 2; ++twice) expected.insert(expected.end(), run.begin(), run.end());
        expected.insert(expected.end(), static_cast<std::size_t>(round % 3), one);
        if (round % 8 == 5) {
            BeginPlaced(stream, compressor);
            for (std::size_t at = 0; at < placed.size(); at += 30000) {
                const std::size_t part = std::min<std::size_t>(30000, placed.size() - at);
                const auto adler = static_cast<std::uint32_t>(adler32_z(1, placed.data() + at, part));
                ASSERT_TRUE(AddPlaced(stream, compressor, placed.data() + at, part, adler));
            }
            ASSERT_TRUE(EndPlaced(stream, compressor));
            expected.insert(expected.end(), placed.begin(), placed.end());
        }
    }
    ASSERT_TRUE(FinishStream(stream, compressor));
    EXPECT_EQ(offsets.size(), 8u) << "the pieces did not stand at every bit offset";

    int result = 0;
    const std::vector<std::uint8_t> decoded = Inflate(file, result);
    EXPECT_EQ(result, Z_STREAM_END);
    EXPECT_TRUE(decoded == expected);
}

}  // namespace
