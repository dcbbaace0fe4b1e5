#include "pipeline/sweep_line_index.h"

#include "core/numeric.h"

namespace varnix {

namespace {

// Node bits.
constexpr uint8_t kOddCount = 0x01;       // an odd number of the node's cells are non-zero
constexpr uint8_t kSeedAfterEven = 0x02;  // a cell is a seed when the node is entered after an even count
constexpr uint8_t kSeedAfterOdd = 0x04;   // ... after an odd count

uint8_t LeafOf(uint8_t cell, SeedClasses classes) {
    if (cell == 0) return 0;  // erased cells are passed over and do not advance the seed class
    uint8_t leaf = kOddCount;
    if ((cell & classes.after_even) != 0) leaf |= kSeedAfterEven;
    if ((cell & classes.after_odd) != 0) leaf |= kSeedAfterOdd;
    return leaf;
}

bool SeedAfter(uint8_t node, bool odd) { return (node & (odd ? kSeedAfterOdd : kSeedAfterEven)) != 0; }

// The node over two neighbouring spans: the right span is entered after the left one's cells.
uint8_t Combine(uint8_t left, uint8_t right) {
    const bool left_odd = (left & kOddCount) != 0;
    uint8_t node = static_cast<uint8_t>((left ^ right) & kOddCount);
    if (SeedAfter(left, false) || SeedAfter(right, left_odd)) node |= kSeedAfterEven;
    if (SeedAfter(left, true) || SeedAfter(right, !left_odd)) node |= kSeedAfterOdd;
    return node;
}

// Finds the first seed of first .. last below `node`, which covers node_first .. node_last.
int32_t FindBelow(const SweepLineIndex &index, int32_t node, int32_t node_first, int32_t node_last, int32_t first,
                  int32_t last, bool *odd) {
    if (node_last < first || node_first > last) return -1;
    if (first <= node_first && node_last <= last) {
        const uint8_t whole = index.nodes[node];
        if (!SeedAfter(whole, *odd)) {
            *odd = *odd != ((whole & kOddCount) != 0);
            return -1;
        }
        // The seed lies below this node: go down to it, passing the left halves that hold none.
        while (node < index.leaves) {
            const uint8_t left = index.nodes[2 * node];
            if (SeedAfter(left, *odd)) {
                node = 2 * node;
            } else {
                *odd = *odd != ((left & kOddCount) != 0);
                node = 2 * node + 1;
            }
        }
        return node - index.leaves;
    }
    const int32_t mid = node_first + (node_last - node_first) / 2;
    const int32_t found = FindBelow(index, 2 * node, node_first, mid, first, last, odd);
    if (found >= 0) return found;
    return FindBelow(index, 2 * node + 1, mid + 1, node_last, first, last, odd);
}

}  // namespace

void BuildSweepLineIndex(SweepLineIndex *index, uint8_t *nodes, CellLine line, SeedClasses classes) {
    const int32_t leaves = NextPowerOfTwo(line.length);
    index->nodes = nodes;
    index->leaves = leaves;
    index->line = line;
    index->classes = classes;
    for (int32_t i = 0; i < leaves; ++i) nodes[leaves + i] = i < line.length ? LeafOf(CellAt(line, i), classes) : 0;
    for (int32_t n = leaves - 1; n >= 1; --n) nodes[n] = Combine(nodes[2 * n], nodes[2 * n + 1]);
}

void RefreshSweepLineCells(SweepLineIndex *index, int32_t first, int32_t last) {
    if (first < 0) first = 0;
    if (last > index->line.length - 1) last = index->line.length - 1;
    if (first > last) return;
    uint8_t *nodes = index->nodes;
    for (int32_t i = first; i <= last; ++i) nodes[index->leaves + i] = LeafOf(CellAt(index->line, i), index->classes);
    // Recompute the ancestors of the refreshed leaves, level by level.
    for (int32_t lo = (index->leaves + first) / 2, hi = (index->leaves + last) / 2; lo >= 1; lo /= 2, hi /= 2) {
        for (int32_t n = lo; n <= hi; ++n) nodes[n] = Combine(nodes[2 * n], nodes[2 * n + 1]);
    }
}

int32_t FindFirstSeed(const SweepLineIndex &index, int32_t first, int32_t last, bool *odd) {
    if (first < 0) first = 0;
    if (last > index.line.length - 1) last = index.line.length - 1;
    if (first > last) return -1;
    return FindBelow(index, 1, 0, index.leaves - 1, first, last, odd);
}

}  // namespace varnix
