// The cell map's storage and scan window.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varnix {

// The cell map: storage sized at connection; cells written by the cell classifier and
// erased by the search pass; map_window set by the search pass.
struct CellMapStore {
    uint8_t *cell_map_storage;  // owned, cell_map_rows_cap x cell_map_cols_cap
    uint8_t **cell_map_rows;    // owned row pointers into the storage
    int32_t cell_map_rows_cap;
    int32_t cell_map_cols_cap;
    int32_t map_window[4];  // first row, first column, last row, last column
    uint8_t *sweep_index_nodes;  // owned, kSweepIndexLines x 2 x sweep_index_leaves: the search
    int32_t sweep_index_leaves;  // sweep's line indexes, a leaf per cell of the longer map side
};

// Lines of the cell map that the search sweep indexes at once: the four sides of its ring.
constexpr int32_t kSweepIndexLines = 4;

}  // namespace varnix
