// The whole front end on rendered symbols: set-up, block thresholding, contrast maps and
// cell classification. Inside every module the cell map must show the module's colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/decoder_record.h"
#include "locate/cell_map.h"
#include "locate/image_prep.h"
#include "pipeline/decode_driver.h"
#include "pipeline/image_stages.h"
#include "support/renderer.h"
#include "support/test_fixtures.h"
#include "varnix.h"

namespace varnix {
namespace {

using test::RenderedImage;
using test::RenderSpec;

enum class Shading { kNone, kRamp, kVignette };

// Background ramp from 40 at the left edge to 220 at the right (for a light level of 230),
// or a vignette that darkens the corners to 40 %; applied to every grey.
void Shade(RenderedImage &img, Shading shading) {
    const double cr = (img.rows - 1) / 2.0, cc = (img.cols - 1) / 2.0;
    const double corner = std::hypot(cr, cc);
    for (int r = 0; r < img.rows; ++r) {
        for (int c = 0; c < img.cols; ++c) {
            double gain = 1.0;
            if (shading == Shading::kRamp) gain = (40.0 + 180.0 * c / (img.cols - 1)) / 230.0;
            if (shading == Shading::kVignette) gain = 1.0 - 0.6 * std::pow(std::hypot(r - cr, c - cc) / corner, 2);
            uint8_t &p = img.pixels[static_cast<size_t>(r) * img.cols + c];
            p = static_cast<uint8_t>(std::lround(std::clamp(p * gain, 0.0, 255.0)));
        }
    }
}

struct Agreement {
    int cells = 0;   // cells lying wholly inside one module
    int agree = 0;   // of those, showing the module's colour and not the other one
    int accepted = 0;
    int32_t block_size = 0;
};

// Runs the front end and compares the cell map with the modules. Cell (j, k) samples pixels
// up to 3 away from (3j, 3k); it is judged when all of them lie inside one module.
Agreement Measure(RenderedImage &img, const test::ModuleMatrix &m, bool inverted, int32_t small_module) {
    Agreement a;
    DM_Decoder *d = Connect_DM_Decoder(img.rows, img.cols);
    d->call.active_opt_mode = DM_OptMode{1, 3, 1, 0, 0, 0, 0, 0, small_module};
    std::vector<uint8_t *> rows = img.RowPointers();
    const std::vector<uint8_t> before = img.pixels;
    EXPECT_EQ(SetUpCall(d, img.rows, img.cols, rows.data()), SetupOutcome::kPrepared);
    ThresholdWorkingImage(d);
    for (int32_t i = 0; i < d->blocks.block_rows * d->blocks.block_cols; ++i) a.accepted += d->blocks.block_accepted[i];
    a.block_size = d->blocks.block_size;
    const int32_t map_rows = img.rows / 3, map_cols = img.cols / 3;
    test::ResetCellMap(d, img.rows, img.cols);
    ClassifyWorkingImage(d, 1);

    const double margin = 0.5;
    for (int i = 0; i < m.rows; ++i) {
        for (int jm = 0; jm < m.cols; ++jm) {
            const test::PixelPoint p = img.ModuleToPixel(i, jm), q = img.ModuleToPixel(i + 1, jm + 1);
            const double r0 = std::min(p.row, q.row) + margin, r1 = std::max(p.row, q.row) - margin;
            const double c0 = std::min(p.col, q.col) + margin, c1 = std::max(p.col, q.col) - margin;
            const bool dark_module = (m.at(i, jm) == 1) != inverted;
            for (int32_t j = std::max(1, static_cast<int32_t>(r0 / 3)); j <= std::min(map_rows - 2, static_cast<int32_t>(r1 / 3) + 1); ++j) {
                if (3 * j - 3 < r0 || 3 * j + 4 > r1) continue;
                for (int32_t k = std::max(1, static_cast<int32_t>(c0 / 3)); k <= std::min(map_cols - 2, static_cast<int32_t>(c1 / 3) + 1); ++k) {
                    if (3 * k - 3 < c0 || 3 * k + 4 > c1) continue;
                    const uint8_t cell = d->cells.cell_map_rows[j][k];
                    const bool ok = dark_module ? ((cell & kCellDark) && !(cell & kCellLight))
                                                : ((cell & kCellLight) && !(cell & kCellDark));
                    ++a.cells;
                    a.agree += ok ? 1 : 0;
                }
            }
        }
    }
    EXPECT_EQ(img.pixels, before) << "the caller's rows changed";
    Disconnect_DM_Decoder(&d);
    return a;
}

TEST(CellMapRendered, ModulesShowTheirColourUnderShading) {
    const test::ModuleMatrix m = test::EncodeText("Varnix front end 0123456789 cell map", 0, 0);
    ASSERT_TRUE(m.ok()) << m.error;
    struct Case {
        const char *name;
        bool invert;
        Shading shading;
        int32_t small_module;
    };
    const Case cases[] = {
        {"dark on light", false, Shading::kNone, 0},
        {"light on dark", true, Shading::kNone, 0},
        {"ramp 40..220", false, Shading::kRamp, 0},
        {"vignette", false, Shading::kVignette, 0},
        {"light on dark, ramp", true, Shading::kRamp, 0},
        {"dark on light, small-module ring", false, Shading::kNone, 1},
    };
    for (const Case &c : cases) {
        RenderSpec spec;
        spec.module_size = 11.0;  // every module holds at least one whole cell footprint
        spec.canvas_rows = 360;
        spec.canvas_cols = 400;
        spec.offset_row = 7.3;
        spec.offset_col = -11.6;
        spec.quiet_zone = 3.0;
        spec.invert = c.invert;
        spec.blur_sigma = 0.6;
        spec.noise_sigma = 3.0;
        spec.seed = 17;
        RenderedImage img = test::RenderSymbol(m, spec);
        ASSERT_GT(img.rows, 0);
        Shade(img, c.shading);
        const Agreement a = Measure(img, m, c.invert, c.small_module);
        EXPECT_GE(a.cells, m.rows * m.cols) << c.name;
        EXPECT_GT(a.accepted, 0) << c.name;
        EXPECT_GE(a.agree, a.cells * 995 / 1000) << c.name << ": " << a.agree << " of " << a.cells << " cells agree";
        std::printf("%-36s %d of %d cells agree, %d blocks accepted\n", c.name, a.agree, a.cells, a.accepted);
    }
}

TEST(CellMapRendered, LargeImageWithLargeBlocks) {
    // 4000 x 4000 pixels: blocks of 42 pixels, 95 x 95 of them; the symbol covers only a
    // small part of the image, off centre, under the ramp.
    const test::ModuleMatrix m = test::EncodeText("Large canvas, large blocks", 0, 0);
    ASSERT_TRUE(m.ok()) << m.error;
    RenderSpec spec;
    spec.module_size = 11.0;
    spec.canvas_rows = 4000;
    spec.canvas_cols = 4000;
    spec.offset_row = -1234.5;
    spec.offset_col = 987.25;
    spec.supersample = 1;
    spec.noise_sigma = 3.0;
    RenderedImage img = test::RenderSymbol(m, spec);
    Shade(img, Shading::kRamp);
    const Agreement a = Measure(img, m, false, 0);
    EXPECT_EQ(a.block_size, 42);
    EXPECT_GE(a.cells, m.rows * m.cols);
    EXPECT_GE(a.agree, a.cells * 995 / 1000) << a.agree << " of " << a.cells;
}

TEST(CellMapRendered, SmallRotatedModulesBinariseAtTheirCentres) {
    // 4.5 px modules turned by 17 degrees under the 40..220 ramp and a vignette: the contrast-
    // mapped pixel at every module centre has the module's colour, exactly 0 or 255.
    const test::ModuleMatrix m = test::EncodeText("Front end at small module sizes: 0123456789 ABCDEFGHIJ", 0, 0);
    ASSERT_TRUE(m.ok()) << m.error;
    for (Shading shading : {Shading::kRamp, Shading::kVignette}) {
        for (bool invert : {false, true}) {
            RenderSpec spec;
            spec.module_size = 4.5;
            spec.rotation_deg = 17.0;
            spec.canvas_rows = 300;
            spec.canvas_cols = 320;
            spec.invert = invert;
            spec.blur_sigma = 0.7;
            spec.noise_sigma = 3.0;
            spec.seed = 5;
            RenderedImage img = test::RenderSymbol(m, spec);
            Shade(img, shading);
            DM_Decoder *d = Connect_DM_Decoder(img.rows, img.cols);
            d->call.active_opt_mode = DM_OptMode{1, 3, 1, 0, 0, 0, 0, 0, 0};
            std::vector<uint8_t *> rows = img.RowPointers();
            ASSERT_EQ(SetUpCall(d, img.rows, img.cols, rows.data()), SetupOutcome::kPrepared);
            ThresholdWorkingImage(d);
            int modules = 0, agree = 0;
            for (int i = 0; i < m.rows; ++i) {
                for (int j = 0; j < m.cols; ++j) {
                    const test::PixelPoint p = img.ModuleToPixel(i + 0.5, j + 0.5);
                    const uint8_t v = WorkingView(d->image).At(static_cast<int>(p.row), static_cast<int>(p.col));
                    const bool dark_module = (m.at(i, j) == 1) != invert;
                    ++modules;
                    agree += v == (dark_module ? 0 : 255) ? 1 : 0;
                }
            }
            EXPECT_GE(agree, modules * 99 / 100) << (invert ? "light on dark " : "dark on light ")
                                                 << static_cast<int>(shading) << ": " << agree << " of " << modules;
            Disconnect_DM_Decoder(&d);
        }
    }
}

}  // namespace
}  // namespace varnix
