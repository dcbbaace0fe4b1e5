// The result writer: corner mapping into the caller's frame, text entries, structured-append
// fields and the quick grade ladders at their exact float32 edges.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <iterator>
#include <vector>

#include "codec/codec_workspace.h"
#include "pipeline/decoder_record.h"
#include "grading/grade_ladders.h"
#include "pipeline/grading_driver.h"
#include "pipeline/result_writer.h"
#include "test_end_to_end_support.h"
#include "varnix.h"

namespace varnix {
namespace {

TEST(ResultWriterLadders, GradesChangeAtTheirFloatEdges) {
    struct Case {
        float (*ladder)(float);
        float value;
        float grade;
    };
    const Case cases[] = {
        // Axial nonuniformity: k = v x 100 in float, + 0.5, truncated.
        {AxialNonuniformityGrade, -1.0f, 0.0f},
        {AxialNonuniformityGrade, 0.0f, 4.0f},
        {AxialNonuniformityGrade, 0.06f, 4.0f},
        {AxialNonuniformityGrade, 0.065f, 3.0f},  // 6.5f + 0.5 gives k = 7
        {AxialNonuniformityGrade, 0.085f, 2.0f},
        {AxialNonuniformityGrade, 0.12f, 1.0f},
        {AxialNonuniformityGrade, 0.125f, 0.0f},
        // Symbol contrast on the value itself.
        {SymbolContrastGrade, 70.0f, 4.0f},
        {SymbolContrastGrade, 69.99f, 3.0f},
        {SymbolContrastGrade, 55.0f, 3.0f},
        {SymbolContrastGrade, 40.0f, 2.0f},
        {SymbolContrastGrade, 20.0f, 1.0f},
        {SymbolContrastGrade, 19.99f, 0.0f},
        {SymbolContrastGrade, 0.0f, 0.0f},
        // Unused error correction.
        {UnusedErrorCorrectionGrade, 1.0f, 4.0f},
        {UnusedErrorCorrectionGrade, 0.62f, 4.0f},
        {UnusedErrorCorrectionGrade, 0.615f, 4.0f},
        {UnusedErrorCorrectionGrade, 0.6149f, 3.0f},
        {UnusedErrorCorrectionGrade, 0.5f, 3.0f},
        {UnusedErrorCorrectionGrade, 0.37f, 2.0f},
        {UnusedErrorCorrectionGrade, 0.25f, 1.0f},
        {UnusedErrorCorrectionGrade, 0.24f, 0.0f},
        {UnusedErrorCorrectionGrade, -1.0f, 0.0f},
        // Grid nonuniformity.
        {GridNonuniformityGrade, -1.0f, 0.0f},
        {GridNonuniformityGrade, 0.38f, 4.0f},
        {GridNonuniformityGrade, 0.385f, 3.0f},  // k = 39
        {GridNonuniformityGrade, 0.5f, 3.0f},
        {GridNonuniformityGrade, 0.63f, 2.0f},
        {GridNonuniformityGrade, 0.75f, 1.0f},
        {GridNonuniformityGrade, 0.76f, 0.0f},
        // Fixed-pattern-damage mean.
        {FixedPatternDamageMeanGrade, 4.0f, 4.0f},
        {FixedPatternDamageMeanGrade, 3.6f, 3.0f},
        {FixedPatternDamageMeanGrade, 3.4f, 2.0f},
        {FixedPatternDamageMeanGrade, 2.6f, 1.0f},
        {FixedPatternDamageMeanGrade, 2.4f, 0.0f},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.ladder(c.value), c.grade) << "value " << c.value;
    }
    EXPECT_EQ(GradeLadderIndex(0.065f), 7);
    EXPECT_EQ(GradeLadderIndex(0.385f), 39);
}

TEST(ResultWriterLadders, QuickFixedPatternDamageMeanIsAFloatDivision) {
    struct Case {
        int32_t grades[5];
        float value;
        float grade;
    };
    const Case cases[] = {
        {{4, 4, 4, 4, 4}, 4.0f, 4.0f},
        {{4, 4, 4, 3, 3}, 3.6f, 3.0f},  // an integer mean (3) would give grade 2
        {{4, 4, 4, 4, 2}, 3.6f, 2.0f},  // the lowest segment grade caps the ladder grade
        {{0, 0, 0, 0, 0}, 0.0f, 0.0f},
    };
    for (const Case &c : cases) {
        float value = -5.0f, grade = -5.0f;
        QuickFixedPatternDamage(c.grades, &value, &grade);
        EXPECT_FLOAT_EQ(value, c.value);
        EXPECT_EQ(grade, c.grade);
    }
}

// The overall grade is the lowest of the seven grades a record reports; a grade field holding
// the not-measured marker is passed over, and value fields never count.
TEST(ResultWriterLadders, OverallIsTheLowestReportedGrade) {
    QualityGrades all4{};
    float *grade_fields[] = {&all4.axial_nonuniformity_grade, &all4.symbol_contrast_grade,
                             &all4.unused_error_corr_grade,   &all4.grid_nonuniformity_grade,
                             &all4.modulation_grade,          &all4.fixed_patt_damage_grade,
                             &all4.decode_grade};
    for (float *g : grade_fields) *g = 4.0f;
    all4.symbol_contrast = 10.0f;  // values, not grades
    all4.print_growth_vert = -0.3f;
    all4.overall_grade = 0.0f;     // the previous overall grade does not count
    EXPECT_EQ(OverallGrade(all4), 4.0f);
    for (size_t k = 0; k < std::size(grade_fields); ++k) {
        QualityGrades q = all4;
        float *field = reinterpret_cast<float *>(&q) + (grade_fields[k] - reinterpret_cast<float *>(&all4));
        *field = 2.0f;
        EXPECT_EQ(OverallGrade(q), 2.0f) << k;
        *field = -1.0f;  // not measured (modulation and damage with mask bit 3 off)
        EXPECT_EQ(OverallGrade(q), 4.0f) << k;
    }
    QualityGrades failed = all4;
    failed.decode_grade = 0.0f;
    EXPECT_EQ(OverallGrade(failed), 0.0f);
}

// A connected decoder with a hand-set symbol state and its own result array and text store.
class ResultWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        decoder_ = Connect_DM_Decoder(100, 100);
        ASSERT_NE(decoder_, nullptr);
        DM_Decoder *d = decoder_;
        std::memcpy(d->state.na_text, "N/A", 4);
        records_.assign(3, DM_Info{});
        store_.assign(2 * kTextPerSymbol, 0xEE);
        d->call.active_results = records_.data();
        d->call.active_text_store = store_.data();
        d->call.text_capacity = static_cast<int32_t>(store_.size());
        d->call.active_opt_mode = DM_OptMode{3, 3, 1, 0, 0, 0, 0, 0, 0};
        d->state.decode_status = 0;
        d->candidate.corner_count = 4;
        d->matrix.module_rows = 12;
        d->matrix.module_cols = 12;
        SetCandidateInk(&d->candidate, 0);
        d->state.prefiltered_frame = 1;
        const PointF outline[4] = {{10.9f, 20.2f}, {70.5f, 20.7f}, {70.2f, 80.9f}, {10.1f, 80.4f}};
        std::memcpy(d->candidate.outline, outline, sizeof(outline));
        SetText("]d2", "HELLO");
        d->codec->sa_total = -1;
        d->codec->reader_programming = 0;
        d->codec->unused_ec = 1.0;
    }
    void TearDown() override { Disconnect_DM_Decoder(&decoder_); }

    void SetText(const char *id, const char *data) {
        CodecWorkspace *cw = decoder_->codec;
        std::memcpy(cw->id_and_text, id, 3);
        std::strcpy(reinterpret_cast<char *>(DecodedText(cw)), data);
        cw->decoded_length = 3 + static_cast<int32_t>(std::strlen(data));
    }

    DM_Decoder *decoder_ = nullptr;
    std::vector<DM_Info> records_;
    std::vector<uint8_t> store_;
};

TEST_F(ResultWriterTest, CornersGoIntoTheCallersFrame) {
    struct Case {
        int32_t frame_shift;  // what the prefilters that ran moved the content
        int32_t effort;
        uint8_t half_res;
        uint8_t prefiltered_frame;
        float row;
        float col;
    };
    const Case cases[] = {
        {2, 1, 0, 1, 24.0f, 44.0f},  // truncate, +2, double
        {0, 0, 1, 1, 21.0f, 41.0f},  // half resolution: 2r + 1
        {2, 0, 0, 1, 12.0f, 22.0f},
        {1, 0, 0, 1, 11.0f, 21.0f},
        {0, 0, 0, 1, 10.0f, 20.0f},  // no filter moved anything
        {1, 1, 1, 1, 44.0f, 84.0f},  // half resolution, +1, then doubled
        {2, 0, 0, 0, 10.0f, 20.0f},  // found on the caller's unfiltered rows: no shift
    };
    for (const Case &c : cases) {
        decoder_->call.active_opt_mode.effort = c.effort;
        decoder_->prefilter.frame_shift = c.frame_shift;
        decoder_->state.half_res_pass = c.half_res;
        decoder_->state.prefiltered_frame = c.prefiltered_frame;
        StoreSymbolResult(decoder_, 0, 0, 0);
        EXPECT_EQ(records_[0].corners[0].row, c.row) << "shift " << c.frame_shift;
        EXPECT_EQ(records_[0].corners[0].col, c.col) << "shift " << c.frame_shift;
        EXPECT_EQ(records_[0].half_resolution, c.half_res);
    }
}

TEST_F(ResultWriterTest, TextEntryAndRecordFields) {
    decoder_->matrix.transposed = 1;
    SetCandidateInk(&decoder_->candidate, 255);
    StoreSymbolResult(decoder_, 1, 2, 100);
    const DM_Info &r = records_[1];
    EXPECT_EQ(r.rs_errors, 2);
    EXPECT_EQ(r.text_length, 5);
    EXPECT_STREQ(r.text, "HELLO");
    EXPECT_EQ(r.text, reinterpret_cast<char *>(store_.data() + 103));
    EXPECT_EQ(std::memcmp(store_.data() + 100, "]d2HELLO", 9), 0);  // with the terminating zero
    EXPECT_EQ(store_[109], 0xEE);                                   // nothing written past it
    EXPECT_EQ(r.symbol_rows, 12);
    EXPECT_EQ(r.symbol_cols, 12);
    EXPECT_EQ(r.mirrored, 1);
    EXPECT_EQ(r.ink_value, 255);
    EXPECT_EQ(r.append_total, 0);
    EXPECT_EQ(r.append_position, 0);
    // No grading asked: every quality field is -1.
    const std::array<float, 15> q = test::QualityFields(r.quality);
    for (size_t i = 0; i < q.size(); ++i) EXPECT_EQ(q[i], -1.0f) << i;
}

TEST_F(ResultWriterTest, StructuredAppendAndReaderProgramming) {
    CodecWorkspace *cw = decoder_->codec;
    cw->sa_total = 4;
    cw->sa_position = 2;
    cw->sa_file_id1 = 17;
    cw->sa_file_id2 = 200;
    StoreSymbolResult(decoder_, 0, 0, 0);
    EXPECT_EQ(records_[0].append_total, 4);
    EXPECT_EQ(records_[0].append_position, 2);
    EXPECT_EQ(records_[0].append_file_id1, 17);
    EXPECT_EQ(records_[0].append_file_id2, 200);
    cw->reader_programming = 1;
    StoreSymbolResult(decoder_, 0, 0, 0);
    EXPECT_EQ(records_[0].append_total, 255);
    EXPECT_EQ(records_[0].append_position, 0);
}

TEST_F(ResultWriterTest, FailedAttemptsCarryNoText) {
    // Four corners, not decoded: geometry but the "N/A" text.
    StoreSymbolResult(decoder_, 0, -3, 0);
    EXPECT_EQ(records_[0].rs_errors, -3);
    EXPECT_EQ(records_[0].symbol_rows, 12);
    EXPECT_STREQ(records_[0].text, "");
    EXPECT_EQ(std::memcmp(records_[0].text - 3, "N/A", 3), 0);
    EXPECT_EQ(store_[0], 0xEE);
    // Without four corners: size -1, corners 0, nothing else.
    decoder_->candidate.corner_count = 0;
    StoreSymbolResult(decoder_, 0, -1, 0);
    EXPECT_EQ(records_[0].symbol_rows, -1);
    EXPECT_EQ(records_[0].symbol_cols, -1);
    EXPECT_EQ(records_[0].corners[1].row, 0.0f);
    EXPECT_EQ(records_[0].ink_value, 127);
}

TEST_F(ResultWriterTest, TextThatWouldPassTheStoreIsNotCopied) {
    StoreSymbolResult(decoder_, 0, 0, decoder_->call.text_capacity - 8);
    EXPECT_EQ(records_[0].text_length, 0);
    EXPECT_STREQ(records_[0].text, "");
    for (size_t i = store_.size() - 8; i < store_.size(); ++i) EXPECT_EQ(store_[i], 0xEE);
}

TEST_F(ResultWriterTest, QuickGradesWithPartialMask) {
    // Mask 7 (bit 3 off) on a decoded symbol: overall 0, decode 4, damage and modulation
    // unmeasured; axial nonuniformity and unused error correction are measured.
    decoder_->call.active_opt_mode.grading_flags = 7;
    StoreSymbolResult(decoder_, 0, 0, 0);
    const QualityGrades &q = records_[0].quality;
    EXPECT_EQ(q.decode_grade, 4.0f);
    EXPECT_EQ(q.overall_grade, 0.0f);
    EXPECT_EQ(q.grid_nonuniformity, -1.0f);
    EXPECT_EQ(q.grid_nonuniformity_grade, 0.0f);
    EXPECT_EQ(q.modulation_grade, -1.0f);
    EXPECT_EQ(q.fixed_patt_damage_grade, -1.0f);
    EXPECT_EQ(q.unused_error_corr, 1.0f);
    EXPECT_EQ(q.unused_error_corr_grade, 4.0f);
    // Pitches 59.6/12 and 60.2/12 pixels: about 1 % apart.
    EXPECT_GE(q.axial_nonuniformity, 0.0f);
    EXPECT_LT(q.axial_nonuniformity, 0.02f);
    EXPECT_EQ(q.axial_nonuniformity_grade, 4.0f);
    // Mask 0xFFFF on a best-attempt record of a call that decoded nothing: quick grading,
    // decode grade 0, overall 0.
    decoder_->call.active_opt_mode.grading_flags = 0xFFFF;
    decoder_->state.decode_status = 5;
    StoreSymbolResult(decoder_, 0, -1, 0);
    EXPECT_EQ(GradeRecord(decoder_, &records_[0], -1), RecordGrading::kQuick);
    EXPECT_EQ(records_[0].quality.decode_grade, 0.0f);
    EXPECT_EQ(records_[0].quality.overall_grade, 0.0f);
    // A quick-graded half-resolution record gets no quality values at all.
    decoder_->state.half_res_pass = 1;
    decoder_->call.active_opt_mode.grading_flags = 0xF;
    decoder_->state.decode_status = 0;
    StoreSymbolResult(decoder_, 0, 0, 0);
    const std::array<float, 15> all = test::QualityFields(records_[0].quality);
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], -1.0f) << i;
}

}  // namespace
}  // namespace varnix
