// Sampling along probe lines of the working image: in-range counts and the run statistics
// (count and spread of the colour changes) of a line, walked in 1/64-pixel fixed point. The
// fast forms read up to 64 samples at a time through the decoder's kernels
// (locate/probe_line_kernels.h) and test them together; the one-sample-at-a-time forms are
// their reference and take the walks they cannot bound.
#include "locate/probe_lines.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>

#include "core/numeric.h"
#include "locate/kernels.h"
#include "locate/probe_line_kernels.h"

namespace varnix {
namespace {

// The line of the in-range counts: sample i at (n R0 + i (R1 - R0)) / (64 n) from i = first,
// R0 and R1 the clamped end points in 1/64 pixel. Every numerator is positive (both ends are
// at least 64), so truncation is floor division, and every position lies between the ends.
// Quotient and remainder are stepped instead of divided per sample.
struct FixedPointLine {
    int64_t den;
    int64_t qr, rr, qc, rc;  // position and remainder of sample `first`
    int64_t step_qr, step_rr, step_qc, step_rc;
    int32_t row_a, row_b, col_a, col_b;  // pixels of the two ends
};

FixedPointLine SetUpFixedPointLine(const DM_Decoder *decoder, const ProbeSegment &segment, int32_t n,
                                   int32_t first) {
    PointF s, e;
    ClampedProbeEnds(decoder, segment, &s, &e);
    const int64_t r0 = TruncToInt(64.0f * s.row);
    const int64_t c0 = TruncToInt(64.0f * s.col);
    const int64_t r1 = TruncToInt(64.0f * e.row);
    const int64_t c1 = TruncToInt(64.0f * e.col);
    FixedPointLine l;
    l.den = 64 * static_cast<int64_t>(n);
    const int64_t dr = r1 - r0;
    const int64_t dc = c1 - c0;
    const int64_t num_r = n * r0 + first * dr;
    const int64_t num_c = n * c0 + first * dc;
    l.qr = num_r / l.den;
    l.rr = num_r % l.den;
    l.qc = num_c / l.den;
    l.rc = num_c % l.den;
    l.step_qr = FloorDivide(dr, l.den);
    l.step_rr = dr - l.step_qr * l.den;
    l.step_qc = FloorDivide(dc, l.den);
    l.step_rc = dc - l.step_qc * l.den;
    l.row_a = static_cast<int32_t>(r0 / 64);
    l.row_b = static_cast<int32_t>(r1 / 64);
    l.col_a = static_cast<int32_t>(c0 / 64);
    l.col_b = static_cast<int32_t>(c1 / 64);
    return l;
}

// Calls `visit(i, row, col)` for the samples i = first..last of the line, one at a time.
template <typename Visit>
inline void WalkFixedPoint(const DM_Decoder *decoder, const ProbeSegment &segment, int32_t n, int32_t first,
                           int32_t last, Visit visit) {
    FixedPointLine l = SetUpFixedPointLine(decoder, segment, n, first);
    for (int32_t i = first; i <= last; ++i) {
        visit(i, static_cast<int32_t>(l.qr), static_cast<int32_t>(l.qc));
        l.qr += l.step_qr;
        l.rr += l.step_rr;
        if (l.rr >= l.den) {
            l.rr -= l.den;
            ++l.qr;
        }
        l.qc += l.step_qc;
        l.rc += l.step_rc;
        if (l.rc >= l.den) {
            l.rc -= l.den;
            ++l.qc;
        }
    }
}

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
bool SetUpRunWalk(const DM_Decoder *decoder, const ProbeSegment &segment, int32_t n, RunWalk *w) {
    if (decoder->image.image_rows < 3 || decoder->image.image_cols < 3) return false;
    const float max_row = static_cast<float>(decoder->image.image_rows - 2);
    const float max_col = static_cast<float>(decoder->image.image_cols - 2);
    const float r_start = ClampF(segment.row, 1.0f, max_row);
    const float c_start = ClampF(segment.col, 1.0f, max_col);
    const float r_end = ClampF(segment.row + segment.drow, 1.0f, max_row);
    const float c_end = ClampF(segment.col + segment.dcol, 1.0f, max_col);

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

int32_t FinishRunStatistics(const RunChanges &s, int32_t n, int32_t out[2]) {
    // One change has no spread (j^2 - j^2 / 1 = 0): the divisions are left out.
    if (s.changes > 1) {
        const int64_t nn = static_cast<int64_t>(n) * n;
        const int64_t spread_sum = s.sum_j2 - DivideTruncating(s.sum_j * s.sum_j, s.changes);
        out[1] = static_cast<int32_t>(DivideTruncating(spread_sum * 100, s.changes * nn));
    }
    out[0] = static_cast<int32_t>(s.count);
    return out[0];
}

// Longest probe that the word-at-a-time walk takes: its accumulators fit 32 bits, and its
// position sums and end-point arithmetic stay far inside 64 bits.
constexpr int32_t kMaxFastRunSamples = 1 << 20;

// The walk one sample at a time, clamping every read into the image: the general form, for
// walks whose end position could round past the image border or whose sums could grow large.
int32_t ScanRunWalkPerSample(uint8_t **rows, RunWalk w, int32_t last_row, int32_t last_col, uint32_t low,
                             uint32_t span, int32_t n, int32_t out[2]) {
    RunChanges s;
    bool previous = false;
    // A 64-bit counter: n may be as large as int32 allows, and j runs to n inclusive.
    for (int64_t j = 0; j <= n; ++j) {
        const uint32_t grey = rows[ClampI(w.row, 0, last_row)][ClampI(w.col, 0, last_col)];
        const bool in = grey - low <= span;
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
    return FinishRunStatistics(s, n, out);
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

// Greys of the next `count` samples (at most 64) through the row pointers. The walk is held in
// a local for the loop, which the byte stores into `greys` could otherwise alias.
void GatherGreys(uint8_t **rows, CarryWalk *w, int32_t count, uint8_t *greys) {
    CarryWalk walk = *w;
    for (int32_t i = 0; i < count; ++i) {
        greys[i] = rows[walk.row][walk.col];
        StepWalk(&walk);
    }
    *w = walk;
}

// Byte distance of the rows first..last when every row lies that far after the one before it
// (0 for a single row); false when they do not. Addresses are compared as integers, since the
// rows may be separate allocations.
inline int64_t RowDistance(uint8_t **rows, int32_t r) {
    return static_cast<int64_t>(reinterpret_cast<uintptr_t>(rows[r]) - reinterpret_cast<uintptr_t>(rows[r - 1]));
}

bool EvenRowStride(uint8_t **rows, int32_t first, int32_t last, int64_t *stride) {
    const int64_t d = first < last ? RowDistance(rows, first + 1) : 0;
    *stride = d;
    // The differences from d gathered without branching (a loop the compiler vectorises) and
    // tested once.
    uint64_t off = 0;
    for (int32_t r = first + 1; r <= last; ++r) off |= static_cast<uint64_t>(RowDistance(rows, r) ^ d);
    return off == 0;
}

// The box of rows row_a..row_b and columns col_a..col_b (either way round) in which every
// position of a walk lies.
struct WalkBox {
    int32_t row_a, row_b, col_a, col_b;
};

// The byte distance of the rows when the image preparation of the running call set `rows` (the
// working rows) evenly apart, so that they need no check per probe; false when it did not. As a
// guard against rows changed since, every pixel of the walk's box, reached from its first pixel
// by that distance, must lie inside the image copy, so that no read can leave it.
bool PreparedRowStride(const DM_Decoder *decoder, uint8_t **rows, const CarryWalk &walk, const WalkBox &box,
                       int64_t *stride) {
    const WorkingImage &image = decoder->image;
    const int64_t s = image.row_stride;
    if (rows != image.work_rows || s <= 0 || image.image_copy == nullptr) return false;
    const int64_t copy_size = static_cast<int64_t>(image.max_rows) * image.max_cols;
    // The walk's first row, as a byte position inside the copy.
    const int64_t at = static_cast<int64_t>(reinterpret_cast<uintptr_t>(rows[walk.row]) -
                                            reinterpret_cast<uintptr_t>(image.image_copy));
    if (at < 0 || at >= copy_size) return false;
    const int32_t first = std::min(box.row_a, box.row_b), last = std::max(box.row_a, box.row_b);
    const int64_t lowest = at + (static_cast<int64_t>(first) - walk.row) * s + std::min(box.col_a, box.col_b);
    const int64_t highest = at + (static_cast<int64_t>(last) - walk.row) * s + std::max(box.col_a, box.col_b);
    if (lowest < 0 || highest >= copy_size) return false;
    *stride = s;
    return true;
}

// Where and how a probe reads its samples: the decoder and the rows, and the kernels that read
// them by words, or null to read them one sample at a time (the reference).
struct ProbeRead {
    const DM_Decoder *decoder;
    uint8_t **rows;
    const ProbeLineKernels *words;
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
// lanes where the level has them and the rows between the walk's first and last row lie
// evenly spaced, else through the row pointers. Every position of the walk lies in its box,
// inside the image.
class InRangeWords {
public:
    InRangeWords(const ProbeRead &read, const CarryWalk &walk, const WalkBox &box, uint32_t low, uint32_t span)
        : kernels_(*read.words), rows_(read.rows), walk_(walk), low_(low), span_(span) {
        if (kernels_.start_lanes == nullptr) return;
        int64_t stride = 0;
        if (!PreparedRowStride(read.decoder, rows_, walk, box, &stride) &&
            !EvenRowStride(rows_, std::min(box.row_a, box.row_b), std::max(box.row_a, box.row_b), &stride)) {
            return;
        }
        lanes_.origin = rows_[walk.row] + walk.col;
        const int64_t reach = std::abs(static_cast<int64_t>(box.col_b) - box.col_a) +
                              std::abs(static_cast<int64_t>(box.row_b) - box.row_a) * std::abs(stride);
        by_lanes_ = kernels_.start_lanes(walk_, stride, reach, &lanes_);
    }

    // The bits of the next `count` samples (at most 64); bits from `count` on are 0.
    uint64_t Next(int32_t count) {
        uint64_t bits;
        if (by_lanes_) {
            bits = kernels_.lanes_in_range(&lanes_, count, low_, span_);
        } else {
            GatherGreys(rows_, &walk_, count, lanes_.greys);
            bits = kernels_.in_range_bits(lanes_.greys, low_, span_);
        }
        return bits & BitRange(0, count);
    }

private:
    const ProbeLineKernels &kernels_;
    uint8_t **rows_;
    CarryWalk walk_;
    uint32_t low_, span_;
    bool by_lanes_ = false;
    LaneWalk lanes_;
};

// The same walk without branches per sample: the in-range states of 64 samples at a time go
// into one word, from which the count is a population count and the changes are the bits that
// differ from their predecessor.
int32_t ScanRunWalkByWords(InRangeWords &words, int32_t n, int32_t out[2]) {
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
    return FinishRunStatistics(s, n, out);
}

// Grey range [low, high] as an unsigned offset test, grey - low <= span; false when no grey
// lies in it.
bool GreyWindow(int32_t low, int32_t high, uint32_t *low_out, uint32_t *span_out) {
    const int32_t lo = std::max(low, 0);
    const int32_t hi = std::min(high, 255);
    if (lo > hi) return false;
    *low_out = static_cast<uint32_t>(lo);
    *span_out = static_cast<uint32_t>(hi - lo);
    return true;
}

// The run statistics of a probe, by words wherever the walk's reads are bounded (when the read
// asks for words), else one sample at a time. Every read of the words lies inside the image:
// the walk starts at rows[row][col] and ends at rows[end_row][end_col], both inside, and is
// monotonic in each axis.
int32_t ScanLineRun(const ProbeRead &read, const ProbeSegment &segment, int32_t low, int32_t high, int32_t n,
                    int32_t out[2]) {
    out[0] = 0;
    out[1] = 0;
    if (n < 5) return 0;
    RunWalk w;
    uint32_t lo, span;
    if (!SetUpRunWalk(read.decoder, segment, n, &w) || !GreyWindow(low, high, &lo, &span)) return 0;
    const int32_t last_row = read.decoder->image.image_rows - 1;
    const int32_t last_col = read.decoder->image.image_cols - 1;
    const bool starts_whole = w.acc_row >= 0 && w.acc_row < w.v_unit && w.acc_col >= 0 && w.acc_col < w.v_unit;
    if (read.words != nullptr && n <= kMaxFastRunSamples && starts_whole) {
        const CarryWalk walk{static_cast<int32_t>(w.v_unit), w.row, w.col,
                             MakeCarryAxis(w.acc_row, w.add_row, w.v_unit, w.step_row),
                             MakeCarryAxis(w.acc_col, w.add_col, w.v_unit, w.step_col)};
        // The walk is monotonic in each axis, so its first and last positions bound every read.
        const int64_t end_row = w.row + MovesAfterWalk(w.acc_row, walk.rows, n);
        const int64_t end_col = w.col + MovesAfterWalk(w.acc_col, walk.cols, n);
        if (end_row >= 0 && end_row <= last_row && end_col >= 0 && end_col <= last_col) {
            const WalkBox box{w.row, static_cast<int32_t>(end_row), w.col, static_cast<int32_t>(end_col)};
            InRangeWords words(read, walk, box, lo, span);
            return ScanRunWalkByWords(words, n, out);
        }
    }
    return ScanRunWalkPerSample(read.rows, w, last_row, last_col, lo, span, n, out);
}

// The in-range count of `count` samples of a line from sample `first` on, 64 at a time;
// samples whose index lies in [band_lo, band_hi) count twice.
int64_t CountInRangeByWords(InRangeWords &words, int32_t first, int32_t count, int32_t band_lo, int32_t band_hi) {
    int64_t total = 0;
    for (int32_t done = 0; done < count; done += 64) {
        const uint64_t bits = words.Next(std::min(64, count - done));
        const int32_t index = first + done;  // of bit 0
        total += CountSetBits(bits) + CountSetBits(bits & BitRange(band_lo - index, band_hi - index));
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

// The samples of a line that an in-range count takes: first..last, those in [band_lo, band_hi)
// twice.
struct CountedSamples {
    int32_t first, last, band_lo, band_hi;
};

int64_t CountInRangeOnLine(const ProbeRead &read, const ProbeSegment &segment, int32_t low, int32_t high, int32_t n,
                           const CountedSamples &c) {
    uint32_t lo, span;
    if (!GreyWindow(low, high, &lo, &span)) return 0;
    if (read.words != nullptr && n <= kMaxFastRunSamples) {
        const FixedPointLine l = SetUpFixedPointLine(read.decoder, segment, n, c.first);
        InRangeWords words(read, CarryWalkOfLine(l), WalkBox{l.row_a, l.row_b, l.col_a, l.col_b}, lo, span);
        return CountInRangeByWords(words, c.first, c.last - c.first + 1, c.band_lo, c.band_hi);
    }
    int64_t count = 0;
    WalkFixedPoint(read.decoder, segment, n, c.first, c.last, [&](int32_t i, int32_t r, int32_t col) {
        if (read.rows[r][col] - lo <= span) count += (c.band_lo <= i && i < c.band_hi) ? 2 : 1;
    });
    return count;
}

int32_t CountAlongSegment(const ProbeRead &read, const ProbeSegment &segment, int32_t low, int32_t high, int32_t n) {
    if (n <= 10) return 0;
    return static_cast<int32_t>(CountInRangeOnLine(read, segment, low, high, n, CountedSamples{0, n - 1, 0, 0}));
}

int32_t CountWeighted(const ProbeRead &read, const ProbeSegment &segment, int32_t low, int32_t high, int32_t n) {
    if (n <= 10) return 0;
    const int32_t band_lo = n / 4;
    const int32_t band_hi = 3 * n / 4;
    const int64_t count = CountInRangeOnLine(read, segment, low, high, n, CountedSamples{1, n - 2, band_lo, band_hi});
    // Indices 1..n-2 inside [n/4, 3n/4).
    int64_t lo = band_lo < 1 ? 1 : band_lo;
    int64_t hi = band_hi - 1 > n - 2 ? n - 2 : band_hi - 1;
    const int64_t m = hi >= lo ? hi - lo + 1 : 0;
    return static_cast<int32_t>(count * (n - 2) / ((n - 2) + m));
}

// A probe of the decoder's rows read by words through its kernels, or one sample at a time.
ProbeRead ByWords(const DM_Decoder *decoder, uint8_t **rows) {
    return ProbeRead{decoder, rows, &KernelsOf(decoder).probe_lines};
}
ProbeRead PerSample(const DM_Decoder *decoder, uint8_t **rows) { return ProbeRead{decoder, rows, nullptr}; }

}  // namespace

PointF ClampProbePoint(const DM_Decoder *decoder, PointF p) {
    return PointF{ClampF(p.row, 1.0f, static_cast<float>(decoder->image.image_rows - 2)),
                  ClampF(p.col, 1.0f, static_cast<float>(decoder->image.image_cols - 2))};
}

void ClampedProbeEnds(const DM_Decoder *decoder, const ProbeSegment &segment, PointF *start, PointF *end) {
    *start = ClampProbePoint(decoder, PointF{segment.row, segment.col});
    *end = ClampProbePoint(decoder, PointF{segment.row + segment.drow, segment.col + segment.dcol});
}

int32_t CountInRangeAlongSegment(DM_Decoder *decoder, uint8_t **rows, const ProbeSegment &segment, int32_t low,
                                 int32_t high, int32_t n) {
    return CountAlongSegment(ByWords(decoder, rows), segment, low, high, n);
}

int32_t CountInRangeAlongSegmentPerSample(DM_Decoder *decoder, uint8_t **rows, const ProbeSegment &segment,
                                          int32_t low, int32_t high, int32_t n) {
    return CountAlongSegment(PerSample(decoder, rows), segment, low, high, n);
}

int32_t CountInRangeWeighted(DM_Decoder *decoder, uint8_t **rows, const ProbeSegment &segment, int32_t low,
                             int32_t high, int32_t n) {
    return CountWeighted(ByWords(decoder, rows), segment, low, high, n);
}

int32_t CountInRangeWeightedPerSample(DM_Decoder *decoder, uint8_t **rows, const ProbeSegment &segment,
                                      int32_t low, int32_t high, int32_t n) {
    return CountWeighted(PerSample(decoder, rows), segment, low, high, n);
}

int32_t ScanLineRunStatistics(DM_Decoder *decoder, uint8_t **rows, const ProbeSegment &segment, int32_t low,
                              int32_t high, int32_t n, int32_t out[2]) {
    return ScanLineRun(ByWords(decoder, rows), segment, low, high, n, out);
}

int32_t ScanLineRunStatisticsPerSample(DM_Decoder *decoder, uint8_t **rows, const ProbeSegment &segment,
                                       int32_t low, int32_t high, int32_t n, int32_t out[2]) {
    return ScanLineRun(PerSample(decoder, rows), segment, low, high, n, out);
}

uint64_t InRangeBitsScalar(const uint8_t *greys, uint32_t low, uint32_t span) {
    uint64_t bits = 0;
    for (int32_t i = 0; i < 64; ++i) bits |= static_cast<uint64_t>(greys[i] - low <= span) << i;
    return bits;
}

}  // namespace varnix
