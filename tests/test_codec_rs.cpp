// Reed-Solomon block decoder: a test-side encoder, with field arithmetic of its own, feeds every
// block shape of the size table.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "codec/symbol_sizes.h"
#include "codec/codec_workspace.h"
#include "codec/reed_solomon.h"
#include "support/test_fixtures.h"

namespace {

using varnix::test::GfMulRef;

// Generator with roots a^1 .. a^k, coefficients lowest power first (monic, degree k).
std::vector<uint8_t> Generator(int k) {
    std::vector<uint8_t> g{1};
    uint8_t root = 1;
    for (int i = 1; i <= k; ++i) {
        root = GfMulRef(root, 2);
        std::vector<uint8_t> next(g.size() + 1, 0);
        for (size_t j = 0; j < g.size(); ++j) {
            next[j + 1] ^= g[j];
            next[j] ^= GfMulRef(g[j], root);
        }
        g = next;
    }
    return g;
}

// Systematic codeword in block order: d data codewords, then e error-correction codewords.
std::vector<uint8_t> Encode(const std::vector<uint8_t> &data, int e) {
    const std::vector<uint8_t> g = Generator(e);
    std::vector<uint8_t> rem(e, 0);  // rem[0] is the highest power
    for (uint8_t byte : data) {
        const uint8_t feedback = byte ^ rem[0];
        for (int j = 0; j < e - 1; ++j) rem[j] = rem[j + 1] ^ GfMulRef(feedback, g[e - 1 - j]);
        rem[e - 1] = GfMulRef(feedback, g[0]);
    }
    std::vector<uint8_t> out = data;
    out.insert(out.end(), rem.begin(), rem.end());
    return out;
}

// Block order -> decoder buffer (last first).
std::vector<uint8_t> ToBuffer(const std::vector<uint8_t> &block) { return {block.rbegin(), block.rend()}; }

std::vector<uint8_t> RandomBytes(int n, std::mt19937 *rng) {
    std::vector<uint8_t> v(n);
    for (auto &b : v) b = static_cast<uint8_t>((*rng)() & 0xFF);
    return v;
}

// Adds `count` errors at distinct random positions (data or error correction).
void AddErrors(std::vector<uint8_t> *buffer, int count, std::mt19937 *rng) {
    std::vector<int> idx(buffer->size());
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<int>(i);
    std::shuffle(idx.begin(), idx.end(), *rng);
    for (int i = 0; i < count; ++i) (*buffer)[idx[i]] ^= static_cast<uint8_t>(1 + (*rng)() % 255);
}

// Every (d, e) block shape of the symbol table, plus the short blocks of 144 x 144:
// 0..t errors anywhere are corrected with the exact count; t + 1 fail with -13.
TEST(ReedSolomon, EveryBlockShapeCorrectsUpToCapacity) {
    std::set<std::pair<int, int>> shapes;
    for (const auto &s : varnix::SymbolSizeTable) {
        shapes.insert({s.data_per_block, s.ec_per_block});
        if (s.rs_block_count == 10) shapes.insert({s.data_per_block - 1, s.ec_per_block});
    }
    ASSERT_TRUE(shapes.count({155, 62}));
    ASSERT_TRUE(shapes.count({175, 68}));
    std::mt19937 rng(2024);
    for (const auto &[d, e] : shapes) {
        SCOPED_TRACE(std::to_string(d) + "+" + std::to_string(e));
        const int t = e / 2;
        for (int trial = 0; trial < 12; ++trial) {
            const std::vector<uint8_t> clean = ToBuffer(Encode(RandomBytes(d, &rng), e));
            for (int errors = 0; errors <= t + 1; ++errors) {
                std::vector<uint8_t> buffer = clean;
                AddErrors(&buffer, errors, &rng);
                const int32_t r = varnix::RsDecodeBlock(d, e, buffer.data());
                if (errors <= t) {
                    ASSERT_EQ(r, errors);
                    ASSERT_EQ(buffer, clean);
                } else {
                    ASSERT_EQ(r, varnix::kRsFailure);
                }
            }
        }
    }
}

TEST(ReedSolomon, SmallBlockCases) {
    std::mt19937 rng(5);
    const std::vector<uint8_t> clean = ToBuffer(Encode({142, 164, 186}, 5));
    // A single error in an error-correction codeword (buffer position 0 is the last one).
    std::vector<uint8_t> b = clean;
    b[0] ^= 0x40;
    EXPECT_EQ(varnix::RsDecodeBlock(3, 5, b.data()), 1);
    EXPECT_EQ(b, clean);
    // Both first codewords.
    b = clean;
    b[7] ^= 0xFF;
    b[6] ^= 0x01;
    EXPECT_EQ(varnix::RsDecodeBlock(3, 5, b.data()), 2);
    EXPECT_EQ(b, clean);
    // No error correction at all: nothing is tested.
    std::vector<uint8_t> none{1, 2, 3};
    EXPECT_EQ(varnix::RsDecodeBlock(3, 1, none.data()), 0);
}

// With an odd number of error-correction codewords the last root a^e is checked too: a
// pattern that vanishes at a^1 .. a^(e-1) but not at a^e is rejected, not taken as clean.
TEST(ReedSolomon, OddErrorCorrectionChecksLastRoot) {
    std::mt19937 rng(77);
    for (const auto &[d, e] : {std::pair{3, 5}, std::pair{5, 7}, std::pair{10, 11}}) {
        SCOPED_TRACE(e);
        std::vector<uint8_t> buffer = ToBuffer(Encode(RandomBytes(d, &rng), e));
        const std::vector<uint8_t> pattern = Generator(e - 1);  // lowest power first: buffer order
        for (size_t k = 0; k < pattern.size(); ++k) buffer[k + 1] ^= pattern[k];  // x * g(x)
        EXPECT_EQ(varnix::RsDecodeBlock(d, e, buffer.data()), varnix::kRsFailure);
    }
}

// Random blocks (not codewords) never crash and never report a clean block unless all
// syndromes vanish; a reported correction always leaves a valid codeword.
TEST(ReedSolomon, RandomBlocksEitherFailOrDecodeToACodeword) {
    std::mt19937 rng(31337);
    for (int trial = 0; trial < 3000; ++trial) {
        const int e = 5 + static_cast<int>(rng() % 64);
        const int d = 1 + static_cast<int>(rng() % (255 - e));
        std::vector<uint8_t> buffer = RandomBytes(d + e, &rng);
        const int32_t r = varnix::RsDecodeBlock(d, e, buffer.data());
        if (r >= 0) {
            ASSERT_LE(r, e / 2);
            std::vector<uint8_t> data(buffer.rbegin(), buffer.rbegin() + d);
            EXPECT_EQ(ToBuffer(Encode(data, e)), buffer);
        } else {
            EXPECT_EQ(r, varnix::kRsFailure);
        }
    }
}

}  // namespace
