// The fast paths of the block thresholding against their plain references, at every level of
// kernels this build and CPU offer: the bin kernels against the scalar one, the bin counts and
// the block histogram (which skips counting in flat blocks and counts large blocks tile by
// tile) against a direct count, the grey ramps against the scalar one on rows of every width,
// and the diagonal transitions against the scalar walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/cpu_features.h"
#include "pipeline/decoder_record.h"
#include "locate/block_sample_bins.h"
#include "locate/block_threshold.h"
#include "locate/grey_ramp.h"
#include "locate/kernels.h"
#include "support/guarded_rows.h"
#include "support/locate_fixtures.h"
#include "support/simd_levels.h"

namespace varnix {
namespace {

// Pixel generators: random over the whole range, the extremes, a narrow band and two levels.
using Grey = std::function<uint8_t(std::mt19937 &, int32_t, int32_t)>;
const std::vector<std::pair<const char *, Grey>> &Contents() {
    static const std::vector<std::pair<const char *, Grey>> contents = {
        {"random", [](std::mt19937 &g, int32_t, int32_t) { return static_cast<uint8_t>(g()); }},
        {"0 and 255", [](std::mt19937 &g, int32_t, int32_t) { return static_cast<uint8_t>(g() & 1 ? 255 : 0); }},
        {"all 255", [](std::mt19937 &, int32_t, int32_t) { return uint8_t{255}; }},
        {"band 100-109", [](std::mt19937 &g, int32_t, int32_t) { return static_cast<uint8_t>(100 + g() % 10); }},
        {"two levels", [](std::mt19937 &g, int32_t r, int32_t c) {
             return static_cast<uint8_t>(((r / 5 + c / 5) % 2 ? 30 : 220) + g() % 7);
         }},
    };
    return contents;
}

std::vector<uint8_t> MakePixels(int32_t rows, int32_t cols, const Grey &grey, std::mt19937 &g) {
    std::vector<uint8_t> px(static_cast<size_t>(rows) * cols);
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < cols; ++c) px[static_cast<size_t>(r) * cols + c] = grey(g, r, c);
    }
    return px;
}

// A writable view of rows x cols pixels laid out row after row in `px`.
MutableGreyView Plane(std::vector<uint8_t> &px, int32_t rows, int32_t cols) {
    return MutableGreyView{px.data(), cols, rows, cols};
}

// The pixels as an image of exactly their size, and a threshold record with the block grid set
// by hand (which may reach past the image, as the dot-peen passes' grid does).
struct GridImage {
    test::OwnedImage image;
    std::unique_ptr<ThresholdBlocks> blocks = test::NewRecord<ThresholdBlocks>();
    GridImage(int32_t rows, int32_t cols, const std::vector<uint8_t> &px, int32_t block_size, int32_t block_rows,
              int32_t block_cols)
        : image(rows, cols, [&](int32_t r, int32_t c) { return px[static_cast<size_t>(r) * cols + c]; }) {
        blocks->block_size = block_size;
        blocks->block_rows = block_rows;
        blocks->block_cols = block_cols;
    }
};

// A connected decoder runs the widest kernels this build and CPU offer; the override takes any
// level up to that and caps one beyond it, each table tells its own level, and a decoder's
// level is its own: another decoder keeps the widest.
TEST(KernelTables, ConnectionTakesTheWidestLevelAndTheOverrideCapsAtIt) {
    DM_Decoder *d = Connect_DM_Decoder(16, 16);
    DM_Decoder *other = Connect_DM_Decoder(16, 16);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(KernelsOf(d).level, SupportedSimdLevel());
    for (const SimdLevel level : {SimdLevel::kScalar, SimdLevel::kSse2, SimdLevel::kAvx2}) {
        const SimdLevel in_effect = SetDecoderSimdLevel(d, level);
        EXPECT_EQ(in_effect, std::min(level, SupportedSimdLevel())) << test::SimdLevelName(level);
        EXPECT_EQ(&KernelsOf(d), &LocateKernelsAt(level)) << test::SimdLevelName(level);
        EXPECT_EQ(KernelsOf(d).level, in_effect) << test::SimdLevelName(level);
        EXPECT_EQ(KernelsOf(other).level, SupportedSimdLevel()) << test::SimdLevelName(level);
    }
    Disconnect_DM_Decoder(&d);
    Disconnect_DM_Decoder(&other);
}

// Rows exactly as long as the samples need, or, for the AVX2 version's one-vector rows, as
// long as it may read (33 pixels), each against a page without access: a read past them faults.
// The scratch after the bins is checked to stay within its bound.
TEST(ThresholdKernels, BinsOfEveryLevelEqualScalarBins) {
    const std::vector<SimdLevel> levels = test::AvailableSimdLevels();
    std::mt19937 g(7);
    for (const auto &[name, grey] : Contents()) {
        for (int32_t width = 1; width <= 70; ++width) {
            for (int32_t height : {1, 2, 3, 8}) {
                for (int32_t line : {width + 1, std::max(width + 1, 33)}) {
                    test::GuardedPlane plane(height + 1, line, true);
                    for (int32_t r = 0; r <= height; ++r) {
                        const std::vector<uint8_t> px = MakePixels(1, line, grey, g);
                        std::copy(px.begin(), px.end(), plane.view.Row(r));
                    }
                    const SampleTile tile{plane.view.View(), 0, height, 0, width, line};
                    const size_t area = static_cast<size_t>(width) * height;
                    for (const BinRange start : {BinRange{255, 0}, BinRange{20, 40}}) {
                        std::vector<uint8_t> scalar(area + kBinScratchBytes + 1, 0xEE);
                        BinRange scalar_range = start;
                        ASSERT_EQ(SampleBinsScalar(tile, scalar.data(), &scalar_range), int64_t{width} * height);
                        scalar.resize(area);
                        for (const SimdLevel level : levels) {
                            const std::string version = test::SimdLevelName(level);
                            std::vector<uint8_t> vector(area + kBinScratchBytes + 1, 0xEE);
                            BinRange vector_range = start;
                            ASSERT_EQ(LocateKernelsAt(level).sample_bins(tile, vector.data(), &vector_range),
                                      int64_t{width} * height);
                            ASSERT_EQ(vector.back(), 0xEE) << version << " wrote past its scratch";
                            vector.resize(area);
                            ASSERT_EQ(vector, scalar) << version << " " << name << " width " << width << " height " << height;
                            ASSERT_EQ(vector_range.low, scalar_range.low) << version << " " << name << " width " << width;
                            ASSERT_EQ(vector_range.high, scalar_range.high) << version << " " << name << " width " << width;
                        }
                    }
                }
            }
        }
    }
}

// Narrow ranges of bins at both ends of the scale (which AVX2 counts bin by bin) and wider ones,
// lengths around the vector length and beyond 255 vectors (where the byte counters are summed
// before they could wrap); the counts start out as anything.
TEST(ThresholdKernels, BinCountsOfEveryLevelEqualDirectCounts) {
    std::mt19937 g(9);
    for (const auto &[first, last] :
         {std::pair{0, 0}, std::pair{0, 15}, std::pair{20, 27}, std::pair{48, 63}, std::pair{0, 16}, std::pair{3, 63}}) {
        for (int64_t n : {int64_t{1}, int64_t{31}, int64_t{32}, int64_t{625}, int64_t{4096}, int64_t{255 * 32 + 7}}) {
            std::vector<uint8_t> bins(static_cast<size_t>(n));
            for (uint8_t &b : bins) b = static_cast<uint8_t>(first + static_cast<int32_t>(g() % (last - first + 1)));
            int32_t expected[kBins] = {};
            for (const uint8_t b : bins) ++expected[b];
            for (const SimdLevel level : test::AvailableSimdLevels()) {
                int32_t count[kBins];
                std::fill(count, count + kBins, -7);
                LocateKernelsAt(level).count_bins(bins.data(), n, first, last, count);
                for (int32_t i = 0; i < kBins; ++i) {
                    ASSERT_EQ(count[i], expected[i])
                        << test::SimdLevelName(level) << " " << first << "-" << last << " n " << n << " bin " << i;
                }
            }
        }
    }
}

// Rows of segments as the contrast maps make them (adjacent blocks of one width, some filled
// with 127), with gaps and single segments, at widths around the vector lengths, where the
// last vector overlaps the one before it: each pixel is mapped exactly once, pixels outside the
// segments stay.
TEST(ThresholdKernels, RampsOfEveryLevelEqualScalarRamp) {
    const std::vector<SimdLevel> levels = test::AvailableSimdLevels();
    // The last five send a whole band of greys to one end, or just not (w = 0 at the band's top).
    const std::pair<int32_t, int32_t> ramps[] = {{120, 23}, {103, 0}, {0, 5},    {255, 40}, {-3, 2},  {300, 1},
                                                 {128, 127}, {90, 5},  {115, 5}, {109, 0},  {110, 0}, {100, 0}};
    std::mt19937 g(5);
    for (const auto &[name, grey] : Contents()) {
        for (int32_t width = 1; width <= 70; ++width) {
            for (int32_t blocks : {1, 3, 25}) {
                for (bool gaps : {false, true}) {
                    // Segments of `width` columns from column 1 on, a column apart when `gaps`.
                    std::vector<RampSegment> segments;
                    int64_t x = 1;
                    for (int32_t k = 0; k < blocks; ++k) {
                        const auto &[level, w] = ramps[g() % std::size(ramps)];
                        segments.push_back(RampSegment{x, x + width, level, w, g() % 5 == 0 ? 127 : -1});
                        x += width + (gaps ? 1 : 0);
                    }
                    const int32_t rows = 3, cols = static_cast<int32_t>(x) + 1;
                    const std::vector<uint8_t> before = MakePixels(rows, cols, grey, g);
                    std::vector<uint8_t> scalar(before);
                    RampSegmentsScalar(GreyRect{Plane(scalar, rows, cols), 0, rows}, segments.data(),
                                       static_cast<int32_t>(segments.size()));
                    for (int32_t r = 0; r < rows; ++r) {
                        for (int32_t c = 0; c < cols; ++c) {
                            const size_t i = static_cast<size_t>(r) * cols + c;
                            const RampSegment *in = nullptr;
                            for (const RampSegment &seg : segments) in = (c >= seg.x0 && c < seg.x1) ? &seg : in;
                            const int32_t expected = in == nullptr       ? before[i]
                                                     : in->fill >= 0    ? in->fill
                                                                        : RampValue(before[i], in->level, in->half_width);
                            ASSERT_EQ(scalar[i], expected) << name << " width " << width << " at " << r << "," << c;
                        }
                    }
                    for (const SimdLevel level : levels) {
                        std::vector<uint8_t> vector(before);
                        LocateKernelsAt(level).ramp_segments(GreyRect{Plane(vector, rows, cols), 0, rows}, segments.data(),
                                                             static_cast<int32_t>(segments.size()));
                        ASSERT_EQ(vector, scalar) << test::SimdLevelName(level) << " " << name << " width " << width << " blocks " << blocks
                                                  << (gaps ? " with gaps" : "");
                    }
                }
            }
        }
    }
}

// Runs wider than one chunk of per-column constants, split into equal chunks: widths where
// rounding the chunk width up would leave a last chunk narrower than a vector (from 246303
// columns on), so that it would start before its own columns.
TEST(ThresholdKernels, RampsOfEveryLevelEqualScalarRampOnVeryWideRuns) {
    std::mt19937 g(13);
    for (const int32_t width : {513, 1025, 246303, 247327}) {
        // Blocks of 2600 columns (the last one shorter), ramps of different levels.
        std::vector<RampSegment> segments;
        for (int64_t x = 0; x < width; x += 2600) {
            segments.push_back(RampSegment{x, std::min<int64_t>(x + 2600, width), static_cast<int32_t>(60 + g() % 140),
                                           static_cast<int32_t>(g() % 30), -1});
        }
        const std::vector<uint8_t> before = MakePixels(1, width, Contents()[0].second, g);
        std::vector<uint8_t> scalar(before);
        RampSegmentsScalar(GreyRect{Plane(scalar, 1, width), 0, 1}, segments.data(),
                           static_cast<int32_t>(segments.size()));
        for (const SimdLevel level : test::AvailableSimdLevels()) {
            std::vector<uint8_t> vector(before);
            LocateKernelsAt(level).ramp_segments(GreyRect{Plane(vector, 1, width), 0, 1}, segments.data(),
                                                 static_cast<int32_t>(segments.size()));
            ASSERT_EQ(vector, scalar) << test::SimdLevelName(level) << " width " << width;
        }
    }
}

// Eight blocks per vector, walks of different lengths where the image cuts blocks short (the
// dot-peen passes keep a grid larger than their image), and blocks wholly past the edge.
TEST(ThresholdKernels, TransitionsOfEveryLevelEqualScalarTransitions) {
    struct Shape {
        int32_t rows, cols, block_size, block_rows, block_cols;
    };
    const Shape shapes[] = {{100, 125, 25, 4, 5}, {60, 61, 25, 4, 4}, {47, 200, 3, 15, 66}, {300, 140, 70, 5, 3},
                            {26, 26, 25, 1, 1}};
    std::mt19937 g(3);
    for (const auto &[name, grey] : Contents()) {
        for (const Shape &shape : shapes) {
            const std::vector<uint8_t> px = MakePixels(shape.rows, shape.cols, grey, g);
            GridImage f(shape.rows, shape.cols, px, shape.block_size, shape.block_rows, shape.block_cols);
            ThresholdBlocks &blocks = *f.blocks;
            ResetBlockArrays(&blocks);
            for (int32_t i = 0; i < shape.block_rows * shape.block_cols; ++i) {
                // Most blocks with a threshold, swings from 0 to 64.
                const int32_t dark = static_cast<int32_t>(g() % 120);
                blocks.block_dark[i] = static_cast<int16_t>(dark);
                blocks.block_bright[i] = static_cast<int16_t>(dark + static_cast<int32_t>(g() % 512) / 4 - 5);
                blocks.block_threshold[i] = static_cast<int16_t>(g() % 4 == 0 ? -1 : 1 + g() % 200);
            }
            const GreyView image = f.image.View();
            CountBlockTransitions(image, LocateKernelsAt(SimdLevel::kScalar), &blocks);
            const std::vector<int16_t> scalar(blocks.block_transitions,
                                              blocks.block_transitions + shape.block_rows * shape.block_cols);
            const int32_t scalar_max = blocks.max_block_transitions;
            for (const SimdLevel level : test::AvailableSimdLevels()) {
                std::fill(blocks.block_transitions, blocks.block_transitions + kMaxBlocks, int16_t{0});
                blocks.max_block_transitions = 1;
                CountBlockTransitions(image, LocateKernelsAt(level), &blocks);
                const std::vector<int16_t> vector(blocks.block_transitions,
                                                  blocks.block_transitions + shape.block_rows * shape.block_cols);
                const std::string where =
                    test::SimdLevelName(level) + " " + name + " block size " + std::to_string(shape.block_size);
                ASSERT_EQ(vector, scalar) << where;
                ASSERT_EQ(blocks.max_block_transitions, scalar_max) << where;
            }
        }
    }
}

// Blocks within the bin buffer, blocks larger than it (counted tile by tile, also wider than
// it) and clipped last blocks, on flat and peaked contents.
TEST(ThresholdKernels, BlockHistogramEqualsDirectCount) {
    struct Shape {
        int32_t rows, cols, block_size;
    };
    const Shape shapes[] = {{26, 26, 25}, {77, 53, 25}, {64, 64, 16}, {131, 131, 65}, {150, 141, 70},
                            {9, 4500, 4200}, {40, 47, 3}};
    std::mt19937 g(11);
    for (const auto &[name, grey] : Contents()) {
        for (const Shape &shape : shapes) {
            const std::vector<uint8_t> px = MakePixels(shape.rows, shape.cols, grey, g);
            // The last block row and column may be clipped by the image.
            GridImage f(shape.rows, shape.cols, px, shape.block_size, (shape.rows + shape.block_size - 1) / shape.block_size,
                        (shape.cols + shape.block_size - 1) / shape.block_size);
            for (int32_t br = 0; br < f.blocks->block_rows; ++br) {
                for (int32_t bc = 0; bc < f.blocks->block_cols; ++bc) {
                    int32_t expected[kBins] = {};
                    int32_t samples = 0;
                    const int32_t y1 = std::min((br + 1) * shape.block_size, shape.rows - 1);
                    const int32_t x1 = std::min((bc + 1) * shape.block_size, shape.cols - 1);
                    for (int32_t y = br * shape.block_size; y < y1; ++y) {
                        for (int32_t x = bc * shape.block_size; x < x1; ++x) {
                            const auto p = [&](int32_t r, int32_t c) { return px[static_cast<size_t>(r) * shape.cols + c]; };
                            ++expected[(p(y, x) + p(y, x + 1) + p(y + 1, x) + p(y + 1, x + 1)) / 16];
                            ++samples;
                        }
                    }
                    int32_t lo = 63, hi = 0;
                    for (int32_t i = 59; i >= 0; --i) lo = expected[i] > 0 ? i : lo;
                    for (int32_t i = 4; i <= 63; ++i) hi = expected[i] > 0 ? i : hi;

                    for (const SimdLevel level : test::AvailableSimdLevels()) {
                        const ThresholdInput input{f.image.View(), &LocateKernelsAt(level), 0.13f};
                        BlockHistogram h;
                        const bool peaked = CountBlockHistogram(input, shape.block_size, br, bc, &h);
                        const std::string where = test::SimdLevelName(level) + " " + name + " block size " +
                                                  std::to_string(shape.block_size) + " block " + std::to_string(br) +
                                                  "," + std::to_string(bc);
                        ASSERT_EQ(h.samples, samples) << where;
                        ASSERT_EQ(h.lo, lo) << where;
                        ASSERT_EQ(h.hi, hi) << where;
                        ASSERT_EQ(peaked, lo + 3 <= hi) << where;
                        if (peaked) {
                            for (int32_t i = 0; i < kBins; ++i) ASSERT_EQ(h.bin[i], expected[i]) << where << " bin " << i;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace varnix
