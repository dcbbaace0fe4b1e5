/*
 * Hands out blocks from a WorkArena's single buffer by moving its cursor forward, and builds
 * tables of row pointers over one such block.
 */
#include "core/work_arena.h"

#include <cstdlib>
#include <new>

#include "core/limits.h"
#include "core/numeric.h"

namespace varnix {

namespace {

// Every allocation is rounded up to 8 bytes, so that pointer arrays carved from the
// arena stay aligned; sizes of a multiple of 8 come out exactly as asked.
constexpr std::size_t kArenaGrain = 8;

bool RoundUp(std::size_t size, std::size_t grain, std::size_t *out) {
    // Guards the rounding sum: a size within grain - 1 of SIZE_MAX would otherwise wrap to a tiny
    // block.
    if (size > SIZE_MAX - (grain - 1)) return false;
    *out = (size + grain - 1) / grain * grain;
    return true;
}

}  // namespace

void *ArenaAlloc(WorkArena *arena, std::size_t size) {
    if (arena->arena_base == nullptr) return nullptr;
    std::size_t rounded;
    if (!RoundUp(size, kArenaGrain, &rounded)) return nullptr;
    // A negative free count refuses every request. A request of 13 bytes takes 16 and needs at
    // least 16 free.
    if (arena->arena_free < 0 || rounded > static_cast<std::size_t>(arena->arena_free)) return nullptr;
    uint8_t *p = arena->arena_cur;
    arena->arena_cur += rounded;
    arena->arena_free -= static_cast<int32_t>(rounded);
    return p;
}

void **ArenaAllocRows(WorkArena *arena, std::size_t element_bytes, std::size_t rows, std::size_t row_length) {
    std::size_t length;
    // Each row is padded to a multiple of 4 elements, so 10 becomes 12.
    if (!RoundUp(row_length, 4, &length)) return nullptr;
    std::size_t row_bytes, all_rows, pointers, total;
    // Every size is checked before the one ArenaAlloc call, so an overflow returns null and leaves
    // the arena untouched.
    if (!CheckedMul(element_bytes, length, &row_bytes) || !CheckedMul(row_bytes, rows, &all_rows) ||
        !CheckedMul(rows, sizeof(void *), &pointers) || !CheckedAdd(pointers, all_rows, &total)) {
        return nullptr;
    }
    void *block = ArenaAlloc(arena, total);
    if (block == nullptr) return nullptr;
    void **table = static_cast<void **>(block);
    // The pointer table comes first. Its size, rows x 8, is a multiple of 8, so the row data after
    // it starts 8-byte aligned.
    uint8_t *start = static_cast<uint8_t *>(block) + pointers;
    for (std::size_t i = 0; i < rows; ++i) table[i] = start + i * row_bytes;
    return table;
}

static_assert(sizeof(void *) == 8, "arena figures assume 64-bit pointers");

}  // namespace varnix
