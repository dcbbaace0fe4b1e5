// libFuzzer target: arbitrary images, options and decoder options through the public
// interface. Built and run by scripts/fuzz.sh (see fuzz/CMakeLists.txt).
//
// Input layout (little-endian):
//   0..1   image rows (1 + value % 320)       2..3   image columns (1 + value % 320)
//   4      decoder maxima minus image size (signed: a negative value makes the image too large)
//   5      rows and columns of the second, smaller decode on the same record (percent of the image)
//   6, 7   decoder options 1001 and 1002, one byte each
//   8..16  the nine options of the first record, one byte each
//   17..25 the nine options of the second record
//   26..   pixels, row after row, repeated when shorter than the image
// Each option byte maps into its option's valid range (OptionValue, decode_input.h), so that
// mutated inputs reach every effort, search mode, prefilter and grading mask; one byte value
// in 16 gives a value outside the range instead (negative, huge, just past the top), which the
// library clamps.
// Each call checks that the caller's rows are unchanged, that every record's text is
// text_length bytes followed by a terminating zero (binary data may hold zero bytes), and
// that a decode on one record leaves the records of another untouched.
//
// Built with VARNIX_FUZZ_REACH defined (target fuzz_decode_reach), the harness also counts
// which option values the decode calls ran with and which of them decoded a symbol, and
// prints the table when the process exits (fuzz_reach.h).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "decode_input.h"
#include "fuzz_reach.h"
#include "varnix.h"

namespace {

using namespace fuzz_decode;

constexpr int kMaxSide = 320;
constexpr int kMaxTextLength = 3196;

// The nine options of a record from their bytes.
void ReadRecordOptions(const uint8_t *p, int32_t out[kRecordOptions]) {
    for (int i = 0; i < kRecordOptions; ++i) out[i] = OptionValue(static_cast<Field>(i), p[i]);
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
                       const std::vector<uint8_t> &image, const std::vector<uint8_t> &before, bool refined_centres) {
    const int32_t result = DecodeDM_Bits(o, rows, cols, ptrs.data());
    Check(image == before);
    CountReach(o, refined_centres);
    return result;
}

}  // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t max_size);

// One mutation in four sets one byte of the maxima margin, the second decode's size or the
// options to a random value and leaves the rest alone: the default mutations spread over
// thousands of pixel bytes and rarely reach these 22 bytes, so an input that decodes would
// keep the options of the seed it came from. Rows and columns stay with the default
// mutations (a new row length reshapes the image).
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t max_size, unsigned int seed) {
    std::minstd_rand rng(seed);
    if (size > kHeaderBytes && rng() % 4 == 0) {
        data[kMarginAt + rng() % (kHeaderBytes - kMarginAt)] = static_cast<uint8_t>(rng());
        return size;
    }
    return LLVMFuzzerMutate(data, size, max_size);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size <= kHeaderBytes) return 0;
    const int rows = ReadSide(data + kRowsAt);
    const int cols = ReadSide(data + kColsAt);
    const int margin = static_cast<int8_t>(data[kMarginAt]);
    const int percent = 1 + data[kPercentAt] % 100;
    const int32_t aperture = OptionValue(kAperture, data[kDecoderOptionsAt]);
    const int32_t refined = OptionValue(kRefinedCentres, data[kDecoderOptionsAt + 1]);
    int32_t mode1[kRecordOptions], mode2[kRecordOptions];
    ReadRecordOptions(data + kFirstRecordAt, mode1);
    ReadRecordOptions(data + kSecondRecordAt, mode2);
    const uint8_t *px = data + kHeaderBytes;
    const size_t n = size - kHeaderBytes;
    std::vector<uint8_t> image(static_cast<size_t>(rows) * static_cast<size_t>(cols));
    for (size_t i = 0; i < image.size(); ++i) image[i] = px[i % n];
    const std::vector<uint8_t> before = image;
    std::vector<uint8_t *> ptrs(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) ptrs[static_cast<size_t>(r)] = image.data() + static_cast<size_t>(r) * cols;

    DM_Decoder *d = Connect_DM_Decoder(rows + margin, cols + margin);
    Check(d != nullptr);
    Check(SetDM_DecoderOption(d, 1001, aperture) == 0);
    Check(SetDM_DecoderOption(d, 1002, refined) == 0);

    const int32_t copy1[9] = {mode1[0], mode1[1], mode1[2], mode1[3], mode1[4], mode1[5], mode1[6], mode1[7], mode1[8]};
    DM_Options *o1 = Create_DM_Options(d, mode1);
    Check(o1 != nullptr && std::memcmp(copy1, mode1, sizeof mode1) == 0);
    CheckRecords(o1, DecodeAndCheck(o1, rows, cols, ptrs, image, before, refined != 0));

    // A second, smaller decode on the same record: its rows are the top-left part.
    const int rows2 = rows * percent / 100 > 0 ? rows * percent / 100 : 1;
    const int cols2 = cols * percent / 100 > 0 ? cols * percent / 100 : 1;
    std::vector<uint8_t> part(static_cast<size_t>(rows2) * static_cast<size_t>(cols2));
    for (int r = 0; r < rows2; ++r) std::memcpy(part.data() + static_cast<size_t>(r) * cols2, ptrs[static_cast<size_t>(r)], static_cast<size_t>(cols2));
    const std::vector<uint8_t> part_before = part;
    std::vector<uint8_t *> part_ptrs(static_cast<size_t>(rows2));
    for (int r = 0; r < rows2; ++r) part_ptrs[static_cast<size_t>(r)] = part.data() + static_cast<size_t>(r) * cols2;
    const Snapshot first = CheckRecords(o1, DecodeAndCheck(o1, rows2, cols2, part_ptrs, part, part_before, refined != 0));

    // A second record on the same decoder must leave the first one's results alone.
    DM_Options *o2 = Create_DM_Options(d, mode2);
    Check(o2 != nullptr);
    CheckRecords(o2, DecodeAndCheck(o2, rows, cols, ptrs, image, before, refined != 0));
    Check(CheckRecords(o1, first.summary.symbol_count) == first);

    Delete_DM_Options(&o2);
    Check(o2 == nullptr);
    Delete_DM_Options(&o1);
    Disconnect_DM_Decoder(&d);
    Check(d == nullptr);
    return 0;
}
