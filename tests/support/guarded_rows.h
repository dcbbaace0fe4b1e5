// An image whose every row lies in pages of its own, right before a page that cannot be read or
// right after one: a read past either end of any row stops the test with a fault, in any build.
// The row-pointer array lies in such pages too, so a row index below 0 or past the last row
// faults as well.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "support/renderer.h"

namespace varnix::test {

// Rows of an image, each in its own mapping between two pages without access, placed against
// the upper guard (guard_after) or the lower one; `pointers` is an array of the rows placed the
// same way in a mapping of its own.
class GuardedRows {
public:
    GuardedRows(const RenderedImage &img, bool guard_after) {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t cols = static_cast<size_t>(img.cols);
        for (int r = 0; r < img.rows; ++r) {
            uint8_t *row = Guarded(cols, guard_after);
            if (row == nullptr) return;
            std::memcpy(row, img.pixels.data() + static_cast<size_t>(r) * cols, cols);
            rows.push_back(row);
        }
        const size_t pointer_bytes = rows.size() * sizeof(uint8_t *);
        uint8_t *array = Guarded(pointer_bytes, guard_after);
        if (array == nullptr) return;
        std::memcpy(array, rows.data(), pointer_bytes);
        pointers = reinterpret_cast<uint8_t *const *>(array);
    }
    ~GuardedRows() {
        for (const Mapping &m : maps_) munmap(m.base, m.bytes);
    }
    GuardedRows(const GuardedRows &) = delete;
    GuardedRows &operator=(const GuardedRows &) = delete;

    std::vector<uint8_t *> rows;
    uint8_t *const *pointers = nullptr;

private:
    struct Mapping {
        void *base;
        size_t bytes;
    };

    // `bytes` readable bytes between two pages without access, against the upper or lower one.
    uint8_t *Guarded(size_t bytes, bool guard_after) {
        const size_t data = (bytes + page_ - 1) / page_ * page_;
        void *map = mmap(nullptr, data + 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) {
            ADD_FAILURE() << "mmap failed";
            return nullptr;
        }
        uint8_t *base = static_cast<uint8_t *>(map);
        mprotect(base, page_, PROT_NONE);
        mprotect(base + page_ + data, page_, PROT_NONE);
        maps_.push_back(Mapping{map, data + 2 * page_});
        return guard_after ? base + page_ + data - bytes : base + page_;
    }

    std::vector<Mapping> maps_;
    size_t page_ = 0;
};

}  // namespace varnix::test
