// Helpers of the end-to-end tests: decode a rendered image through the public interface.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/renderer.h"
#include "varnix.h"

namespace varnix::test {

// max_symbols, polarity, reading_mode, effort, grading_flags, search_mode, spare, prefilter, small_module
using Opts = std::array<int32_t, 9>;
inline Opts DefaultOpts() { return {1, 3, 3, 0, 0, 0, 0, 0, 0}; }

// grading_flags of quick grading (bits 0-3) and of full grading.
constexpr int32_t kQuickGradingFlags = 15;
constexpr int32_t kFullGradingFlags = 0xFFFF;

// The grades of a record on one line, for failure messages.
inline std::string GradesLine(const QualityGrades &q) {
    char s[200];
    std::snprintf(s, sizeof s, "contrast %g modulation %g grid %.3f/%g damage %.2f/%g axial %g overall %g",
                  q.symbol_contrast_grade, q.modulation_grade, q.grid_nonuniformity, q.grid_nonuniformity_grade,
                  q.fixed_patt_damage, q.fixed_patt_damage_grade, q.axial_nonuniformity_grade, q.overall_grade);
    return s;
}

// The fifteen quality fields of a record, in their record order.
inline std::array<float, 15> QualityFields(const QualityGrades &q) {
    static_assert(sizeof(QualityGrades) == 15 * sizeof(float));
    std::array<float, 15> fields;
    std::memcpy(fields.data(), &q, sizeof(q));
    return fields;
}

struct Record {
    DM_Info info;
    std::string text;
    std::string identifier;
};

struct Outcome {
    int32_t ret = 0;
    DM_ImageInfo summary{};
    std::vector<Record> records;  // GetDM_Info for 0 .. symbol_count - 1
};

// Decodes `rows` x `cols` pixels (contiguous) with an existing option record and copies out its
// summary and records.
inline Outcome DecodeWith(DM_Options *o, std::vector<uint8_t> &pixels, int rows, int cols) {
    std::vector<uint8_t *> ptrs(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) ptrs[r] = pixels.data() + static_cast<size_t>(r) * cols;
    Outcome out;
    out.ret = DecodeDM_Bits(o, rows, cols, ptrs.data());
    out.summary = *GetDM_ImageInfo(o);
    for (int i = 0; i < out.summary.symbol_count; ++i) {
        DM_Info *info = GetDM_Info(o, i);
        if (info == nullptr) break;
        Record rec;
        rec.info = *info;
        if (info->text != nullptr) {
            rec.text.assign(info->text, static_cast<size_t>(info->text_length));
            rec.identifier.assign(info->text - 3, 3);
        }
        out.records.push_back(rec);
    }
    return out;
}

// Decodes `rows` x `cols` pixels (contiguous) with the options on `decoder` (a fresh one when null).
inline Outcome DecodePixels(std::vector<uint8_t> &pixels, int rows, int cols, const Opts &opts,
                            DM_Decoder *decoder = nullptr) {
    bool own = decoder == nullptr;
    if (own) decoder = Connect_DM_Decoder(rows, cols);
    DM_Options *o = Create_DM_Options(decoder, opts.data());
    Outcome out = DecodeWith(o, pixels, rows, cols);
    Delete_DM_Options(&o);
    if (own) Disconnect_DM_Decoder(&decoder);
    return out;
}

// A clean render as a user meets it: area-averaged pixels (eight subsamples a side), tones below
// full contrast, a quiet zone of its own and the symbol off the centre of an even canvas by a
// fraction of a pixel (the canvas just holds the turned quiet zone and a pixel to spare each way).
struct UserRender {
    double px, deg;
    int rows, cols;
    bool invert, mirror;
    double off_row, off_col;
    int dark, light;
    double quiet;
    const char *data;
};

inline RenderSpec UserRenderSpec(const UserRender &c) {
    RenderSpec spec;
    spec.module_size = c.px;
    spec.rotation_deg = c.deg;
    spec.quiet_zone = c.quiet;
    spec.invert = c.invert;
    spec.mirror = c.mirror;
    spec.dark = c.dark;
    spec.light = c.light;
    spec.supersample = 8;
    double w = (c.cols + 2.0 * c.quiet) * c.px, h = (c.rows + 2.0 * c.quiet) * c.px;
    if (c.mirror) std::swap(w, h);
    const double t = c.deg * 3.14159265358979323846 / 180.0;
    const double cs = std::fabs(std::cos(t)), sn = std::fabs(std::sin(t));
    spec.canvas_cols = 2 * static_cast<int>(std::ceil((cs * w + sn * h + 2.0) / 2.0)) + 2;
    spec.canvas_rows = 2 * static_cast<int>(std::ceil((sn * w + cs * h + 2.0) / 2.0)) + 2;
    spec.offset_row = c.off_row;
    spec.offset_col = c.off_col;
    return spec;
}

// A clean render of `module` px modules turned by `deg` degrees with a quiet zone of three
// modules; variant 0 dark on light, 1 light on dark, 2 mirrored.
inline RenderSpec CleanSpec(double module, double deg, int variant) {
    RenderSpec spec;
    spec.module_size = module;
    spec.rotation_deg = deg;
    spec.quiet_zone = 3.0;
    spec.invert = variant == 1;
    spec.mirror = variant == 2;
    return spec;
}

// The first record that is a decoded symbol holding `text` (a failed attempt, rs_errors < 0,
// holds none), or null.
inline const Record *RecordOfText(const Outcome &out, const std::string &text) {
    for (const Record &r : out.records)
        if (r.info.rs_errors >= 0 && r.text == text) return &r;
    return nullptr;
}

// Whether one of the records is a decoded symbol holding `text`.
inline bool ReadsText(const Outcome &out, const std::string &text) { return RecordOfText(out, text) != nullptr; }

inline Outcome DecodeRendered(RenderedImage &img, const Opts &opts, DM_Decoder *decoder = nullptr) {
    return DecodePixels(img.pixels, img.rows, img.cols, opts, decoder);
}

// The largest distance between a reported corner and the renderer's true corner. The decoder
// reports the whole pixel that holds the corner (its coordinates truncated), the renderer the
// continuous corner, with pixel (r, c) covering [r, r + 1) x [c, c + 1): the reported pixel's
// centre (r + 0.5, c + 0.5) is compared with the truth. At effort 1 (halved image) a reported
// corner stands for a block of `block` = 2 x 2 caller pixels, whose centre is compared.
inline double MaxCornerError(const DM_Info &info, const RenderedImage &img, int block = 1) {
    double worst = 0.0;
    for (int k = 0; k < 4; ++k) {
        double dr = info.corners[k].row + 0.5 * block - img.corners[k].row;
        double dc = info.corners[k].col + 0.5 * block - img.corners[k].col;
        double e = std::sqrt(dr * dr + dc * dc);
        if (e > worst) worst = e;
    }
    return worst;
}

// Pastes `img` into `canvas` (canvas_cols wide) at (top, left); returns the pasted corners.
inline std::array<PixelPoint, 4> Paste(std::vector<uint8_t> &canvas, int canvas_cols, const RenderedImage &img, int top,
                                       int left) {
    for (int r = 0; r < img.rows; ++r) {
        for (int c = 0; c < img.cols; ++c) canvas[static_cast<size_t>(top + r) * canvas_cols + left + c] = img.at(r, c);
    }
    std::array<PixelPoint, 4> out;
    for (int k = 0; k < 4; ++k) out[k] = PixelPoint{img.corners[k].row + top, img.corners[k].col + left};
    return out;
}

// A grid of `n` x `n` different 10 x 10 symbols at 4 px per module, each in an 84 px cell, turned
// by 37 degrees more from cell to cell; their texts go to `texts`.
inline std::vector<uint8_t> TenByTenSymbolGrid(int n, std::vector<std::string> *texts) {
    const int cell = 84;
    std::vector<uint8_t> canvas(static_cast<size_t>(n * cell) * (n * cell), 235);
    for (int i = 0; i < n * n; ++i) {
        std::string text = std::to_string(1000 + i);  // four digits fit a 10 x 10 symbol
        ModuleMatrix m = EncodeText(text, 10, 10);
        EXPECT_TRUE(m.ok()) << m.error;
        RenderSpec s;
        s.module_size = 4.0;
        s.rotation_deg = (i * 37) % 360;
        s.canvas_rows = cell;
        s.canvas_cols = cell;
        s.noise_sigma = 3;
        s.seed = static_cast<uint32_t>(i);
        RenderedImage img = RenderSymbol(m, s);
        Paste(canvas, n * cell, img, (i / n) * cell, (i % n) * cell);
        texts->push_back(text);
    }
    return canvas;
}

// Record fields compared for determinism (the text by content, not by address).
inline bool SameRecord(const Record &a, const Record &b) {
    const DM_Info &x = a.info, &y = b.info;
    const size_t head = offsetof(DM_Info, text_length) + sizeof(int32_t);
    const size_t tail = offsetof(DM_Info, rs_errors);
    return std::memcmp(&x, &y, head) == 0 &&
           std::memcmp(reinterpret_cast<const char *>(&x) + tail, reinterpret_cast<const char *>(&y) + tail,
                       sizeof(DM_Info) - tail) == 0 &&
           a.text == b.text && a.identifier == b.identifier;
}

}  // namespace varnix::test
