// Blob tracing on the cell map: a region of cells carrying one seed bit is filled, its
// extreme points give a three- or four-corner finder candidate, and a decoded symbol's
// region is erased from the map.
#pragma once

#include <cstdint>

#include "core/decoder_context.h"
#include "locate/cell_map.h"

namespace varnix {

// Fills the 4-connected region of cells carrying seed bit `seed_bit` (1 dark, 2 light, 4 mixed)
// from (seed_row, seed_col), clearing the bit in every cell taken. Leaves corner_count 0, 3 or
// 4 and finder_corners in cell units. Returns 0.
int32_t TraceBlobCorners(DM_Decoder *decoder, int32_t seed_row, int32_t seed_col, uint8_t seed_bit);

// Completes a three-corner candidate, rejects one lying on an erased region, converts the
// corners to image pixels and sets ink/background. True when the candidate goes on to decoding.
bool FinaliseCandidateCorners(DM_Decoder *decoder, uint8_t seed_bit);

// Result of EraseCandidateRegion when the region was erased before: a symbol read already.
constexpr int32_t kRegionAlreadyErased = 1013;

// The box of cells that EraseCandidateRegion reads and erases for the candidate's outline: its
// cell bounding box widened by two cells, clipped to the map window.
CellBox ErasureBox(const CandidateGeometry &candidate, const int32_t window[4]);

// Erases the cells under `outline` and drops remembered candidates lying there. Returns
// kRegionAlreadyErased when the outline's centre cell was already erased, else the index of the
// first dropped remembered candidate, or remembered_count when none was dropped.
int32_t EraseCandidateRegion(DM_Decoder *decoder);

}  // namespace varnix
