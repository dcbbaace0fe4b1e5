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
    d->image.work_rows = rows;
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

// ---- Image preparation and what follows it: a decoder connected at exactly the image size,
// so that a read past the image is a heap overflow, with the image prepared at effort 0.

struct PreparedDecoder {
    DM_Decoder *d;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t *> rows;
    int32_t height, width;
    PreparedDecoder(int32_t h, int32_t w, const std::function<uint8_t(int32_t, int32_t)> &grey,
                    int32_t small_module = 0)
        : d(Connect_DM_Decoder(h, w)), pixels(static_cast<size_t>(h) * w), height(h), width(w) {
        for (int32_t r = 0; r < h; ++r) {
            for (int32_t c = 0; c < w; ++c) pixels[static_cast<size_t>(r) * w + c] = grey(r, c);
            rows.push_back(pixels.data() + static_cast<size_t>(r) * w);
        }
        d->call.active_opt_mode = DM_OptMode{1, 3, 1, 0, 0, 0, 0, 0, small_module};
        EXPECT_EQ(SetUpCall(d, h, w, rows.data()), SetupOutcome::kPrepared);
    }
    ~PreparedDecoder() { Disconnect_DM_Decoder(&d); }
    PreparedDecoder(const PreparedDecoder &) = delete;
    PreparedDecoder &operator=(const PreparedDecoder &) = delete;
};

// ---- Working rows laid out otherwise than one buffer apart, for the kernels that gather evenly
// spaced rows in vector lanes and read the others through the row pointers.

enum class RowLayout { kAsTheyAre, kReversed, kOwnRows };

// Points `work_rows` (rows x cols) at rows in reverse order one buffer apart (kReversed) or at
// rows each in an allocation of its own (kOwnRows); kAsTheyAre leaves them. The storage lives as
// long as this object; the rows' contents are left to the caller.
class RelaidRows {
public:
    RelaidRows(uint8_t **work_rows, int32_t rows, int32_t cols, RowLayout layout) {
        if (layout == RowLayout::kReversed) reversed_.resize(static_cast<size_t>(rows) * cols);
        if (layout == RowLayout::kOwnRows) own_.assign(static_cast<size_t>(rows), std::vector<uint8_t>(static_cast<size_t>(cols)));
        for (int32_t r = 0; r < rows; ++r) {
            if (layout == RowLayout::kReversed) work_rows[r] = reversed_.data() + static_cast<size_t>(rows - 1 - r) * cols;
            if (layout == RowLayout::kOwnRows) work_rows[r] = own_[r].data();
        }
    }
    RelaidRows(const RelaidRows &) = delete;
    RelaidRows &operator=(const RelaidRows &) = delete;

private:
    std::vector<uint8_t> reversed_;
    std::vector<std::vector<uint8_t>> own_;
};

// ---- Candidate geometry: a decoder context over a test image, working image and cell map
// set up by hand.

struct GeometryDecoder {
    DM_Decoder *d = nullptr;
    int rows = 0;
    int cols = 0;

    GeometryDecoder(int image_rows, int image_cols, uint8_t fill = 255) : rows(image_rows), cols(image_cols) {
        d = static_cast<DM_Decoder *>(std::calloc(1, sizeof(DM_Decoder)));
        InitDecoderContext(d, image_rows, image_cols);
        SetDecoderSimdLevel(d, SupportedSimdLevel());
        d->image.image_rows = image_rows;
        d->image.image_cols = image_cols;
        d->image.full_rows = image_rows;
        d->image.full_cols = image_cols;
        d->state.pass_number = 1;
        for (int r = 0; r < image_rows; ++r)
            d->image.work_rows[r] = d->image.image_copy + static_cast<size_t>(r) * image_cols;
        d->image.copy_base = d->image.image_copy;
        d->image.row_stride = image_cols;
        std::memset(d->image.image_copy, fill, static_cast<size_t>(image_rows) * image_cols);
        for (int r = 0; r < d->cells.cell_map_rows_cap; ++r)
            d->cells.cell_map_rows[r] = d->cells.cell_map_storage + static_cast<size_t>(r) * d->cells.cell_map_cols_cap;
        ResetCellMap();
    }
    ~GeometryDecoder() {
        ReleaseDecoderContext(d);
        std::free(d);
    }
    GeometryDecoder(const GeometryDecoder &) = delete;
    GeometryDecoder &operator=(const GeometryDecoder &) = delete;

    uint8_t &px(int r, int c) { return d->image.work_rows[r][c]; }
    uint8_t &cell(int r, int c) { return d->cells.cell_map_rows[r][c]; }

    // The inputs of the candidate stages, as the pipeline builds them from the decoder.
    GreyView View() const { return WorkingView(d->image); }
    ProbeImage Probe() const { return ProbeImageOf(d); }
    CandidateOptions Options() const { return CandidateOptionsOf(d); }
    SideProbe Side() const { return SideProbeOfCandidate(d); }
    CandidateGeometry *Candidate() const { return &d->candidate; }

    // One side-refinement stage over the candidate's finder corners.
    int32_t RefineSides(float step, float band, float tolerance, int32_t first_side) const {
        return RefinePolygonSides(Side(), RefineStage{step, band, tolerance}, first_side, d->candidate.finder_corners,
                                  d->candidate.corner_count);
    }

    // Every map cell 8 (base, no class), window one cell inside.
    void ResetCellMap() { test::ResetCellMap(d, rows, cols); }

    void FillRect(int r0, int c0, int r1, int c1, uint8_t v) {  // [r0, r1) x [c0, c1)
        for (int r = r0; r < r1; ++r)
            for (int c = c0; c < c1; ++c) px(r, c) = v;
    }

    void CopyImage(const std::vector<uint8_t> &pixels) {
        std::memcpy(d->image.image_copy, pixels.data(), static_cast<size_t>(rows) * cols);
    }

    // The rendered image (of this decoder's size) thresholded at 128 to 0 and 255, as the
    // contrast-mapped image looks; `inverse` swaps the two levels.
    void CopyThresholded(const RenderedImage &img, bool inverse = false) {
        for (int r = 0; r < img.rows; ++r)
            for (int c = 0; c < img.cols; ++c) px(r, c) = (img.at(r, c) >= 128) != inverse ? 255 : 0;
    }

    // Marks the classified cells of one colour as seeds: seed 1 takes the dark-class bit,
    // seed 2 the light-class bit, into the cell's seed bits.
    void SeedClass(uint8_t seed) {
        for (int r = 0; r < rows / 3; ++r)
            for (int c = 0; c < cols / 3; ++c) cell(r, c) |= (cell(r, c) >> 5) & seed;
    }

    void SetCorners(const PointF p[4]) {
        for (int k = 0; k < 4; ++k) d->candidate.finder_corners[k] = p[k];
        d->candidate.corner_count = 4;
    }
};

}  // namespace varnix::test
