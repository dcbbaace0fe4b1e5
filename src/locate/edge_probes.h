// Edge probes: the module-colour test of a new candidate (from samples along straight lines of
// the working image, see probe_lines.h), the ink-border test, and the side
// refinement that pushes a candidate's sides onto the symbol's edges.
#pragma once

#include <cstdint>

#include "locate/candidate_geometry.h"
#include "core/geometry_types.h"
#include "core/grey_view.h"
#include "locate/candidate_options.h"
#include "locate/probe_lines.h"

namespace varnix {

// Module colour of a new candidate (P1 the L corner, P0 and P2 the leg ends): 0 dark modules,
// 255 light, 127 undecided. Also set as the candidate's ink.
uint8_t DetectFinderPolarity(const ProbeImage &probe, CandidateGeometry *candidate);

// True when some side of the working corners borders pixels of exactly the grey of the
// candidate's ink on its inner side (more than 3 of 8 probes). Corners too near the border set
// corner_count to 0.
bool HasFinderColourBorder(const GreyView &image, CandidateGeometry *candidate);

// What the side probes read: the image, the grey range of the module colour, whether the
// modules are dark, and whether the two-by-two maximum spread the ink.
struct SideProbe {
    ProbeImage probe;
    GreyRange ink_range;
    bool dark_ink;
    bool max_filtered;
};

// The side probes of a candidate of module colour `ink` in the call with `options`.
SideProbe SideProbeOf(const ProbeImage &probe, uint8_t ink, const CandidateOptions &options);

// Moves both ends of `side` along `direction` in steps of `step` pixels until the run probe
// stops seeing ink (step > 0) or starts seeing it (step <= 0). Returns max(G1, G2) * step for a
// positive step, 1.0 for a non-positive one, -1 / -2 / -3 when the side or direction is too
// short or the limit is below one step.
float PushSideToEdge(const SideProbe &probe, ProbeSegment *side, const ProbeSegment &direction, float ratio,
                     float step, float limit);

// Turns `side` about its start, moving its far end along `direction`, to the position of best
// ink count. Returns the chosen offset times the step, 0 when the best lies at the far limit,
// -1 / -2 / -3 on refusal.
float FindSideContrastMaximum(const SideProbe &probe, ProbeSegment *side, const ProbeSegment &direction,
                              float step, float limit);

// Refines the fourth corner P3 of `corners` by turning sides P0P3 and P2P3.
void RefineSidesAtFourthCorner(const SideProbe &probe, PointF corners[4]);

// One side-refinement stage: the step of the pushes, the band they may move in, and the
// share of a side that may miss ink.
struct RefineStage {
    float step;
    float band;
    float tolerance;
};

// Pushes every side of the `corner_count` corners from `first_side` on to the symbol edge,
// re-crosses the corners and scores their squareness. Returns 1 when every corner passed, else
// the first failing score (<= 0). When `corners_out_of_reach` is given, bit k is set in it for
// every half of an outward push towards corner k that was still seeing ink at the end of the
// stage's band (both halves of a side: bits of both its corners).
int32_t RefinePolygonSides(const SideProbe &probe, const RefineStage &stage, int32_t first_side, PointF *corners,
                           int32_t corner_count, uint32_t *corners_out_of_reach = nullptr);

// A stage whose outward pushes ran out of their band, still on ink, runs again (up to
// kMaxReachRepeats times) while some corner's pushes do not: the fourth corner, completed from
// the other three, can lie several modules inside the symbol, as can a leg end where the blob
// trace stopped short or every corner but the L of a candidate traced from a patch inside the
// symbol, and the shrinking bands of the stages may end before such a corner reaches the edge;
// the grid then lies a module or more off there. An outline whose pushes run out next to all
// four corners has no edge within reach on any side: a shadow, a region of noise, a shape that
// is no symbol, which further repeats would only walk outward. A repeat that ends so, or that
// spoils the corners' squareness, is undone and ends the repeats.
constexpr int kMaxReachRepeats = 8;
void RepeatStageOutOfReach(const SideProbe &probe, const RefineStage &stage, uint32_t corners_out_of_reach,
                           PointF *corners, int32_t corner_count);

// ---- Small shared helpers of the candidate geometry.

// Crossing of the side {S, s} with the line A + t D: t = ((A-S) x s) / c with
// c = D.col*s.row - D.row*s.col, and t = 0 when |c| <= 1. Not clamped.
PointF CrossSideWithLine(const ProbeSegment &side, PointF a, PointF d);

// Squareness score of the corner `corner` with neighbours `next` and `prev`, on integer
// vectors: -1 for legs under 14 px (squared length below 180), more than 8:1 apart or turning the
// wrong way, else 1 - |a.b| / (a x b): 1 for angles strictly between 45 and 135 degrees.
int32_t CornerSquareness(PointF corner, PointF next, PointF prev);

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
