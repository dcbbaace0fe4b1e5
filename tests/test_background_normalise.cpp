// Local background normalisation: the remap ramp, the seed growth step, the images it leaves
// alone, and a symbol-like pattern under a steep shading ramp.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "pipeline/decoder_record.h"
#include "locate/background_normalise.h"
#include "locate/image_prep.h"
#include "pipeline/decode_driver.h"
#include "pipeline/image_stages.h"
#include "varnix.h"

namespace varnix {
namespace {

// An image, the cell planes and the work list.
struct Scene {
    int32_t rows, cols;
    std::vector<uint8_t> px;
    std::vector<uint8_t> mean, range, visited;
    std::vector<int32_t> list_r, list_c;
    Scene(int32_t r, int32_t c, uint8_t v)
        : rows(r), cols(c), px(static_cast<size_t>(r) * c, v), list_r(32004), list_c(32004) {
        const size_t plane = (static_cast<size_t>(r) / 12 * static_cast<size_t>(c)) / 12;
        mean.resize(plane + 1);
        range.resize(plane + 1);
        visited.resize(plane + 1);
    }
    uint8_t &At(int32_t r, int32_t c) { return px[static_cast<size_t>(r) * cols + c]; }
    void Run() {
        const NormalisationBuffers pl{mean.data(), range.data(), visited.data(), static_cast<int64_t>(mean.size() - 1),
                                  list_r.data(), list_c.data(), 32004};
        NormalizeLocalBackground(MutableGreyView{px.data(), cols, rows, cols}, pl);
    }
};

TEST(BackgroundNormalise, HalfBandAndRemap) {
    struct Case {
        int32_t g, hi, lo, e;
    };
    // g = 30, hi = 240, lo = 20: (15 + 27) / 3 = 14. g = 3 takes the base 1 instead of g / 2;
    // results are clamped to 4..24.
    for (Case tc : {Case{30, 240, 20, 14}, Case{3, 100, 0, 4}, Case{5, 20, 10, 4}, Case{3, 255, 0, 10},
                    Case{200, 255, 0, 24}}) {
        EXPECT_EQ(BackgroundHalfBand(tc.g, tc.hi, tc.lo), tc.e) << tc.g << " " << tc.hi << " " << tc.lo;
    }
    EXPECT_EQ(RemapAroundBackground(10, 14), 217);
    EXPECT_EQ(RemapAroundBackground(14, 14), 254);
    EXPECT_EQ(RemapAroundBackground(15, 14), 255);
    EXPECT_EQ(RemapAroundBackground(0, 14), 127);
    EXPECT_EQ(RemapAroundBackground(-10, 14), 37);
    EXPECT_EQ(RemapAroundBackground(-15, 14), 0);
}

TEST(BackgroundNormalise, SeedStepAdapts) {
    struct Case {
        int32_t step, before, after, next;
    };
    // At most two new cells: a third more; more than twice the total plus 16: a quarter less.
    for (Case tc : {Case{12, 10, 10, 16}, Case{12, 10, 12, 16}, Case{12, 10, 13, 12}, Case{12, 10, 36, 12},
                    Case{12, 10, 37, 9}, Case{12, 0, 17, 9}}) {
        EXPECT_EQ(AdaptSeedStep(tc.step, tc.before, tc.after), tc.next) << tc.before << " -> " << tc.after;
    }
}

TEST(BackgroundNormalise, SmallOrFlatImagesStayUnchanged) {
    std::mt19937 rng(3);
    struct Case {
        int32_t rows, cols;
        bool random;
    };
    // 47 rows (3 cell rows), 10 columns (no cell column), a uniform image (no textured cell).
    for (Case tc : {Case{47, 300, true}, Case{300, 47, true}, Case{300, 10, true}, Case{100, 11, true},
                    Case{200, 200, false}}) {
        Scene s(tc.rows, tc.cols, 90);
        if (tc.random)
            for (auto &v : s.px) v = static_cast<uint8_t>(rng() & 0xFF);
        const std::vector<uint8_t> before = s.px;
        s.Run();
        EXPECT_EQ(s.px, before) << tc.rows << " x " << tc.cols;
    }
}

// Squares of 8 pixels, 50 grey levels apart, on a background that rises from 40 to 220 across
// a 240 x 480 image: one global threshold cannot split them, the normalised image does.
Scene PatternUnderASteepRamp() {
    Scene s(240, 480, 0);
    for (int32_t r = 0; r < s.rows; ++r)
        for (int32_t c = 0; c < s.cols; ++c) {
            const int32_t base = 40 + c * 180 / s.cols;
            const bool in_pattern = r >= 56 && r < 184 && c >= 48 && c < 432;
            const bool dark = in_pattern && ((r / 8 + c / 8) % 2 == 0);
            s.At(r, c) = static_cast<uint8_t>(dark ? base - 35 < 0 ? 0 : base - 35 : base + 15 > 255 ? 255 : base + 15);
        }
    return s;
}

TEST(BackgroundNormalise, PatternUnderASteepRampBecomesTwoLevel) {
    Scene s = PatternUnderASteepRamp();
    s.Run();
    int wrong = 0, total = 0;
    for (int32_t r = 76; r < 164; r += 8)
        for (int32_t c = 68; c < 412; c += 8) {
            const bool dark = ((r / 8 + c / 8) % 2 == 0);
            const int32_t v = s.At(r, c);
            ++total;
            if (dark ? v >= 48 : v <= 207) ++wrong;
        }
    EXPECT_LE(wrong, total / 20) << "of " << total;
}

// The passes' step normalises the decoder's working image with the decoder's own planes, and
// only with retries enabled (effort above 2).
TEST(BackgroundNormalise, DecoderStepNormalisesTheWorkingImageOnlyWithRetries) {
    const Scene input = PatternUnderASteepRamp();
    Scene normalised = input;
    normalised.Run();
    ASSERT_NE(normalised.px, input.px);
    for (const int32_t effort : {2, 3}) {
        std::vector<uint8_t> px = input.px;
        std::vector<uint8_t *> rows;
        for (int32_t r = 0; r < input.rows; ++r) rows.push_back(px.data() + static_cast<size_t>(r) * input.cols);
        DM_Decoder *d = Connect_DM_Decoder(input.rows, input.cols);
        d->call.active_opt_mode = DM_OptMode{1, 3, 1, effort, 0, 0, 0, 0, 0};
        ASSERT_EQ(SetUpCall(d, input.rows, input.cols, rows.data()), SetupOutcome::kPrepared);
        NormaliseWorkingImage(d);
        const GreyView work = WorkingView(d->image);
        std::vector<uint8_t> out;
        for (int32_t r = 0; r < work.rows; ++r) out.insert(out.end(), work.Row(r), work.Row(r) + work.cols);
        EXPECT_EQ(out, effort > 2 ? normalised.px : input.px) << "effort " << effort;
        Disconnect_DM_Decoder(&d);
    }
}

}  // namespace
}  // namespace varnix
