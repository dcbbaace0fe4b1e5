// libFuzzer target: arbitrary images, options and decoder options through the public
// interface. Built and run by scripts/fuzz.sh (see fuzz/CMakeLists.txt).
//
// Input layout (little-endian):
//   0..1   image rows (1 + value % 320)       2..3   image columns (1 + value % 320)
//   4      decoder maxima minus image size (signed: a negative value makes the image too large)
//   5      rows and columns of the second, smaller decode on the same record (percent of the image)
//   6..13  values of decoder options 1001 and 1002 (int32 each)
//   14..49 the nine options of the first record (int32 each, passed unclamped)
//   50..85 the nine options of the second record
//   86..   pixels, row after row, repeated when shorter than the image
// Each call checks that the caller's rows are unchanged, that every record's text is
// text_length bytes followed by a terminating zero (binary data may hold zero bytes), and
// that a decode on one record leaves the records of another untouched.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "varnix.h"

namespace {

constexpr size_t kHeaderBytes = 86;
constexpr int kMaxSide = 320;
constexpr int kMaxTextLength = 3196;

int32_t ReadInt32(const uint8_t *p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

int ReadSide(const uint8_t *p) { return 1 + (p[0] | p[1] << 8) % kMaxSide; }

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// What a record holds after a call: the records with their texts, identifier included.
struct Snapshot {
    DM_ImageInfo summary{};
    std::vector<DM_Info> records;
    std::vector<std::string> texts;
    bool operator==(const Snapshot &o) const {
        return std::memcmp(&summary, &o.summary, sizeof summary) == 0 && texts == o.texts &&
               records.size() == o.records.size() &&
               (records.empty() || std::memcmp(records.data(), o.records.data(), records.size() * sizeof(DM_Info)) == 0);
    }
};

// Checks the summary and every filled record of `o` after a call that returned `result`.
Snapshot CheckRecords(DM_Options *o, int32_t result) {
    const DM_OptMode *mode = GetDM_OptMode(o);
    const DM_ImageInfo *info = GetDM_ImageInfo(o);
    Check(mode != nullptr && info != nullptr);
    Check(result >= -1 && result <= mode->max_symbols);
    Check(info->symbol_count >= 0 && info->symbol_count <= mode->max_symbols);
    Check(info->reserved == 0);
    Snapshot s;
    s.summary = *info;
    for (int32_t i = 0; i < info->symbol_count; ++i) {
        const DM_Info *r = GetDM_Info(o, i);
        Check(r != nullptr && r->text != nullptr);
        Check(r->text_length >= 0 && r->text_length <= kMaxTextLength);
        Check(r->text[r->text_length] == '\0');
        if (r->rs_errors >= 0) {
            Check(r->text[-3] == ']' && r->text[-2] == 'd');
        } else {
            Check(r->text_length == 0 && std::memcmp(r->text - 3, "N/A", 3) == 0);
        }
        s.records.push_back(*r);
        s.texts.emplace_back(r->text - 3, static_cast<size_t>(r->text_length) + 3);
    }
    if (info->symbol_count > 0) Check(GetDM_Info(o, info->symbol_count) == nullptr);
    return s;
}

int32_t DecodeAndCheck(DM_Options *o, int rows, int cols, std::vector<uint8_t *> &ptrs,
                       const std::vector<uint8_t> &image, const std::vector<uint8_t> &before) {
    const int32_t result = DecodeDM_Bits(o, rows, cols, ptrs.data());
    Check(image == before);
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size <= kHeaderBytes) return 0;
    const int rows = ReadSide(data);
    const int cols = ReadSide(data + 2);
    const int margin = static_cast<int8_t>(data[4]);
    const int percent = 1 + data[5] % 100;
    int32_t mode1[9], mode2[9];
    for (int i = 0; i < 9; ++i) {
        mode1[i] = ReadInt32(data + 14 + 4 * i);
        mode2[i] = ReadInt32(data + 50 + 4 * i);
    }
    const uint8_t *px = data + kHeaderBytes;
    const size_t n = size - kHeaderBytes;
    std::vector<uint8_t> image(static_cast<size_t>(rows) * static_cast<size_t>(cols));
    for (size_t i = 0; i < image.size(); ++i) image[i] = px[i % n];
    const std::vector<uint8_t> before = image;
    std::vector<uint8_t *> ptrs(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) ptrs[static_cast<size_t>(r)] = image.data() + static_cast<size_t>(r) * cols;

    DM_Decoder *d = Connect_DM_Decoder(rows + margin, cols + margin);
    Check(d != nullptr);
    SetDM_DecoderOption(d, 1001, ReadInt32(data + 6));
    SetDM_DecoderOption(d, 1002, ReadInt32(data + 10));

    const int32_t copy1[9] = {mode1[0], mode1[1], mode1[2], mode1[3], mode1[4], mode1[5], mode1[6], mode1[7], mode1[8]};
    DM_Options *o1 = Create_DM_Options(d, mode1);
    Check(o1 != nullptr && std::memcmp(copy1, mode1, sizeof mode1) == 0);
    CheckRecords(o1, DecodeAndCheck(o1, rows, cols, ptrs, image, before));

    // A second, smaller decode on the same record: its rows are the top-left part.
    const int rows2 = rows * percent / 100 > 0 ? rows * percent / 100 : 1;
    const int cols2 = cols * percent / 100 > 0 ? cols * percent / 100 : 1;
    std::vector<uint8_t> part(static_cast<size_t>(rows2) * static_cast<size_t>(cols2));
    for (int r = 0; r < rows2; ++r) std::memcpy(part.data() + static_cast<size_t>(r) * cols2, ptrs[static_cast<size_t>(r)], static_cast<size_t>(cols2));
    const std::vector<uint8_t> part_before = part;
    std::vector<uint8_t *> part_ptrs(static_cast<size_t>(rows2));
    for (int r = 0; r < rows2; ++r) part_ptrs[static_cast<size_t>(r)] = part.data() + static_cast<size_t>(r) * cols2;
    const Snapshot first = CheckRecords(o1, DecodeAndCheck(o1, rows2, cols2, part_ptrs, part, part_before));

    // A second record on the same decoder must leave the first one's results alone.
    DM_Options *o2 = Create_DM_Options(d, mode2);
    Check(o2 != nullptr);
    CheckRecords(o2, DecodeAndCheck(o2, rows, cols, ptrs, image, before));
    Check(CheckRecords(o1, first.summary.symbol_count) == first);

    Delete_DM_Options(&o2);
    Check(o2 == nullptr);
    Delete_DM_Options(&o1);
    Disconnect_DM_Decoder(&d);
    Check(d == nullptr);
    return 0;
}
