// Blob tracing on the cell map: a region of cells carrying one seed bit is filled, its
// extreme points give a three- or four-corner finder candidate, and a decoded symbol's
// region is erased from the map.
#pragma once

#include <cstdint>

#include "locate/candidate_geometry.h"
#include "locate/cell_map_store.h"
#include "locate/flood_lists.h"
#include "locate/remembered_list.h"
#include "locate/cell_map.h"
#include "locate/probe_lines.h"

namespace varnix {

// The seed of a blob: a window cell and the seed bit its region carries (1 dark, 2 light, 4
// mixed).
struct BlobSeed {
    int32_t row;
    int32_t col;
    uint8_t bit;
};

// Fills the 4-connected region of cells carrying the seed's bit from the seed cell, clearing the
// bit in every cell taken (the fill's work list in `flood`). Sets the candidate's finder_corners
// (in cell units) and corner_count, and returns the corner count: 0 (no candidate), 3 or 4.
int32_t TraceBlobCorners(const BlobSeed &seed, CellMapStore *cells, FloodLists *flood, CandidateGeometry *candidate);

// Completes a three-corner candidate, rejects one lying on an erased region of the cell map,
// converts the corners to image pixels and sets the ink (from the seed bit, or probed on the
// image for a mixed seed). True when the candidate goes on to decoding.
bool FinaliseCandidateCorners(const ProbeImage &probe, const CellMapStore &cells, uint8_t seed_bit,
                              CandidateGeometry *candidate);

// The box of cells that EraseCandidateRegion reads and erases for the candidate's outline: its
// cell bounding box widened by two cells, clipped to the map window.
CellBox ErasureBox(const CandidateGeometry &candidate, const int32_t window[4]);

// What the erase of a decoded symbol's region found: the region was erased before (a symbol
// read already), or the place of the first remembered candidate it dropped (the list's count
// when none was dropped).
struct RegionErasure {
    bool already_erased;
    int32_t first_dropped;
};

// Erases the cells under the candidate's outline from the map of map_rows x map_cols cells and
// drops the remembered candidates lying there; nothing is erased when the outline's centre cell
// was erased already.
RegionErasure EraseCandidateRegion(const CandidateGeometry &candidate, int32_t map_rows, int32_t map_cols,
                                   CellMapStore *cells, RememberedList *remembered);

}  // namespace varnix
