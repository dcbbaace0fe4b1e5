// Clock-track score, size choice and grid fit, the duplicate test and the caller-frame corner
// mapping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/corner_mapping.h"
#include "pipeline/decoder_record.h"
#include "locate/clock_score.h"
#include "locate/grid_fit.h"
#include "locate/projective_map.h"
#include "support/locate_fixtures.h"
#include "support/renderer.h"
#include "support/test_fixtures.h"

namespace varnix {
namespace {

using test::Attach;
using test::DecoderPtr;
using test::EncodeText;
using test::ModuleMatrix;
using test::NewDecoder;
using test::OrientedCandidate;
using test::RenderedImage;
using test::RenderSpec;
using test::RenderSymbol;
using test::SetOutline;

// ---- Candidate size list and the fixed-point unit of the score.

TEST(ClockScore, UnitAndHalfModulesForEveryCandidateSize) {
    struct Row {
        int r, k, d, hu, hv;
    };
    const Row table[kCandidateSizeCount] = {
        {8, 18, 2016, 56, 126},   {8, 32, 2048, 32, 128},   {12, 26, 1872, 36, 78},   {12, 36, 1728, 24, 72},
        {16, 36, 1728, 24, 54},   {16, 48, 1536, 16, 48},   {10, 10, 2000, 100, 100}, {12, 12, 2016, 84, 84},
        {14, 14, 1960, 70, 70},   {16, 16, 2048, 64, 64},   {18, 18, 1944, 54, 54},   {20, 20, 2000, 50, 50},
        {22, 22, 1936, 44, 44},   {24, 24, 1728, 36, 36},   {26, 26, 2028, 39, 39},   {32, 32, 2048, 32, 32},
        {36, 36, 1296, 18, 18},   {40, 40, 1600, 20, 20},   {44, 44, 1936, 22, 22},   {48, 48, 2016, 21, 21},
        {52, 52, 2028, 19, 19},   {64, 64, 2048, 16, 16},   {72, 72, 2016, 14, 14},   {80, 80, 2000, 12, 12},
        {88, 88, 2024, 11, 11},   {96, 96, 2016, 10, 10},   {104, 104, 1976, 9, 9},   {120, 120, 2040, 8, 8},
        {132, 132, 1980, 7, 7},   {144, 144, 2016, 7, 7},   {18, 8, 2016, 126, 56},   {32, 8, 2048, 128, 32},
        {26, 12, 1872, 78, 36},   {36, 12, 1728, 72, 24},   {36, 16, 1728, 54, 24},   {48, 16, 1536, 48, 16},
    };
    for (int i = 0; i < kCandidateSizeCount; ++i) {
        const Row &t = table[i];
        EXPECT_EQ(CandidateSizeList[i].rows, t.r) << i;
        EXPECT_EQ(CandidateSizeList[i].cols, t.k) << i;
        const int32_t d = ClockTrackUnit(t.r, t.k);
        EXPECT_EQ(d, t.d) << t.r << "x" << t.k;
        EXPECT_EQ(d / (2 * t.k), t.hu) << t.r << "x" << t.k;
        EXPECT_EQ(d / (2 * t.r), t.hv) << t.r << "x" << t.k;
    }
    int32_t first = -1, last = -1;
    CandidateSizeRange(1, &first, &last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 29);
    CandidateSizeRange(2, &first, &last);
    EXPECT_EQ(first, 6);
    EXPECT_EQ(last, 35);
    CandidateSizeRange(3, &first, &last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 35);
}

// A 10 x 10 symbol drawn with modules of exactly 10 x 10 pixels on the outline
// (10,10) (110,10) (110,110) (10,110): module (i, j) covers rows 100-10i .. 109-10i and
// columns 10+10j .. 19+10j.
struct GridImage {
    std::vector<uint8_t> pixels;
    std::vector<uint8_t *> rows;
    static constexpr int kSize = 130;
    explicit GridImage(const ModuleMatrix &m) : pixels(kSize * kSize, 255), rows(kSize) {
        for (int r = 0; r < kSize; ++r) rows[r] = pixels.data() + r * kSize;
        for (int i = 0; i < m.rows; ++i)
            for (int j = 0; j < m.cols; ++j)
                for (int r = 0; r < 10; ++r)
                    for (int c = 0; c < 10; ++c) rows[100 - 10 * i + r][10 + 10 * j + c] = m.at(i, j) ? 0 : 255;
    }
    GreyView View() const { return GreyView{pixels.data(), kSize, kSize, kSize}; }
};

// A dark-module candidate on the outline (10,10) (110,10) (110,110) (10,110) moved right by
// `shift`, with its projective map.
CandidateGeometry SquareCandidate(float shift = 0.0f) {
    CandidateGeometry c{};
    SetCandidateInk(&c, 0);
    c.outline[0] = {10, 10 + shift};
    c.outline[1] = {110, 10 + shift};
    c.outline[2] = {110, 110 + shift};
    c.outline[3] = {10, 110 + shift};
    EXPECT_TRUE(FitProjectiveMapping(&c));
    return c;
}

TEST(ClockScore, PerfectTracksScoreZeroAndProbePositions) {
    const ModuleMatrix m = EncodeText("1234", 10, 10);
    ASSERT_TRUE(m.ok());
    GridImage img(m);
    CandidateGeometry candidate = SquareCandidate();
    for (int style = 0; style <= 1; ++style) {
        candidate.scoring_style = style;
        EXPECT_EQ(ScoreClockTracks(img.View(), candidate, TrackGrid{10, 10, 0, 0}), 0.0f) << "style " << style;
    }
    // Style 0 on the clock column (line 2), module 0 centred at pixel (105, 105): the across
    // pair lies at columns 102 and 107, the along pair at rows 101 and 108. One wrong pixel
    // there costs 127 of 20 x 765; a pixel beside them costs nothing.
    candidate.scoring_style = 0;
    const float one_probe = 100.0f * 127.0f / (20.0f * 765.0f);
    struct Probe {
        int r, c;
        bool sampled;
    };
    const Probe probes[] = {{105, 102, true}, {105, 107, true}, {101, 105, true}, {108, 105, true},
                            {105, 101, false}, {105, 108, false}, {100, 105, false}, {109, 105, false}};
    for (const Probe &p : probes) {
        img.rows[p.r][p.c] = 255;
        EXPECT_NEAR(ScoreClockTracks(img.View(), candidate, TrackGrid{10, 10, 0, 0}), p.sampled ? one_probe : 0.0f, 1e-4f)
            << p.r << "," << p.c;
        img.rows[p.r][p.c] = 0;
    }
    // The centre pixel itself costs a full 255.
    img.rows[105][105] = 255;
    EXPECT_NEAR(ScoreClockTracks(img.View(), candidate, TrackGrid{10, 10, 0, 0}), 100.0f * 255.0f / (20.0f * 765.0f), 1e-4f);
    img.rows[105][105] = 0;
}

TEST(ClockScore, OneColourTrackScoresHalfOnThatLine) {
    ModuleMatrix m = EncodeText("1234", 10, 10);
    ASSERT_TRUE(m.ok());
    for (int i = 0; i < 10; ++i) m.at(i, 9) = 1;  // clock column all ink
    GridImage img(m);
    CandidateGeometry candidate = SquareCandidate();
    candidate.scoring_style = 0;
    // Line 2 mismatches fully on its 5 light modules (50 on that line); line 3 only on its
    // last module, the shared corner module (9, 9): 6 of 20 modules, 30 in all.
    EXPECT_NEAR(ScoreClockTracks(img.View(), candidate, TrackGrid{10, 10, 0, 0}), 30.0f, 0.01f);
    candidate.scoring_style = 1;
    EXPECT_NEAR(ScoreClockTracks(img.View(), candidate, TrackGrid{10, 10, 0, 0}), 30.0f, 0.01f);
}

// The bounded score gives every score below its bound exactly, and for the rest a score at least
// the bound, over every candidate size (most of them wrong for the 10 x 10 symbol, so their
// scores spread over the whole range), both styles and a few grid offsets.
TEST(ClockScore, BoundedScoreIsExactBelowTheBound) {
    ModuleMatrix m = EncodeText("1234", 10, 10);
    ASSERT_TRUE(m.ok());
    for (int i = 0; i < 5; ++i) m.at(i, 9) = 1;  // part of the clock column all ink
    GridImage img(m);
    CandidateGeometry candidate = SquareCandidate();
    const float bounds[] = {0.0f, 4.0f, 15.0f, 30.0f, 45.0f, 60.0f, 99.9f, 100.0f, INFINITY};
    const float offsets[][2] = {{0.0f, 0.0f}, {0.01f, -0.02f}, {-0.03f, 0.0f}};
    int between = 0;  // cases where the bound falls inside the range of scores
    for (int style = 0; style <= 1; ++style) {
        candidate.scoring_style = style;
        for (int i = 0; i < kCandidateSizeCount; ++i) {
            const int32_t r = CandidateSizeList[i].rows, k = CandidateSizeList[i].cols;
            for (const auto &off : offsets) {
                const float full = ScoreClockTracks(img.View(), candidate, TrackGrid{r, k, off[0], off[1]});
                for (const float bound : bounds) {
                    const float bounded = ScoreClockTracksBelow(img.View(), candidate, TrackGrid{r, k, off[0], off[1]}, bound);
                    if (full < bound) {
                        EXPECT_EQ(bounded, full) << r << "x" << k << " style " << style << " bound " << bound;
                    } else {
                        EXPECT_GE(bounded, bound) << r << "x" << k << " style " << style << " bound " << bound;
                    }
                    if (full > bound && full < 100.0f) ++between;
                }
            }
        }
    }
    EXPECT_GT(between, 0) << "no score fell between a bound and the worst";
}

TEST(ClockScore, RefusesTracksNearTheBorderAndSignChangingMaps) {
    const ModuleMatrix m = EncodeText("1234", 10, 10);
    GridImage img(m);
    // Clock column centred on column 127: its checked probes (3 px out) would reach 130,
    // beyond the last allowed column 128. Centred on 122 they stay inside.
    for (float shift : {22.0f, 17.0f}) {
        const CandidateGeometry candidate = SquareCandidate(shift);
        if (shift > 20) EXPECT_EQ(ScoreClockTracks(img.View(), candidate, TrackGrid{10, 10, 0, 0}), 100.0f);
        else EXPECT_LT(ScoreClockTracks(img.View(), candidate, TrackGrid{10, 10, 0, 0}), 100.0f);
    }
    // A map whose denominator is +0.91 at one end of the clock row and -0.71 at the other,
    // with both ends inside the image: the row crosses the map's horizon and scores 100.
    const test::OwnedImage big(200, 200, 128);
    CandidateGeometry crossing_map{};
    SetCandidateInk(&crossing_map, 0);
    const float crossing[9] = {-120, -200, -1.8f, 0, 10, 0, 60, 100, 1};
    std::memcpy(crossing_map.projective_map.m, crossing, sizeof crossing);
    EXPECT_EQ(ScoreClockTracks(big.View(), crossing_map, TrackGrid{10, 10, 0, 0}), 100.0f);
    // The same image under an affine map of the same area scores below 100.
    const float affine[9] = {0, 100, 0, -100, 0, 0, 150, 50, 1};
    std::memcpy(crossing_map.projective_map.m, affine, sizeof affine);
    EXPECT_LT(ScoreClockTracks(big.View(), crossing_map, TrackGrid{10, 10, 0, 0}), 100.0f);
}

// ---- Corner mapping into the caller's frame and the duplicate test.

TEST(CornerMapping, Table) {
    struct Case {
        bool half;
        int shift, effort;
        float row, col;
        int dilation = 0;
    };
    const PointF q = {10.9f, 20.2f};
    const Case cases[] = {
        {false, 2, 1, 24, 44},  // truncate, +2, double
        {true, 0, 0, 21, 41},   // 2r + 1
        {false, 2, 0, 12, 22},  {false, 1, 0, 11, 21},
        {true, 1, 1, 44, 84},  // (2*10+1+1)*2
        {false, 0, 1, 20, 40},  // no filter ran on the frame: no shift
        {true, 0, 0, 25, 45, 2},  // 2 (r + 2) + 1: two dot-peen dilation rounds undone
        {false, 0, 0, 10, 20, 2},  // the dilation moves only half-resolution symbols
    };
    for (const Case &c : cases) {
        const PointF p = MapCornerToCaller(q, c.half, c.dilation, c.shift, c.effort);
        EXPECT_EQ(p.row, c.row) << c.shift << " " << c.effort << " " << c.half;
        EXPECT_EQ(p.col, c.col) << c.shift << " " << c.effort << " " << c.half;
    }
    // Non-finite corners map to 0 rather than to an undefined conversion.
    const PointF bad = MapCornerToCaller({NAN, INFINITY}, false, 0, 0, 0);
    EXPECT_EQ(bad.row, 0.0f);
    EXPECT_EQ(bad.col, 2147483647.0f);
}

TEST(DuplicateSymbol, ComparesInTheCallersFrame) {
    DecoderPtr d = NewDecoder();
    std::vector<uint8_t *> none;
    Attach(d.get(), none.data(), 400, 400, 0);
    DM_Info records[3] = {};
    d->call.active_results = records;
    const PointF outline[4] = {{100, 100}, {200, 100}, {200, 200}, {100, 200}};
    std::memcpy(d->candidate.outline, outline, sizeof outline);
    auto store = [&](int i, float dr, float dc, int errors, int effort, bool half) {
        for (int k = 0; k < 4; ++k) {
            const PointF p = MapCornerToCaller(outline[k], half, 0, d->prefilter.frame_shift, effort);
            records[i].corners[k] = {p.row + dr, p.col + dc};
        }
        records[i].rs_errors = errors;
    };
    d->state.prefiltered_frame = 1;
    // Nothing stored yet.
    EXPECT_FALSE(IsDuplicateSymbol(d.get()));
    // S = 4 * 100^2 = 40000, threshold S / 64 = 625: corners 12 px off in one axis each
    // (D = 4 * 144 = 576) match, 13 px (676) do not.
    store(0, 12, 0, 0, 0, false);
    d->state.stored_count = 1;
    EXPECT_TRUE(IsDuplicateSymbol(d.get()));
    store(0, 13, 0, 0, 0, false);
    EXPECT_FALSE(IsDuplicateSymbol(d.get()));
    // Record 0 of a failed attempt (negative errors) is passed over; record 1 is not.
    store(0, 0, 0, -1, 0, false);
    EXPECT_FALSE(IsDuplicateSymbol(d.get()));
    store(1, 0, 0, -1, 0, false);
    d->state.stored_count = 2;
    EXPECT_TRUE(IsDuplicateSymbol(d.get()));
    // Effort 1 after a 5 x 5 sharpening: the stored corners are doubled and shifted; the
    // candidate is mapped the same way and matches.
    d->call.active_opt_mode.effort = 1;
    d->prefilter.frame_shift = 2;
    d->state.stored_count = 1;
    store(0, 0, 0, 0, 1, false);
    EXPECT_TRUE(IsDuplicateSymbol(d.get()));
    // A different symbol half the image away is not a duplicate.
    store(0, 150, 150, 0, 1, false);
    EXPECT_FALSE(IsDuplicateSymbol(d.get()));
    // Half-resolution pass.
    d->call.active_opt_mode.effort = 0;
    d->prefilter.frame_shift = 0;
    d->state.half_res_pass = 1;
    store(0, 20, 0, 0, 0, true);  // S = 4 * 200^2, limit 2500: D = 4 * 400 = 1600
    EXPECT_TRUE(IsDuplicateSymbol(d.get()));
}

// ---- The grid fit on rendered symbols with their true outline.

struct Fitted {
    int rows = -1, cols = -1;
    float error = 9999;
    GridFit outcome = GridFit::kNoGrid;
    CandidateGeometry candidate{};
};

// The grid fit of the oriented candidate on the symbol's true outline.
Fitted FitRendered(const ModuleMatrix &m, const RenderSpec &spec, int reading_mode, int effort) {
    const RenderedImage img = RenderSymbol(m, spec);
    EXPECT_GT(img.rows, 0);
    Fitted f;
    f.candidate = OrientedCandidate(spec.invert ? 255 : 0);
    test::SetOutline(&f.candidate, img.corners);
    f.outcome = test::FitGrid(test::ViewOf(img), test::FirstPassOptions(effort, reading_mode), &f.candidate);
    f.rows = f.candidate.fitted_rows;
    f.cols = f.candidate.fitted_cols;
    f.error = f.candidate.pattern_error;
    EXPECT_EQ(f.candidate.scoring_style, 0);
    return f;
}

TEST(GridFit, ChoosesEverySizeFromTheTrueOutline) {
    const double rotations[] = {0, 17, 90, 180, 270};
    const double pitches[] = {2, 3, 4, 5, 8};
    int n = 0;
    for (int i = 0; i < kCandidateSizeCount; ++i) {
        const CandidateSize s = CandidateSizeList[i];
        const bool mirrored = i >= 30;
        // Rectangles taller than wide are the mirror images of the wide ones.
        const ModuleMatrix m = mirrored ? EncodeText("12", s.cols, s.rows) : EncodeText("12", s.rows, s.cols);
        ASSERT_TRUE(m.ok()) << s.rows << "x" << s.cols << " " << m.error;
        for (int v = 0; v < 2; ++v, ++n) {
            RenderSpec spec;
            spec.dark = 0;
            spec.light = 255;
            spec.module_size = pitches[n % 5];
            spec.rotation_deg = rotations[(n / 5 + v) % 5];
            spec.invert = (n % 3) == 1;
            spec.mirror = mirrored;
            spec.perspective_x = v == 1 ? 0.08 : 0.0;
            const Fitted f = FitRendered(m, spec, mirrored ? 2 : 1, 0);
            EXPECT_EQ(f.rows, s.rows) << s.rows << "x" << s.cols << " pitch " << spec.module_size << " rot "
                                      << spec.rotation_deg << " persp " << spec.perspective_x;
            EXPECT_EQ(f.cols, s.cols) << s.rows << "x" << s.cols << " pitch " << spec.module_size;
            EXPECT_LT(f.error, 20.0f) << s.rows << "x" << s.cols << " pitch " << spec.module_size;
        }
    }
}

TEST(GridFit, ReadingModeLimitsTheSizes) {
    const ModuleMatrix m = EncodeText("AB", 8, 18);
    ASSERT_TRUE(m.ok());
    RenderSpec spec;
    spec.dark = 0;
    spec.light = 255;
    spec.module_size = 5;
    Fitted f = FitRendered(m, spec, 1, 0);
    EXPECT_EQ(f.rows, 8);
    EXPECT_EQ(f.cols, 18);
    f = FitRendered(m, spec, 2, 0);
    EXPECT_FALSE(f.rows == 8 && f.cols == 18);
    spec.mirror = true;
    f = FitRendered(m, spec, 1, 0);
    EXPECT_FALSE(f.rows == 18 && f.cols == 8);
    f = FitRendered(m, spec, 3, 0);
    EXPECT_EQ(f.rows, 18);
    EXPECT_EQ(f.cols, 8);
}

TEST(GridFit, EarlyEndsResetOffsetsAndShares) {
    const test::OwnedImage blank(100, 100, 255);
    CandidateGeometry c = OrientedCandidate(0);
    c.grid_offset_u = 0.02f;
    c.grid_offset_v = -0.01f;
    c.clock_dark_tenths[0] = c.clock_light_tenths[1] = 7;
    // Clockwise (wrong-orientation) outline: the convexity check ends the fit at once.
    const PointF cw[4] = {{10, 10}, {10, 80}, {80, 80}, {80, 10}};
    std::memcpy(c.outline, cw, sizeof cw);
    EXPECT_EQ(test::FitGrid(blank.View(), test::FirstPassOptions(), &c), GridFit::kNoGrid);
    EXPECT_EQ(c.grid_offset_u, 0.0f);
    EXPECT_EQ(c.grid_offset_v, 0.0f);
    EXPECT_EQ(c.clock_dark_tenths[0], 0);
    EXPECT_EQ(c.clock_light_tenths[1], 0);
    EXPECT_EQ(c.pattern_error, 9999.0f);
    EXPECT_EQ(c.fitted_rows, -1);
    // A side of 12 pixels ends it too, the outline unchanged.
    const PointF small[4] = {{10, 10}, {22, 10}, {22, 22}, {10, 22}};
    std::memcpy(c.outline, small, sizeof small);
    EXPECT_EQ(test::FitGrid(blank.View(), test::FirstPassOptions(), &c), GridFit::kNoGrid);
    EXPECT_EQ(std::memcmp(c.outline, small, sizeof small), 0);
    EXPECT_EQ(c.pattern_error, 9999.0f);
}

// The decoder's grid fit: a symbol fitted once and stored is a duplicate when fitted again.
TEST(GridFit, DuplicateOfAStoredRecordIsReported) {
    const ModuleMatrix m = EncodeText("DUP", 16, 16);
    RenderSpec spec;
    spec.dark = 0;
    spec.light = 255;
    spec.module_size = 5;
    const Fitted f = FitRendered(m, spec, 1, 0);
    ASSERT_EQ(f.rows, 16);
    EXPECT_EQ(f.outcome, GridFit::kFitted);
    DM_Info rec = {};
    for (int k = 0; k < 4; ++k) {
        const PointF p = MapCornerToCaller(f.candidate.outline[k], false, 0, 0, 0);
        rec.corners[k] = {p.row, p.col};
    }
    RenderedImage img = RenderSymbol(m, spec);
    std::vector<uint8_t *> rows = img.RowPointers();
    DecoderPtr d = NewDecoder();
    Attach(d.get(), rows.data(), img.rows, img.cols, 0);
    d->call.active_opt_mode.reading_mode = 1;
    SetOutline(d.get(), img.corners);
    d->call.active_results = &rec;
    d->state.stored_count = 1;
    EXPECT_EQ(FitSymbolGrid(d.get()), GridFit::kDuplicate);
    EXPECT_EQ(d->candidate.scoring_style, 0);
}

TEST(GridFit, OffsetSearchMovesAShiftedGrid) {
    // True outline moved by a third of a module along the columns: the offset search finds
    // a better grid at effort 2, and runs not at all at effort 1.
    const ModuleMatrix m = EncodeText("OFFSET SEARCH", 24, 24);
    RenderSpec spec;
    spec.dark = 0;
    spec.light = 255;
    spec.module_size = 6;
    const RenderedImage img = RenderSymbol(m, spec);
    for (int effort : {1, 2}) {
        CandidateGeometry c = OrientedCandidate(0);
        test::SetOutline(&c, img.corners);
        for (int k = 0; k < 4; ++k) c.outline[k].col += 2.0f;
        test::FitGrid(test::ViewOf(img), test::FirstPassOptions(effort), &c);
        ASSERT_EQ(c.fitted_rows, 24);
        if (effort == 1) {
            EXPECT_EQ(c.grid_offset_u, 0.0f);
            EXPECT_EQ(c.grid_offset_v, 0.0f);
        } else {
            EXPECT_LT(c.grid_offset_u, 0.0f);
            EXPECT_LT(std::fabs(c.grid_offset_u), 0.3f / 24 + 0.3f / (4.2f * 24));
            EXPECT_LT(c.pattern_error, 8.0f);
        }
    }
}

TEST(GridFit, InkSpreadCorrectionMovesEveryCornerByAFortiethPerTenth) {
    // Outline Q0 top-left, Q1 bottom-left (L corner), Q2 bottom-right, Q3 top-right, 100 px
    // square. g = 4 (40 % ink, 60 % background) moves every corner outward by 0.1 module along
    // each of its sides, g = -4 inward; both ends of a side move alike.
    struct Case {
        int32_t g, rows, cols;
        float along_rows, along_cols;  // pixels moved along the row-spanning and column-spanning sides
    };
    const Case cases[] = {
        {4, 10, 10, 1.0f, 1.0f},
        {-4, 10, 10, -1.0f, -1.0f},
        {4, 8, 32, 1.25f, 0.3125f},
        {0, 20, 20, 0.0f, 0.0f},
    };
    for (const Case &c : cases) {
        PointF q[4] = {{10, 10}, {110, 10}, {110, 110}, {10, 110}};
        CorrectOutlineForInkSpread(q, c.g, c.rows, c.cols);
        const float a = c.along_rows, b = c.along_cols;
        const PointF want[4] = {{10 - a, 10 - b}, {110 + a, 10 - b}, {110 + a, 110 + b}, {10 - a, 110 + b}};
        for (int k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(q[k].row, want[k].row) << "g " << c.g << " corner " << k;
            EXPECT_FLOAT_EQ(q[k].col, want[k].col) << "g " << c.g << " corner " << k;
        }
    }
}

TEST(GridFit, InkSpreadSharesAlongTheClockTracks) {
    // Dark modules grown by 0.2 module: the clock tracks show about 60 % dark.
    const ModuleMatrix m = EncodeText("SPREAD", 32, 32);
    RenderSpec spec;
    spec.dark = 0;
    spec.light = 255;
    spec.module_size = 8;
    spec.print_growth = 0.2;
    const RenderedImage img = RenderSymbol(m, spec);
    CandidateGeometry c = OrientedCandidate(0);
    test::SetOutline(&c, img.corners);
    const PointF before[4] = {c.outline[0], c.outline[1], c.outline[2], c.outline[3]};
    test::FitGrid(test::ViewOf(img), test::FirstPassOptions(), &c);
    ASSERT_EQ(c.fitted_rows, 32);
    // Anti-aliased edge pixels count as neither colour; the dark share still clearly wins.
    const int dark = c.clock_dark_tenths[0] + c.clock_dark_tenths[1];
    const int light = c.clock_light_tenths[0] + c.clock_light_tenths[1];
    EXPECT_GE(dark - light, 2) << dark << " dark, " << light << " light";
    // g < 0 pulls the outline in: the corrected outline's area is below the true one.
    auto area = [](const PointF *q) {
        float a = 0;
        for (int k = 0; k < 4; ++k) a += q[k].row * q[(k + 1) % 4].col - q[(k + 1) % 4].row * q[k].col;
        return std::fabs(a) / 2;
    };
    EXPECT_LT(area(c.outline), area(before));
}

}  // namespace
}  // namespace varnix
