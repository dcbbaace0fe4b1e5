// Fixtures shared by the tests: decoder contexts set up the way each stage finds them, module
// matrices in the codec's layout, and whole-file reads.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "codec/codec_workspace.h"
#include "codec/matrix_decode.h"
#include "codec/placement.h"
#include "codec/symbol_sizes.h"
#include "pipeline/best_attempt.h"
#include "pipeline/decoder_record.h"
#include "grading/grading_workspace.h"
#include "locate/image_prep.h"
#include "locate/kernels.h"
#include "pipeline/candidate_decoder.h"
#include "pipeline/candidate_inputs.h"
#include "pipeline/decode_driver.h"
#include "support/codeword_readout.h"
#include "support/read_file.h"
#include "support/renderer.h"
#include "varnix.h"

namespace varnix::test {

// ---- Reference Reed-Solomon encoder over GF(256) with polynomial 0x12D, written apart from
// the codec's tables so that symbols built with it check the codec independently.

inline uint8_t GfMulRef(uint8_t a, uint8_t b) {
    unsigned r = 0, x = a, y = b;
    while (y != 0) {
        if (y & 1) r ^= x;
        y >>= 1;
        x <<= 1;
        if (x & 0x100) x ^= 0x12D;
    }
    return static_cast<uint8_t>(r);
}

// Error-correction codewords of one block (generator roots a^1 .. a^e), first one highest.
inline std::vector<uint8_t> RsEncodeRef(const std::vector<uint8_t> &data, int e) {
    std::vector<uint8_t> g(e + 1, 0);  // g[i]: coefficient of x^i
    g[0] = 1;
    uint8_t root = 1;
    for (int i = 1; i <= e; ++i) {
        root = GfMulRef(root, 2);
        std::vector<uint8_t> next(e + 1, 0);
        for (int j = 0; j <= e; ++j) {
            if (g[j] == 0) continue;
            if (j + 1 <= e) next[j + 1] ^= g[j];
            next[j] ^= GfMulRef(g[j], root);
        }
        g = next;
    }
    std::vector<uint8_t> reg(e, 0);  // reg[0]: coefficient of x^(e-1)
    for (uint8_t d : data) {
        const uint8_t fb = d ^ reg[0];
        for (int j = 0; j + 1 < e; ++j) reg[j] = reg[j + 1] ^ GfMulRef(fb, g[e - 1 - j]);
        reg[e - 1] = GfMulRef(fb, g[0]);
    }
    return reg;
}

// ---- Matrix decode: a decoder context with its codec workspaces and four corners, as the
// candidate stage hands a sampled module matrix to the codec.

struct CodecDecoder {
    std::unique_ptr<DM_Decoder> d{new DM_Decoder()};
    std::unique_ptr<CodecWorkspace> ws{new CodecWorkspace()};
    CodecDecoder() {
        d->codec = ws.get();
        ResetBestAttempt(d.get());
        d->candidate.corner_count = 4;
        d->candidate.pattern_error = 10.0f;
        d->call.active_opt_mode.reading_mode = 3;
    }
    DM_Decoder *operator->() { return d.get(); }

    // The matrix into module_bits (everything else cleared) and its size.
    void LoadBits(const ModuleMatrix &m) {
        std::memset(d->matrix.module_bits, 0, sizeof(d->matrix.module_bits));
        for (int r = 0; r < m.rows; ++r)
            for (int c = 0; c < m.cols; ++c) d->matrix.module_bits[r * kModuleStride + c] = m.at(r, c);
        d->matrix.module_rows = m.rows;
        d->matrix.module_cols = m.cols;
    }
    // LoadBits plus a grey grid of distinct values (i % 251), to follow through a transposition.
    void Load(const ModuleMatrix &m) {
        LoadBits(m);
        for (int i = 0; i < m.rows * m.cols; ++i) d->matrix.module_grey[i] = static_cast<uint8_t>(i % 251);
    }
    int32_t Decode(int mode) {
        d->call.active_opt_mode.reading_mode = mode;
        return DecodeAndReport();
    }
    // The matrix decode with its outcome reported to the best-attempt keeper, as the candidate
    // decoder does.
    int32_t DecodeAndReport() { return DecodeCheckedMatrix(d.get()).result; }
    int32_t Decode(const ModuleMatrix &m, int mode) {
        LoadBits(m);
        return Decode(mode);
    }
    std::string Id() const { return std::string(reinterpret_cast<const char *>(ws->id_and_text), 3); }
    std::string Text() const {
        if (ws->decoded_length < 3) return std::string();
        return std::string(reinterpret_cast<const char *>(DecodedText(ws.get())), ws->decoded_length - 3);
    }
    bool BitsEqual(const ModuleMatrix &m) const {
        if (d->matrix.module_rows != m.rows || d->matrix.module_cols != m.cols) return false;
        for (int r = 0; r < m.rows; ++r)
            for (int c = 0; c < m.cols; ++c)
                if (d->matrix.module_bits[r * kModuleStride + c] != m.at(r, c)) return false;
        return true;
    }
};

// ---- Grid fit and sampling: a zeroed decoder context looking at a caller's image with the
// candidate state that the orientation leaves.

struct DecoderDeleter {
    void operator()(DM_Decoder *d) const {
        ReleaseGradingWorkspace(&d->grading_ws);
        std::free(d);
    }
};
using DecoderPtr = std::unique_ptr<DM_Decoder, DecoderDeleter>;

// With the widest kernels, as a connected decoder has them.
inline DecoderPtr NewDecoder() {
    DecoderPtr d(static_cast<DM_Decoder *>(std::calloc(1, sizeof(DM_Decoder))));
    SetDecoderSimdLevel(d.get(), SupportedSimdLevel());
    return d;
}

// The image's rows lie one buffer, `n_cols` or more bytes apart (as a rendered image holds
// them); the working image is the view over them.
inline void Attach(DM_Decoder *d, uint8_t **rows, int32_t n_rows, int32_t n_cols, uint8_t ink) {
    d->image.image_rows = n_rows;
    d->image.image_cols = n_cols;
    d->image.copy_base = n_rows > 0 && rows != nullptr ? rows[0] : nullptr;
    d->image.row_stride = n_rows > 1 && rows != nullptr ? rows[1] - rows[0] : n_cols;
    for (int32_t r = 0; rows != nullptr && r < n_rows; ++r) {
        EXPECT_EQ(rows[r], d->image.copy_base + r * d->image.row_stride) << "rows one buffer apart";
    }
    SetCandidateInk(&d->candidate, ink);
    d->state.tolerance_fraction = 0.13f;
    d->state.pass_number = 1;
    d->call.active_opt_mode = DM_OptMode{1, 3, 3, 0, 0, 0, 0, 0, 0};
    d->candidate.solid_sides[0] = d->candidate.solid_sides[1] = 1;
    d->candidate.solid_sides[2] = d->candidate.solid_sides[3] = 0;
    d->candidate.fitted_rows = d->candidate.fitted_cols = -1;
    d->candidate.pattern_error = 9999.0f;
    d->candidate.corner_count = 4;
}

// Outline and finder corners at the given pixel corners, moved by (d_row, d_col).
inline void SetOutline(DM_Decoder *d, const PixelPoint c[4], double d_row = 0, double d_col = 0) {
    for (int k = 0; k < 4; ++k) {
        d->candidate.outline[k] = {static_cast<float>(c[k].row + d_row), static_cast<float>(c[k].col + d_col)};
        d->candidate.finder_corners[k] = d->candidate.outline[k];
    }
}

// ---- Cell map as the search pass sets it up before classifying an image of rows x cols
// pixels: every map cell 8 (base, no class), the window one cell inside the map.

inline void ResetCellMap(DM_Decoder *d, int32_t rows, int32_t cols) {
    for (int32_t r = 0; r < rows / 3; ++r) std::memset(d->cells.cell_map_rows[r], 8, static_cast<size_t>(cols / 3));
    d->cells.map_window[0] = 1;
    d->cells.map_window[1] = 1;
    d->cells.map_window[2] = rows / 3 - 2;
    d->cells.map_window[3] = cols / 3 - 2;
}

}  // namespace varnix::test
