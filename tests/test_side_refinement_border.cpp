// Side refinement next to the image border. A side push clamps the side's two ends one pixel
// inside the image before it walks, like every probe end; a side whose end an outward push has
// carried beyond the border is therefore pulled back from the border row. On a photo whose
// symbol lies 6 px below the top edge this keeps a tilted top side tilted; the same candidate
// with a few light rows more above it, or with a level fourth corner, refines onto the ink.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "locate/blob_trace.h"
#include "locate/cell_map.h"
#include "locate/edge_probes.h"
#include "locate/orientation.h"
#include "pipeline/candidate_decoder.h"
#include "support/corpus.h"
#include "support/locate_fixtures.h"

namespace varnix {
namespace {

using test::GeometryScene;

TEST(PushSideToEdge, EndsBeyondTheBorder) {
    const ProbeSegment up{50.0f, 80.0f, -40.0f, 0.0f};
    // Ink up to the image's edge: every offset of the outward walk finds ink (probes above row
    // 1 read row 1), the walk runs out after offset 19 and leaves the side at row 8 - 19,
    // beyond the border: the push clamps what it starts from and what it probes, not its result.
    GeometryScene edge(120, 160, 255);
    edge.FillRect(0, 20, 110, 140, 0);
    SetCandidateInk(&edge.candidate, 0);
    ProbeSegment side{8.0f, 30.0f, 0.0f, 100.0f};
    EXPECT_FLOAT_EQ(PushSideToEdge(edge.Side(), &side, up, 0.13f, 1.0f, 20.0f), 22.0f);
    EXPECT_FLOAT_EQ(side.row, -11.0f);
    EXPECT_FLOAT_EQ(side.row + side.drow, -11.0f);

    // Ink from row 6 down and a side lying at row -4: the pull inward walks from row 1, the
    // clamped ends, in steps of 0.67; offset 8 (row 6.36) is the first on ink. From row -4 it
    // would have taken offset 16 (row 6.72).
    GeometryScene g(120, 160, 255);
    g.FillRect(6, 20, 110, 140, 0);
    SetCandidateInk(&g.candidate, 0);
    side = ProbeSegment{-4.0f, 30.0f, 0.0f, 100.0f};
    EXPECT_FLOAT_EQ(PushSideToEdge(g.Side(), &side, up, 0.13f, -0.67f, 20.0f), 1.0f);
    EXPECT_NEAR(side.row, 1.0f + 8 * 0.67f, 1e-4f);
    EXPECT_NEAR(side.row + side.drow, 1.0f + 8 * 0.67f, 1e-4f);
}

// The photo dm-2x2-#1072-2 of the shared corpus is two-level already (0 and 255), so the first
// pass works on it as it is. Its 48 x 48 symbol covers rows 6-245 and columns 12-251 (outline
// corners (6, 12), (246, 12), (246, 252), (6, 252)); the finder's solid sides are the left and
// bottom ones. The dark blob of the symbol traces to the cells (2, 4), (81, 4), (81, 83) and
// (14, 83): its top-right vertex (greatest column - row) lies 12 cells down the right side, as
// near the corner where the two clock tracks meet the dark region reaches no further, and it is
// taken as the fourth corner (strength 4489 against 2/3 of the L corner's 6241), so the top side
// starts tilted by 36 px over 237 px.
struct PhotoCase {
    const char *what;
    int margin;           // light pixels added on every side (a multiple of 3 keeps the cells)
    bool level_fourth;    // complete the fourth corner as a parallelogram instead
};

TEST(SideRefinementAtTheBorder, TightPhotoKeepsItsTopSideTilted) {
    VARNIX_SKIP_WITHOUT_CORPUS(VARNIX_CORPUS_DIR);
    const std::filesystem::path file =
        std::filesystem::path(VARNIX_CORPUS_DIR) / "datamatrix-3" / "dm-2x2-#1072-2.bmp";
    test::GreyImage photo;
    ASSERT_EQ(test::LoadCorpusImage(file, &photo), kBmpLoaded) << file;
    ASSERT_EQ(photo.rows, 256);
    ASSERT_EQ(photo.cols, 261);

    const PhotoCase cases[] = {
        {"as cropped", 0, false},
        {"three light pixels more on every side", 3, false},
        {"fourth corner completed level", 0, true},
    };
    for (const PhotoCase &pc : cases) {
        SCOPED_TRACE(pc.what);
        const int m = pc.margin;
        GeometryScene g(photo.rows + 2 * m, photo.cols + 2 * m, 255);
        for (int r = 0; r < photo.rows; ++r)
            std::copy_n(photo.pixels.begin() + static_cast<std::ptrdiff_t>(r) * photo.cols, photo.cols,
                        &g.px(r + m, m));
        ClassifyCells(g.View(), test::WidestKernels(), g.options.small_module, &g.cells);
        g.SeedClass(1);
        g.options.tolerance_fraction = 0.13f;
        const int cm = m / 3;
        TraceBlobCorners(BlobSeed{43 + cm, 42 + cm, 1}, &g.cells, &g.flood, g.Candidate());
        ASSERT_EQ(g.candidate.corner_count, 4);
        const PointF traced[4] = {{2.0f, 4.0f}, {81.0f, 4.0f}, {81.0f, 83.0f}, {14.0f, 83.0f}};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(g.candidate.finder_corners[k].row, traced[k].row + cm) << k;
            EXPECT_EQ(g.candidate.finder_corners[k].col, traced[k].col + cm) << k;
        }
        if (pc.level_fourth) g.candidate.corner_count = 3;
        ASSERT_TRUE(FinaliseCandidateCorners(g.Probe(), g.cells, 1, g.Candidate()));
        ASSERT_TRUE(HasFinderColourBorder(g.View(), g.Candidate()));
        RefineStage stages[5];
        CandidateStages(CandidateLegExtent(g.candidate.finder_corners), g.options.tolerance_fraction, stages);
        for (int i = 0; i < 5; ++i) {
            const int32_t score = g.RefineSides(stages[i].step, stages[i].band, stages[i].tolerance, 0);
            EXPECT_EQ(score, 1) << "stage " << i + 1;
        }
        PointF p[4];
        for (int k = 0; k < 4; ++k) {
            const PointF q = g.candidate.finder_corners[k];
            p[k] = PointF{q.row - static_cast<float>(m), q.col - static_cast<float>(m)};
        }
        // The bottom side and the two ends of the left and right sides find the ink either way.
        EXPECT_NEAR(p[1].row, 246.0f, 0.35f);
        EXPECT_NEAR(p[1].col, 12.0f, 0.35f);
        EXPECT_NEAR(p[2].row, 246.0f, 0.35f);
        EXPECT_NEAR(p[2].col, 252.0f, 0.35f);
        EXPECT_NEAR(p[0].col, 12.0f, 0.35f);
        EXPECT_NEAR(p[3].col, 252.0f, 0.35f);
        if (m == 0 && !pc.level_fourth) {
            // The first stage pushes the top side's left half out past row 1 (offsets 4 to 7
            // probe from rows 0.4 to -4.1, clamped to row 1, and stop at -4.1); the pull back
            // starts from row 1, and with that end the right half's probe is flatter and stops
            // at row 22.7 instead of 19.7. No later stage turns the side level again.
            EXPECT_NEAR(p[0].row, 3.70f, 0.05f);
            EXPECT_NEAR(p[3].row, 22.34f, 0.05f);
            EXPECT_FALSE(OrientFinderPattern(g.Probe(), g.Options(), g.Candidate()));
        } else {
            EXPECT_NEAR(p[0].row, 6.0f, 0.35f);
            EXPECT_NEAR(p[3].row, 6.0f, 0.35f);
            EXPECT_TRUE(OrientFinderPattern(g.Probe(), g.Options(), g.Candidate()));
        }
    }
}

}  // namespace
}  // namespace varnix
