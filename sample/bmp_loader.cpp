// BMP loader of the sample program: reads the file strictly forward through a 2048-byte
// buffer and converts every pixel to grey as it goes. Every header field is untrusted:
// sizes and positions are 64-bit, the palette holds at most 256 entries, and a file that
// ends early is reported as truncated instead of being filled with stale bytes.
#include "bmp_loader.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kBlockSize = 2048;
constexpr int kPaletteSize = 256;

// Forward reader over one open file. The block is refilled whenever the index reaches
// its end; `valid` counts the bytes the last refill delivered, so reading past the end
// of the file fails instead of returning old buffer contents.
struct BmpReader {
    FILE *file;
    int index;        // next byte in block; kBlockSize means "refill before the next byte"
    int valid;        // bytes of block delivered by the file
    int64_t consumed; // file position of the next byte
    uint8_t block[kBlockSize];
};

inline bool GetByte(BmpReader &r, uint8_t &byte) {
    if (r.index == kBlockSize) {
        r.valid = static_cast<int>(std::fread(r.block, 1, kBlockSize, r.file));
        r.index = 0;
    }
    if (r.index >= r.valid) return false;
    byte = r.block[r.index++];
    ++r.consumed;
    return true;
}

bool GetU16(BmpReader &r, uint32_t &value) {
    uint8_t b0, b1;
    if (!GetByte(r, b0) || !GetByte(r, b1)) return false;
    value = static_cast<uint32_t>(b0) | (static_cast<uint32_t>(b1) << 8);
    return true;
}

bool GetU32(BmpReader &r, uint32_t &value) {
    uint32_t lo, hi;
    if (!GetU16(r, lo) || !GetU16(r, hi)) return false;
    value = lo | (hi << 16);
    return true;
}

// Skips bytes up to file position `target` (>= consumed); fails at the end of the file.
bool SkipTo(BmpReader &r, int64_t target) {
    uint8_t byte;
    while (r.consumed < target) {
        if (r.index < r.valid && r.index < kBlockSize) {
            // Skip what the block still holds in one step.
            int64_t step = target - r.consumed;
            int64_t left = r.valid - r.index;
            if (step > left) step = left;
            r.index += static_cast<int>(step);
            r.consumed += step;
            continue;
        }
        if (!GetByte(r, byte)) return false;
    }
    return true;
}

// Moves the reader to the pixel data at `offset`. Forward: skip. Backward inside the first
// block while that block is still in the buffer: move the index back. Any other backward
// position: seek there and refill.
bool MoveToOffset(BmpReader &r, int64_t offset) {
    if (r.consumed <= offset) return SkipTo(r, offset);
    if (offset > 0 && r.consumed <= kBlockSize) {
        r.index = static_cast<int>(offset);
        r.consumed = offset;
        return true;
    }
    if (std::fseek(r.file, static_cast<long>(offset), SEEK_SET) != 0) return false;
    r.index = kBlockSize;
    r.valid = 0;
    r.consumed = offset;
    return true;
}

struct FileCloser {
    FILE *file;
    ~FileCloser() { std::fclose(file); }
};

// Reads `count` palette entries of `entry_bytes` (blue, green, red[, reserved]); the first
// 256 are kept as greys, further entries are left for the move to the pixel data to skip.
bool ReadPalette(BmpReader &r, uint8_t *grey, int64_t count, int entry_bytes) {
    if (count > kPaletteSize) count = kPaletteSize;
    for (int64_t i = 0; i < count; ++i) {
        uint8_t bgr[4] = {0, 0, 0, 0};
        for (int k = 0; k < entry_bytes; ++k) {
            if (!GetByte(r, bgr[k])) return false;
        }
        grey[i] = static_cast<uint8_t>((bgr[0] + bgr[1] + bgr[2]) / 3);
    }
    return true;
}

// Reads the pixel rows. Pad bytes are skipped before the next row, so a file that lacks
// only the padding of its last row still loads.
bool ReadPixels(BmpReader &r, uint8_t **rows, int32_t width, int32_t height, bool top_down,
                uint32_t bit_count, const uint8_t *grey) {
    int64_t row_bytes = 0;
    switch (bit_count) {
        case 24: row_bytes = 3 * static_cast<int64_t>(width); break;
        case 8: row_bytes = width; break;
        case 4: row_bytes = (static_cast<int64_t>(width) + 1) / 2; break;
        case 1: row_bytes = (static_cast<int64_t>(width) + 7) / 8; break;
        default: row_bytes = 0; break;  // 32 bits: no pad
    }
    const int64_t pad = (row_bytes % 4) != 0 ? 4 - row_bytes % 4 : 0;
    int64_t pending_pad = 0;
    for (int32_t k = height - 1; k >= 0; --k) {
        if (!SkipTo(r, r.consumed + pending_pad)) return false;
        uint8_t *out = rows[top_down ? height - 1 - k : k];
        uint8_t b = 0, g = 0, red = 0, reserved = 0, byte = 0;
        switch (bit_count) {
            case 32:
                for (int32_t x = 0; x < width; ++x) {
                    if (!GetByte(r, b) || !GetByte(r, g) || !GetByte(r, red) || !GetByte(r, reserved))
                        return false;
                    out[x] = static_cast<uint8_t>((b + g + red) / 3);
                }
                break;
            case 24:
                for (int32_t x = 0; x < width; ++x) {
                    if (!GetByte(r, b) || !GetByte(r, g) || !GetByte(r, red)) return false;
                    out[x] = static_cast<uint8_t>((b + g + red) / 3);
                }
                break;
            case 8:
                for (int32_t x = 0; x < width; ++x) {
                    if (!GetByte(r, byte)) return false;
                    out[x] = grey[byte];
                }
                break;
            case 4:
                for (int32_t x = 0; x < width; ++x) {
                    if ((x & 1) == 0) {
                        if (!GetByte(r, byte)) return false;
                        out[x] = grey[byte >> 4];
                    } else {
                        out[x] = grey[byte & 15];
                    }
                }
                break;
            default:  // 1 bit
                for (int32_t x = 0; x < width; ++x) {
                    if ((x & 7) == 0 && !GetByte(r, byte)) return false;
                    out[x] = grey[(byte >> (7 - (x & 7))) & 1];
                }
                break;
        }
        pending_pad = pad;
    }
    return true;
}

}  // namespace

int32_t LoadBmpGrey(const char *path, uint8_t **rows, int32_t *row_count, int32_t *col_count) {
    FILE *file = std::fopen(path, "rb");
    if (file == nullptr) return kBmpNotFound;
    FileCloser closer{file};

    // The read buffer belongs to this call, so loads share nothing.
    BmpReader r;
    r.file = file;
    r.index = kBlockSize;
    r.valid = 0;
    r.consumed = 0;

    // File header.
    uint8_t b, m;
    if (!GetByte(r, b)) return kBmpTruncated;
    if (b != 'B') return kBmpNotBitmap;
    if (!GetByte(r, m)) return kBmpTruncated;
    if (m != 'M') return kBmpNotBitmap;
    uint32_t file_size, reserved1, reserved2, data_offset;
    if (!GetU32(r, file_size) || !GetU16(r, reserved1)) return kBmpTruncated;
    if (reserved1 != 0) return kBmpNotBitmap;
    if (!GetU16(r, reserved2)) return kBmpTruncated;
    if (reserved2 != 0) return kBmpNotBitmap;
    if (!GetU32(r, data_offset)) return kBmpTruncated;

    // Info header.
    uint32_t header_size;
    if (!GetU32(r, header_size)) return kBmpTruncated;
    const bool windows = header_size >= 40;
    if (!windows && header_size != 12) return kBmpUnknownHeader;

    int64_t width = 0, height = 0;
    bool top_down = false;
    if (windows) {
        uint32_t w, h;
        if (!GetU32(r, w) || !GetU32(r, h)) return kBmpTruncated;
        width = static_cast<int32_t>(w);
        height = static_cast<int32_t>(h);
        if (height < 0) {
            top_down = true;
            height = -height;  // 64-bit: -2^31 has a magnitude here and fails the limit
        }
        if (width < 0) return kBmpUnsupported;
    } else {
        uint32_t w, h;
        if (!GetU16(r, w) || !GetU16(r, h)) return kBmpTruncated;
        width = w;
        height = h;
    }
    if (width > *col_count || height > *row_count) return kBmpTooLarge;

    uint32_t planes, bit_count;
    if (!GetU16(r, planes)) return kBmpTruncated;
    if (planes != 1) return kBmpUnsupported;
    if (!GetU16(r, bit_count)) return kBmpTruncated;

    // Palette; entries the file does not provide stay grey 0.
    uint32_t compression = 0;
    uint8_t grey[kPaletteSize];
    std::memset(grey, 0, sizeof grey);
    const int64_t default_entries = bit_count == 8 ? 256 : bit_count == 4 ? 16 : bit_count == 1 ? 2 : 0;
    if (windows) {
        uint32_t image_size, x_resolution, y_resolution, colours_used, important;
        if (!GetU32(r, compression) || !GetU32(r, image_size) || !GetU32(r, x_resolution) ||
            !GetU32(r, y_resolution) || !GetU32(r, colours_used) || !GetU32(r, important))
            return kBmpTruncated;
        // The palette follows the whole info header, whatever its size.
        if (!SkipTo(r, 14 + static_cast<int64_t>(header_size))) return kBmpTruncated;
        const int64_t entries = colours_used != 0 ? static_cast<int64_t>(colours_used) : default_entries;
        if (!ReadPalette(r, grey, entries, 4)) return kBmpTruncated;
    } else {
        if (!ReadPalette(r, grey, default_entries, 3)) return kBmpTruncated;
    }

    if (!MoveToOffset(r, data_offset)) return kBmpTruncated;
    if (bit_count != 1 && bit_count != 4 && bit_count != 8 && bit_count != 24 && bit_count != 32)
        return kBmpUnsupported;
    // Run-length, JPEG and PNG data would be read as raw pixels and loaded as garbage.
    // Uncompressed (0) files hold plain pixels, and so do bit-field (3, 6) files, whose
    // 32-bit pixels are read as blue, green, red, reserved. At other depths 3 is not a
    // bit-field code (OS/2 2.x uses it for Huffman-coded 1-bit data).
    const bool bit_fields = (compression == 3 || compression == 6) && bit_count == 32;
    if (compression != 0 && !bit_fields) return kBmpUnsupported;

    const int32_t w32 = static_cast<int32_t>(width);
    const int32_t h32 = static_cast<int32_t>(height);
    if (!ReadPixels(r, rows, w32, h32, top_down, bit_count, grey)) return kBmpTruncated;

    *row_count = h32;
    *col_count = w32;
    return kBmpLoaded;
}

const char *DescribeBmpResult(int32_t code) {
    switch (code) {
        case kBmpLoaded: return "";
        case kBmpNotBitmap: return "file - not bitmap ";
        case kBmpUnsupported: return "unsupported format";
        case kBmpTruncated: return "file truncated    ";
        case kBmpUnknownHeader: return "not Windows or OS/2 Bitmap";
        case kBmpTooLarge: return "too large image   ";
        case kBmpNoMemory: return "impossible maloc ";
        case kBmpNotFound: return "file not found    ";
        default: return "?";
    }
}
