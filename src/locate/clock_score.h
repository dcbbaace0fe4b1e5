// Clock-track score: how well a candidate module grid fits the symbol's alternating tracks.
#pragma once

#include <cstdint>

#include "locate/candidate_geometry.h"
#include "core/grey_view.h"

namespace varnix {

// Fixed-point unit of the score for a grid of r rows and k columns: the largest multiple of
// r*k not above 2048 when r*k < 2048, otherwise a multiple of k.
int32_t ClockTrackUnit(int32_t r, int32_t k);

// The score of a grid that cannot be scored, and the worst a scored grid can get.
constexpr float kWorstClockScore = 100.0f;

// A grid laid through the candidate's projective map for scoring: rows x cols modules, shifted
// by (du, dv) in unit symbol coordinates.
struct TrackGrid {
    int32_t rows;
    int32_t cols;
    float du;
    float dv;
};

// Mismatch percentage (0 best, 100 worst) of the clock tracks of `grid` on `image`, through the
// candidate's projective map, in its scoring style against its ink and background; 100 when a
// track's probes would leave the image or the map's denominator is out of range along it.
float ScoreClockTracks(const GreyView &image, const CandidateGeometry &candidate, const TrackGrid &grid);

// As ScoreClockTracks, for a caller that only needs scores below `give_up_at`: once the
// mismatch already summed guarantees a score of at least `give_up_at`, stops scoring and returns
// kWorstClockScore. Every score below `give_up_at` is returned exactly as ScoreClockTracks
// gives it.
float ScoreClockTracksBelow(const GreyView &image, const CandidateGeometry &candidate, const TrackGrid &grid,
                            float give_up_at);

}  // namespace varnix
