// The angles the grading measures work with, rounded to six decimal places: the rounding is
// part of their results, so every measure uses these values rather than the exact ones.
#pragma once

namespace varnix {

constexpr double kSixPlaceQuarterPi = 0.785398;
constexpr double kSixPlaceHalfPi = 1.570796;
constexpr double kSixPlacePi = 3.141593;
constexpr double kSixPlaceTwoPi = 6.283185;

}  // namespace varnix
