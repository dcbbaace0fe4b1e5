/* The two install consumers' image reader: an uncompressed 8-bit palette BMP (as samples/1.bmp
   and samples/8.bmp are) into contiguous grey rows. Plain C that also compiles as C++. */
#ifndef VARNIX_CONSUMER_GREY_BITMAP_H
#define VARNIX_CONSUMER_GREY_BITMAP_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

typedef struct GreyBitmap {
    int32_t rows;
    int32_t cols;
    uint8_t *pixels; /* rows * cols, top row first; free() it */
} GreyBitmap;

static uint32_t LittleEndian(const uint8_t *p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

/* 1 when the file was read, 0 when it is not an uncompressed 8-bit BMP or cannot be read. */
static int ReadGreyBitmap(const char *path, GreyBitmap *out) {
    FILE *f = fopen(path, "rb");
    if (f == NULL) return 0;
    static uint8_t file[1 << 20];
    const size_t size = fread(file, 1, sizeof file, f);
    fclose(f);
    if (size < 54 || file[0] != 'B' || file[1] != 'M') return 0;
    const uint32_t data_at = LittleEndian(file + 10, 4), header = LittleEndian(file + 14, 4);
    const int32_t cols = (int32_t)LittleEndian(file + 18, 4), height = (int32_t)LittleEndian(file + 22, 4);
    const int32_t rows = height < 0 ? -height : height;
    if (LittleEndian(file + 28, 2) != 8 || LittleEndian(file + 30, 4) != 0 || cols <= 0 || rows <= 0 ||
        cols > 4096 || rows > 4096)
        return 0;
    const size_t stride = ((size_t)cols + 3) / 4 * 4;
    if (14 + header + 1024 > size || data_at + stride * (size_t)rows > size) return 0;
    const uint8_t *palette = file + 14 + header; /* blue, green, red, unused */
    out->rows = rows;
    out->cols = cols;
    out->pixels = (uint8_t *)malloc((size_t)rows * (size_t)cols);
    if (out->pixels == NULL) return 0;
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t *line = file + data_at + stride * (size_t)(height < 0 ? r : rows - 1 - r);
        for (int32_t c = 0; c < cols; ++c) {
            const uint8_t *entry = palette + 4 * line[c];
            out->pixels[(size_t)r * (size_t)cols + (size_t)c] =
                (uint8_t)((114 * entry[0] + 587 * entry[1] + 299 * entry[2] + 500) / 1000);
        }
    }
    return 1;
}

#endif
