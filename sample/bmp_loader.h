// Loads an uncompressed BMP file (Windows or OS/2 header) into 8-bit grey rows.
#pragma once

#include <cstdint>

// Result codes of LoadBmpGrey.
constexpr int32_t kBmpLoaded = 0;
constexpr int32_t kBmpNotBitmap = -1;      // no "BM" signature, or a reserved field not 0
constexpr int32_t kBmpUnsupported = -2;    // planes not 1, bit count not 1/4/8/24/32, negative width,
                                           // compressed pixel data (run-length, Huffman, JPEG, PNG)
constexpr int32_t kBmpTruncated = -3;      // the file ends before its header, palette or pixels do
constexpr int32_t kBmpUnknownHeader = -4;  // info header neither Windows (>= 40 bytes) nor OS/2 (12)
constexpr int32_t kBmpTooLarge = -5;       // wider or taller than the caller's rows
constexpr int32_t kBmpNoMemory = -10;      // never returned by the loader
constexpr int32_t kBmpNotFound = -100;     // the file cannot be opened

// Reads the file at path into rows[0 .. height-1][0 .. width-1], top image row first.
// On entry *row_count and *col_count give the largest height and width the rows can take;
// on success they receive the image's height and width. On failure they are unchanged.
int32_t LoadBmpGrey(const char *path, uint8_t **rows, int32_t *row_count, int32_t *col_count);

// Fixed text of a result code ("" for 0, "?" for codes the loader does not know).
const char *DescribeBmpResult(int32_t code);
