// Symbol size choice and grid fit.
#pragma once

#include <cstdint>

#include "locate/candidate_geometry.h"
#include "core/geometry_types.h"
#include "locate/candidate_options.h"
#include "locate/probe_lines.h"

namespace varnix {

struct CandidateSize {
    int32_t rows;
    int32_t cols;
};

constexpr int kCandidateSizeCount = 36;

// The sizes the grid fit tries, in search order: rectangles wider than tall (entries 0..5),
// the 24 squares (6..29), rectangles taller than wide (30..35).
extern const CandidateSize CandidateSizeList[kCandidateSizeCount];

// First and last entry (inclusive) of CandidateSizeList searched for a reading mode:
// 1 normal 0..29, 2 mirrored 6..35, 3 both 0..35.
void CandidateSizeRange(int32_t reading_mode, int32_t *first, int32_t *last);

// Outcome of the grid fit.
enum class GridFit {
    kFitted,        // a size was chosen and its grid fitted; pattern_error is its clock-track error
    kNoGrid,        // outline not convex or too small, a corner could not be pushed, or no map:
                    // pattern_error and the fitted size are left as they were
    kDuplicate,     // the outline repeats a symbol stored in this call
    kNoSize,        // no size scored below kWorstClockScore; pattern_error = kWorstClockScore
    kSizeRejected,  // the best size failed the acceptance and no rescue applied; pattern_error = its score
};

// The error the best-attempt keeper sees for an outline that repeats a stored symbol: worse
// than any scored or unscored grid.
constexpr float kDuplicateSymbolError = 101.0f;

// What the grid fit reads besides the candidate: the image with the kernels of its probes, and
// the call's options.
struct GridFitInput {
    ProbeImage probe;
    CandidateOptions options;
};

// The sides of the oriented outline before the corner push, side k from corner k to k + 1: the
// size choice measures them.
struct OutlineSides {
    PointF v[4];
};

// The first step of turning the oriented `outline` into a module grid: clears the grid offsets
// and ink shares of an earlier candidate, tests the outline's convexity and pushes each corner
// along both of its sides while the half side behind it still shows ink. False (the grid fit's
// kNoGrid) when the outline is not convex, a side is too short, or a corner cannot be pushed.
bool PushGridOutline(const GridFitInput &in, CandidateGeometry *candidate, OutlineSides *sides);

// The rest of the grid fit on the pushed outline (the caller has ruled out a symbol stored
// already): projective map, size choice by the clock-track score, ink-spread correction of the
// outline and sub-module offset search. Never kDuplicate.
GridFit FitGridToOutline(const GridFitInput &in, const OutlineSides &sides, CandidateGeometry *candidate);

// Outline correction for ink spread measured along the clock tracks (g = background share
// minus ink share, in tenths): every side of q grows at both ends by g / 40 of a module
// (shrinks for negative g), first the sides spanning the `rows`, then those spanning the `cols`.
void CorrectOutlineForInkSpread(PointF q[4], int32_t g, int32_t rows, int32_t cols);

}  // namespace varnix
