// Orientation of the finder pattern: which two adjacent sides of the working corners are the
// solid sides; the corner order is turned so that the L corner becomes P1.
#pragma once

#include "core/decoder_context.h"

namespace varnix {

// Sets `outline` from finder_corners and orients both. With small_module 1 the straight-side
// test runs when the run test fails.
bool OrientFinderPattern(DM_Decoder *decoder);

// Run test: probes lines parallel to every side for continuous ink.
bool FindSolidSidesByRuns(DM_Decoder *decoder);

// Straight-side test: fits lines through ink points near each side, takes the two straightest
// adjacent ones as the solid sides and refits the working corners from them.
bool FindStraightInkSides(DM_Decoder *decoder);

}  // namespace varnix
