// Validates the test symbol renderer against an independent reader (zxing-cpp):
// clean renders must decode to the encoded data, at the geometry the renderer reports.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/renderer.h"

namespace varnix::test {
namespace {

ZXing::Result ReadWithZxing(const RenderedImage& img) {
    ZXing::ImageView view(img.pixels.data(), img.cols, img.rows, ZXing::ImageFormat::Lum);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::DataMatrix).setTryHarder(true);
    return ZXing::ReadBarcode(view, hints);
}

std::string Bytes(const ZXing::Result& r) {
    const auto& b = r.bytes();
    return std::string(b.begin(), b.end());
}

double Dist(double r0, double c0, double r1, double c1) { return std::hypot(r0 - r1, c0 - c1); }

// Every true corner has a zxing corner close by. zxing reports the outer corners as whole
// pixels in the same edge convention (axis-aligned renders agree exactly).
void ExpectCornersAgree(const RenderedImage& img, const ZXing::Result& r, double tol) {
    const auto& pos = r.position();
    for (int i = 0; i < 4; ++i) {
        double best = 1e9;
        for (const auto& p : pos) best = std::min(best, Dist(img.corners[i].row, img.corners[i].col, p.y, p.x));
        EXPECT_LE(best, tol) << "corner P" << i << " at (" << img.corners[i].row << ", " << img.corners[i].col << ")";
    }
    // zxing's bottom-left point is the L corner in its oriented quadrilateral.
    EXPECT_LE(Dist(img.corners[1].row, img.corners[1].col, pos.bottomLeft().y, pos.bottomLeft().x), tol);
}

TEST(RendererEncode, FinderAndClockPatternsInDecoderOrientation) {
    struct Size { int r, c; };
    const Size sizes[] = {{10, 10}, {24, 24}, {32, 32}, {144, 144}, {8, 18}, {8, 32}, {12, 26}, {12, 36}, {16, 36}, {16, 48}};
    for (const Size& s : sizes) {
        ModuleMatrix m = EncodeText("12", s.r, s.c);
        ASSERT_TRUE(m.ok()) << s.r << "x" << s.c << ": " << m.error;
        ASSERT_EQ(m.rows, s.r);
        ASSERT_EQ(m.cols, s.c);
        for (int c = 0; c < m.cols; ++c) {
            EXPECT_EQ(m.at(0, c), 1) << "solid row";
            EXPECT_EQ(m.at(m.rows - 1, c), c % 2 == 0 ? 1 : 0) << "clock row";
        }
        for (int r = 0; r < m.rows; ++r) {
            EXPECT_EQ(m.at(r, 0), 1) << "solid column";
            EXPECT_EQ(m.at(r, m.cols - 1), r % 2 == 0 ? 1 : 0) << "clock column";
        }
    }
}

TEST(RendererEncode, SizesAutomaticAndRefusals) {
    EXPECT_EQ(EncodeText("1").rows, 10);
    EncodeSpec sq;
    sq.data = std::string(30, 'x');
    sq.square_only = true;
    ModuleMatrix m = EncodeSymbol(sq);
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m.rows, m.cols);
    EXPECT_FALSE(EncodeText("x", 11, 11).ok());                        // not a size
    EXPECT_FALSE(EncodeText(std::string(200, 'x'), 10, 10).ok());      // does not fit
    EXPECT_FALSE(EncodeText(std::string(200, 'x'), 10, 10).error.empty());
}

struct Case {
    const char* name;
    std::string data;
    int rows, cols;
    double module, rotation;
    bool invert, mirror;
};

TEST(RendererZxing, CleanRendersDecodeAtTrueCorners) {
    std::string binary;
    for (int i = 0; i < 40; ++i) binary.push_back(static_cast<char>((i * 37 + 200) & 0xFF));
    binary[5] = '\0';
    const Case cases[] = {
        {"10x10", "Hi", 10, 10, 8, 0, false, false},
        {"18x18 frac", "Varnix 2024", 18, 18, 5.5, 0, false, false},
        {"26x26 rot30", "rotation test 30 deg", 26, 26, 6, 30, false, false},
        {"32x32 rot-75", "four region symbol, rotated", 32, 32, 4.3, -75, false, false},
        {"64x64", std::string(150, 'Q') + "end", 64, 64, 3.2, 12, false, false},
        {"8x18", "rect", 8, 18, 7, 0, false, false},
        {"8x32", "rect 8x32", 8, 32, 6, 180, false, false},
        {"12x36 rot", "rectangle twelve", 12, 36, 5, 90, false, false},
        {"16x48", "rectangle sixteen by 48", 16, 48, 6, 200, false, false},
        {"inverted", "light on dark", 20, 20, 6, 15, true, false},
        {"binary", binary, 0, 0, 5, 0, false, false},
        {"mirrored", "mirror image", 22, 22, 6, 0, false, true},
        {"mirrored rot", "mirror rotated", 16, 16, 7, 45, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ModuleMatrix m = EncodeText(k.data, k.rows, k.cols);
        ASSERT_TRUE(m.ok()) << m.error;
        RenderSpec spec;
        spec.module_size = k.module;
        spec.rotation_deg = k.rotation;
        spec.invert = k.invert;
        spec.mirror = k.mirror;
        spec.quiet_zone = 4;
        RenderedImage img = RenderSymbol(m, spec);
        ASSERT_GT(img.rows, 0);
        EXPECT_EQ(img.mirrored, k.mirror);
        if (k.invert) {
            // zxing 1.4 reads dark on light only: inverting back must give the normal render exactly.
            RenderSpec plain = spec;
            plain.invert = false;
            RenderedImage normal = RenderSymbol(m, plain);
            ASSERT_EQ(normal.pixels.size(), img.pixels.size());
            for (size_t i = 0; i < img.pixels.size(); ++i)
                ASSERT_NEAR(img.pixels[i], spec.dark + spec.light - normal.pixels[i], 1) << "pixel " << i;
            for (uint8_t& v : img.pixels) v = static_cast<uint8_t>(255 - v);
        }
        ZXing::Result r = ReadWithZxing(img);
        ASSERT_TRUE(r.isValid()) << "zxing did not decode";
        EXPECT_EQ(Bytes(r), k.data);
        EXPECT_EQ(r.isMirrored(), k.mirror);
        // zxing places rotated rectangles a little less tightly than squares.
        const bool tilted_rect = k.rows != k.cols && std::fmod(k.rotation, 90.0) != 0.0;
        ExpectCornersAgree(img, r, tilted_rect ? 3.5 : 1.5);
    }
}


// Options that zint carries into the codewords, checked through zxing's reading.
TEST(RendererZxing, EncodingOptionsReachTheSymbol) {
    RenderSpec spec;
    spec.module_size = 6;
    spec.quiet_zone = 3;
    {
        EncodeSpec e;
        e.data = "[10]ABC123[01]09501101530003";
        e.gs1 = true;
        ZXing::Result r = ReadWithZxing(RenderSymbol(EncodeSymbol(e), spec));
        ASSERT_TRUE(r.isValid());
        EXPECT_EQ(r.symbologyIdentifier(), "]d2");
        EXPECT_EQ(r.contentType(), ZXing::ContentType::GS1);
        EXPECT_EQ(Bytes(r), "10ABC123\x1d" "0109501101530003");  // separator after the variable-length AI
    }
    {
        EncodeSpec e;
        e.data = "\xe9t\xe9";  // ISO 8859-7 bytes under ECI 9
        e.eci = 9;
        ZXing::Result r = ReadWithZxing(RenderSymbol(EncodeSymbol(e), spec));
        ASSERT_TRUE(r.isValid());
        EXPECT_TRUE(r.hasECI());
    }
    {
        EncodeSpec e;
        e.data = "PROGRAM";
        e.reader_init = true;
        ZXing::Result r = ReadWithZxing(RenderSymbol(EncodeSymbol(e), spec));
        ASSERT_TRUE(r.isValid());
        EXPECT_TRUE(r.readerInit());
        EXPECT_EQ(Bytes(r), "PROGRAM");
    }
    {
        EncodeSpec e;
        e.data = "part two";
        e.sa_index = 2;
        e.sa_count = 3;
        e.sa_id = "17042";
        ModuleMatrix m = EncodeSymbol(e);
        ASSERT_TRUE(m.ok()) << m.error;
        ZXing::Result r = ReadWithZxing(RenderSymbol(m, spec));
        ASSERT_TRUE(r.isValid());
        EXPECT_EQ(r.sequenceSize(), 3);
        EXPECT_EQ(r.sequenceIndex(), 1);
        EXPECT_EQ(r.sequenceId(), "4394");  // zxing gives id1 * 256 + id2 = 17 * 256 + 42
        EXPECT_EQ(Bytes(r), "part two");
    }
}

// Moderate degradations keep the symbol readable for zxing and the corners true.
TEST(RendererZxing, DegradedRendersDecode) {
    const std::string data = "Degraded but readable 0123456789";
    ModuleMatrix m = EncodeText(data, 26, 26);
    ASSERT_TRUE(m.ok());
    struct Deg {
        const char* name;
        void (*apply)(RenderSpec&);
        double tol;
    };
    const Deg degs[] = {
        {"perspective corners", [](RenderSpec& s) {
             s.use_corners = true;
             s.canvas_rows = 260;
             s.canvas_cols = 280;
             s.corners[0] = {40.3, 50.7};   // top-left
             s.corners[1] = {215.2, 30.1};  // L corner
             s.corners[2] = {230.6, 240.4}; // bottom-right
             s.corners[3] = {25.9, 210.2};  // top-right
         }, 2.0},
        {"keystone", [](RenderSpec& s) { s.perspective_x = 0.25; s.perspective_y = -0.15; s.rotation_deg = 10; }, 2.0},
        {"anisotropic", [](RenderSpec& s) { s.scale_x = 1.3; s.scale_y = 0.8; s.rotation_deg = -20; }, 2.0},
        {"blur and noise", [](RenderSpec& s) { s.blur_sigma = 1.2; s.noise_sigma = 8; }, 4.0},
        {"illumination", [](RenderSpec& s) { s.illumination = 0.6; s.illumination_deg = 35; }, 4.0},
        {"low contrast", [](RenderSpec& s) { s.dark = 90; s.light = 150; }, 4.0},
        {"growth", [](RenderSpec& s) { s.print_growth = 0.25; }, 4.0},
        {"shrink", [](RenderSpec& s) { s.print_growth = -0.25; }, 4.0},
        {"specks", [](RenderSpec& s) { s.salt_pepper = 0.01; }, 4.0},
        {"flips", [](RenderSpec& s) { s.flips = {{5, 5}, {9, 12}, {14, 3}}; }, 2.0},
        {"canvas offset", [](RenderSpec& s) { s.canvas_rows = 300; s.canvas_cols = 400; s.offset_row = -40.5; s.offset_col = 77.25; s.surround = 90; }, 2.0},
    };
    for (const Deg& d : degs) {
        SCOPED_TRACE(d.name);
        RenderSpec spec;
        spec.module_size = 6.5;
        spec.quiet_zone = 3;
        spec.seed = 7;
        d.apply(spec);
        RenderedImage img = RenderSymbol(m, spec);
        ASSERT_GT(img.rows, 0);
        ZXing::Result r = ReadWithZxing(img);
        ASSERT_TRUE(r.isValid()) << "zxing did not decode";
        EXPECT_EQ(Bytes(r), data);
        ExpectCornersAgree(img, r, d.tol);
    }
}

TEST(RendererGeometry, CornersAndModuleMapAgree) {
    ModuleMatrix m = EncodeText("geometry", 12, 26);
    ASSERT_TRUE(m.ok());
    RenderSpec spec;
    spec.module_size = 5.25;
    spec.rotation_deg = 33;
    spec.perspective_x = 0.1;
    RenderedImage img = RenderSymbol(m, spec);
    // P1 is module-row 0 / column 0 corner, P2 the far end of row 0, P0 the far end of column 0.
    auto near = [](PixelPoint a, PixelPoint b) { return std::hypot(a.row - b.row, a.col - b.col) < 1e-9; };
    EXPECT_TRUE(near(img.ModuleToPixel(0, 0), img.corners[1]));
    EXPECT_TRUE(near(img.ModuleToPixel(0, 26), img.corners[2]));
    EXPECT_TRUE(near(img.ModuleToPixel(12, 0), img.corners[0]));
    EXPECT_TRUE(near(img.ModuleToPixel(12, 26), img.corners[3]));
    const PixelPoint* p = img.corners;
    EXPECT_GT((p[1].row - p[0].row) * (p[3].col - p[0].col) - (p[1].col - p[0].col) * (p[3].row - p[0].row), 0);
    // A dark module's centre pixel is dark, a light one's light.
    for (int i = 0; i < m.rows; ++i)
        for (int j = 0; j < m.cols; ++j) {
            PixelPoint c = img.ModuleToPixel(i + 0.5, j + 0.5);
            uint8_t v = img.at(static_cast<int>(c.row), static_cast<int>(c.col));
            EXPECT_EQ(v < 125, m.at(i, j) == 1) << i << "," << j;
        }

    // Mirrored: the orientation rule still holds and P1P2 runs along column 0.
    spec.mirror = true;
    RenderedImage mir = RenderSymbol(m, spec);
    EXPECT_TRUE(mir.mirrored);
    p = mir.corners;
    EXPECT_GT((p[1].row - p[0].row) * (p[3].col - p[0].col) - (p[1].col - p[0].col) * (p[3].row - p[0].row), 0);
    EXPECT_TRUE(near(mir.ModuleToPixel(0, 0), mir.corners[1]));
    EXPECT_TRUE(near(mir.ModuleToPixel(12, 0), mir.corners[2]));
}

// Mean grey over the whole symbol area, 0 = all ink, 1 = all paper.
double PaperFraction(const RenderedImage& img, const RenderSpec& s) {
    double sum = 0;
    int n = 0;
    for (int r = 0; r < img.rows; ++r)
        for (int c = 0; c < img.cols; ++c) {
            sum += (img.at(r, c) - s.dark) / double(s.light - s.dark);
            ++n;
        }
    return sum / n;
}

TEST(RendererMarking, GrowthDotsOcclusionAndDeterminism) {
    // A solid black 10x10 block pattern is not encodable; use an all-ink matrix directly.
    ModuleMatrix ink;
    ink.rows = ink.cols = 10;
    ink.bits.assign(100, 1);
    RenderSpec spec;
    spec.module_size = 8;
    spec.quiet_zone = 5;  // canvas 20 x 20 modules, symbol 10 x 10: a quarter of the area
    RenderedImage plain = RenderSymbol(ink, spec);
    ASSERT_EQ(plain.rows, 160);
    EXPECT_NEAR(PaperFraction(plain, spec), 0.75, 1e-3);
    // Growth of g widens the ink block by g modules: (10 + g)^2 of 400.
    spec.print_growth = 0.5;
    EXPECT_NEAR(PaperFraction(RenderSymbol(ink, spec), spec), 1.0 - 10.5 * 10.5 / 400, 2e-3);
    // Round dots of diameter d: 100 discs of area pi d^2 / 4.
    spec.print_growth = 0;
    spec.dot_diameter = 0.8;
    EXPECT_NEAR(PaperFraction(RenderSymbol(ink, spec), spec), 1.0 - 100 * 3.14159265 * 0.16 / 400, 3e-3);
    // Shrinking a checkerboard opens light gaps of |g| modules round every dark module.
    ModuleMatrix checker = ink;
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) checker.at(i, j) = (i + j) % 2;
    spec.dot_diameter = 0;
    spec.print_growth = -0.2;
    EXPECT_NEAR(PaperFraction(RenderSymbol(checker, spec), spec), 1.0 - 50 * 0.8 * 0.8 / 400, 3e-3);
    spec.print_growth = 0;

    // A module-space occlusion covers exactly its modules; a pixel one its pixels.
    spec.occlusions = {{0, 0, 5, 5, 255, true}, {0, 0, 3, 4, 0, false}};
    RenderedImage occ = RenderSymbol(ink, spec);
    EXPECT_NEAR(PaperFraction(occ, spec), 0.75 + 25.0 / 400 * 1.0 * (255 - 230 + 210) / 210.0 - 12.0 / (160 * 160) * 230 / 210.0, 2e-3);
    PixelPoint centre = occ.ModuleToPixel(2.5, 2.5);
    EXPECT_EQ(occ.at(static_cast<int>(centre.row), static_cast<int>(centre.col)), 255);
    EXPECT_EQ(occ.at(2, 3), 0);
    spec.occlusions.clear();

    // Same seed, same image; another seed, another noise.
    spec.salt_pepper = 0.02;
    spec.dot_diameter = 0.7;
    spec.dot_jitter = 0.1;
    RenderedImage a = RenderSymbol(checker, spec), b = RenderSymbol(checker, spec);
    EXPECT_EQ(a.pixels, b.pixels);
    spec.seed = 2;
    EXPECT_NE(RenderSymbol(checker, spec).pixels, a.pixels);
    int specks = 0;
    for (uint8_t v : a.pixels) specks += (v == 0 || v == 255);
    EXPECT_NEAR(specks / double(a.pixels.size()), 0.02, 0.004);
    spec.noise_sigma = 10;
    RenderedImage noisy = RenderSymbol(checker, spec);
    EXPECT_EQ(noisy.pixels, RenderSymbol(checker, spec).pixels);
    EXPECT_NE(noisy.pixels, a.pixels);
}

}  // namespace
}  // namespace varnix::test
