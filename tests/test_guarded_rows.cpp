// A search pass on a working image whose every row lies right before a page that cannot be read
// or right after one: a read past either end of any row (by the vector kernels of the
// thresholding, the contrast maps, the cell map, the probe lines or the module sampling) stops the
// test with a fault, in any build. The rows are evenly apart, but outside the image copy, so the
// probe lines gather through the row pointers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pipeline/decoder_record.h"
#include "locate/image_prep.h"
#include "pipeline/decode_driver.h"
#include "pipeline/image_stages.h"
#include "pipeline/search_pass.h"
#include "support/guarded_rows.h"
#include "support/renderer.h"
#include "varnix.h"

namespace varnix {
namespace {

// Pass 1 at effort 0 as the decode driver runs it, on the guarded rows as the working image.
// The text of the first record ("" when nothing decoded).
std::string DecodeOnGuardedRows(test::RenderedImage &img, bool guard_after, int32_t small_module) {
    DM_Decoder *decoder = Connect_DM_Decoder(img.rows, img.cols);
    const int32_t opts[9] = {1, 3, 3, 0, 0, 0, 0, 0, small_module};
    DM_Options *options = Create_DM_Options(decoder, opts);
    BeginDecodeCall(options);
    std::vector<uint8_t *> caller_rows = img.RowPointers();
    EXPECT_EQ(SetUpCall(decoder, img.rows, img.cols, caller_rows.data()), SetupOutcome::kPrepared);

    test::GuardedPlane guarded(img, guard_after);
    decoder->image.copy_base = guarded.view.base;
    decoder->image.row_stride = guarded.view.stride;
    ThresholdWorkingImage(decoder);
    const int32_t found = SearchSymbols(decoder, 1);
    std::string text;
    if (found > 0 && options->results[0].text != nullptr)
        text.assign(options->results[0].text, static_cast<size_t>(options->results[0].text_length));
    Delete_DM_Options(&options);
    Disconnect_DM_Decoder(&decoder);
    return text;
}

TEST(GuardedRows, SearchPassReadsInsideEveryRow) {
    struct Case {
        const char *what;
        int32_t small_module;
        double module_size, rotation_deg;
        bool invert;
        int canvas_rows, canvas_cols;
        double offset_col;
    };
    // Widths that leave every vector length a remainder at the row's end; the symbol near the
    // right and left image edges.
    const Case cases[] = {
        {"upright, near the right edge", 0, 5.0, 0.0, false, 157, 221, 45.0},
        {"rotated, light on dark, near the left edge", 0, 4.3, 33.0, true, 203, 197, -18.0},
        {"small modules", 1, 2.6, 11.0, false, 97, 131, 0.0},
    };
    const std::string data = "GUARDED 0123456789";
    const test::ModuleMatrix m = test::EncodeText(data, 22, 22);
    ASSERT_TRUE(m.ok());
    for (const Case &c : cases) {
        test::RenderSpec spec;
        spec.quiet_zone = 3.0;
        spec.surround = 200;
        spec.module_size = c.module_size;
        spec.rotation_deg = c.rotation_deg;
        spec.invert = c.invert;
        spec.canvas_rows = c.canvas_rows;
        spec.canvas_cols = c.canvas_cols;
        spec.offset_col = c.offset_col;
        test::RenderedImage img = test::RenderSymbol(m, spec);
        ASSERT_GT(img.rows, 0) << c.what;
        for (const bool guard_after : {true, false}) {
            EXPECT_EQ(DecodeOnGuardedRows(img, guard_after, c.small_module), data)
                << c.what << (guard_after ? ", rows against the page after" : ", rows against the page before");
        }
    }
}

}  // namespace
}  // namespace varnix
