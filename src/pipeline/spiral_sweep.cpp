#include "pipeline/spiral_sweep.h"

#include "locate/cell_map.h"

namespace varnix {

namespace {

constexpr int32_t kNoLine = -1;  // a side before its first ring

// Grows the ring by one cell on each side that can still move; false when the sweep has ended
// (its ring budget is spent or no side can move).
bool GrowRing(SpiralCursor *c) {
    if (c->rings_left <= 0) return false;
    --c->rings_left;
    const int32_t *w = c->map.window;
    bool grown = false;
    if (c->top > w[0]) {
        --c->top;
        grown = true;
    }
    if (c->bottom < w[2] - 1) {
        ++c->bottom;
        grown = true;
    }
    if (c->left > w[1]) {
        --c->left;
        grown = true;
    }
    if (c->right < w[3] - 1) {
        ++c->right;
        grown = true;
    }
    if (!grown) c->rings_left = 0;
    return grown;
}

// Sets the cursor on side `side` of the current ring. A side whose line is the one it had in the
// ring before is walked through its index, built the first time that happens.
void BeginSide(SpiralCursor *c, int32_t side) {
    const bool is_row = side < 2;
    const int32_t fixed = side == 0 ? c->bottom : side == 1 ? c->top : side == 2 ? c->right : c->left;
    // Lines reach to the window's last row or column, which no ring visits.
    const int32_t length = (is_row ? c->map.window[3] : c->map.window[2]) + 1;
    c->line = CellLine{c->map.cells, fixed, is_row, length};
    c->pos = is_row ? c->left : c->top;
    c->span_last = is_row ? c->right : c->bottom;
    c->line_indexed = c->previous_line[side] == fixed;
    c->previous_line[side] = fixed;
    if (c->line_indexed && !c->indexed[side]) {
        const SeedClasses classes{SweepSeedClass(c->sweep, c->polarity, true),
                                  SweepSeedClass(c->sweep, c->polarity, false)};
        uint8_t *nodes = c->map.index_nodes + static_cast<std::size_t>(side) * 2 * c->map.index_leaves;
        BuildSweepLineIndex(&c->index[side], nodes, c->line, classes);
        c->indexed[side] = true;
    }
}

SweepSeed SeedAt(const CellLine &line, int32_t pos, uint8_t seed_class) {
    return line.is_row ? SweepSeed{line.fixed, pos, seed_class} : SweepSeed{pos, line.fixed, seed_class};
}

// Visits the cell at `pos` of the side, which is not 0: advances the seed class and tells whether
// the cell is a seed of it.
bool VisitNonZero(SpiralCursor *c, uint8_t cell, int32_t pos, SweepSeed *seed) {
    c->odd_count = !c->odd_count;
    const uint8_t seed_class = SweepSeedClass(c->sweep, c->polarity, c->odd_count);
    if ((cell & seed_class) == 0) return false;
    *seed = SeedAt(c->line, pos, seed_class);
    return true;
}

// Walks the rest of a side that is new in this ring cell by cell; true at a seed. Zero cells,
// most of an erased region, are passed over in a tight loop.
bool NextDirectSeed(SpiralCursor *c, SweepSeed *seed) {
    if (c->line.is_row) {
        const uint8_t *cells = c->map.cells[c->line.fixed];
        while (c->pos <= c->span_last) {
            const int32_t p = c->pos++;
            if (cells[p] != 0 && VisitNonZero(c, cells[p], p, seed)) return true;
        }
        return false;
    }
    while (c->pos <= c->span_last) {
        const int32_t p = c->pos++;
        const uint8_t cell = c->map.cells[p][c->line.fixed];
        if (cell != 0 && VisitNonZero(c, cell, p, seed)) return true;
    }
    return false;
}

// Walks the rest of a side that the ring before covered through the side's index; true at a seed.
bool NextIndexedSeed(SpiralCursor *c, SweepSeed *seed) {
    SweepLineIndex *index = &c->index[c->side];
    while (c->pos <= c->span_last) {
        bool odd = c->odd_count;
        const int32_t p = FindFirstSeed(*index, c->pos, c->span_last, &odd);
        c->odd_count = odd;
        if (p < 0) {
            c->pos = c->span_last + 1;
            return false;
        }
        c->pos = p + 1;
        const uint8_t cell = CellAt(index->line, p);
        if (cell != 0 && VisitNonZero(c, cell, p, seed)) return true;
        // A blob trace took the seed bit after the index read the cell: read it again.
        RefreshSweepLineCells(index, p, p);
    }
    return false;
}

}  // namespace

uint8_t SweepSeedClass(int32_t sweep, int32_t polarity, bool odd_count) {
    if (sweep == 0) return kSeedMixed;
    if (polarity == 1) return kSeedDark;
    if (polarity == 2) return kSeedLight;
    return odd_count ? kSeedDark : kSeedLight;
}

void StartSpiralSweep(SpiralCursor *cursor, const SweepMap &map, int32_t sweep, int32_t polarity) {
    SpiralCursor &c = *cursor;
    c.map = map;
    c.sweep = sweep;
    c.polarity = polarity;
    c.odd_count = false;
    const int32_t *w = map.window;
    const int32_t half_rows = (w[2] - w[0]) / 2;
    const int32_t half_cols = (w[3] - w[1]) / 2;
    c.rings_left = half_cols > half_rows ? half_cols : half_rows;
    c.top = c.bottom = (w[0] + w[2]) / 2;
    c.left = c.right = (w[1] + w[3]) / 2;
    c.side = kRingSides;
    c.line = CellLine{map.cells, 0, true, 0};
    c.line_indexed = false;
    c.pos = 0;
    c.span_last = -1;
    for (int32_t s = 0; s < kRingSides; ++s) {
        c.previous_line[s] = kNoLine;
        c.indexed[s] = false;
    }
}

bool NextSweepSeed(SpiralCursor *cursor, SweepSeed *seed) {
    SpiralCursor *c = cursor;
    for (;;) {
        while (c->side < kRingSides) {
            if (c->line_indexed ? NextIndexedSeed(c, seed) : NextDirectSeed(c, seed)) return true;
            if (++c->side < kRingSides) BeginSide(c, c->side);
        }
        if (!GrowRing(c)) return false;
        c->side = 0;
        BeginSide(c, 0);
    }
}

void NoteErasedCells(SpiralCursor *cursor, CellBox box) {
    for (int32_t s = 0; s < kRingSides; ++s) {
        if (!cursor->indexed[s]) continue;
        SweepLineIndex *index = &cursor->index[s];
        const int32_t fixed = index->line.fixed;
        if (index->line.is_row) {
            if (fixed >= box.first_row && fixed <= box.last_row)
                RefreshSweepLineCells(index, box.first_col, box.last_col);
        } else if (fixed >= box.first_col && fixed <= box.last_col) {
            RefreshSweepLineCells(index, box.first_row, box.last_row);
        }
    }
}

}  // namespace varnix
