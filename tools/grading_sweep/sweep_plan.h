// The lists of renders the sweep grades: the first sweep's, a grid over every 7.5 degrees, whole
// pitches moved by half a pixel, and random renders as users meet them.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "sweep_case.h"

namespace sweep {

// Keeps the cases of one angle, size or variant (each unset: all).
struct PlanFilter {
    double deg = NAN;
    int rows = 0, cols = 0;
    int variant = -1;

    bool Keeps(const Case &c) const;
};

// Pitches from `from` to `to` in steps of `step`, each with the first sweep's eight sizes, turns
// of 0, 5, 10, 20, 30 and 45 degrees (`wide`: ten more around the circle) and the three
// variants dark, light and mirror, on a canvas just holding the symbol, in this order.
std::vector<Case> FirstPlan(double from, double to, double step, bool wide);

// Pitches from `from` to `to` in steps of `step`, all sizes, the 48 turns 0, 7.5, ... 352.5
// degrees and all four variants, each with `data_sets` data (the size's fixed text, then random
// ones drawn from `seed`); placement, tones, quiet zone and supersampling as in `base`.
std::vector<Case> GridPlan(double from, double to, double step, int data_sets, uint64_t seed, const Case &base);

// Whole pitches from `from` to `to` px, the symbol's centre half a pixel off the canvas centre
// in both axes, so that every module edge of an upright or quarter-turned symbol falls on a
// pixel's middle; turns 0, 90, 180 and 270 degrees (`all_angles`: the 48), all sizes and
// variants, `data_sets` data each.
std::vector<Case> HalfPlan(int from, int to, bool all_angles, int data_sets, uint64_t seed, int supersample);

// `n` renders, the i-th drawn from stream i of `seed`: pitch uniform in 2-12 px, one of the 48
// turns, any size and variant, offset uniform in [0, 1) px along both axes, dark 20-60 on light
// 180-240, quiet zone 1-4 modules in half modules, random data.
std::vector<Case> RandomPlan(long n, uint64_t seed, int supersample);

// The distorted families: renders of clean symbols whose modules do not sit on the straight grid
// between their corners.
enum class Family { kWarp, kPerspective };
constexpr int kFamilyCount = 2;
extern const char *const kFamilyNames[kFamilyCount];
constexpr int kFamilyRenders = 36;
// The warp that moves the modules of these renders off the straight grid between their corners
// so that full grid nonuniformity is about 0.43 (grade 3) on average. A period of the symbol's
// width also bends the finder enough that the decoder misreads codewords of some 26 x 26.
constexpr double kFamilyWarp = 0.32, kFamilyWarpPeriod = 48.0;

// kFamilyRenders renders of `family`, the i-th drawn from its own stream of `seed`: pitches 6,
// 6.5, ... 10 px, four each, one per variant; squares of 18-36 modules with their fixed text;
// one of the 48 turns; offset uniform in [0, 1) px along both axes. kWarp: a warp of `warp`
// modules with a period of `warp_period` modules (0: the symbol's width); kPerspective: a
// keystone of 3-4 % along the columns and the rows, each either way.
std::vector<Case> FamilyPlan(Family family, uint64_t seed, double warp, double warp_period, int supersample);

}  // namespace sweep
