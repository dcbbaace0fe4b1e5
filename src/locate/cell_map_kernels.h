// The cell classification's rules and the kernels that apply them to the working image
// (locate/cell_map.h). The scalar row form (cell_map.cpp) is the reference; the SSE2 forms
// (cell_map_sse2.cpp) and the AVX2 forms (cell_map_avx2.cpp) give identical cells. A decoder
// reaches them through its kernel table (locate/kernels.h).
#pragma once

#include <cstdint>

#include "core/cpu_features.h"
#include "core/grey_view.h"

namespace varnix {

struct RingOffset {
    int8_t dr;
    int8_t dc;
};

// Samples around a cell's centre pixel (3j, 3k) of the normal ring.
inline constexpr RingOffset kNormalRing[8] = {{2, -2}, {2, 2}, {-2, -2}, {-2, 2}, {3, 0}, {0, 3}, {-3, 0}, {0, -3}};

// Farthest a ring sample lies from its cell's centre pixel, in rows or columns.
constexpr int32_t kRingReach = 3;

// What a grey counts as: light from `light_min` up, dark up to `dark_max`. The contrast-mapped
// image of a normal pass is light only at exactly 255 and dark only at exactly 0; the
// background-normalised image of the second pass is light above 207 and dark below 48.
struct GreyClasses {
    uint8_t light_min;
    uint8_t dark_max;
};

// The class rules written as comparisons that vector lanes can evaluate: light from
// `light_from` light samples, dark from `dark_from` dark ones, mixed when the cell holds both
// colours with at least `mixed_sum_from` samples together, or at most `few_up_to` of each.
// Taken from a rule's class table and used only when it gives every entry of it.
struct ClassComparisons {
    bool exact = false;
    int32_t light_from = 0;
    int32_t dark_from = 0;
    int32_t mixed_sum_from = 0;
    int32_t few_up_to = -1;
};

// One classification of the window: its ring, the centre's weight, the grey classes and the
// class byte of every pair of counts.
struct CellRule {
    const RingOffset *ring;
    int32_t ring_size;
    int32_t centre_weight;
    GreyClasses greys;
    // Both counts of a cell in one byte, light in the low four bits and dark in the high four
    // (each stays at most 12, so neither overflows into the other).
    uint8_t cell_class[256] = {};
    ClassComparisons comparisons;
};

// Whether the rule's grey classes are the exact 0 and 255 of the contrast-mapped image.
constexpr bool ExactGreys(const CellRule &rule) { return rule.greys.light_min == 255 && rule.greys.dark_max == 0; }

// The samples of one cell row: its centre pixel row and, per ring sample, the pixel row moved
// by the sample's column offset, so that sample i of the cell at column x is ring[i][x].
struct RowSamples {
    const uint8_t *centre;
    const uint8_t *ring[8];
};

// The window to classify: cell rows j0..j1 and columns k0..k1, every sample of which lies
// inside the image (rows 3 j0 - 3 to 3 j1 + 3; `last_x` its last column), into the cell rows
// `cell_rows`.
struct CellWindow {
    const CellRule *rule;
    GreyView image;
    uint8_t *const *cell_rows;
    int32_t j0, j1, k0, k1;
    int32_t last_x;
};

// Form<ring size, centre weight, exact greys>::Row, a row kernel whose sample loops unroll for
// one form of rule, run for the rule's form (one of the four rules'): the first cell it leaves.
// A rule of another form leaves every cell.
template <template <int32_t, int32_t, bool> class Form>
int32_t ClassifyRowInRuleForm(const CellRule &rule, const RowSamples &s, int32_t first, int32_t last, int32_t last_x,
                              uint8_t *cells) {
    const bool exact = ExactGreys(rule);
    if (rule.ring_size == 8 && rule.centre_weight == 3 && exact) {
        return Form<8, 3, true>::Row(rule, s, first, last, last_x, cells);
    }
    if (rule.ring_size == 8 && rule.centre_weight == 4 && exact) {
        return Form<8, 4, true>::Row(rule, s, first, last, last_x, cells);
    }
    if (rule.ring_size == 8 && rule.centre_weight == 3) return Form<8, 3, false>::Row(rule, s, first, last, last_x, cells);
    if (rule.ring_size == 4 && rule.centre_weight == 4) return Form<4, 4, false>::Row(rule, s, first, last, last_x, cells);
    return first;
}

// The two kernels of the table. A columns form classifies the window's cells down whole
// columns first and returns the first cell column it leaves to the rows; a row form classifies
// cells first..last of one row, reading no further than column last_x of any sample row.

// The reference row form, one sample at a time (it reads only the samples themselves).
void ClassifyRowScalar(const CellRule &rule, const RowSamples &s, int32_t first, int32_t last, int32_t last_x,
                       uint8_t *cells);
// The columns form of the levels without one: every column is left to the rows.
int32_t NoCellColumns(const CellWindow &window);

#if VARNIX_SIMD
// Vector chunks of 16 pixels from cell `first` on; returns the first cell left to the scalar form.
int32_t ClassifyRowSse2(const CellRule &rule, const RowSamples &s, int32_t first, int32_t last, int32_t last_x,
                        uint8_t *cells);
// The SSE2 row form: the chunks above, then the scalar form.
void ClassifyCellRowSse2(const CellRule &rule, const RowSamples &s, int32_t first, int32_t last, int32_t last_x,
                         uint8_t *cells);
// Needs a CPU with AVX2. The normal ring down whole columns of 32-pixel chunks; other rings
// leave every column to the rows.
int32_t ClassifyCellColumnsAvx2(const CellWindow &window);
// Needs a CPU with AVX2. Chunks of 32 pixels, then the SSE2 row form.
void ClassifyCellRowAvx2(const CellRule &rule, const RowSamples &s, int32_t first, int32_t last, int32_t last_x,
                         uint8_t *cells);
#endif

}  // namespace varnix
