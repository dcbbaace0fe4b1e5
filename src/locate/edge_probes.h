// Edge probes: the module-colour test of a new candidate (from samples along straight lines of
// the working image, see probe_lines.h), the ink-border test, and the side
// refinement that pushes a candidate's sides onto the symbol's edges.
#pragma once

#include <cstdint>

#include "core/decoder_context.h"
#include "core/geometry_types.h"
#include "locate/probe_lines.h"

namespace varnix {

// Module colour of a new candidate (P1 the L corner, P0 and P2 the leg ends): 0 dark modules,
// 255 light, 127 undecided. Also stored in decoder->candidate.ink.
uint8_t DetectFinderPolarity(DM_Decoder *decoder);

// True when some side of the working corners borders pixels of exactly the grey `ink` on its
// inner side (more than 3 of 8 probes). Corners too near the border set corner_count to 0.
bool HasFinderColourBorder(DM_Decoder *decoder);

// Moves both ends of `side` along `direction` in steps of `step` pixels until the run probe
// stops seeing ink (step > 0) or starts seeing it (step <= 0). Returns max(G1, G2) * step for a
// positive step, 1.0 for a non-positive one, -1 / -2 / -3 when the side or direction is too
// short or the limit is below one step.
float PushSideToEdge(DM_Decoder *decoder, ProbeSegment *side, const ProbeSegment &direction, float ratio,
                     float step, float limit);

// Turns `side` about its start, moving its far end along `direction`, to the position of best
// ink count. Returns the chosen offset times the step, 0 when the best lies at the far limit,
// -1 / -2 / -3 on refusal.
float FindSideContrastMaximum(DM_Decoder *decoder, ProbeSegment *side, const ProbeSegment &direction,
                              float step, float limit);

// Refines the fourth corner P3 by turning sides P0P3 and P2P3. Returns 0.
int32_t RefineSidesAtFourthCorner(DM_Decoder *decoder);

// Pushes every side from `first_side` on to the symbol edge, re-crosses the corners and scores
// their squareness. Returns 1 when every corner passed, else the first failing score (<= 0).
int32_t RefinePolygonSides(DM_Decoder *decoder, float step, float band, float tolerance, int32_t first_side);

// Moves a point that lies within m pixels of the image border to m pixels inside it.
void ClampPointInsideMargin(DM_Decoder *decoder, float *row, float *col, int32_t m);

// ---- Small shared helpers of the candidate geometry.

// Crossing of the side {S, s} with the line A + t D: t = ((A-S) x s) / c with
// c = D.col*s.row - D.row*s.col, and t = 0 when |c| <= 1. Not clamped.
PointF CrossSideWithLine(const ProbeSegment &side, PointF a, PointF d);

// Squareness score of the corner `corner` with neighbours `next` and `prev`, on integer
// vectors: -1 for legs under 14 px (squared length below 180), more than 8:1 apart or turning the
// wrong way, else 1 - |a.b| / (a x b): 1 for angles strictly between 45 and 135 degrees.
int32_t CornerSquareness(PointF corner, PointF next, PointF prev);

// Grey levels [low, high] that count as a module colour.
struct GreyRange {
    int32_t low;
    int32_t high;
};

// Bounds of the module colour on the background-normalised image of search pass 2, where the
// grey is no longer exactly 0 or 255: light modules from `light_low` up, dark ones up to
// `dark_high`. The edge probes take a narrower band than the orientation's run probes.
struct SecondPassInkBand {
    int32_t light_low;
    int32_t dark_high;
};
constexpr SecondPassInkBand kEdgeProbeInkBand{241, 14};
constexpr SecondPassInkBand kOrientationInkBand{237, 18};

// The grey range that counts as module colour `ink` (0 dark, else light): exactly 0 or 255
// on the thresholded image of pass 1, the given band in pass 2.
GreyRange InkRange(uint8_t ink, int32_t pass_number, SecondPassInkBand second_pass_band);

// Fewest in-range samples of a w-sample run probe that still count as a clustered run: below
// it (with the in-range samples clustered) the ink has ended. An image after the two-by-two
// maximum filter (prefilter 5) spreads ink, so the bound drops to w / 8 there; otherwise it is
// w x 106 / 256, about 41 %.
inline int32_t SparseRunBound(int32_t w, bool max_filtered) { return max_filtered ? w / 8 : w * 106 / 256; }


}  // namespace varnix
