// Quick print-quality measures: print growth and grid nonuniformity along the clock tracks,
// and symbol contrast from the block thresholding's grey extremes. They need nothing but what
// the decoder holds for the symbol it has just decoded.
#pragma once

#include <cstdint>

#include "core/geometry_types.h"
#include "core/grey_view.h"
#include "grading/grading_inputs.h"

namespace varnix {

// Print growth along one clock track: (ink share in percent - 50) / 15, so 0 for exactly half
// ink, +1 for 65 %. Track 0 is the clock track along the last module column, track 1 the one
// along the last module row (of the decoded matrix; a mirrored symbol is measured along the
// same tracks as its unmirrored twin). The share counts the samples in 0..127 (dark ink) or
// above 127 (ink 255) along the track's module centres on the working image (the walk of core/line_walk.h); a track too short
// to be sampled counts no ink. -1 when mask bit 1 is off; -100 for a symbol under 7 modules a
// side or another track number.
float MeasurePrintGrowth(const GreyView &image, const SymbolGrid &grid, uint8_t ink, int32_t grading_flags,
                         int32_t track);

// Largest deviation of a clock-track module centre from its predicted place, in module pitches,
// over both clock tracks. -1 when mask bit 3 is off; -100 for a symbol under 7 modules a side;
// 1.0 as soon as a search line leaves the image (or the map degenerates).
float MeasureClockTrackNonuniformity(const GreyView &image, const SymbolGrid &grid, uint8_t ink,
                                     int32_t grading_flags);

// Status of FindModuleCentreOnLine.
constexpr float kCentreSearched = 0.0f;
constexpr float kCentreLineTooShort = 1.0f;
constexpr float kCentreLineLeavesImage = 255.0f;

// Searches the line of four module steps centred on `a` (one step is b - a) for the run of
// module-coloured samples (grey within 128 of `ink`) whose centre lies nearest the middle, and
// moves *centre to the middle of that run. *centre becomes b when no run qualifies (none met,
// or the run reaching the line's end or covering three quarters of it), and stays untouched for
// a line under 4 pixels. Returns one of the statuses above.
float FindModuleCentreOnLine(const GreyView &image, uint8_t ink, PointF a, PointF b, PointF *centre);

// Symbol contrast in percent from the blocks under a 21 x 21 lattice over the outline
// (outline[1] the L corner): (highest block maximum - lowest block minimum + 4) x 100 / 256 over
// the blocks with a spread. 0 when mask bit 2 is off; 1 when no block with a spread lies under it.
uint8_t MeasureSymbolContrast(const BlockGreyRange &blocks, const PointF outline[4], int32_t grading_flags);

}  // namespace varnix
