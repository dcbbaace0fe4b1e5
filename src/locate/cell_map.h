// The cell map: the working image at one third of its resolution, each cell marked dark,
// light, mixed or neither.
#pragma once

#include <cstdint>

#include "locate/cell_map_store.h"
#include "core/grey_view.h"

namespace varnix {

// Cell flags.
constexpr uint8_t kCellErased = 0x00;  // erased: the region of a symbol already decoded
constexpr uint8_t kCellBase = 0x08;   // belongs to the current map, not erased
constexpr uint8_t kCellDark = 0x20;   // enough dark samples
constexpr uint8_t kCellLight = 0x40;  // enough light samples
constexpr uint8_t kCellMixed = 0x80;  // both colours
constexpr uint8_t kSeedDark = 0x01;
constexpr uint8_t kSeedLight = 0x02;
constexpr uint8_t kSeedMixed = 0x04;

// A box of cells, first to last row and column, inclusive.
struct CellBox {
    int32_t first_row;
    int32_t first_col;
    int32_t last_row;
    int32_t last_col;
};

struct LocateKernels;  // locate/kernels.h

// Classifies every cell of the map's window (map_window) from the contrast-mapped working image
// (light only at exactly 255, dark only at exactly 0), with the small-module rings when asked.
// Cells whose samples would leave the image or whose place lies beyond the map storage are left
// as they are.
void ClassifyCells(const GreyView &image, const LocateKernels &kernels, bool small_module, CellMapStore *cells);

// The same on a grey (background-normalised) image: light above 207, dark below 48.
void ClassifyCellsSecondPass(const GreyView &image, const LocateKernels &kernels, bool small_module,
                             CellMapStore *cells);

// Class byte of one cell from its light and dark counts (centre weighted), as the two
// classifiers give it. `small_module` selects the small-module ring's rule.
constexpr uint8_t CellClassFirstPass(int32_t light, int32_t dark, bool small_module) {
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

constexpr uint8_t CellClassSecondPass(int32_t light, int32_t dark, bool small_module) {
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

}  // namespace varnix
