// Input layout of the fuzz_decode target and the mapping of its option bytes to option values,
// shared by the target and by make_fuzz_seeds, which writes its seeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace fuzz_decode {

// Byte offsets of the header (the layout is described at the top of fuzz_decode.cpp).
constexpr size_t kRowsAt = 0;
constexpr size_t kColsAt = 2;
constexpr size_t kMarginAt = 4;
constexpr size_t kPercentAt = 5;
constexpr size_t kDecoderOptionsAt = 6;  // 1001, then 1002
constexpr size_t kFirstRecordAt = 8;
constexpr size_t kSecondRecordAt = 17;
constexpr size_t kHeaderBytes = 26;
constexpr int kRecordOptions = 9;

// The nine record options in their order, then the two decoder options.
enum Field : int {
    kMaxSymbols,
    kPolarity,
    kReadingMode,
    kEffort,
    kGradingFlags,
    kSearchMode,
    kSpare,
    kPrefilter,
    kSmallModule,
    kAperture,        // decoder option 1001
    kRefinedCentres,  // decoder option 1002
    kFieldCount
};

struct ValueRange {
    int32_t lo, hi;
};

// Valid range of each field (spare accepts any non-negative value; 0..2 is enough to show
// that it is kept).
constexpr ValueRange kRanges[kFieldCount] = {{1, 400}, {1, 3}, {1, 3}, {0, 6}, {0, 0xFFFF}, {0, 3},
                                             {0, 2},   {0, 6}, {0, 1}, {1, 100}, {0, 1}};

// Byte values from here on (one in 16) give a value outside the field's range or on its edge.
constexpr int kFirstEdgeByte = 240;

constexpr int32_t kFullGrading = 0xFFFF;
// Wanted symbol counts: mostly few, so that passes end early as well as late.
constexpr int32_t kMaxSymbolValues[8] = {1, 1, 2, 3, 4, 10, 11, 400};
// Grading masks: 0, the quick masks 1..15 one each, and full grading twice.
constexpr int kGradingChoices = 18;

// Value of an in-range byte (below kFirstEdgeByte).
inline int32_t InRangeValue(Field f, uint8_t b) {
    switch (f) {
        case kMaxSymbols:
            return kMaxSymbolValues[b % 8];
        case kGradingFlags:
            return b % kGradingChoices >= 16 ? kFullGrading : b % kGradingChoices;
        default:
            return kRanges[f].lo + b % (kRanges[f].hi - kRanges[f].lo + 1);
    }
}

// Negative, just below the bottom, just past the top, past the grading mask's top, and the
// two extremes.
inline int32_t EdgeValue(Field f, int k) {
    switch (k % 6) {
        case 0: return INT32_MIN;
        case 1: return -1;
        case 2: return kRanges[f].lo - 1;
        case 3: return kRanges[f].hi + 1;
        case 4: return 0x10000;
        default: return INT32_MAX;
    }
}

inline int32_t OptionValue(Field f, uint8_t b) {
    return b >= kFirstEdgeByte ? EdgeValue(f, b - kFirstEdgeByte) : InRangeValue(f, b);
}

// The byte of edge value k (0..5: INT32_MIN, -1, bottom - 1, top + 1, 0x10000, INT32_MAX).
constexpr uint8_t EdgeByte(int k) { return static_cast<uint8_t>(kFirstEdgeByte + k); }

// The first byte that maps to `value` (for the seeds); aborts when none does.
inline uint8_t ByteFor(Field f, int32_t value) {
    for (int b = 0; b < kFirstEdgeByte; ++b)
        if (InRangeValue(f, static_cast<uint8_t>(b)) == value) return static_cast<uint8_t>(b);
    for (int k = 0; k < 6; ++k)
        if (EdgeValue(f, k) == value) return EdgeByte(k);
    std::abort();
}

}  // namespace fuzz_decode
