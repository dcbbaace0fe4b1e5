// Insertion into the list of remembered failed candidates, and its cut after the first pass.
#pragma once

#include <cstdint>

#include "core/geometry_types.h"
#include "locate/remembered_list.h"

namespace varnix {

// Empties the list: no slot, every quad and area zero.
void ClearRememberedList(RememberedList *list);

// Area of a candidate from its corners, each coordinate difference truncated toward zero.
int64_t CandidateArea(const PointF corners[4]);

// True when the cell map (map_rows x map_cols cells of 3 x 3 pixels) still holds the cell under
// the centre of the corners; a centre outside the map counts as taken.
bool CandidateCentreFree(const PointF corners[4], uint8_t *const *cells, int32_t map_rows, int32_t map_cols);

// Remembers a failed candidate in its place by area, unless its region is taken, its area is
// below 120, twelve larger ones are kept, or it nearly repeats the neighbour in the list.
// True when it was remembered.
bool RememberCandidate(RememberedList *list, const PointF corners[4], uint8_t ink, uint8_t *const *cells,
                       int32_t map_rows, int32_t map_cols);

// The cut after the first pass: from slot 1 on, the first slot whose area x 8 is below the
// first slot's area, or whose area is below 900, goes with every slot behind it; at most 4
// slots stay. The slots behind are cleared.
void CutRememberedListAfterPass1(RememberedList *list);

// After a decoded symbol's region was erased from the cell map: drops the slots whose centre
// cell is now erased (centres off the map stay), closes up the rest and clears the freed
// slots. Returns the place of the first dropped slot, or the remaining count when none was.
int32_t DropErasedRememberedCandidates(RememberedList *list, uint8_t *const *cells, int32_t map_rows,
                                       int32_t map_cols);

}  // namespace varnix
