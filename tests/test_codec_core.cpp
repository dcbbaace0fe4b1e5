// Symbol sizes, placement read-out and interleaved block correction on real zint symbols.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "codec/block_correction.h"
#include "codec/codec_workspace.h"
#include "codec/placement.h"
#include "codec/symbol_sizes.h"
#include "pipeline/decoder_record.h"
#include "support/renderer.h"
#include "support/test_fixtures.h"

namespace {

using varnix::CodecWorkspace;
using varnix::kModuleStride;
using varnix::SymbolSizeTable;

// A module matrix in the decoder's orientation: row 0 is the solid finder row (the printed
// symbol's bottom row), column 0 the solid finder column.
struct ModuleMatrix {
    int32_t rows = 0;
    int32_t cols = 0;
    std::vector<uint8_t> bits = std::vector<uint8_t>(kModuleStride * kModuleStride, 0);
    uint8_t &at(int r, int c) { return bits[static_cast<size_t>(r) * kModuleStride + c]; }
};

// Encodes `data` with zint at size `version` (1..30, table order) and returns its matrix.
ModuleMatrix EncodeWithZint(const std::string &data, int version) {
    const auto &size = SymbolSizeTable[version - 1];
    const varnix::test::ModuleMatrix encoded = varnix::test::EncodeText(data, size.rows, size.cols);
    EXPECT_TRUE(encoded.ok()) << encoded.error;
    ModuleMatrix m;
    m.rows = encoded.rows;
    m.cols = encoded.cols;
    m.bits = varnix::test::StridedModuleBits(encoded);
    return m;
}

std::unique_ptr<CodecWorkspace> NewWorkspace() { return std::make_unique<CodecWorkspace>(); }

int32_t BlockData(const CodecWorkspace &ws, int block) {
    return (ws.rs_block_count == 10 && block >= 8) ? ws.data_per_block - 1 : ws.data_per_block;
}

// Stream index of codeword j (data first, then error correction) of block i, with the
// error-correction codewords starting at block `shift`.
int StreamIndex(const CodecWorkspace &ws, int block, int j, int shift) {
    const int b = ws.rs_block_count;
    const int d = BlockData(ws, block);
    if (j < d) return block + j * b;
    return ws.total_data + (j - d) * b + ((block - shift) % b + b) % b;
}

// All digits: zint encodes every pair as one ASCII codeword 130 + pair value.
std::string DigitsFilling(int data_codewords) {
    std::string s;
    for (int i = 0; i < 2 * data_codewords; ++i) s.push_back(static_cast<char>('0' + (i * 7 + i / 10) % 10));
    return s;
}

// Sets up the layout and reads the stream of `m`.
void Read(CodecWorkspace *ws, const ModuleMatrix &m) {
    ASSERT_TRUE(varnix::SetupSymbolLayout(ws, m.bits.data(), m.rows, m.cols));
    varnix::ExtractCodewords(ws);
}

// Writes `ws->codewords` back into the modules the read-out recorded.
void WriteStream(const CodecWorkspace &ws, ModuleMatrix *m) {
    for (int i = 0; i < ws.codeword_count; ++i) {
        for (int slot = 0; slot < 8; ++slot) {
            m->at(ws.module_positions[i][slot][0], ws.module_positions[i][slot][1]) = (ws.codewords[i] >> (7 - slot)) & 1;
        }
    }
}

TEST(SymbolSizes, ValidSizesAndLayoutInvariants) {
    auto ws = NewWorkspace();
    std::vector<uint8_t> bits(kModuleStride * kModuleStride, 0);
    for (const auto &s : SymbolSizeTable) {
        SCOPED_TRACE(std::to_string(s.rows) + "x" + std::to_string(s.cols));
        EXPECT_TRUE(varnix::IsValidSymbolSize(s.rows, s.cols));
        if (s.rows != s.cols) {
            EXPECT_FALSE(varnix::IsValidSymbolSize(s.cols, s.rows));
        }
        ASSERT_TRUE(varnix::SetupSymbolLayout(ws.get(), bits.data(), s.rows, s.cols));
        EXPECT_EQ(ws->map_rows, s.rows - 2 * (s.rows / (s.region_rows + 2)));
        EXPECT_EQ(ws->map_cols, s.cols - 2 * (s.cols / (s.region_cols + 2)));
        const int total = s.rs_block_count * (s.data_per_block + s.ec_per_block) - (s.rs_block_count == 10 ? 2 : 0);
        EXPECT_EQ(ws->map_rows * ws->map_cols / 8, total);
        EXPECT_EQ(ws->total_data, s.rs_block_count * s.data_per_block - (s.rs_block_count == 10 ? 2 : 0));
    }
    const int invalid[][2] = {{30, 30}, {8, 8}, {11, 11}, {0, 0}, {-10, -10}, {146, 146},
                              // rectangular extension sizes, not ECC200 sizes of the table
                              {8, 48}, {8, 64}, {8, 80}, {12, 64}, {16, 64}, {24, 32}, {24, 48}, {26, 40}, {26, 64}};
    for (const auto &rc : invalid) EXPECT_FALSE(varnix::IsValidSymbolSize(rc[0], rc[1])) << rc[0] << "x" << rc[1];
    EXPECT_TRUE(varnix::IsValidSymbolSize(12, 36));
    EXPECT_FALSE(varnix::IsValidSymbolSize(36, 12));

    ASSERT_TRUE(varnix::SetupSymbolLayout(ws.get(), bits.data(), 144, 144));
    EXPECT_EQ(ws->total_data, 1558);
    EXPECT_EQ(ws->map_rows, 132);
    EXPECT_FALSE(varnix::SetupSymbolLayout(ws.get(), bits.data(), 30, 30));
    EXPECT_EQ(ws->total_data, 0);
}

TEST(SymbolSizes, DroppedFinderAndClockLines) {
    auto ws = NewWorkspace();
    std::vector<uint8_t> bits(kModuleStride * kModuleStride, 0);
    auto kept = [](const int32_t *map, int count) { return std::set<int32_t>(map, map + count); };
    auto all_but = [](int n, std::set<int32_t> dropped) {
        std::set<int32_t> s;
        for (int i = 0; i < n; ++i) {
            if (!dropped.count(i)) s.insert(i);
        }
        return s;
    };
    ASSERT_TRUE(varnix::SetupSymbolLayout(ws.get(), bits.data(), 32, 32));
    EXPECT_EQ(kept(ws->map_to_symbol_row, ws->map_rows), all_but(32, {0, 15, 16, 31}));
    EXPECT_EQ(kept(ws->map_to_symbol_col, ws->map_cols), all_but(32, {0, 15, 16, 31}));
    ASSERT_TRUE(varnix::SetupSymbolLayout(ws.get(), bits.data(), 16, 48));
    EXPECT_EQ(ws->map_rows, 14);
    EXPECT_EQ(ws->map_cols, 44);
    EXPECT_EQ(kept(ws->map_to_symbol_row, ws->map_rows), all_but(16, {0, 15}));
    EXPECT_EQ(kept(ws->map_to_symbol_col, ws->map_cols), all_but(48, {0, 23, 24, 47}));
}

// Every size encoded by zint: the stream has the codeword total, every recorded module
// carries its bit, the blocks are clean and the data codewords are zint's digit pairs.
TEST(Codec, AllSizesFromZintReadCleanly) {
    auto ws = NewWorkspace();
    for (int version = 1; version <= varnix::kSymbolSizeCount; ++version) {
        const auto &size = SymbolSizeTable[version - 1];
        SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.cols));
        const int data_codewords = size.rs_block_count * size.data_per_block - (size.rs_block_count == 10 ? 2 : 0);
        const std::string digits = DigitsFilling(data_codewords);
        ModuleMatrix m = EncodeWithZint(digits, version);
        ASSERT_EQ(m.rows, size.rows);
        ASSERT_EQ(m.cols, size.cols);
        Read(ws.get(), m);
        const int total = ws->map_rows * ws->map_cols / 8;
        ASSERT_EQ(ws->codeword_count, total);

        // Every module read at most once; the only unread ones are the 2 x 2 filler.
        int unread = 0;
        for (int r = 0; r < ws->map_rows; ++r)
            for (int c = 0; c < ws->map_cols; ++c) unread += ws->mapping_matrix[r * varnix::kMappingSide + c] != 255;
        EXPECT_EQ(unread, ws->map_rows * ws->map_cols - 8 * total);
        EXPECT_TRUE(unread == 0 || unread == 4);
        std::set<int> seen;
        for (int i = 0; i < total; ++i) {
            for (int slot = 0; slot < 8; ++slot) {
                const int r = ws->module_positions[i][slot][0];
                const int c = ws->module_positions[i][slot][1];
                ASSERT_LT(r, m.rows);
                ASSERT_LT(c, m.cols);
                EXPECT_TRUE(seen.insert(r * 1000 + c).second);
                EXPECT_EQ(m.at(r, c), (ws->codewords[i] >> (7 - slot)) & 1);
            }
        }

        EXPECT_EQ(varnix::CorrectInterleavedBlocks(ws.get()), 0);
        EXPECT_EQ(ws->unused_ec, 1.0);
        for (int i = 0; i < data_codewords; ++i) {
            ASSERT_EQ(ws->codewords[i], 130 + (digits[2 * i] - '0') * 10 + (digits[2 * i + 1] - '0')) << i;
        }
    }
}

TEST(Placement, CornerShapesAtTheirOrdinals) {
    enum Shape { kC1, kC2, kC3, kC4 };
    struct Case {
        int rows, cols;
        Shape shape;
        int ordinal;  // 0-based codeword index
    };
    const Case cases[] = {{14, 14, kC1, 7},   {16, 16, kC2, 7},    {8, 32, kC3, 0},     {8, 18, kC4, 6},
                          {16, 36, kC4, 21},  {16, 48, kC3, 7},    {22, 22, kC1, 22},   {120, 120, kC1, 715},
                          {144, 144, kC1, 1072}};
    auto ws = NewWorkspace();
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.rows) + "x" + std::to_string(k.cols));
        int version = 0;
        for (int v = 0; v < varnix::kSymbolSizeCount; ++v) {
            if (SymbolSizeTable[v].rows == k.rows && SymbolSizeTable[v].cols == k.cols) version = v + 1;
        }
        Read(ws.get(), EncodeWithZint("1", version));
        const int nr = ws->map_rows, nc = ws->map_cols;
        // Placement coordinates of slots 0, 1 and 3 of each shape.
        int pr[3] = {}, pc[3] = {};
        switch (k.shape) {
            case kC1: pr[0] = nr - 1, pc[0] = 0, pr[1] = nr - 1, pc[1] = 1, pr[2] = 0, pc[2] = nc - 2; break;
            case kC2: pr[0] = nr - 3, pc[0] = 0, pr[1] = nr - 2, pc[1] = 0, pr[2] = 0, pc[2] = nc - 4; break;
            case kC3: pr[0] = nr - 3, pc[0] = 0, pr[1] = nr - 2, pc[1] = 0, pr[2] = 0, pc[2] = nc - 2; break;
            case kC4: pr[0] = nr - 1, pc[0] = 0, pr[1] = nr - 1, pc[1] = nc - 1, pr[2] = 0, pc[2] = nc - 2; break;
        }
        const int slots[3] = {0, 1, 3};
        int found = -1;
        for (int i = 0; i < ws->codeword_count && found < 0; ++i) {
            bool match = true;
            for (int s = 0; s < 3; ++s) {
                match = match && ws->module_positions[i][slots[s]][0] == ws->map_to_symbol_row[nr - 1 - pr[s]] &&
                        ws->module_positions[i][slots[s]][1] == ws->map_to_symbol_col[pc[s]];
            }
            if (match) found = i;
        }
        EXPECT_EQ(found, k.ordinal);
    }
    // Slot 0 of corner 1 is the module next to the L corner.
    Read(ws.get(), EncodeWithZint("1", 3));
    EXPECT_EQ(ws->module_positions[7][0][0], 1);
    EXPECT_EQ(ws->module_positions[7][0][1], 1);
}

// The read-out clears only the positions an earlier read-out wrote: after a 144 x 144 symbol a
// 10 x 10 one leaves the same table as in a fresh workspace, zero past its own codewords.
TEST(Placement, PositionsOfALargerEarlierSymbolAreCleared) {
    auto used = NewWorkspace();
    auto fresh = NewWorkspace();
    Read(used.get(), EncodeWithZint("1", 24));
    Read(used.get(), EncodeWithZint("1", 1));
    Read(fresh.get(), EncodeWithZint("1", 1));
    EXPECT_EQ(used->codeword_count, fresh->codeword_count);
    EXPECT_EQ(std::memcmp(used->module_positions, fresh->module_positions, sizeof(used->module_positions)), 0);
}

TEST(Placement, SecondReadOutWithoutSetupReadsNothing) {
    auto ws = NewWorkspace();
    Read(ws.get(), EncodeWithZint("12", 1));
    EXPECT_EQ(ws->codeword_count, 8);
    varnix::ExtractCodewords(ws.get());
    EXPECT_EQ(ws->codeword_count, 0);
}

// Flips `count` distinct codewords of block `block` (order `shift`); returns their indices.
void CorruptBlock(CodecWorkspace *ws, int block, int count, int shift, std::mt19937 *rng) {
    const int n = BlockData(*ws, block) + ws->ec_per_block;
    std::vector<int> idx(n);
    for (int j = 0; j < n; ++j) idx[j] = j;
    std::shuffle(idx.begin(), idx.end(), *rng);
    for (int i = 0; i < count; ++i) {
        ws->codewords[StreamIndex(*ws, block, idx[i], shift)] ^= static_cast<uint8_t>(1 + (*rng)() % 255);
    }
}

// Up to t errors in every block of every size are corrected with the exact count, and the
// stream is restored; t + 1 in one block fails with unused_ec 0.
TEST(BlockCorrection, CorrectsUpToCapacityInEveryBlock) {
    auto ws = NewWorkspace();
    std::mt19937 rng(12345);
    for (int version = 1; version <= varnix::kSymbolSizeCount; ++version) {
        const auto &size = SymbolSizeTable[version - 1];
        SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.cols));
        const ModuleMatrix m = EncodeWithZint(DigitsFilling(size.data_per_block / 2 + 1), version);
        Read(ws.get(), m);
        std::vector<uint8_t> clean(ws->codewords, ws->codewords + ws->codeword_count);
        const int t = size.ec_per_block / 2;
        const int shift = size.rs_block_count == 10 ? 8 : 0;

        int expected = 0;
        double unused = 1.0;
        for (int b = 0; b < size.rs_block_count; ++b) {
            const int r = (b == 0) ? t : static_cast<int>(rng() % (t + 1));
            CorruptBlock(ws.get(), b, r, shift, &rng);
            expected += r;
            unused = std::min(unused, std::max(0.0, 1.0 - 2.0 * r / size.ec_per_block));
        }
        EXPECT_EQ(varnix::CorrectInterleavedBlocks(ws.get()), expected);
        EXPECT_DOUBLE_EQ(ws->unused_ec, unused);
        EXPECT_TRUE(std::equal(clean.begin(), clean.end(), ws->codewords));

        // One block too many: the last block fails after the others were corrected.
        Read(ws.get(), m);
        const int last = size.rs_block_count - 1;
        int before = 0;
        for (int b = 0; b < last; ++b) {
            CorruptBlock(ws.get(), b, 1, shift, &rng);
            before += 1;
        }
        CorruptBlock(ws.get(), last, t + 1, shift, &rng);
        const int result = varnix::CorrectInterleavedBlocks(ws.get());
        EXPECT_LT(result, 0);
        if (size.rs_block_count != 10) {
            EXPECT_EQ(result, before - 10000);
        }
        EXPECT_EQ(ws->unused_ec, 0.0);
    }
}

TEST(BlockCorrection, ChosenCorrectionsPerBlock) {
    auto ws = NewWorkspace();
    std::mt19937 rng(7);
    struct Case {
        int version;
        std::vector<int> errors;  // per block; -1 for capacity + 1
        int result;
        double unused;
    };
    const Case cases[] = {
        {1, {0}, 0, 1.0},
        {1, {1}, 1, 0.6},
        {1, {2}, 2, 0.2},
        {1, {3}, -10000, 0.0},
        {15, {3, -1}, 3 - 10000, 0.0},      // 52 x 52
        {15, {-1, 3}, -10000, 0.0},         // later blocks are not corrected
        {17, {0, 2, 9, 1}, 12, 0.5},        // 72 x 72
        {17, {18, 18, 18, 18}, 72, 0.0},    // all at capacity
    };
    for (const Case &k : cases) {
        const auto &size = SymbolSizeTable[k.version - 1];
        Read(ws.get(), EncodeWithZint("1234", k.version));
        for (size_t b = 0; b < k.errors.size(); ++b) {
            const int count = k.errors[b] < 0 ? size.ec_per_block / 2 + 1 : k.errors[b];
            CorruptBlock(ws.get(), static_cast<int>(b), count, 0, &rng);
        }
        EXPECT_EQ(varnix::CorrectInterleavedBlocks(ws.get()), k.result) << k.version;
        EXPECT_NEAR(ws->unused_ec, k.unused, 1e-12) << k.version;
    }
}

// 144 x 144 with its error-correction codewords in plain round-robin order: rebuilt from
// zint's symbol through the recorded module positions.
TEST(BlockCorrection, BothOrdersOf144) {
    auto ws = NewWorkspace();
    const std::string data = DigitsFilling(1558);
    const ModuleMatrix first = EncodeWithZint(data, 24);
    Read(ws.get(), first);
    ASSERT_EQ(ws->codeword_count, 2178);
    const std::vector<uint8_t> stream(ws->codewords, ws->codewords + 2178);

    // Same codewords, error correction re-interleaved with s = 0.
    for (int b = 0; b < 10; ++b) {
        for (int j = 0; j < 62; ++j) {
            const int d = b >= 8 ? 155 : 156;
            ws->codewords[StreamIndex(*ws, b, d + j, 0)] = stream[StreamIndex(*ws, b, d + j, 8)];
        }
    }
    const std::vector<uint8_t> second_stream(ws->codewords, ws->codewords + 2178);
    ASSERT_NE(second_stream, stream);
    ModuleMatrix second = first;
    WriteStream(*ws, &second);

    std::mt19937 rng(99);
    for (int order = 0; order < 2; ++order) {
        SCOPED_TRACE(order == 0 ? "first order" : "second order");
        const ModuleMatrix &m = order == 0 ? first : second;
        const std::vector<uint8_t> &clean = order == 0 ? stream : second_stream;
        Read(ws.get(), m);
        ASSERT_TRUE(std::equal(clean.begin(), clean.end(), ws->codewords));
        EXPECT_EQ(varnix::CorrectInterleavedBlocks(ws.get()), 0);
        EXPECT_TRUE(std::equal(clean.begin(), clean.end(), ws->codewords));
        for (int i = 0; i < 1558; ++i) ASSERT_EQ(ws->codewords[i], 130 + (data[2 * i] - '0') * 10 + (data[2 * i + 1] - '0'));

        // Capacity in every block (31 each); the count is that of the order that decodes.
        Read(ws.get(), m);
        for (int b = 0; b < 10; ++b) CorruptBlock(ws.get(), b, 31, order == 0 ? 8 : 0, &rng);
        EXPECT_EQ(varnix::CorrectInterleavedBlocks(ws.get()), 310);
        EXPECT_DOUBLE_EQ(ws->unused_ec, 0.0);
        EXPECT_TRUE(std::equal(clean.begin(), clean.end(), ws->codewords));

        // A few errors in blocks 8 and 9 only.
        Read(ws.get(), m);
        CorruptBlock(ws.get(), 8, 5, order == 0 ? 8 : 0, &rng);
        CorruptBlock(ws.get(), 9, 2, order == 0 ? 8 : 0, &rng);
        EXPECT_EQ(varnix::CorrectInterleavedBlocks(ws.get()), 7);
        EXPECT_DOUBLE_EQ(ws->unused_ec, 1.0 - 10.0 / 62);
        EXPECT_TRUE(std::equal(clean.begin(), clean.end(), ws->codewords));
    }

    // First order failing only in block 9: both orders fail.
    Read(ws.get(), first);
    CorruptBlock(ws.get(), 9, 32, 8, &rng);
    EXPECT_LT(varnix::CorrectInterleavedBlocks(ws.get()), 0);
    EXPECT_EQ(ws->unused_ec, 0.0);
}

// Random matrices of every size (cells of any byte value) and a workspace without a layout:
// the read-out always yields the codeword total and the correction never leaves its buffers.
TEST(Codec, RandomMatricesAndMissingLayout) {
    auto ws = NewWorkspace();
    EXPECT_EQ(varnix::CorrectInterleavedBlocks(ws.get()), -10000);
    EXPECT_EQ(ws->unused_ec, 0.0);
    varnix::ExtractCodewords(ws.get());
    EXPECT_EQ(ws->codeword_count, 0);

    std::mt19937 rng(4242);
    ModuleMatrix m;
    for (int round = 0; round < 4; ++round) {
        for (const auto &size : SymbolSizeTable) {
            for (auto &b : m.bits) b = static_cast<uint8_t>(round == 3 ? rng() : rng() & 1);
            ASSERT_TRUE(varnix::SetupSymbolLayout(ws.get(), m.bits.data(), size.rows, size.cols));
            varnix::ExtractCodewords(ws.get());
            ASSERT_EQ(ws->codeword_count, ws->map_rows * ws->map_cols / 8);
            const int32_t r = varnix::CorrectInterleavedBlocks(ws.get());
            EXPECT_LT(r, 0);
            EXPECT_GE(ws->unused_ec, 0.0);
        }
    }
}

}  // namespace
