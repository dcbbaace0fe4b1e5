// libFuzzer target: the ECC200 codec. Built and run by scripts/fuzz.sh (see
// fuzz/CMakeLists.txt).
//
// The first byte chooses one of three inputs:
//   0  a codeword stream: byte 1 the symbol size (index into the 30 sizes), byte 2 bit 0
//      whether the Reed-Solomon correction runs first, then the codewords;
//   1  a module matrix: bytes 1 and 2 its rows and columns (0..144), bytes 3..6 the reading
//      mode (int32, unclamped), then the modules, eight to a byte;
//   2  a valid symbol: byte 1 the size, byte 2 flags (bit 0 mirrored, bit 1 both readings
//      allowed, bit 2 no limit on the corruption), bytes 3..4 the data length, the data,
//      then corruptions of three bytes each (codeword index, two bytes; value to add).
//      The symbol is made by zint at the chosen size. Corruptions that would push a block
//      past its correction capacity are dropped unless bit 2 is set. Within the capacity
//      the codec must read the same data as from the clean symbol and count every
//      corrupted codeword; a wrong text accepted is a failure.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "codec/block_correction.h"
#include "codec/codec_workspace.h"
#include "codec/data_decoding.h"
#include "codec/matrix_decode.h"
#include "codec/placement.h"
#include "codec/symbol_sizes.h"
#include "pipeline/best_attempt.h"
#include "pipeline/decoder_record.h"
#include "pipeline/candidate_decoder.h"
#include "support/renderer.h"
#include "varnix.h"

namespace {

using namespace varnix;

constexpr int32_t kNormalReading = 1;
constexpr int32_t kMirroredReading = 2;
constexpr int32_t kBothReadings = 3;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// The decoded identifier and data of a workspace (decoded_length bytes, zero after them).
std::string DecodedString(const CodecWorkspace *ws) {
    Check(ws->decoded_length >= kIdentifierLength && ws->decoded_length < kTextBytes);
    Check(ws->id_and_text[ws->decoded_length] == 0);
    return std::string(reinterpret_cast<const char *>(ws->id_and_text), static_cast<size_t>(ws->decoded_length));
}

DM_Decoder *SharedDecoder() {
    static DM_Decoder *d = Connect_DM_Decoder(0, 0);
    return d;
}

// The matrix handed to the codec as the sampling leaves it (four corners found, the module
// bits in place, the best-attempt keeper fresh for the call), and the outcome reported to
// the keeper as the candidate decoder does. Returns the reading.
int32_t DecodeMatrix(DM_Decoder *d, const uint8_t *bits, int32_t rows, int32_t cols, int32_t reading_mode) {
    SymbolMatrix &m = d->matrix;
    std::memset(m.module_bits, 0, sizeof(m.module_bits));
    for (int32_t r = 0; r < rows; ++r) std::memcpy(m.module_bits + r * kModuleStride, bits + r * cols, static_cast<size_t>(cols));
    std::memset(m.module_grey, 128, sizeof(m.module_grey));
    m.module_rows = rows;
    m.module_cols = cols;
    m.transposed = 0;
    d->candidate.corner_count = 4;
    d->candidate.pattern_error = 1.0f;
    d->state.stored_count = 0;
    d->call.active_opt_mode.reading_mode = reading_mode;
    ResetBestAttempt(d);
    const int32_t result = DecodeCheckedMatrix(d).result;
    Check((result >= 0) == (d->best_attempt.attempt_kind == kAttemptNone));
    if (result >= 0) {
        DecodedString(d->codec);
        Check(IsValidSymbolSize(m.module_rows, m.module_cols));
    }
    return result;
}

void FuzzCodewordStream(const uint8_t *data, size_t size) {
    if (size < 3) return;
    const SymbolSize &s = SymbolSizeTable[data[1] % kSymbolSizeCount];
    CodecWorkspace *ws = SharedDecoder()->codec;
    static uint8_t blank[kModuleStride * kModuleStride];
    Check(SetupSymbolLayout(ws, blank, s.rows, s.cols));
    ExtractCodewords(ws);
    Check(ws->codeword_count > 0 && ws->codeword_count <= kMaxCodewords);
    const size_t n = size - 3;
    for (int32_t i = 0; i < ws->codeword_count; ++i) ws->codewords[i] = n > 0 ? data[3 + static_cast<size_t>(i) % n] : 0;
    if ((data[2] & 1) != 0 && CorrectInterleavedBlocks(ws) < 0) return;
    const int32_t length = DecodeDataCodewords(ws);
    if (length >= 0) {
        Check(length == ws->decoded_length);
        DecodedString(ws);
    } else {
        Check(ws->decoded_length == 0);
    }
}

void FuzzModuleMatrix(const uint8_t *data, size_t size) {
    if (size < 7) return;
    const int32_t rows = data[1] % (kMaxModules + 1);
    const int32_t cols = data[2] % (kMaxModules + 1);
    int32_t reading_mode;
    std::memcpy(&reading_mode, data + 3, sizeof reading_mode);
    static uint8_t bits[kMaxModules * kMaxModules];
    const size_t n = size - 7;
    for (int32_t i = 0; i < rows * cols; ++i) {
        const size_t k = static_cast<size_t>(i) / 8;
        bits[i] = k < n ? (data[7 + k] >> (i % 8)) & 1 : 0;
    }
    DecodeMatrix(SharedDecoder(), bits, rows, cols, reading_mode);
}

// Per-block corruption counts in both error-correction orders that a 144 x 144 symbol may
// use (for every other size the two are the same).
struct BlockCounts {
    int32_t plain[10] = {};    // block = stream index mod blocks
    int32_t shifted[10] = {};  // error-correction codeword j in block j mod blocks
};

void FuzzCorruptedSymbol(const uint8_t *data, size_t size) {
    if (size < 5) return;
    const SymbolSize &s = SymbolSizeTable[data[1] % kSymbolSizeCount];
    const bool mirrored = (data[2] & 1) != 0;
    const bool both = (data[2] & 2) != 0;
    const bool unlimited = (data[2] & 4) != 0;
    const size_t length = std::min<size_t>((data[3] | data[4] << 8) % (kMaxDecodedData + 1), size - 5);
    const std::string text(reinterpret_cast<const char *>(data + 5), length);
    test::ModuleMatrix m = test::EncodeText(text, s.rows, s.cols);
    if (!m.ok()) return;  // the data does not fit this size
    Check(m.rows == s.rows && m.cols == s.cols);

    // The clean symbol reads back with no correction.
    DM_Decoder *d = SharedDecoder();
    Check(DecodeMatrix(d, m.bits.data(), m.rows, m.cols, kNormalReading) == 0);
    const std::string clean = DecodedString(d->codec);
    if (text.compare(0, 3, "[)>") != 0) Check(clean == "]d1" + text);

    // Where each codeword's modules are.
    static CodecWorkspace layout;
    static uint8_t strided[kModuleStride * kModuleStride];
    for (int32_t r = 0; r < m.rows; ++r) std::memcpy(strided + r * kModuleStride, m.bits.data() + static_cast<size_t>(r) * m.cols, static_cast<size_t>(m.cols));
    Check(SetupSymbolLayout(&layout, strided, m.rows, m.cols));
    ExtractCodewords(&layout);
    const int32_t count = layout.codeword_count;
    const int32_t blocks = s.rs_block_count;
    const int32_t capacity = s.ec_per_block / 2;

    std::map<int32_t, uint8_t> corruption;
    BlockCounts per_block;
    for (size_t p = 5 + length; p + 3 <= size; p += 3) {
        const int32_t index = (data[p] | data[p + 1] << 8) % count;
        const uint8_t value = data[p + 2];
        if (value == 0 || corruption.count(index) != 0) continue;
        const int32_t plain = index % blocks;
        const int32_t shifted = index < layout.total_data ? plain : (index - layout.total_data) % blocks;
        if (!unlimited && (per_block.plain[plain] >= capacity || per_block.shifted[shifted] >= capacity)) continue;
        per_block.plain[plain] += 1;
        per_block.shifted[shifted] += 1;
        corruption[index] = value;
    }
    for (const auto &[index, value] : corruption) {
        for (int bit = 0; bit < 8; ++bit) {
            if (((value << bit) & 0x80) == 0) continue;
            uint8_t &module = m.at(layout.module_positions[index][bit][0], layout.module_positions[index][bit][1]);
            module ^= 1;
        }
    }
    if (mirrored) m = test::Transposed(m);

    // A mirrored symbol is read in mirrored reading only: with both readings allowed, a
    // square symbol's normal reading comes first and may decode by chance.
    const int32_t reading_mode = mirrored ? kMirroredReading : (both ? kBothReadings : kNormalReading);
    const int32_t result = DecodeMatrix(d, m.bits.data(), m.rows, m.cols, reading_mode);
    if (unlimited) return;
    const int32_t corrupted = static_cast<int32_t>(corruption.size());
    // A 12 x 12 reading with three or more corrections may be refused as implausible.
    if (result < 0 && s.rows == 12 && s.cols == 12 && corrupted >= 3) return;
    Check(result == corrupted);
    Check(DecodedString(d->codec) == clean);
    Check(d->matrix.transposed == (mirrored ? 1 : 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    switch (data[0] % 3) {
        case 0:
            FuzzCodewordStream(data, size);
            break;
        case 1:
            FuzzModuleMatrix(data, size);
            break;
        default:
            FuzzCorruptedSymbol(data, size);
            break;
    }
    return 0;
}
