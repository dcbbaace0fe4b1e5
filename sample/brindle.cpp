// Brindle: loads the eight sample images, decodes them with the Varnix library and prints
// every result record, then waits for Enter.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "bmp_loader.h"
#include "record_printer.h"
#include "varnix.h"

namespace {

// The same limits size the decoder and the image buffer, and give the loader the largest height
// and width it may accept.
constexpr int32_t kMaxRows = 5000;
constexpr int32_t kMaxCols = 8192;

#if defined(_WIN32)
#define BRINDLE_SEP "\\"
#else
#define BRINDLE_SEP "/"
#endif

// Paths are relative to the working directory; literal concatenation gives, for example,
// "samples/1.bmp" outside Windows.
const char *const kSampleFiles[] = {
    "samples" BRINDLE_SEP "1.bmp", "samples" BRINDLE_SEP "2.bmp", "samples" BRINDLE_SEP "3.bmp",
    "samples" BRINDLE_SEP "4.bmp", "samples" BRINDLE_SEP "5.bmp", "samples" BRINDLE_SEP "6.bmp",
    "samples" BRINDLE_SEP "7.bmp", "samples" BRINDLE_SEP "8.bmp",
};

int Run(uint8_t **row_pointers) {
    int matrices_ok = 0;
    // When no decoder is returned, no file is loaded and Run returns 0.
    DM_Decoder *decoder = Connect_DM_Decoder(kMaxRows, kMaxCols);
    if (decoder != nullptr) {
        // max_symbols, polarity, reading_mode, effort, grading_flags, search_mode, spare,
        // prefilter, small_module
        const int32_t opt_mode[9] = {1, 3, 3, 6, 0xFFFF, 3, 0, 4, 1};
        DM_Options *options = Create_DM_Options(decoder, opt_mode);

        for (const char *path : kSampleFiles) {
            std::printf("\n\n");
            std::printf("%s ", path);
            // Reset for each file because a successful load overwrites both with the image's size,
            // which would otherwise cap the next image.
            int32_t rows = kMaxRows;
            int32_t cols = kMaxCols;
            if (LoadBmpGrey(path, row_pointers, &rows, &cols) != 0) {
                std::printf("\n\nLoadBMP !=0\n");
                continue;
            }
            DecodeDM_Bits(options, rows, cols, row_pointers);
            const DM_ImageInfo *image_info = GetDM_ImageInfo(options);
            const int32_t count = image_info != nullptr ? image_info->symbol_count : 0;
            std::printf("\n DM count = %4d", static_cast<int>(count));
            for (int32_t i = 0; i < count; ++i) {
                // PrintRecord gives 1 only for a record with decoded data, so the total counts
                // decoded symbols over all files.
                matrices_ok += PrintRecord(stdout, GetDM_Info(options, i));
            }
        }
        Delete_DM_Options(&options);
        Disconnect_DM_Decoder(&decoder);
    }
    return matrices_ok;
}

}  // namespace

int main() {
    // 5000 * 8192 = 40,960,000 bytes, computed in size_t.
    uint8_t *block = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(kMaxRows) * kMaxCols));
    uint8_t **row_pointers = static_cast<uint8_t **>(std::malloc(sizeof(uint8_t *) * kMaxRows));
    if (block == nullptr || row_pointers == nullptr) {
        std::free(row_pointers);
        std::free(block);
        std::fprintf(stderr, "Brindle: cannot allocate the image buffer\n");
        return 1;
    }
    // Row i starts at block + 8192 * i, so the row stride stays kMaxCols whatever the image width.
    for (int32_t i = 0; i < kMaxRows; ++i) row_pointers[i] = block + static_cast<size_t>(kMaxCols) * i;

    int matrices_ok = 0;
    // An allocation failure inside Run frees both buffers and flushes stdout before the error goes
    // to stderr.
    try {
        matrices_ok = Run(row_pointers);
    } catch (const std::bad_alloc &) {
        std::free(row_pointers);
        std::free(block);
        std::fflush(stdout);
        std::fprintf(stderr, "Brindle: out of memory\n");
        return 1;
    }
    std::free(row_pointers);
    std::free(block);

    std::printf("\n\n  Matrices OK: %d", matrices_ok);
    std::printf("\nPush 'Enter' to exit>");
    std::fflush(stdout);
    char c;
    // Reads a single character; a closed input ends the program at once.
    if (std::scanf("%c", &c) != 1) {
        // Standard input is closed or at its end: nothing to wait for.
    }
    return 0;
}
