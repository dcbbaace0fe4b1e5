// The bump allocator that the grading takes its scratch from, and the (x, y) point of the
// grading's geometry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/geometry_types.h"

namespace varnix {

// (x = column, y = row) pair used inside the grading.
struct PointXY {
    float x;
    float y;
};

// A bump allocator over one block: blocks are taken from `arena_cur` on, `arena_free` bytes
// remain; emptying it gives every block back at once.
struct WorkArena {
    uint8_t *arena_base;
    int32_t arena_capacity;
    int32_t arena_free;
    uint8_t *arena_cur;
};

// A saved arena position, position and free count together: restoring it gives back every
// block taken since. Saved positions live with their caller, so nested saves cannot clobber
// one another.
struct ArenaPosition {
    uint8_t *cur;
    int32_t free;
};
inline ArenaPosition SaveArenaPosition(const WorkArena &arena) { return ArenaPosition{arena.arena_cur, arena.arena_free}; }
inline void RestoreArenaPosition(WorkArena *arena, ArenaPosition saved) {
    arena->arena_cur = saved.cur;
    arena->arena_free = saved.free;
}

void *ArenaAlloc(WorkArena *arena, std::size_t size);
void **ArenaAllocRows(WorkArena *arena, std::size_t element_bytes, std::size_t rows, std::size_t row_length);

}  // namespace varnix
