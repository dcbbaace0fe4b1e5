// The full grading driver's side-pushing search, called directly on a decoded symbol with
// grading corners of the test's choosing: corners inside the symbol are pushed out, and the
// search keeps the corners it starts from when they are already good.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/decoder_record.h"
#include "grading/full_grading.h"
#include "grading/grading_sampler.h"
#include "grading/image_snapshot.h"
#include "grading/module_grid.h"
#include "pipeline/grading_driver.h"
#include "support/grading_fixtures.h"
#include "support/renderer.h"
#include "test_end_to_end_support.h"
#include "varnix.h"

namespace varnix {
namespace {

using test::RenderSpec;

double Dist(PointXY a, PointXY b) { return std::hypot(static_cast<double>(a.x) - b.x, static_cast<double>(a.y) - b.y); }

// A symbol decoded without grading, ready to be graded in full from corners the test gives.
// The one-pixel-per-module sampling is used (the half-resolution path), which takes the given
// corners as they are, rounded, so the search alone moves them.
class SideSearch {
public:
    explicit SideSearch(const RenderSpec &spec)
        : img_(test::RenderSymbol(test::EncodeText("SIDE SEARCH 0123", 18, 18), spec)), rows_(img_.RowPointers()) {
        dec_ = Connect_DM_Decoder(img_.rows, img_.cols);
        opt_ = Create_DM_Options(dec_, test::DefaultOpts().data());
        decoded_ = DecodeDM_Bits(opt_, img_.rows, img_.cols, rows_.data()) == 1;
        if (!decoded_) return;
        // The true outline in the record's corner order, in the decoder's frame (pixel centres
        // at whole numbers).
        const DM_Info *rec = GetDM_Info(opt_, 0);
        for (int k = 0; k < 4; ++k) {
            const PointXY r{rec->corners[k].col, rec->corners[k].row};
            double best = 1e9;
            for (const auto &c : img_.corners) {
                const PointXY t{static_cast<float>(c.col - 0.5), static_cast<float>(c.row - 0.5)};
                if (Dist(r, t) < best) best = Dist(r, t), truth_[k] = t;
            }
        }
        dec_->grading_ws.arena = arena_.arena;
        SnapshotCallerImage(&dec_->grading_ws, rows_.data(), img_.cols, img_.rows);
    }
    ~SideSearch() {
        Delete_DM_Options(&opt_);
        dec_->grading_ws.arena = WorkArena{};  // the block is the test's
        Disconnect_DM_Decoder(&dec_);
    }

    bool decoded() const { return decoded_; }
    PointXY truth(int k) const { return truth_[k]; }

    // Modulation grade of one sampling at `quad` (rounded), as the search starts from.
    int32_t ModulationAt(const PointXY quad[4]) {
        PointXY q[4];
        for (int k = 0; k < 4; ++k) q[k] = PointXY{std::round(quad[k].x), std::round(quad[k].y)};
        const FullGradingInput in = Input(q);
        WorkArena scratch = arena_.arena;
        ModuleGrid grid{};
        if (!BuildModuleGrid(q, in.count_a, in.count_b, &scratch, &grid, true)) return -1;
        std::vector<uint8_t> grey(static_cast<size_t>(in.count_a) * in.count_b);
        const HalfResSampling s = SampleModulesHalfRes(SnapshotPlane(dec_->grading_ws), grid.centres,
                                                       AssignSideCounts(q, in.count_a, in.count_b),
                                                       ModuleGreyTarget{grey.data(), in.transposed, false});
        CodewordModules cw = in.codewords;
        cw.module_grey = grey.data();
        GreyStatistics stats{};
        stats.grey_threshold = s.threshold, stats.dark_mean = s.dark_mean, stats.light_mean = s.light_mean;
        return GradeCodewordModulation(cw, false, true, stats);
    }

    // Full grading from `quad`; the corners it ends at go to `end`.
    QualityGrades Grade(const PointXY quad[4], PointXY end[4]) {
        QualityGrades q;
        InitQualityGrades(&q);
        GreyStatistics stats{};
        EXPECT_TRUE(GradeSymbolQuality(&dec_->grading_ws, Input(quad), &q, &stats));
        for (int k = 0; k < 4; ++k) end[k] = dec_->grading_ws.quad[k];
        return q;
    }

    // Full grading of an n x n symbol whose corners lie wholly off the image: its module grid is
    // made in the arena before the grading finds nothing of the symbol to measure.
    bool GradeOffImage(int32_t n) {
        FullGradingInput in = FullGradingInputOf(dec_, GetDM_Info(opt_, 0));
        const float far = static_cast<float>(img_.cols + img_.rows);
        const PointF off[4] = {{far, far}, {far, far + 600}, {far + 600, far + 600}, {far + 600, far}};
        for (int k = 0; k < 4; ++k) in.corners[k] = off[k];
        in.count_a = in.count_b = n;
        in.half_res = false;
        QualityGrades q;
        InitQualityGrades(&q);
        GreyStatistics stats{};
        return GradeSymbolQuality(&dec_->grading_ws, in, &q, &stats);
    }

private:
    FullGradingInput Input(const PointXY quad[4]) {
        FullGradingInput in = FullGradingInputOf(dec_, GetDM_Info(opt_, 0));
        for (int k = 0; k < 4; ++k) in.corners[k] = PointF{quad[k].y, quad[k].x};
        in.half_res = true;
        in.half_image = GreyView{nullptr, 0, 0, 0};
        return in;
    }

    test::RenderedImage img_;
    std::vector<uint8_t *> rows_;
    DM_Decoder *dec_ = nullptr;
    DM_Options *opt_ = nullptr;
    bool decoded_ = false;
    PointXY truth_[4]{};
    test::TestArena arena_{1 << 20};
};

// Moves side (k, k + 1) of `quad` inward by d: each of its corners towards the corner across the
// neighbouring side.
void MoveSideIn(PointXY quad[4], int k, double d) {
    const int a = k, b = (k + 1) % 4;
    const int a_to = (k + 3) % 4, b_to = (k + 2) % 4;
    for (auto [from, to] : {std::pair{a, a_to}, std::pair{b, b_to}}) {
        const double len = Dist(quad[from], quad[to]);
        quad[from].x += static_cast<float>(d * (quad[to].x - quad[from].x) / len);
        quad[from].y += static_cast<float>(d * (quad[to].y - quad[from].y) / len);
    }
}

RenderSpec SoftEdges() {
    RenderSpec spec;
    spec.module_size = 5.0;
    spec.quiet_zone = 3.0;
    spec.blur_sigma = 1.2;
    return spec;
}

void Round(PointXY quad[4]) {
    for (int k = 0; k < 4; ++k) quad[k] = PointXY{std::round(quad[k].x), std::round(quad[k].y)};
}

double MeanDistance(const PointXY quad[4], const SideSearch &s) {
    double sum = 0.0;
    for (int k = 0; k < 4; ++k) sum += Dist(quad[k], s.truth(k)) / 4.0;
    return sum;
}

void ExpectCorners(const PointXY got[4], const PointXY want[4], const char *what) {
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(got[k].x, want[k].x) << what << " corner " << k;
        EXPECT_EQ(got[k].y, want[k].y) << what << " corner " << k;
    }
}

// Corners inside the true ones on every side (2.5 px on soft edges): the search pushes the top
// side out by 1.5 px (stage 1) and the left side by 0.5 px (stage 2), where the modulation
// reaches 4 and the search stops.
TEST(FullGradingDriver, CornersInsideArePushedOutAndModulationRises) {
    SideSearch s(SoftEdges());
    ASSERT_TRUE(s.decoded());
    PointXY start[4];
    for (int k = 0; k < 4; ++k) start[k] = s.truth(k);
    const PointXY truth[4] = {{14.5f, 14.5f}, {14.5f, 104.5f}, {104.5f, 104.5f}, {104.5f, 14.5f}};
    ExpectCorners(start, truth, "truth");
    for (int k = 0; k < 4; ++k) MoveSideIn(start, k, 2.0);
    Round(start);
    EXPECT_EQ(s.ModulationAt(start), 3);
    PointXY end[4];
    const QualityGrades q = s.Grade(start, end);
    EXPECT_EQ(q.modulation_grade, 4.0f);
    const PointXY pushed[4] = {{16.5f, 15.5f}, {16.5f, 103.0f}, {103.0f, 103.0f}, {103.0f, 15.5f}};
    ExpectCorners(end, pushed, "pushed");
    EXPECT_LT(MeanDistance(end, s), MeanDistance(start, s) - 0.5);
}

// Where the search starts decides what it does: a first modulation grade of 4 runs no search;
// a spread that never gains more than 1.0 ends at the starting corners with the modulation
// graded again; a 4 reached in stage 1 (the side P3P0) ends the search before stage 2 would
// push the side P0P1 that is also inside.
TEST(FullGradingDriver, SearchEdgeCases) {
    struct Case {
        const char *what;
        bool sharp, damaged;
        double clock_side_in, finder_side_in;  // pixels the sides P3P0 and P0P1 start inside
        int32_t first, final;                  // modulation grades
        PointXY end[4];                        // corners the search ends at
    } cases[] = {
        {"first grade 4", true, false, 0, 0, 4, 4, {{15, 15}, {15, 105}, {105, 105}, {105, 15}}},
        {"no gain", true, true, 0, 0, 3, 3, {{15, 15}, {15, 105}, {105, 105}, {105, 15}}},
        {"4 in stage 1", false, false, 2, 1, 3, 4, {{16, 16.5f}, {16, 105}, {105, 105}, {105, 16.5f}}},
    };
    for (const Case &c : cases) {
        RenderSpec spec = SoftEdges();
        if (c.sharp) spec.blur_sigma = 0.0;
        if (c.damaged) {
            test::Occlusion strip;
            strip.top = 2, strip.bottom = 6, strip.left = 2, strip.right = 4, strip.level = 125, strip.in_modules = true;
            spec.occlusions = {strip};
        }
        SideSearch s(spec);
        ASSERT_TRUE(s.decoded()) << c.what;
        PointXY start[4];
        for (int k = 0; k < 4; ++k) start[k] = s.truth(k);
        MoveSideIn(start, 3, c.clock_side_in);
        MoveSideIn(start, 0, c.finder_side_in);
        Round(start);
        EXPECT_EQ(s.ModulationAt(start), c.first) << c.what;
        PointXY end[4];
        const QualityGrades q = s.Grade(start, end);
        EXPECT_EQ(q.modulation_grade, static_cast<float>(c.final)) << c.what;
        ExpectCorners(end, c.end, c.what);
    }
}

// Gradings that fail after taking arena memory give it back, so that a symbol graded after them
// in the same pass grades exactly as it grades alone. Were their memory kept until the next
// search pass, these failures of every size would fill the arena and the symbol would not grade.
TEST(FullGradingDriver, FailedGradingsLeaveTheArenaForTheNextSymbol) {
    SideSearch s(SoftEdges());
    ASSERT_TRUE(s.decoded());
    PointXY start[4];
    for (int k = 0; k < 4; ++k) start[k] = s.truth(k);
    Round(start);
    PointXY alone_end[4], end[4];
    const QualityGrades alone = s.Grade(start, alone_end);
    for (int32_t n = kMaxGridLines; n >= 2; --n)
        for (int repeat = 0; repeat < 2; ++repeat) ASSERT_FALSE(s.GradeOffImage(n)) << n;
    const QualityGrades after = s.Grade(start, end);
    EXPECT_EQ(test::QualityFields(after), test::QualityFields(alone));
    ExpectCorners(end, alone_end, "after the failures");
}

}  // namespace
}  // namespace varnix
