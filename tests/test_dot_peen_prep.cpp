// Dot-peen preprocessing on synthetic half-size images: dot finding, pitch and size estimation,
// and the dilation that joins neighbouring dots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "locate/dot_peen.h"

namespace varnix {
namespace {

// A half-size image with its working image, a cell map and a fill stack.
struct DotImage {
    int32_t rows, cols;
    std::vector<uint8_t> q;         // the half-size image (input)
    std::vector<uint8_t> work;      // the working image (output)
    std::vector<uint8_t> map;
    std::vector<uint8_t *> map_rows;
    std::vector<int32_t> stack_r, stack_c;
    DotScratch scratch{};

    DotImage(int32_t r, int32_t c, uint8_t ground)
        : rows(r), cols(c), q(static_cast<size_t>(r) * c, ground), work(static_cast<size_t>(r) * c, 0),
          stack_r(32004), stack_c(32004) {
        const int32_t map_rows_n = r / 3 + 2, map_cols_n = c / 3 + 2;
        map.assign(static_cast<size_t>(map_rows_n) * map_cols_n, 0);
        for (int32_t i = 0; i < map_rows_n; ++i) map_rows.push_back(map.data() + static_cast<size_t>(i) * map_cols_n);
        scratch = DotScratch{map_rows.data(), stack_r.data(), stack_c.data()};
    }
    // A filled disc of `level` with its centre at (cr, cc), diameter d.
    void Disc(double cr, double cc, double d, uint8_t level) {
        const double rad = d / 2.0;
        for (int32_t y = static_cast<int32_t>(cr - rad) - 1; y <= cr + rad + 1; ++y) {
            for (int32_t x = static_cast<int32_t>(cc - rad) - 1; x <= cc + rad + 1; ++x) {
                if (y < 0 || x < 0 || y >= rows || x >= cols) continue;
                const double dy = y + 0.5 - cr, dx = x + 0.5 - cc;
                if (dy * dy + dx * dx <= rad * rad) q[static_cast<size_t>(y) * cols + x] = level;
            }
        }
    }
    // A grid of n x m discs, pitch p, from (top, left).
    void DotGrid(int n, int m, double pitch, double d, double top = 12, double left = 12, uint8_t level = 30) {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < m; ++j) Disc(top + i * pitch, left + j * pitch, d, level);
    }
    // One 3 x 3 box blur: soft dot edges give the gradient ring the width a camera gives it.
    void Blur() {
        const std::vector<uint8_t> t(q);
        for (int32_t y = 1; y + 1 < rows; ++y)
            for (int32_t x = 1; x + 1 < cols; ++x) {
                int32_t s = 0;
                for (int a = -1; a <= 1; ++a)
                    for (int b = -1; b <= 1; ++b) s += t[static_cast<size_t>(y + a) * cols + x + b];
                q[static_cast<size_t>(y) * cols + x] = static_cast<uint8_t>(s / 9);
            }
    }
    GreyView Half() const { return GreyView{q.data(), cols, rows, cols}; }
    MutableGreyView Work() { return MutableGreyView{work.data(), cols, rows, cols}; }
    int32_t Prepare(DotPeenState *st) { return PrepareDotPeenImage(Half(), Work(), scratch, st); }
};

TEST(DotPeenPrep, PitchSizeAndRoundsOfDiscGrids) {
    struct Case {
        double pitch, diameter;
    };
    for (Case tc : {Case{10, 4}, Case{12, 4.8}, Case{16, 6.4}, Case{20, 8}, Case{20, 11}}) {
        SCOPED_TRACE(testing::Message() << "pitch " << tc.pitch << " diameter " << tc.diameter);
        DotImage img(260, 260, 200);
        img.DotGrid(10, 10, tc.pitch, tc.diameter);
        img.Blur();
        DotPeenState st{};
        const int32_t rounds = img.Prepare(&st);
        EXPECT_NEAR(st.dot_pitch, tc.pitch, 1);
        // The gradient ring around a blurred disc makes it look up to three pixels larger.
        EXPECT_GE(st.dot_size, tc.diameter);
        EXPECT_LE(st.dot_size, tc.diameter + 3);
        EXPECT_EQ(rounds, DotDilationRounds(st.dot_pitch, st.dot_size));
    }
}

TEST(DotPeenPrep, TwentyDotsGiveNoPitchTwentyOneDo) {
    for (int n : {20, 21}) {
        DotImage img(120, 300, 200);
        for (int i = 0; i < n; ++i) img.Disc(20 + 10 * (i / 15), 12 + 10 * (i % 15), 4, 30);
        img.Blur();
        DotPeenState st{};
        const int32_t rounds = img.Prepare(&st);
        if (n == 20) {
            EXPECT_EQ(st.dot_pitch, 0);
            EXPECT_EQ(st.dot_size, 0);
            EXPECT_EQ(rounds, 0);
        } else {
            EXPECT_EQ(st.dot_pitch, 10);
            EXPECT_GT(rounds, 0);
        }
    }
}

TEST(DotPeenPrep, FarApartDotsAreDroppedAndGiveOneRound) {
    // 25 dots 60 px apart: no pair within a squared distance of 2400, so every dot is dropped;
    // pitch 3, size 0, one round with margin 3.
    DotImage img(340, 340, 200);
    img.DotGrid(5, 5, 60, 4, 30, 30);
    img.Blur();
    DotPeenState st{};
    const int32_t rounds = img.Prepare(&st);
    EXPECT_EQ(st.dot_count, 0);
    EXPECT_EQ(st.dot_pitch, 3);
    EXPECT_EQ(st.dot_size, 0);
    EXPECT_EQ(rounds, 1);
}

TEST(DotPeenPrep, BlobsOfTwentyFiveCellsAreDotsTwentySixAreNot) {
    // A blob of marked cells, given directly on the cell map.
    for (int cells : {25, 26}) {
        DotImage img(60, 60, 0);
        for (auto &row : img.map_rows) std::fill(row, row + 22, kDotCellUnmarked);
        for (int k = 0; k < cells; ++k) img.map_rows[2 + k / 5][2 + k % 5] = kDotCellMarked;
        DotPeenState st{};
        st.dot_count = 0;
        EXPECT_EQ(FloodFillDot(img.scratch, 2, 2, &st), cells == 25 ? 1 : 0);
        // Every cell of the blob is taken either way.
        for (int k = 0; k < cells; ++k) EXPECT_EQ(img.map_rows[2 + k / 5][2 + k % 5], 0);
        if (cells == 25) {
            EXPECT_EQ(st.dots[0].cell_count, 25);
            EXPECT_EQ(st.dots[0].row, 3 * 4 + 1);  // 3 x mean cell row 4, + 1
            EXPECT_EQ(st.dots[0].col, 3 * 4 + 1);
        }
    }
}

TEST(DotPeenPrep, ScanStopsAtEightHundredDots) {
    // 30 x 30 = 900 dots: the first 800 from the top are recorded.
    DotImage img(30 * 9 + 20, 30 * 9 + 20, 200);
    img.DotGrid(30, 30, 9, 4, 10, 10);
    ComputeDotGradient(img.Half(), img.Work());
    DotPeenState st{};
    FindDotCells(img.Work().View(), img.scratch, &st);
    EXPECT_EQ(st.dot_count, kMaxDots);
    // The 800th dot lies in the 27th row of dots (780 + 20): the rows below are not reached.
    EXPECT_NEAR(st.dots[kMaxDots - 1].row, st.dots[0].row + 26 * 9, 2);
}

// Reference dilation round: from a copy, written one pixel up and left.
void ReferenceRound(std::vector<uint8_t> &img, int32_t rows, int32_t cols, int32_t g) {
    const std::vector<uint8_t> in(img);
    auto at = [&](int32_t r, int32_t c) { return static_cast<int32_t>(in[static_cast<size_t>(r) * cols + c]); };
    for (int32_t i = g + 1; i <= rows - g - 2; ++i) {
        for (int32_t j = g + 1; j <= cols - g - 2; ++j) {
            const int32_t a = std::max({at(i - 1, j), at(i + 1, j), at(i, j - 1), at(i, j + 1)});
            const int32_t b = std::max({at(i - 1, j - 1), at(i - 1, j + 1), at(i + 1, j - 1), at(i + 1, j + 1)});
            img[static_cast<size_t>(i - 1) * cols + (j - 1)] = static_cast<uint8_t>(((a + b) / 2 + at(i, j)) / 2);
        }
    }
}

TEST(DotPeenPrep, DilationRoundMatchesACopyBasedReference) {
    std::mt19937 rng(7);
    struct Case {
        int32_t rows, cols, margin;
    };
    // Rows wider than one working chunk check the chunk seams.
    for (Case tc : {Case{40, 50, 2}, Case{30, 4500, 4}, Case{60, 61, 24}, Case{10, 10, 3}}) {
        std::vector<uint8_t> img(static_cast<size_t>(tc.rows) * tc.cols);
        for (auto &v : img) v = static_cast<uint8_t>(rng() & 0xFF);
        std::vector<uint8_t> ref(img);
        DilateDotImageRound(MutableGreyView{img.data(), tc.cols, tc.rows, tc.cols}, tc.margin);
        ReferenceRound(ref, tc.rows, tc.cols, tc.margin);
        EXPECT_EQ(img, ref) << tc.rows << " x " << tc.cols << " margin " << tc.margin;
    }
}

TEST(DotPeenPrep, TwoRoundsMoveTheContentTwoPixelsUpAndLeft) {
    // A bright square in a flat image, two rounds with margin 4: its centre moves by (-2, -2),
    // and the band within the margin stays as it was.
    const int32_t n = 60;
    std::vector<uint8_t> img(n * n, 0);
    for (int r = 28; r < 33; ++r)
        for (int c = 28; c < 33; ++c) img[r * n + c] = 200;
    img[2 * n + 2] = 99;  // inside the margin
    for (int k = 0; k < 2; ++k) DilateDotImageRound(MutableGreyView{img.data(), n, n, n}, 4);
    double sr = 0, sc = 0, sw = 0;
    for (int r = 5; r < n - 5; ++r)
        for (int c = 5; c < n - 5; ++c) {
            sr += r * img[r * n + c];
            sc += c * img[r * n + c];
            sw += img[r * n + c];
        }
    EXPECT_NEAR(sr / sw, 30.0 - 2.0, 0.01);
    EXPECT_NEAR(sc / sw, 30.0 - 2.0, 0.01);
    EXPECT_EQ(img[2 * n + 2], 99);
}

TEST(DotPeenPrep, TinyImagesAreLeftAlone) {
    for (auto [r, c] : {std::pair{0, 0}, std::pair{1, 50}, std::pair{50, 1}, std::pair{2, 2}, std::pair{3, 40}}) {
        DotImage img(std::max(r, 1), std::max(c, 1), 100);
        DotPeenState st{};
        img.rows = r;
        img.cols = c;
        EXPECT_EQ(img.Prepare(&st), 0);
        EXPECT_EQ(st.dot_count, 0);
    }
}

}  // namespace
}  // namespace varnix
