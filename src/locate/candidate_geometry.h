// The candidate's geometry and the sampling tables that bend its grid.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/geometry_types.h"
#include "core/limits.h"

namespace varnix {

// The candidate's geometry and projective map. Written by blob tracing (corners, ink), the edge
// probes and the candidate decoder (finder_corners), orientation and grid fit (outline, size,
// pitches, clock spread, pattern_error), the projective map; restored by the best-attempt
// keeper; read by sampling, the result writer and the grading.
struct CandidateGeometry {
    PointF finder_corners[4];  // working corners P0..P3, P1 the L corner
    PointF outline[4];         // symbol outline Q0..Q3, the reported corners
    int32_t corner_count;      // 0, 3 or 4
    uint8_t ink;               // module colour: 0 dark, 255 light, 127 unknown
    uint8_t background;        // BackgroundOf(ink), set with ink
    int32_t fitted_rows;
    int32_t fitted_cols;
    float row_pitch;
    float col_pitch;
    int32_t clock_dark_tenths[2];
    int32_t clock_light_tenths[2];
    uint8_t solid_sides[4];
    float pattern_error;    // clock-track mismatch of the current grid
    int32_t scoring_style;  // clock-track scoring style of the candidate decoder
    ProjectiveMap projective_map;
    float grid_offset_u;  // sub-module grid offsets, symbol units
    float grid_offset_v;
};

// The clock-track error of no attempt at all: every candidate starts from it, and any
// measured attempt is better.
constexpr float kNoAttemptError = 9999.0f;

// Module colours of `ink`: dark and light modules, and not yet known.
constexpr uint8_t kDarkInk = 0;
constexpr uint8_t kLightInk = 255;
constexpr uint8_t kUnknownInk = 127;

// The background grey of a module colour: its complement (127 gives 128).
constexpr uint8_t BackgroundOf(uint8_t ink) { return static_cast<uint8_t>(255 - ink); }

// Sets the candidate's module colour; `background` follows it here and nowhere else.
inline void SetCandidateInk(CandidateGeometry *candidate, uint8_t ink) {
    candidate->ink = ink;
    candidate->background = BackgroundOf(ink);
}

// Edge-profile and clock alignment tables of the sampling. Owned by the edge-profile
// correction and the clock alignment (wired in with them); read by the module sampling.
struct SamplingTables {
    PointF side_bow_tables[4][kMaxModules];
    float clock_offsets[4][kMaxModules];
};

}  // namespace varnix
