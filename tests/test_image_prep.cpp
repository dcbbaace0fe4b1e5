// Per-call image preparation: size check, row copy, two-by-two maximum, halving, block grid,
// half-size image, per-call resets; the caller's rows are never changed.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "codec/codec_workspace.h"
#include "pipeline/decoder_record.h"
#include "locate/image_prep.h"
#include "pipeline/decode_driver.h"
#include "support/renderer.h"
#include "varnix.h"

namespace varnix {
namespace {

// Owns one decoder for a test: it connects with the given maximum rows and columns and disconnects
// on scope exit. Disconnect_DM_Decoder takes the pointer's address, so `d` is not used after
// destruction.
struct Decoder {
    DM_Decoder *d;
    Decoder(int32_t rows, int32_t cols) : d(Connect_DM_Decoder(rows, cols)) {}
    ~Decoder() { Disconnect_DM_Decoder(&d); }
    DM_Decoder *operator->() { return d; }
};

// Test image stored as one contiguous block, with one row pointer per row, as a caller passes
// rows. The same seed always gives the same greys, so the test can later compare pixels with `at`.
struct Image {
    int32_t rows, cols;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t *> row_ptrs;
    Image(int32_t r, int32_t c, uint32_t seed) : rows(r), cols(c), pixels(static_cast<size_t>(r) * c) {
        std::mt19937 rng(seed);
        for (auto &p : pixels) p = static_cast<uint8_t>(rng());
        for (int32_t j = 0; j < r; ++j) row_ptrs.push_back(pixels.data() + static_cast<size_t>(j) * c);
    }
    uint8_t at(int32_t r, int32_t c) const { return pixels[static_cast<size_t>(r) * cols + c]; }
    // Returns null for an image with no rows, so a test can hand SetUpCall an absent row table.
    uint8_t **rows_ptr() { return row_ptrs.empty() ? nullptr : row_ptrs.data(); }
};

// Writes the per-call options directly into the decoder and skips option creation with its
// clamping. Effort is the fourth value and prefilter the eighth, the same order as
// Create_DM_OptionsP's arguments further down. The half-size buffer may be null.
void SetMode(DM_Decoder *d, int32_t effort, int32_t prefilter, uint8_t *half_size = nullptr,
             int32_t grading_flags = 0) {
    d->call.active_opt_mode = DM_OptMode{1, 3, 1, effort, grading_flags, 0, 0, prefilter, 0};
    d->call.active_half_size_image = half_size;
}

// The table's values follow one rule: block size is the larger of 25 and the longer side divided
// by 96, rounded up, and each count is that side divided by the size, rounded down. For example,
// 3000 x 1000 gives ceil(3000/96) = 32, then 3000/32 = 93 and 1000/32 = 31. For 2401 the size
// becomes 26, so the count is 92 rather than 96.
TEST(ImagePrep, BlockGridSizes) {
    struct Case {
        int32_t rows, cols, size, block_rows, block_cols;
    };
    const Case cases[] = {
        {3000, 1000, 32, 93, 31}, {1000, 4000, 42, 23, 95}, {2400, 100, 25, 96, 4}, {2401, 100, 26, 92, 3},
        {100, 2400, 25, 4, 96},   {100, 2401, 26, 3, 92},   {2401, 2401, 26, 92, 92}, {300, 300, 25, 12, 12},
        {24, 24, 25, 0, 0},       {0, 0, 25, 0, 0},         {-7, 50, 25, 0, 2},
    };
    for (const Case &c : cases) {
        const BlockGrid g = ComputeBlockGrid(c.rows, c.cols);
        EXPECT_EQ(g.block_size, c.size) << c.rows << "x" << c.cols;
        EXPECT_EQ(g.block_rows, c.block_rows) << c.rows << "x" << c.cols;
        EXPECT_EQ(g.block_cols, c.block_cols) << c.rows << "x" << c.cols;
    }
    // The grid never exceeds 96 x 96 blocks, up to the largest sizes.
    for (int32_t side : {2400, 2401, 9215, 9216, 9217, 100000, 2147483647}) {
        for (int32_t other : {1, 2400, side}) {
            const BlockGrid g = ComputeBlockGrid(side, other);
            EXPECT_LE(g.block_rows, 96);
            EXPECT_LE(g.block_cols, 96);
            const BlockGrid h = ComputeBlockGrid(other, side);
            EXPECT_LE(h.block_rows, 96);
            EXPECT_LE(h.block_cols, 96);
        }
    }
}

// The 3000 x 1000 grid uses block size 32. The second call, on the same decoder, must replace it
// with a grid computed after halving.
TEST(ImagePrep, SetUpTakesTheGridOfTheImageAsItStands) {
    Decoder d(3000, 1000);
    Image img(3000, 1000, 5);
    SetMode(d.d, 0, 0);
    ASSERT_EQ(SetUpCall(d.d, img.rows, img.cols, img.rows_ptr()), SetupOutcome::kPrepared);
    EXPECT_EQ(d->blocks.block_size, 32);
    EXPECT_EQ(d->blocks.block_rows, 93);
    EXPECT_EQ(d->blocks.block_cols, 31);
    // At effort 1 the grid belongs to the halved image (1500 x 500).
    SetMode(d.d, 1, 0);
    ASSERT_EQ(SetUpCall(d.d, img.rows, img.cols, img.rows_ptr()), SetupOutcome::kPrepared);
    EXPECT_EQ(d->image.image_rows, 1500);
    EXPECT_EQ(d->image.image_cols, 500);
    EXPECT_EQ(d->blocks.block_size, 25);
    EXPECT_EQ(d->blocks.block_rows, 60);
    EXPECT_EQ(d->blocks.block_cols, 20);
}

// Halving keeps every second caller pixel; it does not average. Each side becomes side/8*4, so 103
// becomes 48 and 250 becomes 124. The full sizes stay recorded for later use.
TEST(ImagePrep, EffortOneHalvesAndBuildsTheHalfSizeImage) {
    Decoder d(103, 250);
    Image img(103, 250, 7);
    // Filled with 0xEE so that any byte written past the half-size area can be detected.
    std::vector<uint8_t> half_size(103 * 250 / 4, 0xEE);
    SetMode(d.d, 1, 0, half_size.data());
    ASSERT_EQ(SetUpCall(d.d, img.rows, img.cols, img.rows_ptr()), SetupOutcome::kPrepared);
    EXPECT_EQ(d->image.image_rows, 48);
    EXPECT_EQ(d->image.image_cols, 124);
    EXPECT_EQ(d->image.full_rows, 103);
    EXPECT_EQ(d->image.full_cols, 250);
    for (int32_t r = 0; r < 48; ++r) {
        for (int32_t c = 0; c < 124; ++c) ASSERT_EQ(WorkingView(d->image).At(r, c), img.at(2 * r, 2 * c)) << r << "," << c;
    }
    // The half-size image of the 48 x 124 working image is 23 x 61, not 24 x 62.
    int32_t hr = 0, hc = 0;
    HalfSizeDimensions(d->image.image_rows, d->image.image_cols, &hr, &hc);
    EXPECT_EQ(hr, 23);
    EXPECT_EQ(hc, 61);
    // Each half-size pixel is the rounded-down mean of a two-by-two block of the halved image. In
    // caller coordinates these pixels are four apart, at offsets 0 and 2.
    for (int32_t k = 0; k < hr; ++k) {
        for (int32_t l = 0; l < hc; ++l) {
            const int32_t sum = img.at(4 * k, 4 * l) + img.at(4 * k, 4 * l + 2) + img.at(4 * k + 2, 4 * l) +
                                img.at(4 * k + 2, 4 * l + 2);
            ASSERT_EQ(half_size[static_cast<size_t>(k) * hc + l], sum / 4) << k << "," << l;
        }
    }
    // Nothing written past the half-size image.
    EXPECT_EQ(half_size[static_cast<size_t>(hr) * hc], 0xEE);
}

// The expected result is computed from an untouched copy. So the in-place version must give each
// pixel the maximum of its original neighbours below and to the right. The last row and column,
// and all of a 1-wide or 1-tall image, keep their values.
TEST(ImagePrep, TwoByTwoMaximumMatchesAnOutOfPlaceReference) {
    const int32_t sizes[][2] = {{1, 1}, {1, 6}, {6, 1}, {2, 2}, {2, 7}, {7, 9}, {64, 33}};
    uint32_t seed = 11;
    for (const auto &sz : sizes) {
        Image img(sz[0], sz[1], seed++);
        std::vector<uint8_t> expected = img.pixels;
        for (int32_t r = 0; r + 1 < img.rows; ++r) {
            for (int32_t c = 0; c + 1 < img.cols; ++c) {
                uint8_t m = std::max(std::max(img.at(r, c), img.at(r, c + 1)),
                                     std::max(img.at(r + 1, c), img.at(r + 1, c + 1)));
                expected[static_cast<size_t>(r) * img.cols + c] = m;
            }
        }
        // In place on a buffer exactly the image's size.
        ApplyTwoByTwoMaximum(MutableGreyView{img.pixels.data(), img.cols, img.rows, img.cols});
        EXPECT_EQ(img.pixels, expected) << sz[0] << "x" << sz[1];
    }
    // The set-up applies it for prefilter 5, with the wider tolerance; the last row and column
    // stay as they are.
    Decoder d(36, 36);
    Image img(36, 36, 17);
    // Prefilter 5 applies the maximum to the working copy and raises the tolerance to 0.165.
    SetMode(d.d, 0, 5);
    ASSERT_EQ(SetUpCall(d.d, 36, 36, img.rows_ptr()), SetupOutcome::kPrepared);
    EXPECT_FLOAT_EQ(d->state.tolerance_fraction, 0.165f);
    for (int32_t r = 0; r < 36; ++r) {
        for (int32_t c = 0; c < 36; ++c) {
            const uint8_t want = (r == 35 || c == 35) ? img.at(r, c)
                                                     : std::max(std::max(img.at(r, c), img.at(r, c + 1)),
                                                                std::max(img.at(r + 1, c), img.at(r + 1, c + 1)));
            ASSERT_EQ(WorkingView(d->image).At(r, c), want) << r << "," << c;
        }
    }
    // Other prefilters keep the default tolerance and the copy.
    SetMode(d.d, 0, 0);
    ASSERT_EQ(SetUpCall(d.d, 36, 36, img.rows_ptr()), SetupOutcome::kPrepared);
    EXPECT_FLOAT_EQ(d->state.tolerance_fraction, 0.13f);
    EXPECT_EQ(WorkingView(d->image).At(0, 0), img.at(0, 0));
}

// The decoder's maxima are 50 x 60, so one extra row or column is enough to be refused.
TEST(ImagePrep, MaximaBoundary) {
    Decoder d(50, 60);
    Image fits(50, 60, 3), taller(51, 60, 4), wider(50, 61, 5);
    SetMode(d.d, 0, 0);
    ASSERT_EQ(SetUpCall(d.d, fits.rows, fits.cols, fits.rows_ptr()), SetupOutcome::kPrepared);
    EXPECT_EQ(d->image.image_rows, 50);
    EXPECT_EQ(d->image.image_cols, 60);
    EXPECT_EQ(WorkingView(d->image).At(49, 59), fits.at(49, 59));
    // Set to 7 so the refusal can be shown to come before the reset of the stored count.
    d->state.stored_count = 7;
    EXPECT_EQ(SetUpCall(d.d, taller.rows, taller.cols, taller.rows_ptr()), SetupOutcome::kRefused);
    EXPECT_EQ(SetUpCall(d.d, wider.rows, wider.cols, wider.rows_ptr()), SetupOutcome::kRefused);
    // A refused image copies nothing and keeps the previous working image; only the first
    // resets have run.
    EXPECT_EQ(d->image.image_rows, 50);
    EXPECT_EQ(WorkingView(d->image).At(0, 0), fits.at(0, 0));
    EXPECT_EQ(d->state.stored_count, 7);
    EXPECT_EQ(d->state.decode_status, 1);
    EXPECT_EQ(d->candidate.corner_count, 0);
    // Missing rows of an image to search are refused; an image too small to search needs none.
    EXPECT_EQ(SetUpCall(d.d, 50, 60, nullptr), SetupOutcome::kRefused);
    std::vector<uint8_t *> holed = fits.row_ptrs;
    holed[49] = nullptr;
    EXPECT_EQ(SetUpCall(d.d, 50, 60, holed.data()), SetupOutcome::kRefused);
    EXPECT_EQ(SetUpCall(d.d, 35, 60, nullptr), SetupOutcome::kTooSmall);
    EXPECT_EQ(SetUpCall(d.d, 0, 10, nullptr), SetupOutcome::kTooSmall);
    EXPECT_EQ(d->image.image_rows, 50);
}

TEST(ImagePrep, DegenerateSizesAreClean) {
    // Images under 36 rows or columns are never prepared; the smallest ones that are, halved at
    // effort 1 to 16 or 20 pixels a side, prepare cleanly with their half-size image.
    Decoder d(40, 40);
    Image img(40, 40, 9);
    std::vector<uint8_t> half_size(40 * 40 / 4, 0xEE);
    // Negative and zero sizes are included. Only effort 1 halves, so effort 3 keeps the full size.
    // A side of 36 halves to 36/8*4 = 16 and 40 halves to 20, both below the block size of 25.
    for (int32_t rows : {-3, 0, 1, 35, 36, 40}) {
        for (int32_t cols : {-1, 0, 2, 35, 36, 39}) {
            for (int32_t effort : {0, 1, 3}) {
                for (int32_t prefilter : {0, 5}) {
                    SetMode(d.d, effort, prefilter, half_size.data());
                    const bool searched = rows >= 36 && cols >= 36;
                    ASSERT_EQ(SetUpCall(d.d, rows, cols, img.rows_ptr()),
                              searched ? SetupOutcome::kPrepared : SetupOutcome::kTooSmall);
                    if (!searched) continue;
                    EXPECT_EQ(d->image.image_rows, effort == 1 ? rows / 8 * 4 : rows);
                    EXPECT_EQ(d->image.image_cols, effort == 1 ? cols / 8 * 4 : cols);
                    // Block counts may be zero for these small images but must never be negative.
                    EXPECT_GE(d->blocks.block_rows, 0);
                    EXPECT_GE(d->blocks.block_cols, 0);
                }
            }
        }
    }
    // Both outputs start at -9, so a size of 3 or less must actively write 0 rather than leave the
    // values unchanged.
    int32_t hr = -9, hc = -9;
    for (int32_t side : {-5, 0, 1, 2, 3}) {
        HalfSizeDimensions(side, side, &hr, &hc);
        EXPECT_EQ(hr, 0);
        EXPECT_EQ(hc, 0);
    }
    HalfSizeDimensions(4, 5, &hr, &hc);
    EXPECT_EQ(hr, 1);
    EXPECT_EQ(hc, 1);
}

// Effort 0 and 1 enable neither retries nor variant 1. Effort 2 enables variant 1 only, effort 3
// retries only, and effort 4 and above both.
TEST(ImagePrep, PerCallStateAndEffortFlags) {
    Decoder d(40, 40);
    Image img(40, 40, 21);
    const struct {
        int32_t effort;
        uint8_t retries, variant1;
    } flags[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 1}, {3, 1, 0}, {4, 1, 1}, {5, 1, 1}, {6, 1, 1}};
    for (const auto &f : flags) {
        // Leftovers of an earlier call.
        d->state.stored_count = 3;
        d->state.text_offset = 99;
        d->state.decode_status = 0;
        d->candidate.corner_count = 4;
        d->matrix.module_rows = d->matrix.module_cols = 24;
        SetCandidateInk(&d->candidate, 0);
        d->candidate.pattern_error = 1.0f;
        d->codec->sa_total = 4;
        d->codec->codeword_count = 44;
        d->candidate.scoring_style = 1;
        d->candidate.grid_offset_u = 0.5f;
        d->state.half_res_pass = 1;
        d->grading_ws.snap_taken = 1;
        d->best_attempt.attempt_kind = 5;
        d->state.pass_number = 2;
        d->retry.remembered.count = 5;
        SetMode(d.d, f.effort, 0);
        ASSERT_EQ(SetUpCall(d.d, img.rows, img.cols, img.rows_ptr()), SetupOutcome::kPrepared);
        EXPECT_EQ(d->state.retries_enabled, f.retries) << f.effort;
        EXPECT_EQ(d->state.variant1_enabled, f.variant1) << f.effort;
        EXPECT_EQ(d->state.stored_count, 0);
        EXPECT_EQ(d->state.text_offset, 0);
        EXPECT_EQ(d->state.decode_status, 1);
        EXPECT_EQ(d->candidate.corner_count, 0);
        EXPECT_EQ(d->matrix.module_rows, -1);
        EXPECT_EQ(d->matrix.module_cols, -1);
        // Ink is set to 0 above; the reset brings it to 127.
        EXPECT_EQ(d->candidate.ink, 127);
        EXPECT_FLOAT_EQ(d->candidate.pattern_error, 9999.0f);
        EXPECT_EQ(d->codec->sa_total, -1);
        EXPECT_EQ(d->codec->sa_position, -1);
        EXPECT_EQ(d->codec->codeword_count, 0);
        EXPECT_EQ(d->candidate.scoring_style, 0);
        EXPECT_FLOAT_EQ(d->candidate.grid_offset_u, 0.0f);
        EXPECT_EQ(d->state.half_res_pass, 0);
        EXPECT_EQ(d->grading_ws.snap_taken, 0);
        EXPECT_EQ(d->best_attempt.attempt_kind, 1);
        EXPECT_EQ(d->best_attempt.saved_rows, -1);
        EXPECT_EQ(d->state.pass_number, 1);
        EXPECT_EQ(d->image.caller_rows, img.rows_ptr());
        EXPECT_STREQ(d->state.na_text, "N/A");
        // The remembered retries are checked only at efforts where retries are enabled.
        if (f.retries) {
            EXPECT_EQ(d->retry.remembered.count, 0);
        }
    }
}

// Covers every effort and prefilter from 0 to 6. A half-size buffer is given only at odd efforts.
// The caller's bytes must still match the copy taken before the first call.
TEST(ImagePrep, CallerRowsAreNeverChanged) {
    Decoder d(61, 77);
    Image img(61, 77, 33);
    const std::vector<uint8_t> before = img.pixels;
    std::vector<uint8_t> half_size(61 * 77 / 4);
    for (int32_t effort = 0; effort <= 6; ++effort) {
        for (int32_t prefilter = 0; prefilter <= 6; ++prefilter) {
            SetMode(d.d, effort, prefilter, (effort & 1) ? half_size.data() : nullptr);
            ASSERT_EQ(SetUpCall(d.d, img.rows, img.cols, img.rows_ptr()), SetupOutcome::kPrepared);
            ASSERT_EQ(img.pixels, before) << "effort " << effort << " prefilter " << prefilter;
        }
    }
}

// One decoder serves every combination; an option record is created and deleted for each one.
TEST(ImagePrep, DecodeCallsLeaveTheCallerRowsAlone) {
    // Through the public entry, search mode 0, every effort and prefilter: the rows handed in
    // are byte-identical afterwards.
    const test::ModuleMatrix m = test::EncodeText("caller rows stay", 0, 0);
    ASSERT_TRUE(m.ok()) << m.error;
    test::RenderSpec spec;
    spec.module_size = 4.0;
    spec.canvas_rows = 150;
    spec.canvas_cols = 170;
    spec.rotation_deg = 8.0;
    spec.noise_sigma = 2.0;
    // Rotation and noise make the search do real work on the rows rather than stop early.
    test::RenderedImage img = test::RenderSymbol(m, spec);
    const std::vector<uint8_t> before = img.pixels;
    std::vector<uint8_t *> rows = img.RowPointers();
    DM_Decoder *d = Connect_DM_Decoder(img.rows, img.cols);
    for (int32_t effort = 0; effort <= 6; ++effort) {
        for (int32_t prefilter : {0, 5}) {
            // Effort is the fourth argument and prefilter the eighth, matching SetMode.
            DM_Options *o = Create_DM_OptionsP(d, 1, 3, 1, effort, 0, 0, 0, prefilter, 0);
            DecodeDM_Bits(o, img.rows, img.cols, rows.data());
            EXPECT_EQ(img.pixels, before) << "effort " << effort << " prefilter " << prefilter;
            Delete_DM_Options(&o);
        }
    }
    Disconnect_DM_Decoder(&d);
}

}  // namespace
}  // namespace varnix
