// Orientation of the finder pattern: which two adjacent sides of the working corners are the
// solid sides; the corner order is turned so that the L corner becomes P1.
#pragma once

#include "locate/candidate_geometry.h"
#include "core/grey_view.h"
#include "locate/candidate_options.h"
#include "locate/probe_lines.h"

namespace varnix {

// Sets the candidate's `outline` from its finder_corners and orients both. With the
// small_module option the straight-side test runs when the run test fails.
bool OrientFinderPattern(const ProbeImage &probe, const CandidateOptions &options, CandidateGeometry *candidate);

// Run test: probes lines parallel to every side for continuous ink (the grey range of the
// module colour in search pass `pass_number`).
bool FindSolidSidesByRuns(const ProbeImage &probe, int32_t pass_number, CandidateGeometry *candidate);

// Straight-side test: fits lines through ink points near each side, takes the two straightest
// adjacent ones as the solid sides and refits the working corners from them.
bool FindStraightInkSides(const GreyView &image, CandidateGeometry *candidate);

}  // namespace varnix
