// Sharpening prefilters and the despeckle filter on small images: the in-place filters against
// straightforward out-of-place references on random images, and the worked examples.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "pipeline/decoder_record.h"
#include "locate/impulse_noise_filter.h"
#include "locate/prefilters.h"
#include "pipeline/decode_driver.h"
#include "pipeline/image_stages.h"
#include "varnix.h"

namespace varnix::test {
namespace {

// A row-major grey image with row pointers into it.
struct Image {
    int32_t rows = 0;
    int32_t cols = 0;
    std::vector<uint8_t> px;
    std::vector<uint8_t *> ptr;

    Image(int32_t r, int32_t c, uint8_t fill = 0) : rows(r), cols(c), px(static_cast<size_t>(r) * c, fill) {
        for (int32_t y = 0; y < r; ++y) ptr.push_back(px.data() + static_cast<size_t>(y) * c);
    }
    Image(const Image &o) : Image(o.rows, o.cols) { px = o.px; }
    Image &operator=(const Image &o) {
        if (this != &o) {
            rows = o.rows;
            cols = o.cols;
            px = o.px;
            ptr.clear();
            for (int32_t y = 0; y < rows; ++y) ptr.push_back(px.data() + static_cast<size_t>(y) * cols);
        }
        return *this;
    }
    uint8_t &at(int32_t y, int32_t x) { return px[static_cast<size_t>(y) * cols + x]; }
    int32_t at(int32_t y, int32_t x) const { return px[static_cast<size_t>(y) * cols + x]; }
    uint8_t *const *rowp() { return ptr.data(); }
    MutableGreyView view() { return MutableGreyView{px.data(), cols, rows, cols}; }
};

// Random images with patches of flat grey, specks and edges, so that every branch of the filters
// (clamping, outlier replacement, impulses) is taken.
Image RandomImage(int32_t rows, int32_t cols, uint32_t seed) {
    std::mt19937 rng(seed);
    Image img(rows, cols);
    std::uniform_int_distribution<int> grey(0, 255), coin(0, 9);
    for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < cols; ++x) {
            const int base = ((y / 7) + (x / 5)) % 2 ? 200 : 40;
            const int c = coin(rng);
            img.at(y, x) = static_cast<uint8_t>(c < 6 ? base : (c < 8 ? grey(rng) : (c == 8 ? 0 : 255)));
        }
    }
    return img;
}

int32_t Clamp(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// ---- Out-of-place references, written straight from the filters' descriptions.

const int kFixed5[5][5] = {{-2, -1, -2, -1, -2}, {-1, 0, 1, 0, -1}, {-2, 1, 28, 1, -2}, {-1, 0, 1, 0, -1}, {-2, -1, -2, -1, -2}};
const int kAuto5[5][5] = {{0, -2, -2, -2, 0}, {-2, -1, 0, -1, -2}, {-2, 0, 36, 0, -2}, {-2, -1, 0, -1, -2}, {0, -2, -2, -2, 0}};
const int kAuto3[5][5] = {{0, 0, 0, 0, 0}, {0, -1, -1, -1, 0}, {0, -1, 16, -1, 0}, {0, -1, -1, -1, 0}, {0, 0, 0, 0, 0}};

// Convolution of an untouched copy, result of centre (y, x) stored at (y - k, x - k); the
// last 2k rows and columns keep their values.
Image ReferenceKernel(const Image &in, SharpenKernel kernel) {
    const int k = kernel == SharpenKernel::kAuto3 ? 1 : 2;
    Image out(in);
    if (in.rows <= 2 * k || in.cols <= 2 * k) return out;
    for (int y = k; y <= in.rows - k - 1; ++y) {
        for (int x = k; x <= in.cols - k - 1; ++x) {
            int sum = 0;
            for (int dy = -2; dy <= 2; ++dy) {
                for (int dx = -2; dx <= 2; ++dx) {
                    int w = 0;
                    switch (kernel) {
                        case SharpenKernel::kFixed5: w = kFixed5[dy + 2][dx + 2]; break;
                        case SharpenKernel::kFixed5Max: w = (dy == 0 && dx == 0) ? 24 : kFixed5[dy + 2][dx + 2]; break;
                        case SharpenKernel::kAuto5: w = kAuto5[dy + 2][dx + 2]; break;
                        case SharpenKernel::kAuto3: w = kAuto3[dy + 2][dx + 2]; break;
                    }
                    if (w != 0) sum += w * in.at(y + dy, x + dx);
                }
            }
            int v = Clamp(sum / (kernel == SharpenKernel::kFixed5Max ? 4 : 8));
            if (kernel == SharpenKernel::kFixed5Max) {
                v = std::max({v, in.at(y - 1, x - 1), in.at(y, x - 1), in.at(y - 1, x), in.at(y, x)});
            }
            out.at(y - k, x - k) = static_cast<uint8_t>(v);
        }
    }
    return out;
}

Image ReferenceBlockMean(const Image &in) {
    Image out(in);
    const int gr = in.rows / 8, gc = in.cols / 8;
    if (gr < 3 || gc < 3) return out;
    std::vector<int> g(static_cast<size_t>(gr) * gc, 0);
    for (int i = 1; i <= gr - 2; ++i)
        for (int j = 1; j <= gc - 2; ++j) {
            int s = 0;
            for (int y = 8 * i - 4; y <= 8 * i + 3; ++y)
                for (int x = 8 * j - 4; x <= 8 * j + 3; ++x) s += in.at(y, x);
            g[static_cast<size_t>(i) * gc + j] = s / 64;
        }
    for (int i = 1; i <= gr - 3; ++i)
        for (int j = 1; j <= gc - 3; ++j) {
            const int a = g[i * gc + j], b = g[i * gc + j + 1], e = g[(i + 1) * gc + j], f = g[(i + 1) * gc + j + 1];
            for (int r = 0; r < 8; ++r)
                for (int c = 0; c < 8; ++c) {
                    const int bg = ((8 - c) * ((8 - r) * a + r * e) + c * ((8 - r) * b + r * f)) / 64;
                    out.at(8 * i + r, 8 * j + c) = static_cast<uint8_t>(Clamp(2 * in.at(8 * i + r, 8 * j + c) - bg));
                }
        }
    return out;
}

// All forward passes first, then the backward blends top-down, then the columns into O.
Image ReferenceRecursive(const Image &in) {
    const int R = in.rows, C = in.cols;
    Image out(in);
    if (R < 1 || C < 1) return out;
    std::vector<int> t(static_cast<size_t>(R) * C);
    auto T = [&](int y, int x) -> int & { return t[static_cast<size_t>(y) * C + x]; };
    for (int y = 0; y < R; ++y) {
        T(y, 0) = in.at(y, 0);
        for (int x = 1; x < C; ++x) T(y, x) = (3 * T(y, x - 1) + in.at(y, x)) / 4;
    }
    for (int y = 1; y < R; ++y) {
        int e = in.at(y, C - 1);
        for (int x = C - 2; x >= 0; --x) {
            e = (3 * e + in.at(y, x)) / 4;
            T(y, x) = ((T(y, x) + e) / 2 + 3 * T(y - 1, x)) / 4;
        }
    }
    for (int x = 0; x < C; ++x) {
        int c = T(R - 1, x);
        for (int y = R - 1; y >= 0; --y) {
            const int d = T(y, x);
            c = (d + 3 * c) / 4;
            const int blur = (c + d) / 2;
            out.at(y, x) = static_cast<uint8_t>(Clamp(2 * in.at(y, x) - blur));
        }
    }
    return out;
}

int Sum25(const Image &img, int y, int x) {
    int s = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) s += img.at(y + dy, x + dx);
    return s;
}

Image ReferenceSweep(const Image &in, int limit, int shift) {
    Image out(in);
    for (int x = 2; x <= in.cols - 3; ++x)
        for (int y = 2; y <= in.rows - 3; ++y) {
            const int s = Sum25(in, y, x), p = in.at(y, x);
            out.at(y + shift, x + shift) = static_cast<uint8_t>(std::abs(25 * p - s) < limit ? p : s / 25);
        }
    return out;
}

Image ReferenceImpulses(const Image &in, bool along_rows) {
    Image out(in);
    const int y_lo = along_rows ? 1 : 2, y_hi = along_rows ? in.rows - 2 : in.rows - 4;
    const int x_lo = along_rows ? 2 : 1, x_hi = along_rows ? in.cols - 4 : in.cols - 2;
    for (int y = y_lo; y <= y_hi; ++y)
        for (int x = x_lo; x <= x_hi; ++x) {
            const int p = in.at(y, x);
            const int n = along_rows ? in.at(y, x - 2) + in.at(y, x - 1) + in.at(y, x + 1) + in.at(y, x + 2)
                                     : in.at(y - 2, x) + in.at(y - 1, x) + in.at(y + 1, x) + in.at(y + 2, x);
            out.at(y, x) = static_cast<uint8_t>(std::abs(4 * p - n) > 512 ? (n + p) / 5 : p);
        }
    return out;
}

// Sizes from empty and degenerate to larger than one column block of the impulse step.
const int32_t kSizes[][2] = {{0, 0}, {1, 7}, {4, 9}, {5, 5}, {6, 6}, {7, 3}, {9, 4}, {17, 23}, {24, 24}, {41, 70}, {70, 150}};

TEST(Prefilters, ShiftedKernelsMatchOutOfPlaceReference) {
    for (SharpenKernel kernel : {SharpenKernel::kFixed5, SharpenKernel::kFixed5Max, SharpenKernel::kAuto3, SharpenKernel::kAuto5}) {
        uint32_t seed = 1;
        for (const auto &size : kSizes) {
            Image img = RandomImage(size[0], size[1], seed++);
            const Image expect = ReferenceKernel(img, kernel);
            const int32_t k = kernel == SharpenKernel::kAuto3 ? 1 : 2;
            const int32_t shift = ApplySharpenKernel(img.view(), kernel);
            EXPECT_EQ(img.px, expect.px) << "kernel " << static_cast<int>(kernel) << " size " << size[0] << "x" << size[1];
            EXPECT_EQ(shift, (img.rows > 2 * k && img.cols > 2 * k) ? k : 0);
        }
    }
}

TEST(Prefilters, BlockMeanAndRecursiveMatchReference) {
    PrefilterScratch scratch{};
    uint32_t seed = 100;
    for (const auto &size : kSizes) {
        for (int32_t kind : {kPrefilterBlockMean, kPrefilterRecursive}) {
            Image img = RandomImage(size[0], size[1], seed++);
            const Image expect = kind == kPrefilterBlockMean ? ReferenceBlockMean(img) : ReferenceRecursive(img);
            EXPECT_EQ(ApplyImagePrefilter(img.view(), kind, &scratch), 0);
            EXPECT_EQ(img.px, expect.px) << "kind " << kind << " size " << size[0] << "x" << size[1];
        }
    }
    // The scratch grows for a larger image and is kept.
    Image big = RandomImage(120, 90, 7);
    const Image expect = ReferenceRecursive(big);
    ApplyImagePrefilter(big.view(), kPrefilterRecursive, &scratch);
    EXPECT_EQ(big.px, expect.px);
    EXPECT_GE(scratch.capacity, 120u * 90u);
    ReleasePrefilterScratch(&scratch);
}

TEST(Prefilters, BlockMeanKeepsTheBorder) {
    PrefilterScratch scratch{};
    Image img = RandomImage(64, 48, 3);
    const Image before(img);
    ApplyImagePrefilter(img.view(), kPrefilterBlockMean, &scratch);
    // Inner cells cover rows 8..39 and columns 8..23 (grid rows 1..5, columns 1..3 minus the last).
    for (int32_t y = 0; y < img.rows; ++y)
        for (int32_t x = 0; x < img.cols; ++x)
            if (y < 8 || y >= 8 * (64 / 8 - 2) || x < 8 || x >= 8 * (48 / 8 - 2)) {
                ASSERT_EQ(img.at(y, x), before.at(y, x));
            }
    ReleasePrefilterScratch(&scratch);
}

TEST(Prefilters, WorkedExamples) {
    PrefilterScratch scratch{};
    // A uniform image is unchanged by every kind, the automatic one included (which refuses it).
    for (int32_t kind = 0; kind <= 7; ++kind) {
        Image img(40, 40, 137);
        if (kind == kPrefilterAutomatic) {
            AutoSharpenHistograms hist;
            EXPECT_FALSE(AutoSharpenImage(img.view(), &hist).has_value());
        } else {
            const int32_t shift = ApplyImagePrefilter(img.view(), kind, &scratch);
            EXPECT_EQ(shift, (kind == kPrefilterKernel5 || kind == kPrefilterKernel5Max) ? 2 : 0) << kind;
        }
        EXPECT_EQ(img.px, std::vector<uint8_t>(40 * 40, 137)) << "kind " << kind;
    }
    // Kinds 0, 5 and 7 leave any image alone.
    for (int32_t kind : {0, 5, 7, 100, -3}) {
        Image img = RandomImage(30, 30, 11);
        const Image before(img);
        EXPECT_EQ(ApplyImagePrefilter(img.view(), kind, &scratch), 0);
        EXPECT_EQ(img.px, before.px);
    }
    // Kind 3 on 4 rows does nothing; on 5 rows only row 0 changes.
    {
        Image four = RandomImage(4, 20, 12);
        const Image before(four);
        EXPECT_EQ(ApplyImagePrefilter(four.view(), kPrefilterKernel5, &scratch), 0);
        EXPECT_EQ(four.px, before.px);
        Image five = RandomImage(5, 20, 13);
        const Image before5(five);
        EXPECT_EQ(ApplyImagePrefilter(five.view(), kPrefilterKernel5, &scratch), 2);
        for (int32_t y = 1; y < 5; ++y)
            for (int32_t x = 0; x < 20; ++x) EXPECT_EQ(five.at(y, x), before5.at(y, x));
        EXPECT_NE(std::vector<uint8_t>(five.px.begin(), five.px.begin() + 20),
                  std::vector<uint8_t>(before5.px.begin(), before5.px.begin() + 20));
    }
    // A pixel of 200 on 100 becomes 100 + 28 * 100 / 8, clamped to 255, 2 up and 2 left.
    {
        Image img(15, 15, 100);
        img.at(7, 7) = 200;
        ApplyImagePrefilter(img.view(), kPrefilterKernel5, &scratch);
        EXPECT_EQ(img.at(5, 5), 255);
        EXPECT_EQ(img.at(7, 7), (8 * 100 - 2 * 100) / 8);  // the corner weight of centre (9, 9) on it
    }
    // No rows or no columns: nothing to do (and nothing read).
    {
        Image empty_cols(5, 0);
        EXPECT_EQ(ApplyImagePrefilter(empty_cols.view(), kPrefilterRecursive, &scratch), 0);
        EXPECT_EQ(ApplyImagePrefilter(empty_cols.view(), kPrefilterBlockMean, &scratch), 0);
        EXPECT_EQ(ApplyImagePrefilter(empty_cols.view(), kPrefilterKernel5Max, &scratch), 0);
    }
    ReleasePrefilterScratch(&scratch);
}

// Steps of a blurred edge: with the edges sharp the choice is 0, blurred 1 or 2, and the
// sharpened image equals the reference kernel of the choice.
TEST(Prefilters, AutomaticChoiceFollowsEdgeSteepness) {
    AutoSharpenHistograms hist;
    Image small(19, 100, 50);
    const std::optional<AutoSharpening> none = AutoSharpenImage(small.view(), &hist);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->choice, 0);

    auto stripes = [](double blur_px) {
        Image img(100, 100);
        for (int32_t y = 0; y < 100; ++y)
            for (int32_t x = 0; x < 100; ++x) {
                // Stripes 8 px wide, edges ramped over blur_px pixels.
                const double phase = std::fmod(x + 0.5, 16.0);
                double d = std::min(std::abs(phase - 4.0), std::abs(phase - 12.0));
                double v = blur_px <= 0 ? ((phase >= 4 && phase < 12) ? 1.0 : 0.0)
                                        : std::clamp(((phase >= 4 && phase < 12) ? 0.5 + d / blur_px : 0.5 - d / blur_px), 0.0, 1.0);
                img.at(y, x) = static_cast<uint8_t>(30 + 190 * v);
            }
        return img;
    };
    Image sharp = stripes(0.0);
    const Image sharp_before(sharp);
    const std::optional<AutoSharpening> unsharpened = AutoSharpenImage(sharp.view(), &hist);
    ASSERT_TRUE(unsharpened.has_value());
    EXPECT_EQ(unsharpened->choice, 0);
    EXPECT_EQ(unsharpened->shift, 0);
    EXPECT_EQ(sharp.px, sharp_before.px);

    Image soft = stripes(6.0);
    const Image soft_before(soft);
    const std::optional<AutoSharpening> sharpened = AutoSharpenImage(soft.view(), &hist);
    ASSERT_TRUE(sharpened.has_value());
    const int32_t choice = sharpened->choice, shift = sharpened->shift;
    ASSERT_TRUE(choice == 1 || choice == 2) << choice;
    EXPECT_EQ(shift, choice == 1 ? 1 : 2);
    EXPECT_EQ(soft.px, ReferenceKernel(soft_before, choice == 1 ? SharpenKernel::kAuto3 : SharpenKernel::kAuto5).px);
}

TEST(Despeckle, EachStepMatchesOutOfPlaceReference) {
    uint32_t seed = 500;
    for (const auto &size : kSizes) {
        Image img = RandomImage(size[0], size[1], seed++);
        Image expect = ReferenceSweep(img, 4335, -2);
        DespeckleOutlierSweepUp(img.view());
        ASSERT_EQ(img.px, expect.px) << "first sweep " << size[0] << "x" << size[1];
        // The second sweep walks bottom-up and right to left; out of place that is the same
        // pure function of the first sweep's image.
        expect = ReferenceSweep(img, 4590, 2);
        DespeckleOutlierSweepDown(img.view());
        ASSERT_EQ(img.px, expect.px) << "second sweep " << size[0] << "x" << size[1];
        expect = ReferenceImpulses(img, true);
        FlattenRowImpulses(img.view());
        ASSERT_EQ(img.px, expect.px) << "row impulses " << size[0] << "x" << size[1];
        expect = ReferenceImpulses(img, false);
        FlattenColumnImpulses(img.view());
        ASSERT_EQ(img.px, expect.px) << "column impulses " << size[0] << "x" << size[1];
    }
}

TEST(Despeckle, WorkedExamples) {
    struct Case {
        const char *name;
        int32_t top, left, height, width;  // painted rectangle
        uint8_t grey;
        uint8_t expect;                   // value at the rectangle's top-left afterwards
    };
    const Case cases[] = {
        {"single speck", 20, 20, 1, 1, 255, 10},
        {"2x2 square", 20, 20, 2, 2, 255, 40},
        {"3x3 square", 20, 20, 3, 3, 255, 255},
        {"line of 200", 5, 20, 30, 1, 200, 40},
        {"line of 120", 5, 20, 30, 1, 120, 120},
    };
    for (const Case &c : cases) {
        Image img(40, 40, 0);
        for (int32_t y = c.top; y < c.top + c.height; ++y)
            for (int32_t x = c.left; x < c.left + c.width; ++x) img.at(y, x) = c.grey;
        DespeckleImage(img.view());
        EXPECT_EQ(img.at(c.top + c.height / 2, c.left), c.expect) << c.name;
        if (c.height > 1 && c.width > 1) {
            EXPECT_EQ(img.at(c.top + c.height - 1, c.left + c.width - 1), c.expect) << c.name;
        }
        EXPECT_EQ(img.at(2, 2), 0) << c.name;  // the flat ground stays
    }
}

// The decode driver's despeckling step: in search mode 2 only, and not on an image with fewer
// than 10 rows and fewer than 10 columns, which the thresholding leaves alone too.
TEST(Despeckle, DriverStepInSearchModeTwoOnImagesTheThresholdingTakes) {
    struct Case {
        int32_t search_mode, rows, cols;
        uint8_t expect;  // the speck afterwards
    };
    const Case cases[] = {{2, 40, 40, 10}, {0, 40, 40, 255}, {3, 40, 40, 255}, {2, 9, 40, 10}, {2, 9, 9, 255}};
    for (const Case &c : cases) {
        // The set-up takes no image under 36 pixels a side: a smaller working image is the top
        // left of a prepared one.
        Image img(40, 40, 0);
        img.at(4, 4) = 255;
        DM_Decoder *d = Connect_DM_Decoder(40, 40);
        d->call.active_opt_mode = DM_OptMode{1, 3, 1, 0, 0, c.search_mode, 0, 0, 0};
        ASSERT_EQ(SetUpCall(d, img.rows, img.cols, img.rowp()), SetupOutcome::kPrepared);
        d->image.image_rows = c.rows;
        d->image.image_cols = c.cols;
        DespeckleWorkingImage(d);
        EXPECT_EQ(WorkingView(d->image).At(4, 4), c.expect) << "mode " << c.search_mode << ", " << c.rows << "x" << c.cols;
        Disconnect_DM_Decoder(&d);
    }
}

}  // namespace
}  // namespace varnix::test
