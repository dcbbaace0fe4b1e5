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
        const int32_t code = LoadGreyBitmap(p, 4096, &grey);
        // The loader reads uncompressed bitmaps only; a few corpus files are RLE8-compressed
        // and come through ImageMagick instead.
        if (code != kBmpLoaded && !LoadGreyWithImageMagick(p, &grey)) {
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
// Not read, by design:
// - symbols whose outline comes within 5 px of the image edge (no quiet zone) are refused before
//   any refinement: 0123456789, GUID, abcd-52x52-IDAutomation, eci-mixed,
//   gs1-figure-4.15.1-2-32x32, 144x144_wrong, C40 (all read once a white margin is added), and
//   the tightly cropped photos dm-0, dm-3, dm-7 (whose grid fit also fails with a margin);
// - images below 36 x 36 pixels are not searched: #378, eci, mod-size-1, readerinit.
// dm-2x2-b (one 52 x 52 symbol of unknown content) and #794 are not read by other readers
// either.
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
    "datamatrix-3/dm-1.bmp",
    "datamatrix-3/dm-2.bmp",
    "datamatrix-3/dm-2x2-#1063.bmp",
    "datamatrix-3/dm-2x2-#1088.bmp",
    "datamatrix-3/dm-2x2-a.bmp",
    "datamatrix-3/dm-4.bmp",
    "datamatrix-3/dm-5.bmp",
    "datamatrix-3/dm-6.bmp",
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
        }
        if (!r6) unread.push_back(img.name);
    }
    std::printf("read rate: effort 0 %d/%zu, effort 6 %d/%zu\n", read0, corpus.size(), read6, corpus.size());
    for (const std::string &n : unread) std::printf("not read: %s\n", n.c_str());
}

}  // namespace
}  // namespace varnix::test
