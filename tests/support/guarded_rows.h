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

#include "core/grey_view.h"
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

// An image as one strided plane whose every row lies against a page without access, after it
// (guard_after) or before it: rows two pages apart (an image at most a page wide), so that a
// read past either end of any row faults, and so does one above the first or below the last
// row. `view` is the plane, `rows` its row pointers.
class GuardedPlane {
public:
    GuardedPlane(const RenderedImage &img, bool guard_after) {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t cols = static_cast<size_t>(img.cols);
        if (cols > page_ || img.rows < 1) {
            ADD_FAILURE() << "a guarded plane holds rows of at most a page";
            return;
        }
        // Row r takes the odd page 2 r + 1 (against its end or its start); the even pages and
        // one more after the last row have no access.
        bytes_ = (2 * static_cast<size_t>(img.rows) + 1) * page_;
        void *map = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) {
            ADD_FAILURE() << "mmap failed";
            return;
        }
        map_ = static_cast<uint8_t *>(map);
        for (size_t p = 0; p <= 2 * static_cast<size_t>(img.rows); p += 2) mprotect(map_ + p * page_, page_, PROT_NONE);
        uint8_t *first = map_ + page_ + (guard_after ? page_ - cols : 0);
        for (int r = 0; r < img.rows; ++r) {
            uint8_t *row = first + static_cast<size_t>(r) * 2 * page_;
            std::memcpy(row, img.pixels.data() + static_cast<size_t>(r) * cols, cols);
            rows.push_back(row);
        }
        view = MutableGreyView{first, static_cast<int64_t>(2 * page_), img.rows, img.cols};
    }
    ~GuardedPlane() {
        if (map_ != nullptr) munmap(map_, bytes_);
    }
    GuardedPlane(const GuardedPlane &) = delete;
    GuardedPlane &operator=(const GuardedPlane &) = delete;

    MutableGreyView view{nullptr, 0, 0, 0};
    std::vector<uint8_t *> rows;

private:
    uint8_t *map_ = nullptr;
    size_t bytes_ = 0;
    size_t page_ = 0;
};

}  // namespace varnix::test
