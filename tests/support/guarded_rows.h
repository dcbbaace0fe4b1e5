// Images whose every row lies right before a page that cannot be read or right after one: a read
// past either end of any row stops the test with a fault, in any build. GuardedRows places each
// row in pages of its own, and its row-pointer array too, so a row index below 0 or past the last
// row faults as well; GuardedPlane places the rows evenly apart, as a strided view.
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

// A grey plane of rows x cols pixels whose rows lie evenly apart in one mapping, each right
// before a page without access (guard_after) or right after one: a read past the end (or before
// the start) of any row faults, in any build, as it does for GuardedRows, while the plane stays
// a strided view. The pixels start out as 0.
class GuardedPlane {
public:
    GuardedPlane(int32_t rows, int32_t cols, bool guard_after) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t width = cols > 0 ? static_cast<size_t>(cols) : 0;
        const size_t data = (width + page - 1) / page * page;
        const size_t stride = data + page;  // a row's pages, then a page without access
        const size_t height = rows > 0 ? static_cast<size_t>(rows) : 0;
        bytes_ = page + height * stride;
        void *map = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) {
            ADD_FAILURE() << "mmap failed";
            map_ = nullptr;
            return;
        }
        map_ = static_cast<uint8_t *>(map);
        mprotect(map_, page, PROT_NONE);
        for (size_t r = 0; r < height; ++r) mprotect(map_ + page + r * stride + data, page, PROT_NONE);
        uint8_t *first = map_ + page + (guard_after ? data - width : 0);
        view = MutableGreyView{first, static_cast<int64_t>(stride), static_cast<int32_t>(height), static_cast<int32_t>(width)};
    }
    GuardedPlane(const RenderedImage &img, bool guard_after) : GuardedPlane(img.rows, img.cols, guard_after) {
        for (int32_t r = 0; r < view.rows; ++r)
            std::memcpy(view.Row(r), img.pixels.data() + static_cast<size_t>(r) * view.cols, static_cast<size_t>(view.cols));
    }
    ~GuardedPlane() {
        if (map_ != nullptr) munmap(map_, bytes_);
    }
    GuardedPlane(const GuardedPlane &) = delete;
    GuardedPlane &operator=(const GuardedPlane &) = delete;

    MutableGreyView view{nullptr, 0, 0, 0};

private:
    uint8_t *map_ = nullptr;
    size_t bytes_ = 0;
};

}  // namespace varnix::test
