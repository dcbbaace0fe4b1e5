#include "locate/cell_map.h"

#include <algorithm>

#include "core/numeric.h"
#include "locate/cell_map_kernels.h"
#include "locate/kernels.h"

namespace varnix {

namespace {

// Samples around a cell's centre pixel (3j, 3k) of the small-module rings (the normal ring is
// in locate/cell_map_kernels.h).
constexpr RingOffset kSmallRing[8] = {{2, 1}, {2, -1}, {1, 2}, {-1, 2}, {-2, 1}, {-2, -1}, {1, -2}, {-1, -2}};
constexpr RingOffset kSmallRingSecond[4] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

constexpr GreyClasses kContrastMappedGreys{255, 0};
constexpr GreyClasses kNormalisedGreys{208, 47};

// Most light or dark samples a cell can hold: the centre's weight and the ring (4 + 8).
constexpr int32_t kMaxCount = 12;

constexpr uint8_t ClassByComparisons(const ClassComparisons &c, int32_t light, int32_t dark) {
    uint8_t cell = kCellBase;
    if (light >= c.light_from) cell |= kCellLight;
    if (dark >= c.dark_from) cell |= kCellDark;
    if ((light >= 1 && dark >= 1 && light + dark >= c.mixed_sum_from) || (light <= c.few_up_to && dark <= c.few_up_to)) {
        cell |= kCellMixed;
    }
    return cell;
}

// The comparisons of a class table: each threshold is the smallest count that sets its bit.
constexpr ClassComparisons FindClassComparisons(const uint8_t cell_class[256]) {
    const auto cls = [&](int32_t light, int32_t dark) { return cell_class[light | (dark << 4)]; };
    ClassComparisons c;
    c.light_from = kMaxCount + 1;
    c.dark_from = kMaxCount + 1;
    c.mixed_sum_from = 2 * kMaxCount + 1;
    for (int32_t v = kMaxCount; v >= 0; --v) {
        if (cls(v, 0) & kCellLight) c.light_from = v;
        if (cls(0, v) & kCellDark) c.dark_from = v;
    }
    while (c.few_up_to + 1 <= kMaxCount && (cls(c.few_up_to + 1, 0) & kCellMixed)) ++c.few_up_to;
    for (int32_t light = 1; light <= kMaxCount; ++light) {
        for (int32_t dark = 1; dark <= kMaxCount; ++dark) {
            if ((cls(light, dark) & kCellMixed) && !(light <= c.few_up_to && dark <= c.few_up_to)) {
                c.mixed_sum_from = std::min(c.mixed_sum_from, light + dark);
            }
        }
    }
    c.exact = true;
    for (int32_t light = 0; light <= kMaxCount; ++light) {
        for (int32_t dark = 0; dark <= kMaxCount; ++dark) {
            if (ClassByComparisons(c, light, dark) != cls(light, dark)) c.exact = false;
        }
    }
    return c;
}

template <typename Classify>
constexpr CellRule MakeCellRule(const RingOffset *ring, int32_t ring_size, int32_t centre_weight,
                                GreyClasses greys, Classify classify) {
    CellRule rule{ring, ring_size, centre_weight, greys, {}, {}};
    for (int32_t counts = 0; counts < 256; ++counts) rule.cell_class[counts] = classify(counts & 15, counts >> 4);
    rule.comparisons = FindClassComparisons(rule.cell_class);
    return rule;
}

// The four classifications, built at compile time: first pass (contrast-mapped greys) and
// second pass (normalised greys), each with the normal and the small-module ring.
constexpr CellRule kFirstPassNormalRule = MakeCellRule(
    kNormalRing, 8, 3, kContrastMappedGreys, [](int32_t l, int32_t d) { return CellClassFirstPass(l, d, false); });
constexpr CellRule kFirstPassSmallRule = MakeCellRule(
    kSmallRing, 8, 4, kContrastMappedGreys, [](int32_t l, int32_t d) { return CellClassFirstPass(l, d, true); });
constexpr CellRule kSecondPassNormalRule = MakeCellRule(
    kNormalRing, 8, 3, kNormalisedGreys, [](int32_t l, int32_t d) { return CellClassSecondPass(l, d, false); });
constexpr CellRule kSecondPassSmallRule = MakeCellRule(
    kSmallRingSecond, 4, 4, kNormalisedGreys, [](int32_t l, int32_t d) { return CellClassSecondPass(l, d, true); });

// Cell rows (or columns) of the window whose samples, up to 3 pixels from the centre pixel,
// all lie inside the image and whose cells lie inside the map storage.
void WindowSpan(int32_t first, int32_t last, int32_t image_length, int32_t cap, int32_t *lo, int32_t *hi) {
    *lo = std::max(first, 1);
    // 3j + 3 <= image_length - 1
    const int32_t image_last = image_length >= 4 ? (image_length - 4) / 3 : -1;
    *hi = std::min(std::min(last, image_last), cap - 1);
}

}  // namespace

// Cells first..last of one row, one sample at a time: the reference form.
void ClassifyRowScalar(const CellRule &rule, const RowSamples &s, int32_t first, int32_t last, int32_t last_x,
                       uint8_t *cells) {
    const auto code = [&rule](uint8_t grey) {
        return static_cast<int32_t>(grey >= rule.greys.light_min) |
               (static_cast<int32_t>(grey <= rule.greys.dark_max) << 4);
    };
    for (int32_t k = first; k <= last; ++k) {
        const int32_t x = 3 * k;
        int32_t counts = rule.centre_weight * code(s.centre[x]);
        for (int32_t i = 0; i < rule.ring_size; ++i) counts += code(s.ring[i][x]);
        cells[k] = rule.cell_class[counts];
    }
}

int32_t NoCellColumns(const CellWindow &window) { return window.k0; }

namespace {

// Classifies every window cell by `rule` with the decoder's kernels: the columns form first,
// then row by row from the first column it left.
void ClassifyWindow(const GreyView &image, const LocateKernels &kernels, const CellRule &rule, CellMapStore *cells) {
    CellWindow w{&rule, image, cells->cell_map_rows, 0, 0, 0, 0, image.cols - 1};
    WindowSpan(cells->map_window[0], cells->map_window[2], image.rows, cells->cell_map_rows_cap, &w.j0, &w.j1);
    WindowSpan(cells->map_window[1], cells->map_window[3], image.cols, cells->cell_map_cols_cap, &w.k0, &w.k1);
    const int32_t k_rows_done = kernels.cell_columns(w);
    // Each ring sample's place from the cell's centre pixel, in bytes of the image.
    int64_t ring_offset[8];
    for (int32_t i = 0; i < rule.ring_size; ++i) ring_offset[i] = rule.ring[i].dr * image.stride + rule.ring[i].dc;
    for (int32_t j = w.j0; j <= w.j1; ++j) {
        const uint8_t *centre = image.Row(3 * j);  // j >= 1 keeps the ring's rows inside
        RowSamples s{centre, {}};
        for (int32_t i = 0; i < rule.ring_size; ++i) s.ring[i] = centre + ring_offset[i];
        kernels.cell_row(rule, s, k_rows_done, w.k1, w.last_x, w.cell_rows[j]);
    }
}

}  // namespace

void ClassifyCells(const GreyView &image, const LocateKernels &kernels, bool small_module, CellMapStore *cells) {
    ClassifyWindow(image, kernels, small_module ? kFirstPassSmallRule : kFirstPassNormalRule, cells);
}

void ClassifyCellsSecondPass(const GreyView &image, const LocateKernels &kernels, bool small_module,
                             CellMapStore *cells) {
    ClassifyWindow(image, kernels, small_module ? kSecondPassSmallRule : kSecondPassNormalRule, cells);
}

}  // namespace varnix
