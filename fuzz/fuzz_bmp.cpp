// libFuzzer target: the sample program's BMP loader on arbitrary file contents. Built and
// run by scripts/fuzz.sh (see fuzz/CMakeLists.txt).
//
// The bytes become an in-memory file that the loader opens by path. Every row is its own
// allocation of exactly the column limit, so a write past a row or below row 0 is caught.
// A failed load must leave the sizes unchanged; a successful one must report a size within
// the limits.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "bmp_loader.h"

namespace {

constexpr int32_t kRowLimit = 96;
constexpr int32_t kColLimit = 112;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

struct MemoryFile {
    int fd = memfd_create("fuzz_bmp", 0);
    char path[64] = {};
    MemoryFile() {
        Check(fd >= 0);
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    }
    void Fill(const uint8_t *data, size_t size) {
        Check(ftruncate(fd, 0) == 0);
        size_t done = 0;
        while (done < size) {
            const ssize_t w = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
            Check(w > 0);
            done += static_cast<size_t>(w);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static MemoryFile file;
    file.Fill(data, size);
    std::vector<std::unique_ptr<uint8_t[]>> storage;
    std::vector<uint8_t *> rows;
    for (int32_t r = 0; r < kRowLimit; ++r) {
        storage.emplace_back(new uint8_t[kColLimit]);
        rows.push_back(storage.back().get());
    }
    int32_t row_count = kRowLimit;
    int32_t col_count = kColLimit;
    const int32_t result = LoadBmpGrey(file.path, rows.data(), &row_count, &col_count);
    if (result == kBmpLoaded) {
        Check(row_count >= 0 && row_count <= kRowLimit && col_count >= 0 && col_count <= kColLimit);
    } else {
        Check(row_count == kRowLimit && col_count == kColLimit);
        Check(DescribeBmpResult(result) != nullptr);
    }
    return 0;
}
