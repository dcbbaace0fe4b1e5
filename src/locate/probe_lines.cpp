// Sampling along probe lines of the working image: in-range counts and the run statistics
// (count and spread of the colour changes) of a line, walked in 1/64-pixel fixed point. The
// fast forms read up to 64 samples at a time through the kernels (locate/probe_line_kernels.h)
// and test them together; the one-sample-at-a-time forms are their reference and take the
// walks they cannot bound.
#include "locate/probe_lines.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>

#include "core/line_walk.h"
#include "core/numeric.h"
#include "locate/probe_line_kernels.h"

namespace varnix {
namespace {

// The fixed-point walk of a run probe: n steps from the clamped start to the clamped end in
// units of 1/(64 n) pixel. Each step adds `add` to an axis's accumulator; every time the
// accumulator reaches `v_unit` the axis moves one pixel in its direction and loses `v_unit`.
struct RunWalk {
    int64_t v_unit;
    int32_t row, col;
    int32_t step_row, step_col;  // +1 or -1
    int64_t acc_row, acc_col;
    int64_t add_row, add_col;
};

// False when no pixel lies one pixel inside the image.
bool SetUpRunWalk(const GreyView &image, const ProbeSegment &segment, int32_t n, RunWalk *w) {
    if (image.rows < 3 || image.cols < 3) return false;
    PointF start, end;
    ClampedProbeEnds(image, segment, &start, &end);
    const float r_start = start.row, c_start = start.col;
    const float r_end = end.row, c_end = end.col;

    w->v_unit = 64 * static_cast<int64_t>(n);
    const float v_float = static_cast<float>(w->v_unit);
    const int32_t d_row = TruncToInt(64.0f * (r_end - r_start));
    const int32_t d_col = TruncToInt(64.0f * (c_end - c_start));
    w->step_row = d_row < 0 ? -1 : 1;
    w->step_col = d_col < 0 ? -1 : 1;
    w->add_row = d_row < 0 ? -static_cast<int64_t>(d_row) : d_row;
    w->add_col = d_col < 0 ? -static_cast<int64_t>(d_col) : d_col;

    w->row = TruncToInt(r_start);
    w->col = TruncToInt(c_start);
    w->acc_row = TruncToInt64((r_start - static_cast<float>(w->row)) * v_float);
    w->acc_col = TruncToInt64((c_start - static_cast<float>(w->col)) * v_float);
    if (w->step_row < 0) w->acc_row = w->v_unit - w->acc_row - 1;
    if (w->step_col < 0) w->acc_col = w->v_unit - w->acc_col - 1;
    return true;
}

// Change count and position sums of the in-range state along a probe.
struct RunChanges {
    int64_t count = 0;
    int64_t changes = 0;
    int64_t sum_j = 0;
    int64_t sum_j2 = 0;
};

RunStatistics FinishRunStatistics(const RunChanges &s, int32_t n) {
    RunStatistics out{static_cast<int32_t>(s.count), 0, static_cast<int32_t>(std::min<int64_t>(s.changes, INT32_MAX))};
    // One change has no spread (j^2 - j^2 / 1 = 0): the divisions are left out.
    if (s.changes > 1) {
        const int64_t nn = static_cast<int64_t>(n) * n;
        const int64_t spread_sum = s.sum_j2 - DivideTruncating(s.sum_j * s.sum_j, s.changes);
        out.spread = static_cast<int32_t>(DivideTruncating(spread_sum * 100, s.changes * nn));
    }
    return out;
}

// Longest probe that the word-at-a-time walk takes: its accumulators fit 32 bits, and its
// position sums and end-point arithmetic stay far inside 64 bits.
constexpr int32_t kMaxFastRunSamples = 1 << 20;

// Grey range [low, high] as an unsigned offset test, grey - low <= span.
struct GreyWindow {
    uint32_t low;
    uint32_t span;
};

// The window of a grey range; false when no grey lies in it.
bool WindowOf(GreyRange range, GreyWindow *window) {
    const int32_t lo = std::max(range.low, 0);
    const int32_t hi = std::min(range.high, 255);
    if (lo > hi) return false;
    *window = GreyWindow{static_cast<uint32_t>(lo), static_cast<uint32_t>(hi - lo)};
    return true;
}

// The walk one sample at a time, clamping every read into the image: the general form, for
// walks whose end position could round past the image border or whose sums could grow large.
RunStatistics ScanRunWalkPerSample(const GreyView &image, RunWalk w, GreyWindow window, int32_t n) {
    const int32_t last_row = image.rows - 1, last_col = image.cols - 1;
    RunChanges s;
    bool previous = false;
    // A 64-bit counter: n may be as large as int32 allows, and j runs to n inclusive.
    for (int64_t j = 0; j <= n; ++j) {
        const uint32_t grey = image.At(ClampI(w.row, 0, last_row), ClampI(w.col, 0, last_col));
        const bool in = grey - window.low <= window.span;
        if (j == 0) previous = in;
        s.count += in ? 1 : 0;
        if (in != previous) {
            ++s.changes;
            s.sum_j += j;
            s.sum_j2 += j * j;
        }
        previous = in;
        w.acc_row += w.add_row;
        while (w.acc_row >= w.v_unit) {
            w.row += w.step_row;
            w.acc_row -= w.v_unit;
        }
        w.acc_col += w.add_col;
        while (w.acc_col >= w.v_unit) {
            w.col += w.step_col;
            w.acc_col -= w.v_unit;
        }
    }
    return FinishRunStatistics(s, n);
}

// add / v_unit: a step moves an axis less than one pixel unless the probe is longer than its
// sample count, so the quotient is nearly always 0 or 1 and taken without dividing.
inline Quotient StepQuotient(int64_t add, int64_t v_unit) {
    if (add < v_unit) return Quotient{0, add};
    if (add < 2 * v_unit) return Quotient{1, add - v_unit};
    return Divide(add, v_unit);
}

CarryAxis MakeCarryAxis(int64_t acc, int64_t add, int64_t v_unit, int32_t step) {
    const Quotient per_step = StepQuotient(add, v_unit);
    return CarryAxis{static_cast<int32_t>(acc - v_unit), static_cast<int32_t>(per_step.rem),
                     static_cast<int32_t>(per_step.quot) * step, step};
}

// One step of an axis: the pixels it moves. Masks rather than branches, which the irregular
// moves of a slanted line would mispredict.
inline int32_t StepAxis(CarryAxis *a, int32_t v_unit) {
    a->acc += a->rem;
    const int32_t carry = ~(a->acc >> 31);  // all ones on a carry
    a->acc -= v_unit & carry;
    return a->base + (a->step & carry);
}

inline void StepWalk(CarryWalk *w) {
    w->row += StepAxis(&w->rows, w->v_unit);
    w->col += StepAxis(&w->cols, w->v_unit);
}

// Signed pixels an axis of a walk with v_unit = 64 n, starting with 0 <= acc < v_unit, has
// moved after its n steps: n base + the carries of acc + n rem over v_unit. With rem = 64 a + b,
// (acc + n rem) / (64 n) = a + (acc + n b) / (64 n), and the last term is 0 or 1.
int64_t MovesAfterWalk(int64_t acc, const CarryAxis &a, int64_t n) {
    const int64_t whole = a.rem >> 6;
    const int64_t last = acc + n * (a.rem & 63) >= 64 * n ? 1 : 0;
    return n * a.base + a.step * (whole + last);
}

// Greys of the next `count` samples (at most 64), one at a time. The walk is held in a local
// for the loop, which the byte stores into `greys` could otherwise alias.
void GatherGreys(const GreyView &image, CarryWalk *w, int32_t count, uint8_t *greys) {
    CarryWalk walk = *w;
    for (int32_t i = 0; i < count; ++i) {
        greys[i] = image.At(walk.row, walk.col);
        StepWalk(&walk);
    }
    *w = walk;
}

// The box of rows row_a..row_b and columns col_a..col_b (either way round) in which every
// position of a walk lies.
struct WalkBox {
    int32_t row_a, row_b, col_a, col_b;
};

// Set bits of a word, summed in place: std::popcount calls a library routine on CPUs without
// the population count instruction, which the baseline x86-64 build must assume.
inline int32_t CountSetBits(uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555u);
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fu;
    return static_cast<int32_t>((x * 0x0101010101010101u) >> 56);
}

// Bits first..last - 1 of a word (0 <= first, last <= 64; none when last <= first).
inline uint64_t BitRange(int32_t first, int32_t last) {
    first = std::max(first, 0);
    last = std::min(last, 64);
    if (last <= first) return 0;
    const uint64_t below_last = last == 64 ? ~uint64_t{0} : (uint64_t{1} << last) - 1;
    return below_last & ~((uint64_t{1} << first) - 1);
}

// A walk's samples read up to 64 at a time as words of in-range bits: by the kernels' vector
// lanes where the level has them (the view's rows lie its stride apart), else one at a time.
// Every position of the walk lies in its box, inside the image.
class InRangeWords {
public:
    InRangeWords(const ProbeImage &probe, const CarryWalk &walk, const WalkBox &box, GreyWindow window)
        : kernels_(*probe.kernels), image_(probe.image), walk_(walk), window_(window) {
        if (kernels_.start_lanes == nullptr) return;
        const int64_t stride = image_.stride;
        lanes_.origin = image_.Row(walk.row) + walk.col;
        const int64_t reach = std::abs(static_cast<int64_t>(box.col_b) - box.col_a) +
                              std::abs(static_cast<int64_t>(box.row_b) - box.row_a) * std::abs(stride);
        by_lanes_ = kernels_.start_lanes(walk_, stride, reach, &lanes_);
    }

    // The bits of the next `count` samples (at most 64); bits from `count` on are 0.
    uint64_t Next(int32_t count) {
        uint64_t bits;
        if (by_lanes_) {
            bits = kernels_.lanes_in_range(&lanes_, count, window_.low, window_.span);
        } else {
            GatherGreys(image_, &walk_, count, lanes_.greys);
            bits = kernels_.in_range_bits(lanes_.greys, window_.low, window_.span);
        }
        return bits & BitRange(0, count);
    }

private:
    const ProbeLineKernels &kernels_;
    GreyView image_;
    CarryWalk walk_;
    GreyWindow window_;
    bool by_lanes_ = false;
    LaneWalk lanes_;
};

// The same walk without branches per sample: the in-range states of 64 samples at a time go
// into one word, from which the count is a population count and the changes are the bits that
// differ from their predecessor.
RunStatistics ScanRunWalkByWords(InRangeWords &words, int32_t n) {
    RunChanges s;
    uint64_t previous = 0;
    for (int32_t first = 0; first <= n; first += 64) {
        const int32_t samples = std::min(64, n + 1 - first);
        const uint64_t bits = words.Next(samples);
        const uint64_t valid = BitRange(0, samples);
        if (first == 0) previous = bits & 1;  // the first sample compares with itself
        uint64_t changed = (bits ^ ((bits << 1) | previous)) & valid;
        previous = (bits >> (samples - 1)) & 1;
        s.count += CountSetBits(bits);
        while (changed != 0) {
            const int64_t j = first + std::countr_zero(changed);
            ++s.changes;
            s.sum_j += j;
            s.sum_j2 += j * j;
            changed &= changed - 1;
        }
    }
    return FinishRunStatistics(s, n);
}

// The walk of a run probe in carry form, with the box its positions lie in; false when its end
// position could lie outside the image or its sums could grow large (the per-sample walk takes
// it then). The walk is monotonic in each axis, so its first and last positions bound every read.
bool RunWalkByWords(const GreyView &image, const RunWalk &w, int32_t n, CarryWalk *walk, WalkBox *box) {
    const bool starts_whole = w.acc_row >= 0 && w.acc_row < w.v_unit && w.acc_col >= 0 && w.acc_col < w.v_unit;
    if (n > kMaxFastRunSamples || !starts_whole) return false;
    *walk = CarryWalk{static_cast<int32_t>(w.v_unit), w.row, w.col,
                      MakeCarryAxis(w.acc_row, w.add_row, w.v_unit, w.step_row),
                      MakeCarryAxis(w.acc_col, w.add_col, w.v_unit, w.step_col)};
    const int64_t end_row = w.row + MovesAfterWalk(w.acc_row, walk->rows, n);
    const int64_t end_col = w.col + MovesAfterWalk(w.acc_col, walk->cols, n);
    if (end_row < 0 || end_row > image.rows - 1 || end_col < 0 || end_col > image.cols - 1) return false;
    *box = WalkBox{w.row, static_cast<int32_t>(end_row), w.col, static_cast<int32_t>(end_col)};
    return true;
}

// The samples of a line that an in-range count takes: first..last, those in [band_lo, band_hi)
// twice.
struct CountedSamples {
    int32_t first, last, band_lo, band_hi;
};

// The in-range count of the samples `c` of a line, 64 at a time.
int64_t CountInRangeByWords(InRangeWords &words, const CountedSamples &c) {
    int64_t total = 0;
    const int32_t count = c.last - c.first + 1;
    for (int32_t done = 0; done < count; done += 64) {
        const uint64_t bits = words.Next(std::min(64, count - done));
        const int32_t index = c.first + done;  // of bit 0
        total += CountSetBits(bits) + CountSetBits(bits & BitRange(c.band_lo - index, c.band_hi - index));
    }
    return total;
}

// The walk of a fixed-point line in carry form: each step moves step_q pixels and one more
// when the remainder carries (step_r < den).
CarryWalk CarryWalkOfLine(const FixedPointLine &l) {
    return CarryWalk{static_cast<int32_t>(l.den), static_cast<int32_t>(l.qr), static_cast<int32_t>(l.qc),
                     CarryAxis{static_cast<int32_t>(l.rr - l.den), static_cast<int32_t>(l.step_rr),
                               static_cast<int32_t>(l.step_qr), 1},
                     CarryAxis{static_cast<int32_t>(l.rc - l.den), static_cast<int32_t>(l.step_rc),
                               static_cast<int32_t>(l.step_qc), 1}};
}

// The in-range count of the samples `c` of the line of n samples along `segment`.
int64_t CountInRangeOnSegment(const ProbeImage &probe, const ProbeSegment &segment, GreyRange range, int32_t n,
                              const CountedSamples &c) {
    GreyWindow window;
    if (!WindowOf(range, &window)) return 0;
    // The line's walk clamps both ends inside the image.
    const PointF start{segment.row, segment.col};
    const PointF end{segment.row + segment.drow, segment.col + segment.dcol};
    if (probe.kernels != nullptr && n <= kMaxFastRunSamples) {
        const FixedPointLine l = StartFixedPointLine(probe.image, start, end, n, c.first);
        InRangeWords words(probe, CarryWalkOfLine(l), WalkBox{l.row_a, l.row_b, l.col_a, l.col_b}, window);
        return CountInRangeByWords(words, c);
    }
    int64_t count = 0;
    WalkFixedPointLine(probe.image, start, end, n, c.first, c.last, [&](int32_t i, int32_t r, int32_t col) {
        if (probe.image.At(r, col) - window.low <= window.span) count += (c.band_lo <= i && i < c.band_hi) ? 2 : 1;
    });
    return count;
}

}  // namespace

void ClampedProbeEnds(const GreyView &image, const ProbeSegment &segment, PointF *start, PointF *end) {
    *start = ClampPointInside(image, PointF{segment.row, segment.col}, kLineInset);
    *end = ClampPointInside(image, PointF{segment.row + segment.drow, segment.col + segment.dcol}, kLineInset);
}

int32_t CountInRangeAlongSegment(const ProbeImage &probe, const ProbeSegment &segment, GreyRange range, int32_t n) {
    if (n <= 10) return 0;
    return static_cast<int32_t>(CountInRangeOnSegment(probe, segment, range, n, CountedSamples{0, n - 1, 0, 0}));
}

int32_t CountInRangeWeighted(const ProbeImage &probe, const ProbeSegment &segment, GreyRange range, int32_t n) {
    if (n <= 10) return 0;
    const int32_t band_lo = n / 4;
    const int32_t band_hi = 3 * n / 4;
    const int64_t count = CountInRangeOnSegment(probe, segment, range, n, CountedSamples{1, n - 2, band_lo, band_hi});
    // Indices 1..n-2 inside [n/4, 3n/4).
    int64_t lo = band_lo < 1 ? 1 : band_lo;
    int64_t hi = band_hi - 1 > n - 2 ? n - 2 : band_hi - 1;
    const int64_t m = hi >= lo ? hi - lo + 1 : 0;
    return static_cast<int32_t>(count * (n - 2) / ((n - 2) + m));
}

// By words wherever the walk's reads are bounded (when the probe has kernels), else one sample
// at a time. Every read of the words lies inside the image: the walk starts and ends inside, and
// is monotonic in each axis.
RunStatistics ScanLineRunStatistics(const ProbeImage &probe, const ProbeSegment &segment, GreyRange range,
                                    int32_t n) {
    if (n < 5) return RunStatistics{0, 0, 0};
    RunWalk w;
    GreyWindow window;
    if (!SetUpRunWalk(probe.image, segment, n, &w) || !WindowOf(range, &window)) return RunStatistics{0, 0, 0};
    CarryWalk walk;
    WalkBox box;
    if (probe.kernels != nullptr && RunWalkByWords(probe.image, w, n, &walk, &box)) {
        InRangeWords words(probe, walk, box, window);
        return ScanRunWalkByWords(words, n);
    }
    return ScanRunWalkPerSample(probe.image, w, window, n);
}

uint64_t InRangeBitsScalar(const uint8_t *greys, uint32_t low, uint32_t span) {
    uint64_t bits = 0;
    for (int32_t i = 0; i < 64; ++i) bits |= static_cast<uint64_t>(greys[i] - low <= span) << i;
    return bits;
}

}  // namespace varnix
