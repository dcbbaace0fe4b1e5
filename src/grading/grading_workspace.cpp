/*
 * Manages the grading workspace's heap blocks. EnsureGradingWorkspace allocates the arena once,
 * and ResetArena rewinds it without freeing. The two release functions free the snapshot planes,
 * the region planes and the arena with std::free, then null their pointers.
 */
#include "grading/grading_workspace.h"

#include <cstdlib>

namespace varnix {

bool EnsureGradingWorkspace(GradingWorkspace *workspace) {
    WorkArena &arena = workspace->arena;
    // An arena that already exists is kept as it is, without being rewound.
    if (arena.arena_base == nullptr) {
        arena.arena_base = static_cast<uint8_t *>(std::malloc(kArenaBytes));
        if (arena.arena_base == nullptr) {
            arena.arena_capacity = 0;
            arena.arena_free = 0;
            arena.arena_cur = nullptr;
            return false;
        }
        arena.arena_capacity = kArenaBytes;
        arena.arena_free = kArenaBytes;
        arena.arena_cur = arena.arena_base;
    }
    return true;
}

void ResetArena(GradingWorkspace *workspace) {
    WorkArena &arena = workspace->arena;
    arena.arena_cur = arena.arena_base;
    arena.arena_free = arena.arena_capacity;
}

void FreeImageSnapshot(GradingWorkspace *workspace) {
    // Pointers are nulled after freeing, so a second call frees nothing; snap_width, snap_height
    // and snap_taken are left unchanged.
    std::free(workspace->snap_pixels);
    std::free(workspace->scratch_pixels);
    std::free(workspace->working_pixels);
    workspace->snap_pixels = nullptr;
    workspace->scratch_pixels = nullptr;
    workspace->working_pixels = nullptr;
    workspace->snap_stride = 0;
    workspace->snap_alloc_rows = 0;
}

void ReleaseGradingWorkspace(GradingWorkspace *workspace) {
    FreeImageSnapshot(workspace);
    std::free(workspace->region_pixels);
    workspace->region_pixels = nullptr;
    workspace->region_plane_bytes = 0;
    std::free(workspace->arena.arena_base);
    // WorkArena{} clears the base pointer, so a later EnsureGradingWorkspace allocates a new
    // arena.
    workspace->arena = WorkArena{};
}

}  // namespace varnix
