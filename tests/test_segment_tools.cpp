// Tools of the full fixed pattern damage: quiet-zone lines, module grades, classifiers and the
// grade rules of solid sides and clock tracks.
#include <gtest/gtest.h>

#include <vector>

#include "grading/full_fixed_pattern.h"
#include "grading/module_grid.h"
#include "grading/segment_tools.h"

namespace varnix {
namespace {

struct FlagCase {
    int count;
    std::vector<int> errors;
    int expected;
};

// Modules of grade 4 with the listed ones flagged (and graded 0), as the classifier leaves them.
void Fill(const FlagCase &c, std::vector<uint8_t> *grades, std::vector<uint8_t> *flags) {
    grades->assign(c.count, 4);
    flags->assign(c.count, 0);
    for (int k : c.errors) {
        (*grades)[k] = 0;
        (*flags)[k] = 1;
    }
}

TEST(SegmentTools, SolidSideRunCheckAndShares) {
    const FlagCase cases[] = {
        {10, {}, 4},
        {10, {4}, 2},              // n = 1: 0.9 < 1 <= 1.3
        {10, {3, 4, 5, 6}, 0},     // four in a row
        {10, {2, 6}, 0},           // three good modules between two runs
        {20, {2, 7}, 2},           // four good between: the counts decide, 1.8 < 2 <= 2.6
        {40, {0, 1, 2}, 3},        // a run of three passes the check, 3 <= 0.09 x 40
    };
    for (const FlagCase &c : cases) {
        std::vector<uint8_t> grades, flags;
        Fill(c, &grades, &flags);
        EXPECT_EQ(GradeSolidSegment(grades.data(), flags.data(), c.count, true), c.expected) << c.count;
    }
    // Without the run check the counts alone decide.
    std::vector<uint8_t> grades, flags;
    Fill(FlagCase{10, {2, 6}, 0}, &grades, &flags);
    EXPECT_EQ(GradeSolidSegment(grades.data(), flags.data(), 10, false), 0);  // 2 > 1.7
    Fill(FlagCase{30, {2, 6}, 0}, &grades, &flags);
    EXPECT_EQ(GradeSolidSegment(grades.data(), flags.data(), 30, false), 3);  // 2 <= 2.7
    // Lower module grades count at their own rung: all modules 3 give 3.
    std::vector<uint8_t> threes(10, 3), none(10, 0);
    EXPECT_EQ(GradeSolidSegment(threes.data(), none.data(), 10, true), 3);
}

TEST(SegmentTools, ClockWindowsSkipTheLastOne) {
    const FlagCase cases[] = {
        {40, {37, 38, 39}, 3},  // only the untested window at 35 holds three; 3 <= 0.09 x 40
        {40, {36, 37, 38}, 0},
        {5, {0, 1, 2}, 0},   // no window tested; counts give 0
    };
    for (const FlagCase &c : cases) {
        std::vector<uint8_t> grades, flags;
        Fill(c, &grades, &flags);
        EXPECT_EQ(GradeClockSegment(grades.data(), flags.data(), c.count), c.expected) << c.count;
    }
}

TEST(SegmentTools, ModuleGradesAndClassifiers) {
    const GreyStatistics two_sided{100, 160, 0, 0};
    EXPECT_EQ(ModuleModulationGrade(180, two_sided, false), 4);  // 160 / 160 = 1
    EXPECT_EQ(ModuleModulationGrade(136, two_sided, false), 3);  // 72 / 160 = 0.45
    EXPECT_EQ(ModuleModulationGrade(100, two_sided, false), 0);
    const GreyStatistics one_sided{100, 0, 200, 20};
    EXPECT_EQ(ModuleModulationGrade(60, one_sided, true), 4);   // 40 / 80
    EXPECT_EQ(ModuleModulationGrade(130, one_sided, true), 2);  // 30 / 100
    const GreyStatistics flat{100, 0, 0, 0};
    EXPECT_EQ(ModuleModulationGrade(100, flat, false), 0);  // 0 / 0
    EXPECT_EQ(ModuleModulationGrade(101, flat, false), 4);  // infinite

    // One-pixel reads on a striped image: greys 20, 220, 100 (= GT, never wrong).
    std::vector<uint8_t> px = {20, 220, 100, 220, 20};
    SegmentReader reader{GreyView{px.data(), 5, 1, 5}, GreyStatistics{100, 200, 220, 20}, true, 1.0, 0.78};
    PointXY pts[5] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}};
    uint8_t grades[5], flags[5];
    GradeSegmentModules(reader, pts, 5, grades);
    EXPECT_EQ((std::vector<uint8_t>(grades, grades + 5)), (std::vector<uint8_t>{4, 4, 0, 4, 4}));
    ClassifySegment(reader, pts, 5, 0, false, grades, flags);
    EXPECT_EQ((std::vector<uint8_t>(flags, flags + 5)), (std::vector<uint8_t>{0, 1, 0, 1, 0}));
    EXPECT_EQ(grades[1], 0);
    GradeSegmentModules(reader, pts, 5, grades);
    ClassifySegment(reader, pts, 5, 0, true, grades, flags);  // expects 0, 255, 0, 255, 0
    EXPECT_EQ((std::vector<uint8_t>(flags, flags + 5)), (std::vector<uint8_t>{0, 0, 0, 0, 0}));
}

TEST(SegmentTools, QuietZoneLinesOfAnUprightSymbol) {
    // A 10 x 10 symbol of pitch 10 with P1 at (20, 120): P0 (20, 20), P2 (120, 120), P3 (120, 20).
    const PointXY quad[4] = {{20, 20}, {20, 120}, {120, 120}, {120, 20}};
    std::vector<uint64_t> block(40000);
    uint8_t *base = reinterpret_cast<uint8_t *>(block.data());
    WorkArena arena{base, 320000, 320000, base};
    ModuleGrid grid{};
    ASSERT_TRUE(BuildModuleGrid(quad, 10, 10, &arena, &grid, true));
    PointXY pts[12];
    // Beside P0P1 (x = 20): the line x = 15, one point per grid row, ends 10 beyond.
    ASSERT_TRUE(LocateQuietZoneFirstColumn(quad, grid, 10.0, 10.0, 640, 480, pts));
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(pts[k].x, 15.0f, 1e-3) << k;
    EXPECT_NEAR(pts[1].y, grid.centres[0][0].y, 1e-3);
    EXPECT_NEAR(pts[0].y, pts[1].y + 10.0f, 1e-3);    // outside P1
    EXPECT_NEAR(pts[11].y, pts[10].y - 10.0f, 1e-3);  // outside P0
    // Beside P1P2 (y = 120): the line y = 125; the last point outside P2.
    ASSERT_TRUE(LocateQuietZoneFirstRow(quad, grid, 10.0, 10.0, 640, 480, pts));
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(pts[k].y, 125.0f, 1e-3) << k;
    EXPECT_NEAR(pts[11].x, pts[10].x + 10.0f, 1e-3);
    // Beyond the clock tracks: x = 125 and y = 15, their last points outside P3.
    ASSERT_TRUE(LocateQuietZoneLastColumn(quad, grid, 10.0, 10.0, 640, 480, pts));
    EXPECT_NEAR(pts[5].x, 125.0f, 1e-3);
    EXPECT_NEAR(pts[11].y, pts[10].y - 10.0f, 1e-3);
    ASSERT_TRUE(LocateQuietZoneLastRow(quad, grid, 10.0, 10.0, 640, 480, pts));
    EXPECT_NEAR(pts[5].y, 15.0f, 1e-3);
    EXPECT_NEAR(pts[11].x, pts[10].x + 10.0f, 1e-3);
    // In an image 125 pixels wide the line beyond the clock column (x = 125) becomes 124.
    ASSERT_TRUE(LocateQuietZoneLastColumn(quad, grid, 10.0, 10.0, 125, 480, pts));
    EXPECT_EQ(pts[5].x, 124.0f);
    // A symbol at the image origin: the first column's line at x = -5 becomes 0.
    const PointXY at_origin[4] = {{0, 0}, {0, 100}, {100, 100}, {100, 0}};
    ASSERT_TRUE(BuildModuleGrid(at_origin, 10, 10, &arena, &grid, false));
    ASSERT_TRUE(LocateQuietZoneFirstColumn(at_origin, grid, 10.0, 10.0, 640, 480, pts));
    EXPECT_EQ(pts[4].x, 0.0f);
}

TEST(SegmentTools, DamageValueIsTheMeanAndTheGradeTheLowest) {
    struct Case {
        int32_t s[5];
        float value, grade;
    } cases[] = {{{4, 4, 4, 4, 4}, 4.0f, 4}, {{0, 0, 0, 0, 0}, 0.0f, 0}, {{3, 0, 0, 0, 0}, 0.6f, 0},
                 {{3, 3, 3, 3, 3}, 3.0f, 2}, {{4, 4, 4, 4, 3}, 3.8f, 3}, {{4, 4, 4, 3, 2}, 3.4f, 2}};
    for (const Case &c : cases) {
        float value, grade;
        CombineDamageSegments(c.s, &value, &grade);
        EXPECT_FLOAT_EQ(value, c.value);
        EXPECT_EQ(grade, c.grade) << c.value;
    }
}

}  // namespace
}  // namespace varnix
