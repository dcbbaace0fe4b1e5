/*
 * Finds the dots of a dot-peen symbol and grows them into solid areas. PrepareDotPeenImage runs
 * the steps in order. First it writes a diagonal gradient of the half-size image into the output
 * image. FindDotCells then marks 3 x 3 cells of that gradient and flood-fills them into dot
 * records in the shared DotPeenState. EstimateDotPitch pairs nearby dots and derives a pitch and a
 * diameter. Finally, grey dilation rounds derived from those two values overwrite the gradient in
 * place; each step reads what the previous one left.
 */
#include "locate/dot_peen.h"

#include <cmath>
#include <cstring>

#include "locate/dot_peen_state.h"
#include "core/limits.h"
#include "core/numeric.h"

namespace varnix {

// Indexed by a dot's cell_count; FloodFillDot records only blobs of at most kMaxDotCells cells, so
// every recorded dot has an entry.
const int32_t kDotSizeTable[kMaxDotCells + 1] = {0,  1,  3,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                                 15, 16, 17, 18, 19, 20, 21, 22, 23, 23, 24, 25, 26};

namespace {

// Rows wider than this are processed in several chunks, so the stack buffer of one output line
// keeps a fixed size.
constexpr int32_t kDilationChunk = 2048;  // columns of one dilation chunk

// A fill pops while at most kDotFillStackLimit entries are stacked and may then push four, into
// the decoder's flood lists.
static_assert(kFloodEntries >= kDotFillStackLimit + 3, "the dot fill stack can outgrow the flood lists");

inline int32_t AbsDiff(int32_t a, int32_t b) { return a > b ? a - b : b - a; }
inline uint8_t Max4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    uint8_t m = a > b ? a : b;
    uint8_t n = c > d ? c : d;
    return m > n ? m : n;
}

}  // namespace

void ComputeDotGradient(const GreyView &half, const MutableGreyView &out) {
    for (int32_t i = 0; i + 1 < half.rows; ++i) {
        const uint8_t *top = half.Row(i);
        const uint8_t *below = half.Row(i + 1);
        uint8_t *dst = out.Row(i);
        for (int32_t j = 0; j + 1 < half.cols; ++j) {
            // Sums the differences across both diagonals of the 2 x 2 square; halving keeps the
            // result within 0..255, e.g. |10 - 200| + |30 - 90| = 250 gives 125.
            const int32_t sum = AbsDiff(top[j], below[j + 1]) + AbsDiff(top[j + 1], below[j]);
            dst[j] = static_cast<uint8_t>(sum / 2);
        }
    }
}

int32_t FloodFillDot(const DotScratch &s, int32_t row, int32_t col, DotPeenState *state) {
    int32_t top = 0;  // number of entries on the stack
    int64_t sum_rows = 0;
    int64_t sum_cols = 0;
    int32_t cells = 0;
    s.stack_rows[0] = row;
    s.stack_cols[0] = col;
    top = 1;
    // Cells are cleared when pushed, not when popped, so no cell enters the stack twice and each
    // is counted once.
    s.cells[row][col] = 0;
    // The fill also ends once the stack bound is reached; the cells counted so far then make up
    // the region.
    while (top > 0 && top - 1 < kDotFillStackLimit) {
        --top;
        const int32_t r = s.stack_rows[top];
        const int32_t c = s.stack_cols[top];
        ++cells;
        sum_rows += r;
        sum_cols += c;
        // The marked cells lie inside a frame of unmarked ones, so neighbours stay on the map.
        const int32_t nr[4] = {r + 1, r - 1, r, r};
        const int32_t nc[4] = {c, c, c - 1, c + 1};
        for (int k = 0; k < 4; ++k) {
            uint8_t &cell = s.cells[nr[k]][nc[k]];
            if ((cell & kDotCellMarked) == 0) continue;
            cell = 0;
            s.stack_rows[top] = nr[k];
            s.stack_cols[top] = nc[k];
            ++top;
        }
    }
    // A blob too large for a dot has still had its cells cleared, so the scan does not fill it
    // again.
    if (cells > kMaxDotCells) return 0;
    // The record goes into the next free slot; it only counts once the caller adds the returned 1
    // to dot_count.
    DotRecord &dot = state->dots[state->dot_count];
    // Mean cell position scaled back to pixels as 3 * mean + 1: cells in rows 4 and 5 give 3 * 9 /
    // 2 + 1 = 14.
    dot.row = static_cast<int32_t>(3 * sum_rows / cells + 1);
    dot.col = static_cast<int32_t>(3 * sum_cols / cells + 1);
    dot.cell_count = cells;
    dot.neighbour_distance = 0;
    return 1;
}

void FindDotCells(const GreyView &gradient, const DotScratch &s, DotPeenState *state) {
    state->dot_count = 0;
    const int32_t map_rows = gradient.rows / 3;
    const int32_t map_cols = gradient.cols / 3;
    // Every cell, including a one-cell frame round the map, starts unmarked; only inner cells are
    // marked below, so the frame keeps fills on the map.
    for (int32_t r = 0; r <= map_rows + 1; ++r) {
        std::memset(s.cells[r], kDotCellUnmarked, static_cast<std::size_t>(map_cols + 2));
    }
    for (int32_t r = 1; r < map_rows; ++r) {
        for (int32_t c = 1; c < map_cols; ++c) {
            int32_t count = 0;
            // Cell (r, c) covers the 3 x 3 gradient pixels centred on (3r, 3c).
            for (int32_t y = 3 * r - 1; y <= 3 * r + 1; ++y) {
                const uint8_t *line = gradient.Row(y);
                for (int32_t x = 3 * c - 1; x <= 3 * c + 1; ++x) count += line[x] >= kDotGradientLevel ? 1 : 0;
            }
            if (count >= kDotCellPixels) s.cells[r][c] = kDotCellMarked;
        }
    }
    for (int32_t r = 1; r < map_rows; ++r) {
        for (int32_t c = 1; c < map_cols; ++c) {
            // Only cells still marked start a fill: filled cells are 0 and unmarked ones 0x08.
            if ((s.cells[r][c] & 0x4C) != kDotCellMarked) continue;
            state->dot_count += FloodFillDot(s, r, c, state);
            // Stops at kMaxDots recorded dots, so the dots array cannot overflow.
            if (state->dot_count >= kMaxDots) return;
        }
    }
}

int32_t EstimateDotPitch(DotPeenState *state) {
    state->dot_size = 0;
    state->dot_pitch = 0;
    if (state->dot_count < kMinDotsForPitch) return 0;
    int32_t *h = state->pitch_histogram;
    std::memset(h, 0, sizeof(state->pitch_histogram));

    DotRecord *dots = state->dots;
    const int32_t count = state->dot_count;
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        DotRecord dot = dots[i];
        // A dot already chosen as an earlier dot's partner keeps that distance and starts no
        // search of its own.
        if (dot.neighbour_distance == 0) {
            int64_t best = -1;
            int32_t partner = -1;
            for (int32_t j = i + 1; j < count; ++j) {
                const int64_t dr = static_cast<int64_t>(dots[j].row) - dot.row;
                const int64_t dc = static_cast<int64_t>(dots[j].col) - dot.col;
                const int64_t d2 = dr * dr + dc * dc;
                if (best < 0 || d2 < best) {
                    best = d2;
                    partner = j;
                }
            }
            // A dot with no partner close enough is not copied forward, so it leaves the list.
            if (partner < 0 || best > kMaxPairDistanceSquared) continue;  // dropped
            const int32_t distance = static_cast<int32_t>(std::sqrt(static_cast<float>(best)));
            dot.neighbour_distance = distance;
            // partner is after i and kept never exceeds i, so this marks a dot not yet visited,
            // and the compaction never overwrites it.
            dots[partner].neighbour_distance = distance;
            // best is at most kMaxPairDistanceSquared, so distance is at most 48 and fits the
            // histogram.
            h[distance] += 1;
        }
        dots[kept++] = dot;
    }
    state->dot_count = kept;

    // Looks for the three-bin window k-1..k+1 holding the most pairs; with best starting at 1, a
    // window needs two pairs to set the pitch, which otherwise stays 3. The scan ends once the
    // running total reaches kept, after that step's window may still have set the pitch.
    int32_t best = 1;
    int32_t pitch = 3;
    int32_t total = h[0] + h[1] + h[2];
    for (int32_t k = 3; k <= 49; ++k) {
        total += h[k];
        const int32_t s = h[k - 1] + h[k] + h[k + 1];
        if (s > best) pitch = k;
        if (total >= kept) break;
        if (s > best) best = s;
    }

    int32_t size_sum = 0;
    int32_t size_count = 0;
    for (int32_t i = 0; i < kept; ++i) {
        const int32_t d = dots[i].neighbour_distance;
        // Only dots whose pair distance lies within one of the pitch count towards the mean
        // diameter.
        if (d < pitch - 1 || d > pitch + 1) continue;
        size_sum += kDotSizeTable[dots[i].cell_count];
        ++size_count;
    }
    state->dot_size = size_count > 0 ? size_sum / size_count : 0;
    state->dot_pitch = pitch;
    return pitch;
}

int32_t DotDilationRounds(int32_t pitch, int32_t size) {
    const int32_t g = pitch - size;
    // Half the gap between dots: pitch 12 and size 6 give 3 rounds, a gap of 1 or less gives none.
    return g >= 2 ? g / 2 : 0;
}

void DilateDotImageRound(const MutableGreyView &image, int32_t margin) {
    // A band of margin pixels at each edge is left untouched; the extra pixel keeps the 3 x 3
    // neighbourhood inside the image.
    const int32_t first = margin + 1;
    const int32_t last_row = image.rows - margin - 2;
    const int32_t last_col = image.cols - margin - 2;
    if (first > last_row || first > last_col) return;
    // Each output goes one pixel up and left of its pixel. Output row i - 1 is built from input
    // rows i - 1, i and i + 1, a chunk of columns at a time, and stored behind the reads: the
    // next chunk starts reading at the first column the store did not touch, and row i - 1 is
    // not read again in this round, so every read sees the round's input.
    uint8_t line[kDilationChunk];
    for (int32_t i = first; i <= last_row; ++i) {
        const uint8_t *up = image.Row(i - 1);
        const uint8_t *mid = image.Row(i);
        const uint8_t *down = image.Row(i + 1);
        for (int32_t j0 = first; j0 <= last_col; j0 += kDilationChunk) {
            const int32_t j1 = last_col - j0 + 1 > kDilationChunk ? j0 + kDilationChunk - 1 : last_col;
            for (int32_t j = j0; j <= j1; ++j) {
                const int32_t a = Max4(up[j], down[j], mid[j - 1], mid[j + 1]);
                const int32_t b = Max4(up[j - 1], up[j + 1], down[j - 1], down[j + 1]);
                // Averages the two neighbour maxima, then that with the pixel itself: a = 200, b =
                // 100, mid = 50 give (150 + 50) / 2 = 100.
                line[j - j0] = static_cast<uint8_t>(((a + b) / 2 + mid[j]) / 2);
            }
            // Column j lands at column j - 1, so each round moves the content one pixel up and
            // left.
            std::memcpy(image.Row(i - 1) + (j0 - 1), line, static_cast<std::size_t>(j1 - j0 + 1));
        }
    }
}

int32_t PrepareDotPeenImage(const GreyView &half, const MutableGreyView &image, const DotScratch &scratch,
                            DotPeenState *state) {
    // Returns before touching the image or the state.
    if (!half.HasPixels()) return 0;
    ComputeDotGradient(half, image);
    FindDotCells(image.View(), scratch, state);
    const int32_t pitch = EstimateDotPitch(state);
    // Without a pitch estimate both pitch and size are 0, which gives no rounds.
    const int32_t margin = pitch - state->dot_size;
    const int32_t rounds = DotDilationRounds(pitch, state->dot_size);
    for (int32_t k = 0; k < rounds; ++k) DilateDotImageRound(image, margin);
    return rounds;
}

}  // namespace varnix
