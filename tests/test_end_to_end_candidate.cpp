// The candidate controller's tables: grid error limits, plausibility test, refinement stages,
// the finder-leg extension, the seed classes of the search sweeps, and the best attempt kept
// across a reading that the plausibility test rejects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "codec/codec_workspace.h"
#include "codec/matrix_decode.h"
#include "pipeline/best_attempt.h"
#include "pipeline/decoder_record.h"
#include "pipeline/candidate_decoder.h"
#include "pipeline/search_pass.h"
#include "support/renderer.h"
#include "test_end_to_end_support.h"
#include "varnix.h"

namespace varnix {
namespace {

TEST(CandidateTables, GridErrorLimitBySizeAndStyle) {
    struct Case {
        int rows, cols, style0, style1;
    };
    const Case cases[] = {
        {10, 10, 24, 18}, {12, 12, 32, 26}, {8, 18, 32, 26}, {18, 8, 32, 26}, {14, 14, 33, 27},
        {16, 16, 35, 29}, {8, 32, 35, 29},  {32, 8, 35, 29}, {18, 18, 36, 30}, {144, 144, 36, 30},
        {12, 26, 36, 30}, {-1, -1, 36, 30},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(GridErrorLimit(c.rows, c.cols, 0), c.style0) << c.rows << "x" << c.cols;
        EXPECT_EQ(GridErrorLimit(c.rows, c.cols, 1), c.style1) << c.rows << "x" << c.cols;
    }
}

TEST(CandidateTables, PlausibilityTest) {
    struct Case {
        int rows, cols;
        float error;
        int corrections, style;
        bool rejected;
    };
    const Case cases[] = {
        {10, 10, 15.0f, 2, 0, true},  {10, 10, 15.0f, 1, 0, false}, {10, 10, 14.0f, 2, 0, false},
        {10, 10, 12.5f, 2, 1, true},  {12, 12, 29.0f, 3, 0, true},  {12, 12, 28.0f, 3, 0, false},
        {8, 18, 29.0f, 3, 0, true},   {18, 8, 29.0f, 2, 0, false},  {12, 12, 20.5f, 3, 1, true},
        {16, 16, 99.0f, 9, 0, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IsImplausibleReading(c.rows, c.cols, c.error, c.corrections, c.style), c.rejected)
            << c.rows << "x" << c.cols << " error " << c.error << " r " << c.corrections;
    }
}

TEST(CandidateTables, RefinementStagesFromLegExtent) {
    RefineStage st[5];
    CandidateStages(160.0f, 0.13f, st);
    const float steps[5] = {1.5f, 1.6f, 1.0f, 0.6f, 0.2f};
    const float bands[5] = {20.0f, 40.0f, 20.0f, 10.0f, 0.7f};
    for (int i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(st[i].step, steps[i]) << i;
        EXPECT_FLOAT_EQ(st[i].band, bands[i]) << i;
        EXPECT_FLOAT_EQ(st[i].tolerance, i < 4 ? 1.1f * 0.13f : 0.13f) << i;
    }
    EXPECT_FLOAT_EQ(CandidateStepUnit(1728.0f), 2.0f);
    const PointF corners[4] = {{10, 10}, {110, 12}, {105, 60}, {0, 0}};
    EXPECT_FLOAT_EQ(CandidateLegExtent(corners), 100.0f);
}

// A 100 x 100 light image with a dark L: solid column at columns 20..25 (rows 20..79) and solid
// row at rows 74..79 (columns 20..79), set as the decoder's working image.
class LegFixture : public ::testing::Test {
protected:
    void SetUp() override {
        d_ = Connect_DM_Decoder(100, 100);
        pixels_.assign(100 * 100, 255);
        for (int r = 20; r < 80; ++r) {
            for (int c = 20; c < 26; ++c) pixels_[r * 100 + c] = 0;
        }
        for (int r = 74; r < 80; ++r) {
            for (int c = 20; c < 80; ++c) pixels_[r * 100 + c] = 0;
        }
        d_->image.copy_base = pixels_.data();
        d_->image.row_stride = 100;
        d_->image.image_rows = 100;
        d_->image.image_cols = 100;
        SetCandidateInk(&d_->candidate, 0);
    }
    void TearDown() override { Disconnect_DM_Decoder(&d_); }
    DM_Decoder *d_ = nullptr;
    std::vector<uint8_t> pixels_;
};

TEST_F(LegFixture, LegsGrowAlongTheInkAndStopAtTheStepLimit) {
    // Legs drawn short: P0 at row 50 of the solid column, P2 at column 50 of the solid row.
    d_->candidate.finder_corners[0] = {50.3f, 21.0f};
    d_->candidate.finder_corners[1] = {78.0f, 21.0f};
    d_->candidate.finder_corners[2] = {78.0f, 50.6f};
    ASSERT_TRUE(ExtendFinderLegs(WorkingView(d_->image), &d_->candidate));
    // Each leg takes its M / 4 - 1 = 6 whole-pixel steps; the offsets add to the unrounded ends.
    EXPECT_FLOAT_EQ(d_->candidate.finder_corners[0].row, 44.3f);
    EXPECT_FLOAT_EQ(d_->candidate.finder_corners[0].col, 21.0f);
    EXPECT_FLOAT_EQ(d_->candidate.finder_corners[2].row, 78.0f);
    EXPECT_FLOAT_EQ(d_->candidate.finder_corners[2].col, 56.6f);
}

TEST_F(LegFixture, LegStopsWhereTheInkEnds) {
    // P0 near the top of the solid column: the walk leaves the ink after 3 steps.
    d_->candidate.finder_corners[0] = {23.0f, 21.0f};
    d_->candidate.finder_corners[1] = {78.0f, 21.0f};
    d_->candidate.finder_corners[2] = {78.0f, 78.0f};
    ASSERT_TRUE(ExtendFinderLegs(WorkingView(d_->image), &d_->candidate));
    EXPECT_FLOAT_EQ(d_->candidate.finder_corners[0].row, 20.0f);
}

TEST_F(LegFixture, ZeroLengthLegTakesNoStep) {
    // P0 truncates onto P1: its leg takes no step (no division by the zero length); the P2 leg
    // then has no inward reference and is refused.
    d_->candidate.finder_corners[0] = {78.4f, 21.2f};
    d_->candidate.finder_corners[1] = {78.0f, 21.0f};
    d_->candidate.finder_corners[2] = {78.0f, 50.0f};
    EXPECT_FALSE(ExtendFinderLegs(WorkingView(d_->image), &d_->candidate));
    EXPECT_FLOAT_EQ(d_->candidate.finder_corners[0].row, 78.4f);
    EXPECT_FLOAT_EQ(d_->candidate.finder_corners[2].col, 50.0f);
}

// A 10 x 10 zint symbol with two modules of different codewords flipped: the matrix decode
// corrects 2 errors. Decoded as the candidate's reading, on a decoder whose call holds a failed
// attempt of kind 5 written as record 0.
class RejectedReadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        d_ = Connect_DM_Decoder(100, 100);
        test::ModuleMatrix m = test::EncodeText("123456", 10, 10);
        ASSERT_TRUE(m.ok());
        bits_ = m;
        bits_.at(2, 2) ^= 1;
        bits_.at(6, 6) ^= 1;
        d_->call.active_opt_mode.reading_mode = 1;
        d_->candidate.corner_count = 4;
        d_->candidate.fitted_rows = 10;
        d_->candidate.fitted_cols = 10;
        d_->candidate.scoring_style = 0;
        ResetBestAttempt(d_);
        d_->best_attempt.attempt_kind = kAttemptDecodeFailure;
        d_->state.decode_status = kAttemptDecodeFailure;
        d_->state.stored_count = 1;
    }
    void Load() {
        std::memset(d_->matrix.module_bits, 0, sizeof(d_->matrix.module_bits));
        for (int r = 0; r < 10; ++r) {
            for (int c = 0; c < 10; ++c) d_->matrix.module_bits[r * kModuleStride + c] = bits_.at(r, c);
        }
        d_->matrix.module_rows = 10;
        d_->matrix.module_cols = 10;
    }
    void TearDown() override { Disconnect_DM_Decoder(&d_); }
    DM_Decoder *d_ = nullptr;
    test::ModuleMatrix bits_;
};

TEST_F(RejectedReadingTest, RejectedReadingKeepsTheHeldAttempt) {
    d_->candidate.pattern_error = 15.0f;  // above 2 x 7 with 2 corrections: implausible
    Load();
    EXPECT_EQ(DecodeCheckedMatrix(d_).outcome, CheckedOutcome::kRejected);
    EXPECT_EQ(d_->best_attempt.attempt_kind, kAttemptDecodeFailure);
    EXPECT_EQ(d_->state.decode_status, kAttemptDecodeFailure);
    EXPECT_EQ(d_->state.stored_count, 1);
}

TEST_F(RejectedReadingTest, AcceptedReadingReleasesTheHeldAttempt) {
    d_->candidate.pattern_error = 14.0f;  // not above 2 x 7: accepted
    Load();
    const CheckedReading reading = DecodeCheckedMatrix(d_);
    EXPECT_EQ(reading.outcome, CheckedOutcome::kDecoded);
    EXPECT_EQ(reading.result, 2);
    EXPECT_EQ(d_->best_attempt.attempt_kind, kAttemptNone);
    EXPECT_EQ(d_->state.decode_status, kAttemptNone);
    EXPECT_EQ(d_->state.stored_count, 0);
}


// Clean renders whose fourth corner the blob trace leaves several modules inside the symbol,
// between the clock tracks: the side refinement must walk it out to the edge, so that the grid
// lies on the modules and the symbol reads without a single correction. Each needs more reach
// than the shrinking bands of the refinement stages give by themselves.
TEST(CandidateOutline, FourthCornerFarInsideReachesTheEdge) {
    const test::UserRender cases[] = {
        {9.843, 127.5, 52, 52, true, false, 0.519, 0.782, 45, 214, 2.5,
         "JHDbe0RAyGBEVDHKv8APmDI5qPKazekqrsjHAJy3rlEhgzqLgabg4PLfpz9J7"},
        {11.236, 45.0, 52, 52, true, true, 0.591, 0.763, 45, 205, 3.5,
         "vltfjJf4bpc9iYNpiZd41IkZvu0BWltSGnh3fiATTXLG2khD8E31itxzhOAWeJtONdb1lNYbCVtvTfJmNer12teXt20lYMUqeqHoqkXAr"
         "LAShhyg0xMme3uiWlyCaYsVzpF1bNbWKNTZP3eP0H2W7WOimFcpAx0Cv1nvsMNvahYXl8kAHI7NgVKP"},
        {9.662, 135.0, 36, 36, false, true, 0.079, 0.513, 21, 182, 1.5,
         "df4PWVecwjjtHiFndREyr33Anbfy8QkwuSCz1fSSkzLkuLvQAivydDa6bYdIxmSyI2W5oPgrrdiUnS"},
        {9.273, 247.5, 12, 26, false, false, 0.487, 0.380, 40, 223, 3.5, "Pz"},
        {11.451, 45.0, 52, 52, true, false, 0.924, 0.219, 47, 224, 2.0, "0CpywbQHpLSggpJQ"},
    };
    for (const test::UserRender &c : cases) {
        test::ModuleMatrix m = test::EncodeText(c.data, c.rows, c.cols);
        ASSERT_TRUE(m.ok()) << m.error;
        const test::RenderSpec spec = test::UserRenderSpec(c);
        test::RenderedImage img = test::RenderSymbol(m, spec);
        ASSERT_GT(img.rows, 0);
        const test::Outcome out = test::DecodeRendered(img, test::DefaultOpts());
        const std::string label = std::to_string(c.rows) + "x" + std::to_string(c.cols) + " at " + std::to_string(c.deg);
        ASSERT_TRUE(test::ReadsText(out, c.data)) << label;
        EXPECT_EQ(out.records[0].info.rs_errors, 0) << label;
        // A corner left a module inside shows here; the grid fit's ink-spread correction may
        // still move a clean corner by a few pixels.
        EXPECT_LT(test::MaxCornerError(out.records[0].info, img), 0.6 * c.px) << label;
    }
}

}  // namespace
}  // namespace varnix
