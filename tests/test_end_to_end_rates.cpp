// Read rates of rendered symbols by category at effort 0 and 6, printed as a table. Each row
// holds 12 symbols of varied size, data and placement; the harder rows (small modules, strong
// blur, strong perspective, weak contrast) show where the reader stands and assert nothing. The
// bound asserted on the easy rows is loose and only catches a collapse of the reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "support/renderer.h"
#include "test_end_to_end_support.h"

namespace varnix::test {
namespace {

// One printed line of the table. `category` and `level` are printed as they stand, and `asserted`
// decides whether the 80 % bound is checked.
struct Row {
    const char *category;
    const char *level;
    bool asserted;  // an easy row: a collapse of its rate fails the test
    // Fills in case i (0 to 11) on a spec whose quiet zone and seed are already set. It runs
    // before the canvas size is chosen, because that choice reads the module_size it sets.
    void (*shape)(RenderSpec &spec, int i);
};

// Module pitch between lo and hi over the 12 cases.
double Pitch(int i, double lo, double hi) { return lo + (hi - lo) * (i % 4) / 3.0; }
// 3 + 29 i degrees gives twelve different angles, from 3 to 322, so every case of a row is turned
// its own way.
double Turn(int i) { return 3.0 + 29.0 * i; }

// Each row's position is its row_index, which feeds CaseText and the seed. Inserting or reordering
// a row therefore changes the texts and noise of every row after it.
const Row kRows[] = {
    {"clean", "4-7 px", true, [](RenderSpec &s, int i) { s.module_size = Pitch(i, 4.0, 7.0); }},
    {"clean", "2-3 px", false, [](RenderSpec &s, int i) { s.module_size = Pitch(i, 2.0, 3.0); }},
    {"rotated", "4-7 px", true,
     [](RenderSpec &s, int i) {
         s.module_size = Pitch(i, 4.0, 7.0);
         s.rotation_deg = Turn(i);
     }},
    {"rotated", "2-3 px", false,
     [](RenderSpec &s, int i) {
         s.module_size = Pitch(i, 2.0, 3.0);
         s.rotation_deg = Turn(i);
     }},
    {"rotated", "1.5-2 px", false,
     [](RenderSpec &s, int i) {
         s.module_size = Pitch(i, 1.5, 2.0);
         s.rotation_deg = Turn(i);
     }},
    {"perspective", "0.05-0.11", true,
     [](RenderSpec &s, int i) {
         s.module_size = Pitch(i, 4.0, 7.0);
         s.rotation_deg = Turn(i);
         // perspective_x takes four steps from 0.05 to 0.11 (i % 4), and perspective_y takes three
         // from -0.04 to 0.02 (i % 3).
         s.perspective_x = 0.05 + 0.02 * (i % 4);
         s.perspective_y = -0.04 + 0.03 * (i % 3);
     }},
    {"perspective", "0.15-0.30", false,
     [](RenderSpec &s, int i) {
         s.module_size = Pitch(i, 5.0, 8.0);
         s.rotation_deg = Turn(i);
         s.perspective_x = 0.15 + 0.05 * (i % 4);
         // The sign of perspective_y alternates with the parity of i, and its size runs 0.10,
         // 0.15, 0.20.
         s.perspective_y = (i % 2 == 0 ? -1.0 : 1.0) * (0.10 + 0.05 * (i % 3));
     }},
    {"perspective", "0.35-0.50", false,
     [](RenderSpec &s, int i) {
         s.module_size = Pitch(i, 5.0, 8.0);
         s.rotation_deg = Turn(i);
         s.perspective_x = 0.35 + 0.05 * (i % 4);
         s.perspective_y = (i % 2 == 0 ? -1.0 : 1.0) * (0.25 + 0.05 * (i % 3));
     }},
    {"blur and noise", "0.6-1.2/4-10", true,
     [](RenderSpec &s, int i) {
         s.module_size = Pitch(i, 4.0, 7.0);
         s.rotation_deg = Turn(i);
         // Blur takes five steps from 0.6 to 1.2 and noise four from 4 to 10, so the pairs change
         // from case to case.
         s.blur_sigma = 0.6 + 0.15 * (i % 5);
         s.noise_sigma = 4.0 + 2.0 * (i % 4);
     }},
    {"blur and noise", "1.5-2.5/12-20", false,
     [](RenderSpec &s, int i) {
         s.module_size = Pitch(i, 5.0, 8.0);
         s.rotation_deg = Turn(i);
         s.blur_sigma = 1.5 + 0.25 * (i % 5);
         s.noise_sigma = 12.0 + 4.0 * (i % 3);
     }},
    {"blur", "0.8-1.2, 2-3 px", false,
     [](RenderSpec &s, int i) {
         s.module_size = Pitch(i, 2.0, 3.0);
         s.rotation_deg = Turn(i);
         s.blur_sigma = 0.8 + 0.1 * (i % 5);
         s.noise_sigma = 3.0;
     }},
    {"low contrast", "30-50 levels", true,
     [](RenderSpec &s, int i) {
         s.module_size = Pitch(i, 4.0, 7.0);
         s.rotation_deg = Turn(i);
         s.dark = 100;
         // Light 150, 140 or 130 over dark 100 gives the 50, 40 or 30 levels of the label.
         s.light = 150 - (i % 3) * 10;
         s.noise_sigma = 2.0;
     }},
    {"low contrast", "12-20 levels, blur", false,
     [](RenderSpec &s, int i) {
         s.module_size = Pitch(i, 4.0, 7.0);
         s.rotation_deg = Turn(i);
         s.dark = 110;
         // Light 130, 126 or 122 over dark 110 gives 20, 16 or 12 levels.
         s.light = 130 - (i % 3) * 4;
         s.noise_sigma = 2.0;
         s.blur_sigma = 0.6;
     }},
    {"inverted", "4-7 px", true,
     [](RenderSpec &s, int i) {
         s.module_size = Pitch(i, 4.0, 7.0);
         s.rotation_deg = Turn(i);
         s.invert = true;
     }},
    {"inverted", "2-3 px", false,
     [](RenderSpec &s, int i) {
         s.module_size = Pitch(i, 2.0, 3.0);
         s.rotation_deg = Turn(i);
         s.invert = true;
     }},
    {"mirrored", "4-7 px", true,
     [](RenderSpec &s, int i) {
         s.module_size = Pitch(i, 4.0, 7.0);
         s.rotation_deg = Turn(i);
         s.mirror = true;
     }},
    {"mirrored", "2-3 px", false,
     [](RenderSpec &s, int i) {
         s.module_size = Pitch(i, 2.0, 3.0);
         s.rotation_deg = Turn(i);
         s.mirror = true;
     }},
};

// Twelve sizes from 10 x 10 to 44 x 44, rectangles among them.
struct Size {
    int rows;
    int cols;
};
// The table test uses all twelve entries by case index. MakeGrid reaches only the first nine
// through % 9, so its largest symbol is 16 x 36.
const Size kSizes[12] = {{10, 10}, {12, 12}, {8, 18},  {14, 14}, {16, 16}, {12, 26},
                         {18, 18}, {22, 22}, {16, 36}, {26, 26}, {32, 32}, {44, 44}};

// Six digits naming the row and the case: fits every size.
std::string CaseText(int row, int i) { return std::to_string(100000 + row * 1000 + i * 37); }

// `img` is non-const because DecodePixels takes the pixel vector by non-const reference. Only the
// effort changes here, so max_symbols stays 1.
bool ReadsAlone(RenderedImage &img, const std::string &text, int effort) {
    Opts o = DefaultOpts();
    o[3] = effort;
    return ReadsText(DecodeRendered(img, o), text);
}

// Nine different symbols in a 3 x 3 grid, pitch 3 to 5 px, each turned its own way.
struct Grid {
    std::vector<uint8_t> pixels;
    int rows = 0;
    int cols = 0;
    std::vector<std::string> texts;
};

// The texts 700000 + g * 100 + i * 11 are distinct within a grid and across grids 0 to 3, because
// i * 11 stays below 100. Each 124 px render is pasted 3 px inside its 130 px cell.
Grid MakeGrid(int g) {
    Grid grid;
    const int cell = 130;
    grid.rows = grid.cols = 3 * cell;
    grid.pixels.assign(static_cast<size_t>(grid.rows) * grid.cols, 225);
    for (int i = 0; i < 9; ++i) {
        std::string text = std::to_string(700000 + g * 100 + i * 11);
        // Adding 3 g shifts which size goes to which cell from grid to grid.
        const Size &size = kSizes[(i + 3 * g) % 9];
        ModuleMatrix m = EncodeText(text, size.rows, size.cols);
        RenderSpec spec;
        // Small enough that the turned symbol with its quiet zone stays inside its cell.
        const double diagonal = std::sqrt(double(size.rows * size.rows + size.cols * size.cols)) + 4.0;
        // The module size is capped at 120 / diagonal. For 16 x 36 that is 120 / 43.4, about 2.76
        // px, the 2.7 of the printed label; the top value is 3 + 0.5 * 4 = 5.
        spec.module_size = std::min(3.0 + 0.5 * ((i + g) % 5), (cell - 10) / diagonal);
        spec.quiet_zone = 2.0;
        spec.rotation_deg = 17.0 * i + 40.0 * g;
        spec.noise_sigma = 3.0;
        spec.seed = 900 + 10 * g + i;
        spec.canvas_rows = cell - 6;
        spec.canvas_cols = cell - 6;
        RenderedImage img = RenderSymbol(m, spec);
        Paste(grid.pixels, grid.cols, img, (i / 3) * cell + 3, (i % 3) * cell + 3);
        grid.texts.push_back(text);
    }
    return grid;
}

// Counts the grid's texts found among the successfully decoded records. The set counts a text read
// twice only once, and ignores any text that is not in the grid.
int ReadFromGrid(Grid &grid, int effort) {
    Opts o = DefaultOpts();
    // Allows as many symbols as the grid holds.
    o[0] = 9;
    o[3] = effort;
    Outcome out = DecodePixels(grid.pixels, grid.rows, grid.cols, o);
    std::set<std::string> found;
    for (const Record &r : out.records) {
        if (r.info.rs_errors >= 0) found.insert(r.text);
    }
    int read = 0;
    for (const std::string &t : grid.texts) read += found.count(t) != 0 ? 1 : 0;
    return read;
}

TEST(EndToEndRates, RenderedCategoriesAtEffortZeroAndSix) {
    const int per = 12;
    std::printf("| %-15s | %-19s | %9s | %9s |\n", "category", "level", "effort 0", "effort 6");
    std::printf("|-----------------|---------------------|-----------|-----------|\n");
    int row_index = 0;
    for (const Row &row : kRows) {
        int read[2] = {0, 0};
        for (int i = 0; i < per; ++i) {
            const std::string text = CaseText(row_index, i);
            ModuleMatrix m = EncodeText(text, kSizes[i].rows, kSizes[i].cols);
            ASSERT_TRUE(m.ok()) << m.error;
            RenderSpec spec;
            spec.quiet_zone = 3.0;
            spec.seed = 100 + 13 * row_index + i;
            row.shape(spec, i);
            // The image has the 36 x 36 pixels that a search needs, with room for a turned symbol.
            const double extent = spec.module_size * (std::max(kSizes[i].rows, kSizes[i].cols) + 2 * spec.quiet_zone);
            // Only small extents get an explicit 64 x 64 canvas. Otherwise the canvas size is left
            // as RenderSymbol chooses it.
            if (extent < 48.0) spec.canvas_rows = spec.canvas_cols = 64;
            RenderedImage img = RenderSymbol(m, spec);
            ASSERT_GT(img.rows, 0);
            // The same rendered image is decoded at both efforts, so the two columns compare the
            // reader on identical pixels.
            read[0] += ReadsAlone(img, text, 0) ? 1 : 0;
            read[1] += ReadsAlone(img, text, 6) ? 1 : 0;
        }
        std::printf("| %-15s | %-19s | %6d/%-2d | %6d/%-2d |\n", row.category, row.level, read[0], per, read[1], per);
        if (row.asserted) {
            // With 12 cases, read * 10 >= 96 needs at least 10 symbols read per effort.
            EXPECT_GE(read[0] * 10, per * 8) << row.category << " " << row.level << " at effort 0";
            EXPECT_GE(read[1] * 10, per * 8) << row.category << " " << row.level << " at effort 6";
        }
        ++row_index;
    }
    int grid_read[2] = {0, 0};
    const int grids = 4;
    for (int g = 0; g < grids; ++g) {
        Grid grid = MakeGrid(g);
        grid_read[0] += ReadFromGrid(grid, 0);
        grid_read[1] += ReadFromGrid(grid, 6);
    }
    std::printf("| %-15s | %-19s | %6d/%-2d | %6d/%-2d |\n", "multi-symbol", "3x3 grid, 2.7-5 px", grid_read[0], 9 * grids,
                grid_read[1], 9 * grids);
    // With 4 grids of 9 symbols, read * 10 >= 288 needs at least 29 of the 36.
    EXPECT_GE(grid_read[0] * 10, 9 * grids * 8);
    EXPECT_GE(grid_read[1] * 10, 9 * grids * 8);
}

}  // namespace
}  // namespace varnix::test
