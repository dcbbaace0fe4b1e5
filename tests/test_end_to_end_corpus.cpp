// The real images of the shared corpus, loaded with the sample program's BMP loader and decoded
// through the public interface at effort 0 and 6. Prints a read-rate table; the images read
// today are asserted so that a regression shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/corpus.h"  // the sample program's own BMP loader
#include "test_end_to_end_support.h"

namespace varnix::test {
namespace {

namespace fs = std::filesystem;

struct CorpusImage {
    std::string name;
    std::string expected;
    std::vector<uint8_t> pixels;
    int rows = 0;
    int cols = 0;
};

std::vector<CorpusImage> LoadCorpus() {
    std::vector<CorpusImage> out;
    for (const fs::path &p : CorpusBitmaps(VARNIX_CORPUS_DIR, true)) {
        CorpusImage img;
        img.name = p.parent_path().filename().string() + "/" + p.filename().string();
        if (!ReadExpectedData(p, &img.expected)) continue;
        GreyImage grey;
        const int32_t code = LoadCorpusImage(p, &grey);
        if (code != kBmpLoaded) {
            std::printf("%-55s not loaded (%s)\n", img.name.c_str(), DescribeBmpResult(code));
            continue;
        }
        img.rows = grey.rows;
        img.cols = grey.cols;
        img.pixels = std::move(grey.pixels);
        out.push_back(std::move(img));
    }
    return out;
}

bool Reads(CorpusImage &img, int effort) {
    Opts o = DefaultOpts();
    o[0] = 4;
    o[3] = effort;
    Outcome out = DecodePixels(img.pixels, img.rows, img.cols, o);
    const std::string want = Normalise(img.expected);
    for (const Record &r : out.records) {
        if (r.info.rs_errors >= 0 && Normalise(r.text) == want) return true;
    }
    return false;
}

// Images the library reads today at effort 6 (kept up to date with the read-rate report).
// Not read, by where the read stops:
// - no candidate: a symbol whose outline comes within 5 px of the image edge (no quiet zone)
//   is refused before any refinement: 0123456789, GUID, abcd-52x52-IDAutomation, eci-mixed,
//   gs1-figure-4.15.1-2-32x32, 144x144_wrong and C40 (they read once a white margin is added,
//   see ReadWithWhiteMargin); in dm-3 the quiet zone under the symbol is about one pixel, so the
//   finder's blob runs into the dark surroundings up to the edge;
// - dm-2x2-#1072-2 lies 6 px below the top edge: its mixed blob's corners (one cell above the
//   ink) are refused, and its dark blob's top side stays tilted (tests/test_side_refinement_border.cpp);
// - images below 36 x 36 pixels are not searched: #378, eci, readerinit (read with a margin)
//   and mod-size-1 (modules of one pixel, below the two square pixels a module needs for any
//   size to be tried, so it stays unread with a margin too);
// - wrong size or sampling: #794 (blurred bi-level print; the clock tracks score 26 x 12 best
//   and 26 x 26 does not correct either), distorted (clock tracks too damaged for any size to
//   be accepted), dm-2x2-b (52 x 52, too many errors; its content is unknown).
// zxing-cpp 1.4 and libdmtx read most of the symbols without a quiet zone, readerinit and
// dm-3; neither reads #378, mod-size-1, #794, distorted, dm-2x2-#1072-2 or dm-2x2-b.
const std::set<std::string> kReadAtEffort6 = {
    "datamatrix-1/EDIFACT.bmp",
    "datamatrix-1/HelloWorld_Text_L_Kaywa.bmp",
    "datamatrix-1/HelloWorld_Text_L_Kaywa_1_error_byte.bmp",
    "datamatrix-1/HelloWorld_Text_L_Kaywa_2_error_byte.bmp",
    "datamatrix-1/HelloWorld_Text_L_Kaywa_3_error_byte.bmp",
    "datamatrix-1/HelloWorld_Text_L_Kaywa_4_error_byte.bmp",
    "datamatrix-1/X12.bmp",
    "datamatrix-1/abcd-18x8.bmp",
    "datamatrix-1/abcd-26x12.bmp",
    "datamatrix-1/abcd-32x8.bmp",
    "datamatrix-1/abcd-36x12-mirrored.bmp",
    "datamatrix-1/abcd-36x12.bmp",
    "datamatrix-1/abcd-36x16.bmp",
    "datamatrix-1/abcd-48x16.bmp",
    "datamatrix-1/abcd-52x52.bmp",
    "datamatrix-1/abcdefg-64x64.bmp",
    "datamatrix-1/abcdefg.bmp",
    "datamatrix-1/zxing_URL_L_Kayway.bmp",
    "datamatrix-3/#749.bmp",
    "datamatrix-3/OldDetectorFallback.bmp",
    "datamatrix-3/dm-0.bmp",
    "datamatrix-3/dm-1.bmp",
    "datamatrix-3/dm-2.bmp",
    "datamatrix-3/dm-2x2-#1063.bmp",
    "datamatrix-3/dm-2x2-#1088.bmp",
    "datamatrix-3/dm-2x2-#669-2.bmp",
    "datamatrix-3/dm-2x2-a.bmp",
    "datamatrix-3/dm-4.bmp",
    "datamatrix-3/dm-5.bmp",
    "datamatrix-3/dm-6.bmp",
    "datamatrix-3/dm-7.bmp",
    "datamatrix-3/dm-8.bmp",
    "datamatrix-3/dm-9.bmp",
    "datamatrix-3/dm-a.bmp",
    "datamatrix-3/dm-c.bmp",
    "datamatrix-3/dm-d.bmp",
    "datamatrix-3/dm-e.bmp",
    "datamatrix-3/dm-f.bmp",
    "datamatrix-3/dm-h.bmp",
    "datamatrix-3/dm-i.bmp",
    "datamatrix-3/dm-j.bmp",
    "datamatrix-3/dm-k.bmp",
};

// Of those, the ones that need the second chances of higher efforts: the first pass's block
// thresholds join the finder of dm-0 and dm-7 to their shaded surroundings, and the pass on the
// background-normalised image (effort 5) reads them; dm-2x2-#669-2 (48 x 48) fails its error
// correction at first and reads with 28 corrections when retried with local thresholds
// (effort 3). All others are read at effort 0.
const std::set<std::string> kNeedHigherEffort = {
    "datamatrix-3/dm-0.bmp",
    "datamatrix-3/dm-7.bmp",
    "datamatrix-3/dm-2x2-#669-2.bmp",
};

TEST(EndToEndCorpus, ReadRate) {
    VARNIX_SKIP_WITHOUT_CORPUS(VARNIX_CORPUS_DIR);
    std::vector<CorpusImage> corpus = LoadCorpus();
    ASSERT_FALSE(corpus.empty()) << "no images loaded from " << VARNIX_CORPUS_DIR;
    int read0 = 0, read6 = 0;
    std::vector<std::string> unread;
    for (CorpusImage &img : corpus) {
        bool r0 = Reads(img, 0);
        bool r6 = Reads(img, 6);
        read0 += r0;
        read6 += r6;
        std::printf("%-55s %4dx%-4d effort0 %s effort6 %s\n", img.name.c_str(), img.rows, img.cols, r0 ? "read" : "-",
                    r6 ? "read" : "-");
        if (kReadAtEffort6.count(img.name) != 0) {
            EXPECT_TRUE(r6) << img.name;
            if (kNeedHigherEffort.count(img.name) == 0) {
                EXPECT_TRUE(r0) << img.name << " at effort 0";
            }
        }
        if (!r6) unread.push_back(img.name);
    }
    std::printf("read rate: effort 0 %d/%zu, effort 6 %d/%zu\n", read0, corpus.size(), read6, corpus.size());
    for (const std::string &n : unread) std::printf("not read: %s\n", n.c_str());
}

// Loads one corpus image (through ImageMagick when the loader refuses it) and its expected data.
bool LoadWithExpected(const fs::path &file, GreyImage *img, std::string *expected) {
    if (LoadCorpusImage(file, img) != kBmpLoaded) return false;
    return ReadExpectedData(file, expected);
}

// A white margin of `margin` pixels around a grey image.
GreyImage WithWhiteMargin(const GreyImage &img, int margin) {
    GreyImage out;
    out.rows = img.rows + 2 * margin;
    out.cols = img.cols + 2 * margin;
    out.pixels.assign(static_cast<size_t>(out.rows) * out.cols, 255);
    for (int r = 0; r < img.rows; ++r)
        std::copy(img.pixels.begin() + static_cast<std::ptrdiff_t>(r) * img.cols,
                  img.pixels.begin() + static_cast<std::ptrdiff_t>(r + 1) * img.cols,
                  out.pixels.begin() + static_cast<std::ptrdiff_t>(r + margin) * out.cols + margin);
    return out;
}

// The data with every ECI escape (a backslash and six digits) removed, and the escapes' numbers.
std::string WithoutEciEscapes(const std::string &text, std::vector<std::string> *numbers) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 7 <= text.size()) {
            numbers->push_back(text.substr(i + 1, 6));
            i += 6;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The unread corpus symbols that lack only a quiet zone or image size: with a white margin of
// 10 pixels each reads at effort 0 with exactly its data (control characters included).
// Mapping onto the expected files: GS1 separators are the GS byte, as in the .txt file; ECI
// data keep their escapes "\nnnnnn" in the text (identifier ]d4) where the expected files hold
// only the bytes (eci-mixed.bin) or the bytes turned into UTF-8 (eci.txt: "\xC2\xB6\xD0\x96",
// the pilcrow of the default Latin-1 and the Cyrillic Zhe of ECI 7, ISO 8859-5, both byte B6).
TEST(EndToEndCorpus, ReadWithWhiteMargin) {
    VARNIX_SKIP_WITHOUT_CORPUS(VARNIX_CORPUS_DIR);
    struct Case {
        const char *name;
        const char *identifier;
    };
    const Case cases[] = {
        // no quiet zone
        {"C40", "]d1"},
        {"0123456789", "]d1"},
        {"GUID", "]d1"},
        {"abcd-52x52-IDAutomation", "]d1"},
        {"eci-mixed", "]d4"},
        {"gs1-figure-4.15.1-2-32x32", "]d2"},
        {"144x144_wrong", "]d1"},
        // below 36 x 36 pixels
        {"#378", "]d1"},
        {"eci", "]d4"},
        {"readerinit", "]d1"},
    };
    const fs::path dir = fs::path(VARNIX_CORPUS_DIR) / "datamatrix-1";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / (std::string(c.name) + ".bmp");
        GreyImage img;
        std::string expected;
        ASSERT_TRUE(LoadWithExpected(file, &img, &expected));
        GreyImage padded = WithWhiteMargin(img, 10);
        Outcome out = DecodePixels(padded.pixels, padded.rows, padded.cols, DefaultOpts());
        ASSERT_EQ(out.ret, 1);
        ASSERT_GE(out.records[0].info.rs_errors, 0);
        EXPECT_EQ(out.records[0].identifier, c.identifier);
        const std::string &text = out.records[0].text;
        if (std::string(c.name) == "eci") {
            EXPECT_EQ(text, std::string("\xB6\\000007\xB6"));
        } else if (std::string(c.name) == "eci-mixed") {
            std::vector<std::string> numbers;
            EXPECT_EQ(WithoutEciEscapes(text, &numbers), expected);
            EXPECT_EQ(numbers, (std::vector<std::string>{"000900", "000001", "810900", "000005", "000005", "000026"}));
        } else {
            EXPECT_EQ(text, expected);
        }
    }
}

// Photos unread with the default options that other options read: the small-module cell rings
// keep the finder's blob of dm-3 (and of dm-7) apart from the dark surroundings, so they read at
// effort 0; dm-2x2-#669-2 reads with them at effort 0 too; dm-2x2-#1072-2, whose symbol lies
// 6 px below the image's top edge, reads at effort 6 with the small-module rings or with
// prefilter 3.
TEST(EndToEndCorpus, PhotosReadWithOtherOptions) {
    VARNIX_SKIP_WITHOUT_CORPUS(VARNIX_CORPUS_DIR);
    struct Case {
        const char *name;
        int effort;
        int prefilter;
        int small_module;
    };
    const Case cases[] = {
        {"dm-3", 0, 0, 1},
        {"dm-7", 0, 0, 1},
        {"dm-2x2-#669-2", 0, 0, 1},
        {"dm-2x2-#1072-2", 6, 0, 1},
        {"dm-2x2-#1072-2", 6, 3, 0},
    };
    const fs::path dir = fs::path(VARNIX_CORPUS_DIR) / "datamatrix-3";
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " effort " + std::to_string(c.effort) + " prefilter " +
                     std::to_string(c.prefilter) + " small_module " + std::to_string(c.small_module));
        const fs::path file = dir / (std::string(c.name) + ".bmp");
        GreyImage img;
        std::string expected;
        ASSERT_TRUE(LoadWithExpected(file, &img, &expected));
        Opts o = DefaultOpts();
        o[3] = c.effort;
        o[7] = c.prefilter;
        o[8] = c.small_module;
        Outcome out = DecodePixels(img.pixels, img.rows, img.cols, o);
        ASSERT_EQ(out.ret, 1);
        ASSERT_GE(out.records[0].info.rs_errors, 0);
        EXPECT_EQ(Normalise(out.records[0].text), Normalise(expected));
    }
}

}  // namespace
}  // namespace varnix::test
