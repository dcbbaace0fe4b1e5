// libFuzzer harness: arbitrary images and options through the public decode call.
// Build and run (clang, not part of CI):
//   clang++ -std=c++20 -O1 -g -ffp-contract=off -fsanitize=fuzzer,address,undefined \
//     -Iinclude -Isrc src/*/*.cpp fuzz/fuzz_decode.cpp -o /tmp/fuzz_decode
//   /tmp/fuzz_decode -max_total_time=300
// The first bytes choose the size and the nine options; the rest fills the pixels, repeated.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "varnix.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 12) return 0;
    const int rows = 1 + data[0] % 160;
    const int cols = 1 + data[1] % 160;
    int32_t mode[9];
    for (int i = 0; i < 9; ++i) mode[i] = static_cast<int8_t>(data[2 + i]);
    mode[0] = 1 + (data[2] & 3);
    mode[4] = 0;  // grading is not part of this harness
    const uint8_t *px = data + 11;
    const size_t n = size - 11;
    std::vector<uint8_t> image(static_cast<size_t>(rows) * static_cast<size_t>(cols));
    for (size_t i = 0; i < image.size(); ++i) image[i] = px[i % n];
    std::vector<uint8_t> before = image;
    std::vector<uint8_t *> ptrs(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) ptrs[static_cast<size_t>(r)] = image.data() + static_cast<size_t>(r) * cols;

    DM_Decoder *d = Connect_DM_Decoder(rows, cols);
    DM_Options *o = Create_DM_Options(d, mode);
    int32_t result = DecodeDM_Bits(o, rows, cols, ptrs.data());
    DM_ImageInfo *info = GetDM_ImageInfo(o);
    if (result > mode[0] || info->symbol_count > mode[0] || info->symbol_count < 0) __builtin_trap();
    for (int i = 0; i < info->symbol_count; ++i) {
        DM_Info *r = GetDM_Info(o, i);
        if (r == nullptr || std::strlen(r->text) != static_cast<size_t>(r->text_length)) __builtin_trap();
    }
    if (GetDM_OptMode(o)->search_mode == 0 || GetDM_OptMode(o)->search_mode == 2) {
        if (image != before) __builtin_trap();  // no pass writes into the caller's rows here
    }
    Delete_DM_Options(&o);
    Disconnect_DM_Decoder(&d);
    return 0;
}
