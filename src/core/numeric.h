// Float-to-integer conversions used everywhere a computed coordinate or value becomes an integer.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace varnix {

// Truncates toward zero, saturating at the int32 range; NaN gives 0.
inline int32_t TruncToInt(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Rounds to the nearest integer, halves away from zero, saturating; NaN gives 0.
inline int32_t RoundToInt(double v) {
    if (!(v == v)) return 0;
    return TruncToInt(std::round(v));
}

// Rounds half away from zero into int64, saturating at +-limit (a whole number well inside the
// int64 range); NaN gives `if_nan`, chosen by the caller so that a value that is not a number
// lands where it does no harm.
inline int64_t RoundSaturated(double v, double limit, int64_t if_nan) {
    if (!(v == v)) return if_nan;
    const double r = std::round(v);
    return static_cast<int64_t>(r > limit ? limit : (r < -limit ? -limit : r));
}

// Image positions beyond this are far outside any image.
constexpr double kFarCoordinate = 1.0e12;

// An image position rounded for a walk: saturating far outside any image, NaN far out too, so
// that walk arithmetic on it cannot overflow and a walk bounded by it stops at once.
inline int64_t RoundPosition(double v) { return RoundSaturated(v, kFarCoordinate, static_cast<int64_t>(kFarCoordinate)); }

// Truncation for 64-bit results.
inline int64_t TruncToInt64(double v) {
    if (!(v == v)) return 0;
    if (v >= 9223372036854775807.0) return INT64_MAX;
    if (v <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(v);
}

// Clamps v into [lo, hi]; NaN cannot pass (it gives lo).
inline float ClampF(float v, float lo, float hi) {
    if (v >= lo) {
        return v <= hi ? v : hi;
    }
    return lo;
}

// Checked size_t product and sum for buffer sizes; false on overflow.
inline bool CheckedMul(std::size_t a, std::size_t b, std::size_t *out) { return !__builtin_mul_overflow(a, b, out); }
inline bool CheckedAdd(std::size_t a, std::size_t b, std::size_t *out) { return !__builtin_add_overflow(a, b, out); }

// The least power of two that is at least v (1 for v of 1 or less); v at most 2^30.
inline int32_t NextPowerOfTwo(int32_t v) {
    int32_t p = 1;
    while (p < v) p *= 2;
    return p;
}

inline int32_t ClampI(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Clamps v into the grey range 0..255.
inline uint8_t ClampGrey(int32_t v) { return static_cast<uint8_t>(ClampI(v, 0, 255)); }

// value / divisor truncated toward zero (divisor not 0), as the integer division gives it, but
// through the double-precision divider where that is exact: it pipelines, where a 64-bit integer
// division stalls for tens of cycles. For |value| below 2^53 (and a divisor of that size, both
// then exact doubles) an inexact quotient lies at least 1/|divisor| from every integer, more
// than the rounding error of the correctly rounded double quotient, so truncating the double
// gives the integer quotient. Larger values take the integer division.
constexpr int64_t kExactDoubleLimit = int64_t{1} << 53;

// The double-precision form alone, for operands known to lie below 2^53 in magnitude.
inline int64_t DivideSmallTruncating(int64_t value, int64_t divisor) {
    return static_cast<int64_t>(static_cast<double>(value) / static_cast<double>(divisor));
}

inline int64_t DivideTruncating(int64_t value, int64_t divisor) {
    if (value > -kExactDoubleLimit && value < kExactDoubleLimit && divisor > -kExactDoubleLimit &&
        divisor < kExactDoubleLimit) {
        return DivideSmallTruncating(value, divisor);
    }
    return value / divisor;
}

// n / d rounded toward minus infinity (d not 0).
inline int64_t FloorDivide(int64_t n, int64_t d) {
    const int64_t q = n / d;
    return (n % d != 0 && (n < 0) != (d < 0)) ? q - 1 : q;
}

// A non-negative value divided by a positive divisor: value = quot x divisor + rem, 0 <= rem < divisor.
struct Quotient {
    int64_t quot;
    int64_t rem;
};

inline Quotient Divide(int64_t value, int64_t divisor) {
    const int64_t quot = DivideTruncating(value, divisor);
    return Quotient{quot, value - quot * divisor};
}

// (v + d) / divisor from the quotients of v and d (both non-negative, divisor positive): the same
// result as the division, without dividing again.
inline int64_t QuotientOfSum(Quotient v, Quotient d, int64_t divisor) {
    return v.quot + d.quot + (v.rem + d.rem >= divisor ? 1 : 0);
}

// (v - d) / divisor truncated toward zero, from the quotients of v and d (both non-negative,
// divisor positive). The floor comes from the remainders; a negative inexact quotient then
// moves up by one to truncate toward zero.
inline int64_t QuotientOfDifference(Quotient v, Quotient d) {
    const int64_t floor = v.quot - d.quot - (v.rem < d.rem ? 1 : 0);
    return floor < 0 && v.rem != d.rem ? floor + 1 : floor;
}

}  // namespace varnix
