// The keeper of the best failed attempt: ranking rules, restore and reset.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "codec/codec_workspace.h"
#include "pipeline/best_attempt.h"
#include "pipeline/decoder_record.h"

using namespace varnix;

namespace {

// Owns a default-built decoder record and codec workspace for one test. It points the record's
// codec at the workspace before the first reset, so every test starts from the keeper's reset
// state (kind 1, error 9999, no corners, size -1 x -1, as the Reset test checks).
struct Decoder {
    std::unique_ptr<DM_Decoder> d{new DM_Decoder()};
    std::unique_ptr<CodecWorkspace> ws{new CodecWorkspace()};
    Decoder() {
        d->codec = ws.get();
        ResetBestAttempt(d.get());
    }
    // Lets tests write dec->state and the like straight on the record.
    DM_Decoder *operator->() { return d.get(); }
    DM_Decoder *get() { return d.get(); }
};

// One offered attempt and the held state expected after it.
struct Step {
    int16_t stored;  // stored_count at the call
    int corners;
    float error;
    BestAttemptKind kind;
    // Expected attempt_kind after the call; an expected error of 9999 with 0 corners and size -1
    // means no attempt is held yet.
    int32_t want_kind;
    float want_error;
    int32_t want_corners;
    int32_t want_rows;  // saved_rows (saved_cols follow the same rule here)
};

// Each attempt carries its own geometry, so the held one can be recognised: module size
// 10 + step index, first corner row = error.
void Offer(Decoder &dec, const Step &s, int index) {
    // Written before the call because the ranking reads the stored count: with 1 stored, a
    // geometry failure or decode failure is not held.
    dec->state.stored_count = s.stored;
    dec->candidate.corner_count = s.corners;
    dec->candidate.pattern_error = s.error;
    // Size 10 + index marks which step was held: an expected size of 11 points at the second step,
    // 14 at the fifth.
    dec->matrix.module_rows = 10 + index;
    dec->matrix.module_cols = 10 + index;
    // Tying the first corner's row to the error lets the test confirm the held corners came from
    // the attempt whose error is held.
    dec->candidate.finder_corners[0] = PointF{s.error, 1.0f};
    RecordBestAttempt(dec.get(), s.kind);
}

struct Sequence {
    const char *name;
    std::vector<Step> steps;
};

// Each sequence is a chain of offers with the held state checked after every one. For example, in
// the sequence holding kind 5, the attempt with error 29 at index 4 replaces the one with 30 and
// brings size 14, while the equal error 30 at index 3 leaves size 11.
TEST(BestAttempt, RankingRules) {
    const std::vector<Sequence> sequences = {
        {"orientation failure without corners",
         {{0, 0, 9999.0f, kAttemptGeometry, 2, 9999.0f, 0, -1}}},
        {"first geometry failure keeps corners but no size",
         {{0, 4, 40.0f, kAttemptGeometry, 2, 40.0f, 4, -1},
          {0, 4, 30.0f, kAttemptGeometry, 2, 30.0f, 4, 11}}},
        {"three corners are held as none",
         {{0, 3, 40.0f, kAttemptGeometry, 2, 40.0f, 0, -1}}},
        {"kind 3 over initial only raises the kind, the second is held",
         {{0, 4, 50.0f, kAttemptGridError, 3, 9999.0f, 0, -1},
          {0, 4, 60.0f, kAttemptGridError, 3, 60.0f, 4, 11},
          {0, 4, 20.0f, kAttemptDecodeFailure, 5, 20.0f, 4, 12}}},
        {"held kind 5: lower kind, equal error not held; lower error held",
         {{0, 4, 50.0f, kAttemptDecodeFailure, 5, 9999.0f, 0, -1},
          {0, 4, 30.0f, kAttemptDecodeFailure, 5, 30.0f, 4, 11},
          {0, 4, 10.0f, kAttemptGridError, 5, 30.0f, 4, 11},
          {0, 4, 30.0f, kAttemptDecodeFailure, 5, 30.0f, 4, 11},
          {0, 4, 29.0f, kAttemptDecodeFailure, 5, 29.0f, 4, 14}}},
        {"held kind 2 with geometry, a worse kind 2 or 3 drops it",
         {{0, 4, 40.0f, kAttemptGeometry, 2, 40.0f, 4, -1},
          {0, 4, 50.0f, kAttemptGridError, 3, 40.0f, 0, -1}}},
        {"held kind 2, worse kind 2 drops it too",
         {{0, 4, 40.0f, kAttemptGeometry, 2, 40.0f, 4, -1},
          {0, 4, 45.0f, kAttemptGeometry, 2, 40.0f, 0, -1}}},
        {"attempt without four corners leaves a held one",
         {{0, 4, 40.0f, kAttemptGeometry, 2, 40.0f, 4, -1},
          {0, 4, 20.0f, kAttemptDecodeFailure, 5, 20.0f, 4, 11},
          {0, 3, 1.0f, kAttemptDecodeFailure, 5, 20.0f, 4, 11}}},
        {"decoded symbol: kind 0, then nothing more once stored",
         {{0, 4, 40.0f, kAttemptDecodeFailure, 5, 9999.0f, 0, -1},
          {0, 4, 5.0f, kAttemptNone, 0, 9999.0f, 0, -1},
          {1, 4, 1.0f, kAttemptDecodeFailure, 0, 9999.0f, 0, -1},
          {1, 4, 1.0f, kAttemptNone, 0, 9999.0f, 0, -1}}},
        {"geometry after a stored record 0 of a pending attempt",
         {{1, 4, 10.0f, kAttemptGeometry, 2, 9999.0f, 0, -1}}},
    };
    for (const Sequence &seq : sequences) {
        // A fresh keeper per sequence, so no held attempt leaks from one chain into the next.
        Decoder dec;
        for (size_t i = 0; i < seq.steps.size(); ++i) {
            const Step &s = seq.steps[i];
            Offer(dec, s, static_cast<int>(i));
            const BestAttempt &held = dec->best_attempt;
            EXPECT_EQ(held.attempt_kind, s.want_kind) << seq.name << " step " << i;
            EXPECT_EQ(held.saved_error, s.want_error) << seq.name << " step " << i;
            EXPECT_EQ(held.saved_corner_count, s.want_corners) << seq.name << " step " << i;
            EXPECT_EQ(held.saved_rows, s.want_rows) << seq.name << " step " << i;
            // Compared with want_rows as well, because Offer gives rows and cols the same size.
            EXPECT_EQ(held.saved_cols, s.want_rows) << seq.name << " step " << i;
            // Corners are compared only when four are held; with 0 held, the saved corners are not
            // part of the expectation.
            if (s.want_corners == 4) {
                // The held corners are those of the attempt that set the held error.
                EXPECT_EQ(held.saved_corners[0].row, s.want_error) << seq.name << " step " << i;
            }
        }
    }
}

TEST(BestAttempt, DecodedSymbolReleasesRecordZero) {
    Decoder dec;
    // The first kind 5 offer only raises the kind; the second, with error 30, is held.
    Offer(dec, {0, 4, 40.0f, kAttemptDecodeFailure, 0, 0, 0, 0}, 0);
    Offer(dec, {0, 4, 30.0f, kAttemptDecodeFailure, 0, 0, 0, 0}, 1);
    dec->state.decode_status = 5;
    // A pass wrote the held attempt as record 0 (stored_count 1); the next pass decodes.
    dec->state.stored_count = 1;
    // A success offered while record 0 is stored clears the decode status and stored count and
    // sets the kind to 0.
    RecordBestAttempt(dec.get(), kAttemptNone);
    EXPECT_EQ(dec->state.decode_status, 0);
    EXPECT_EQ(dec->state.stored_count, 0);
    EXPECT_EQ(dec->best_attempt.attempt_kind, 0);
}

TEST(BestAttempt, DecodeFailureKeepsGreyAndRestores) {
    Decoder dec;
    // Raise the kind to 5 first; the second attempt is held with its geometry.
    Offer(dec, {0, 4, 90.0f, kAttemptDecodeFailure, 0, 0, 0, 0}, 0);
    dec->matrix.module_rows = 12;
    dec->matrix.module_cols = 26;
    // i * 7 cast to uint8_t wraps at 256, giving a varied pattern so a partial or shifted copy
    // fails the comparison at the end.
    for (int i = 0; i < 12 * 26; ++i) dec->matrix.module_grey[i] = static_cast<uint8_t>(i * 7);
    // Ink 255 is set so the restore can be seen to bring back ink 255 together with background 0.
    SetCandidateInk(&dec->candidate, 255);
    dec->matrix.transposed = 1;
    dec->state.half_res_pass = 1;
    // Corner i at (i, 2i); after the restore these appear in the outline, so outline[3] must read
    // (3, 6).
    for (int i = 0; i < 4; ++i) dec->candidate.finder_corners[i] = PointF{float(i), float(2 * i)};
    for (int i = 0; i < 9; ++i) dec->candidate.projective_map.m[i] = float(i) + 0.5f;
    dec->candidate.grid_offset_u = 0.25f;
    dec->candidate.grid_offset_v = -0.25f;
    dec->codec->codeword_count = 44;
    dec->candidate.pattern_error = 12.0f;
    dec->state.stored_count = 0;
    // Error 12 beats the held 90 at the same kind, so this attempt's grid, grey values and 44
    // codewords are saved.
    RecordBestAttempt(dec.get(), kAttemptDecodeFailure);
    ASSERT_EQ(dec->best_attempt.saved_corner_count, 4);
    EXPECT_EQ(dec->best_attempt.saved_codewords, 44);

    // Later candidates overwrite the symbol state.
    dec->matrix.module_rows = 144;
    dec->matrix.module_cols = 144;
    std::memset(dec->matrix.module_grey, 1, sizeof(dec->matrix.module_grey));
    SetCandidateInk(&dec->candidate, 0);
    dec->matrix.transposed = 0;
    dec->state.half_res_pass = 0;
    dec->codec->codeword_count = 2178;
    dec->candidate.corner_count = 0;

    // The decode status becomes the held kind, 5.
    RestoreBestAttempt(dec.get());
    EXPECT_EQ(dec->state.decode_status, 5);
    EXPECT_EQ(dec->candidate.pattern_error, 12.0f);
    EXPECT_EQ(dec->candidate.corner_count, 4);
    EXPECT_EQ(dec->matrix.module_rows, 12);
    EXPECT_EQ(dec->matrix.module_cols, 26);
    EXPECT_EQ(dec->candidate.ink, 255);
    EXPECT_EQ(dec->candidate.background, 0);
    EXPECT_EQ(dec->matrix.transposed, 1);
    EXPECT_EQ(dec->state.half_res_pass, 1);
    EXPECT_EQ(dec->codec->codeword_count, 44);
    EXPECT_EQ(dec->candidate.outline[3].row, 3.0f);
    EXPECT_EQ(dec->candidate.outline[3].col, 6.0f);
    EXPECT_EQ(dec->candidate.projective_map.m[8], 8.5f);
    EXPECT_EQ(dec->candidate.grid_offset_u, 0.25f);
    EXPECT_EQ(dec->candidate.grid_offset_v, -0.25f);
    for (int i = 0; i < 12 * 26; ++i) ASSERT_EQ(dec->matrix.module_grey[i], static_cast<uint8_t>(i * 7)) << i;

    // A kind 2 attempt held over it would carry neutral grey; check via a fresh keeper.
    Decoder geo;
    // Grey 9 in the matrix must not reach the keeper: a geometry failure saves neutral grey 128
    // and no codewords.
    std::memset(geo->matrix.module_grey, 9, sizeof(geo->matrix.module_grey));
    Offer(geo, {0, 4, 40.0f, kAttemptGeometry, 0, 0, 0, 0}, 0);
    Offer(geo, {0, 4, 30.0f, kAttemptGeometry, 0, 0, 0, 0}, 1);
    // The second offer is the one held, error 30 below 40, and it brings size 11.
    EXPECT_EQ(geo->best_attempt.saved_grey[0], 128);
    EXPECT_EQ(geo->best_attempt.saved_codewords, 0);
    RestoreBestAttempt(geo.get());
    EXPECT_EQ(geo->matrix.module_rows, 11);
    EXPECT_EQ(geo->matrix.module_grey[0], 128);
}

TEST(BestAttempt, RestoreWithoutCornersAndUnknownSize) {
    Decoder dec;
    // No corners: the restore gives status 2, corner count 0, size -1 x -1 and a zeroed outline,
    // even though these were set otherwise.
    Offer(dec, {0, 0, 9999.0f, kAttemptGeometry, 0, 0, 0, 0}, 0);
    dec->candidate.outline[2] = PointF{5.0f, 5.0f};
    dec->matrix.module_rows = 20;
    RestoreBestAttempt(dec.get());
    EXPECT_EQ(dec->state.decode_status, 2);
    EXPECT_EQ(dec->candidate.corner_count, 0);
    EXPECT_EQ(dec->matrix.module_rows, -1);
    EXPECT_EQ(dec->matrix.module_cols, -1);
    EXPECT_EQ(dec->candidate.outline[2].row, 0.0f);

    // The first geometry failure with four corners: held corners but size -1 x -1; the
    // restore then copies no grey values.
    Decoder four;
    // The restore must leave these 77s alone, because the held size is unknown.
    std::memset(four->matrix.module_grey, 77, sizeof(four->matrix.module_grey));
    Offer(four, {0, 4, 40.0f, kAttemptGeometry, 0, 0, 0, 0}, 0);
    RestoreBestAttempt(four.get());
    EXPECT_EQ(four->candidate.corner_count, 4);
    EXPECT_EQ(four->matrix.module_rows, -1);
    EXPECT_EQ(four->matrix.module_grey[0], 77);

    // A decode failure whose size is not a module grid size keeps neutral grey.
    Decoder odd;
    // Raises the kind to 5 so the next record is held.
    Offer(odd, {0, 4, 90.0f, kAttemptDecodeFailure, 0, 0, 0, 0}, 0);
    odd->candidate.corner_count = 4;
    odd->candidate.pattern_error = 10.0f;
    // Rows -1 with cols 200 is not a grid size, so the saved grey stays neutral and the restore
    // gives back rows -1.
    odd->matrix.module_rows = -1;
    odd->matrix.module_cols = 200;
    RecordBestAttempt(odd.get(), kAttemptDecodeFailure);
    EXPECT_EQ(odd->best_attempt.saved_grey[0], 128);
    RestoreBestAttempt(odd.get());
    EXPECT_EQ(odd->matrix.module_rows, -1);
}

TEST(BestAttempt, Reset) {
    Decoder dec;
    Offer(dec, {0, 4, 40.0f, kAttemptDecodeFailure, 0, 0, 0, 0}, 0);
    Offer(dec, {0, 4, 30.0f, kAttemptDecodeFailure, 0, 0, 0, 0}, 1);
    // Set directly to show that the reset clears the saved half-resolution flag too.
    dec->best_attempt.saved_half_res = 1;
    // Brings every held field back to the values a new keeper starts from, whatever was held
    // before.
    ResetBestAttempt(dec.get());
    const BestAttempt &held = dec->best_attempt;
    EXPECT_EQ(held.attempt_kind, 1);
    EXPECT_EQ(held.saved_error, 9999.0f);
    EXPECT_EQ(held.saved_corner_count, 0);
    EXPECT_EQ(held.saved_rows, -1);
    EXPECT_EQ(held.saved_cols, -1);
    EXPECT_EQ(held.saved_ink, 127);
    EXPECT_EQ(held.saved_transposed, 0);
    EXPECT_EQ(held.saved_codewords, 0);
    EXPECT_EQ(dec->best_attempt.saved_half_res, 0);
}

}  // namespace
