/*
 * Keeps one reusable heap buffer for the prefilters, reallocating only when a larger size is asked
 * and freeing it on release.
 */
#include "locate/prefilter_state.h"

#include <new>

namespace varnix {

bool EnsurePrefilterScratch(PrefilterScratch *scratch, std::size_t bytes) {
    if (scratch->capacity >= bytes && scratch->bytes != nullptr) return true;
    // A zero-byte request still allocates one byte, so `bytes` is non-null afterwards and the next
    // zero-byte request returns early.
    uint8_t *fresh = new (std::nothrow) uint8_t[bytes == 0 ? 1 : bytes];
    if (fresh == nullptr) return false;
    delete[] scratch->bytes;
    scratch->bytes = fresh;
    scratch->capacity = bytes;
    return true;
}

void ReleasePrefilterScratch(PrefilterScratch *scratch) {
    delete[] scratch->bytes;
    scratch->bytes = nullptr;
    scratch->capacity = 0;
}

}  // namespace varnix
