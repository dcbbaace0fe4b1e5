// An index over one line (a row or a column) of the cell map that the spiral sweep covers again
// on every ring once it can grow no further in that direction. On a long thin image the sweep
// would otherwise rescan the whole top and bottom rows (or left and right columns) on every one of
// its many rings, which takes time quadratic in the long side. The index answers the one question
// such a rescan asks, "which is the first cell of this span that is a seed when it is visited?",
// in time logarithmic in the line's length.
//
// Whether a visited cell is a seed depends on its bits and, with polarity 3 in the second sweep, on
// the parity of the non-zero cells visited before it (the seed class alternates at every one).
// Each node of the index keeps, for the cells below it, the parity of their non-zero count and
// whether one of them is a seed when the node is entered after an even or an odd number of
// non-zero cells.
//
// The index is exact about which cells are non-zero, provided that every erase of map cells is
// reported through RefreshSweepLineCells. Seed bits only ever get cleared during a sweep (blob
// tracing takes them), so the index may still name a seed whose bit is gone: the caller checks the
// cell itself and refreshes it. It never misses one.
#pragma once

#include <cstdint>

namespace varnix {

// The seed class of a visit entered after an even and after an odd number of non-zero cells.
struct SeedClasses {
    uint8_t after_even;
    uint8_t after_odd;
};

// Cells 0 .. length - 1 of one line of the cell map: row `fixed` when `is_row`, else column `fixed`.
struct CellLine {
    uint8_t *const *rows;
    int32_t fixed;
    bool is_row;
    int32_t length;
};

struct SweepLineIndex {
    uint8_t *nodes;  // 2 x leaves bytes of the decoder's sweep-index storage; node 1 is the root
    int32_t leaves;  // the least power of two that is at least the line's length
    CellLine line;
    SeedClasses classes;
};

// The cell at position i of a line.
inline uint8_t CellAt(const CellLine &line, int32_t i) {
    return line.is_row ? line.rows[line.fixed][i] : line.rows[i][line.fixed];
}

// Builds the index of `line` over `nodes`, room for 2 x NextPowerOfTwo(line.length) bytes.
void BuildSweepLineIndex(SweepLineIndex *index, uint8_t *nodes, CellLine line, SeedClasses classes);

// Reads cells first .. last of the line again (clipped to the line), after they were erased.
void RefreshSweepLineCells(SweepLineIndex *index, int32_t first, int32_t last);

// The first cell of first .. last that the index holds for a seed when the span is entered with
// `odd` telling the parity of the non-zero cells visited so far, or -1 when there is none. On
// return `odd` is the parity on entering the cell found, or after the whole span when none is.
int32_t FindFirstSeed(const SweepLineIndex &index, int32_t first, int32_t last, bool *odd);

}  // namespace varnix
