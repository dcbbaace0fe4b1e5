#include "locate/cell_map.h"

#include <algorithm>

#include "core/numeric.h"

namespace varnix {

namespace {

struct RingOffset {
    int8_t dr;
    int8_t dc;
};

// Samples around a cell's centre pixel (3j, 3k).
constexpr RingOffset kNormalRing[8] = {{2, -2}, {2, 2}, {-2, -2}, {-2, 2}, {3, 0}, {0, 3}, {-3, 0}, {0, -3}};
constexpr RingOffset kSmallRing[8] = {{2, 1}, {2, -1}, {1, 2}, {-1, 2}, {-2, 1}, {-2, -1}, {1, -2}, {-1, -2}};
constexpr RingOffset kSmallRingSecond[4] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

// Cell rows (or columns) of the window whose samples, up to 3 pixels from the centre pixel,
// all lie inside the image and whose cells lie inside the map storage.
void WindowSpan(int32_t first, int32_t last, int32_t image_length, int32_t cap, int32_t *lo, int32_t *hi) {
    *lo = std::max(first, 1);
    // 3j + 3 <= image_length - 1
    const int32_t image_last = image_length >= 4 ? (image_length - 4) / 3 : -1;
    *hi = std::min(std::min(last, image_last), cap - 1);
}

// Counts light and dark samples of every window cell and stores the class byte from
// `classify`. `is_light` / `is_dark` decide what a grey counts as.
template <typename IsLight, typename IsDark, typename Classify>
void ClassifyWindow(DM_Decoder *decoder, const RingOffset *ring, int32_t ring_size, int32_t centre_weight,
                    IsLight is_light, IsDark is_dark, Classify classify) {
    int32_t j0, j1, k0, k1;
    WindowSpan(decoder->cells.map_window[0], decoder->cells.map_window[2], decoder->image.image_rows,
               decoder->cells.cell_map_rows_cap, &j0, &j1);
    WindowSpan(decoder->cells.map_window[1], decoder->cells.map_window[3], decoder->image.image_cols,
               decoder->cells.cell_map_cols_cap, &k0, &k1);
    // Both counts in one sum, light in the low four bits and dark in the high four (each stays
    // at most 12, so neither overflows into the other): one table read per sample for what a
    // grey counts as, and one per cell for the class of its counts.
    uint8_t code[256];
    for (int32_t v = 0; v < 256; ++v)
        code[v] = static_cast<uint8_t>(static_cast<int32_t>(is_light(static_cast<uint8_t>(v))) |
                                       (static_cast<int32_t>(is_dark(static_cast<uint8_t>(v))) << 4));
    uint8_t cell_class[256];
    for (int32_t counts = 0; counts < 256; ++counts) cell_class[counts] = classify(counts & 15, counts >> 4);
    uint8_t **rows = decoder->image.work_rows;
    for (int32_t j = j0; j <= j1; ++j) {
        uint8_t *cells = decoder->cells.cell_map_rows[j];
        const int32_t y = 3 * j;
        // Rows y - 3 .. y + 3, fetched once per cell row (j >= 1 keeps y - 3 inside).
        const uint8_t *near[7];
        for (int32_t i = 0; i < 7; ++i) near[i] = rows[y - 3 + i];
        for (int32_t k = k0; k <= k1; ++k) {
            const int32_t x = 3 * k;
            int32_t counts = centre_weight * code[near[3][x]];
            for (int32_t i = 0; i < ring_size; ++i) counts += code[near[3 + ring[i].dr][x + ring[i].dc]];
            cells[k] = cell_class[counts];
        }
    }
}

}  // namespace

uint8_t CellClassFirstPass(int32_t light, int32_t dark, bool small_module) {
    uint8_t cell = kCellBase;
    if (light >= 4) cell |= kCellLight;
    if (dark >= 4) cell |= kCellDark;
    if (small_module) {
        if ((light >= 1 && dark >= 1) || (light <= 9 && dark <= 9)) cell |= kCellMixed;
    } else if (light >= 1 && dark >= 1 && light + dark >= 4) {
        cell |= kCellMixed;
    }
    return cell;
}

uint8_t CellClassSecondPass(int32_t light, int32_t dark, bool small_module) {
    uint8_t cell = kCellBase;
    if (small_module) {
        if (light >= 2) cell |= kCellLight;
        if (dark >= 2) cell |= kCellDark;
        if ((light >= 1 && dark >= 1) || (light <= 6 && dark <= 6)) cell |= kCellMixed;
    } else {
        if (light >= 5) cell |= kCellLight;
        if (dark >= 5) cell |= kCellDark;
        if (light >= 1 && dark >= 1 && light + dark >= 4) cell |= kCellMixed;
    }
    return cell;
}

int32_t ClassifyCells(DM_Decoder *decoder) {
    const auto light = [](uint8_t v) { return v == 255; };
    const auto dark = [](uint8_t v) { return v == 0; };
    if (decoder->call.active_opt_mode.small_module == 1) {
        ClassifyWindow(decoder, kSmallRing, 8, 4, light, dark,
                       [](int32_t l, int32_t k) { return CellClassFirstPass(l, k, true); });
    } else {
        ClassifyWindow(decoder, kNormalRing, 8, 3, light, dark,
                       [](int32_t l, int32_t k) { return CellClassFirstPass(l, k, false); });
    }
    return 0;
}

int32_t ClassifyCellsSecondPass(DM_Decoder *decoder) {
    const auto light = [](uint8_t v) { return v > 207; };
    const auto dark = [](uint8_t v) { return v < 48; };
    if (decoder->call.active_opt_mode.small_module == 1) {
        ClassifyWindow(decoder, kSmallRingSecond, 4, 4, light, dark,
                       [](int32_t l, int32_t k) { return CellClassSecondPass(l, k, true); });
    } else {
        ClassifyWindow(decoder, kNormalRing, 8, 3, light, dark,
                       [](int32_t l, int32_t k) { return CellClassSecondPass(l, k, false); });
    }
    return 0;
}

}  // namespace varnix
