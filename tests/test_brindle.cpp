// The sample program: its record printer on made-up records, and the built Brindle run in
// a temporary folder with standard input closed, without samples, with small fixtures and
// with the committed sample images.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <ZXing/ReadBarcode.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../tools/make_samples/sample_table.h"
#include "bmp_loader.h"
#include "record_printer.h"
#include "support/renderer.h"

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------
// Record printer.

std::string Printed(const DM_Info &info, int *counted = nullptr) {
    // open_memstream collects the printer's output in a growing buffer; buffer and size are valid
    // only after fclose, and the buffer must be freed.
    char *buffer = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&buffer, &size);
    const int c = PrintRecord(out, &info);
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    if (counted != nullptr) *counted = c;
    return text;
}

// Value-initialisation zeroes every field; the counts and every quality value are then set to -1,
// whose printed form is kUnmeasuredQuality.
DM_Info UnmeasuredRecord() {
    DM_Info info{};
    info.rs_errors = -1;
    info.symbol_rows = -1;
    info.symbol_cols = -1;
    QualityGrades &q = info.quality;
    for (float *v : {&q.symbol_contrast, &q.axial_nonuniformity, &q.grid_nonuniformity, &q.fixed_patt_damage,
                     &q.unused_error_corr, &q.print_growth_vert, &q.print_growth_horiz, &q.symbol_contrast_grade,
                     &q.axial_nonuniformity_grade, &q.grid_nonuniformity_grade, &q.fixed_patt_damage_grade,
                     &q.unused_error_corr_grade, &q.modulation_grade, &q.decode_grade, &q.overall_grade})
        *v = -1.0f;
    return info;
}

// Measured values print with two decimals in a field of 8, and grades as integers in parentheses.
const char kUnmeasuredQuality[] =
    "\n axial_nonuniformity (grade)  =   -1.00  (-1)"
    "\n grid_nonuniformity  (grade)  =   -1.00  (-1)"
    "\n symbol_contrast     (grade)  =   -1.00  (-1)"
    "\n unused_error_corr.  (grade)  =   -1.00  (-1)"
    "\n vert. & horiz. print_growth  =   -1.00,  -1.00"
    "\n fixed_patt_damage.  (grade)  =   -1.00  (-1)"
    "\n (modulation grade)           =          (-1)"
    "\n (decode grade)               =          (-1)"
    "\n (overall grade)              =          (-1)";

TEST(RecordPrinter, FailedAttemptPrintsCornersSizeAndQualityButNoData) {
    DM_Info info = UnmeasuredRecord();
    info.corners[0] = {10.0f, 20.0f};
    info.corners[1] = {110.5f, 20.25f};
    info.corners[2] = {110.9f, 120.0f};
    info.corners[3] = {10.0f, 119.99f};
    char store[] = "]d1";
    info.text = store + 3;  // empty text: the failed attempt holds no data
    info.rs_errors = -10003;
    info.symbol_rows = 18;
    info.symbol_cols = 18;
    int counted = -1;
    // Corners are truncated toward zero to width 4: 110.5 gives 110 and 119.99 gives 119.
    const std::string want = std::string("\n rowcols: (  10,  20),   ( 110,  20),   ( 110, 120),   (  10, 119),   \n") +
                             "\n Dimensions:   18 *   18" + kUnmeasuredQuality;
    // A failed attempt with a negative rs_errors prints no data and no identifier line, and the
    // printer returns 0.
    EXPECT_EQ(Printed(info, &counted), want);
    EXPECT_EQ(counted, 0);
}

TEST(RecordPrinter, DecodedRecordPrintsDataIdentifierAndGrades) {
    DM_Info info = UnmeasuredRecord();
    // -0.5 truncates to 0 and -12.9 to -12, and 4999.99 and 8191 fill the 4-wide field with no
    // space before them.
    const float corners[4][2] = {{12.9f, -0.5f}, {-12.9f, 4999.99f}, {0.0f, 0.0f}, {7.5f, 8191.0f}};
    for (int i = 0; i < 4; ++i) info.corners[i] = {corners[i][0], corners[i][1]};
    char store[] = "]d5HELLO 42";  // identifier bytes directly followed by the text
    info.text = store + 3;
    // 8 is the length of "HELLO 42"; the printer takes the identifier from the three bytes before
    // text.
    info.text_length = 8;
    info.rs_errors = 2;
    info.symbol_rows = 12;
    info.symbol_cols = 36;
    QualityGrades &q = info.quality;
    q.axial_nonuniformity = 0.034f, q.axial_nonuniformity_grade = 4.0f;
    q.grid_nonuniformity = 0.125f, q.grid_nonuniformity_grade = 3.0f;
    q.symbol_contrast = 0.8f, q.symbol_contrast_grade = 4.0f;
    q.unused_error_corr = 0.5f, q.unused_error_corr_grade = 2.0f;
    q.print_growth_vert = -0.07f, q.print_growth_horiz = 0.125f;
    q.fixed_patt_damage = 3.0f, q.fixed_patt_damage_grade = 3.0f;
    q.modulation_grade = 4.0f, q.decode_grade = 4.0f, q.overall_grade = 1.999f;  // truncated to 1
    int counted = -1;
    // 0.034 prints as 0.03 and 0.125 as 0.12.
    const std::string want =
        "\n rowcols: (  12,   0),   ( -12,4999),   (   0,   0),   (   7,8191),   \n"
        "\n Decoded array: HELLO 42"
        "\n Symbology_Id = ]d5,  RSErr =    2"
        "\n Dimensions:   12 *   36"
        "\n axial_nonuniformity (grade)  =    0.03  (4)"
        "\n grid_nonuniformity  (grade)  =    0.12  (3)"
        "\n symbol_contrast     (grade)  =    0.80  (4)"
        "\n unused_error_corr.  (grade)  =    0.50  (2)"
        "\n vert. & horiz. print_growth  =   -0.07,   0.12"
        "\n fixed_patt_damage.  (grade)  =    3.00  (3)"
        "\n (modulation grade)           =          (4)"
        "\n (decode grade)               =          (4)"
        "\n (overall grade)              =          (1)";
    EXPECT_EQ(Printed(info, &counted), want);
    // A decoded record makes the printer return 1.
    EXPECT_EQ(counted, 1);
}

TEST(RecordPrinter, OutOfRangeValuesPrintSafely) {
    DM_Info info = UnmeasuredRecord();
    // Values no int can hold: the expected text shows NaN as 0, 1e10 and infinity as 2147483647,
    // and -1e10 as -2147483648.
    info.corners[0] = {NAN, 1e10f};
    info.corners[1] = {-1e10f, INFINITY};
    info.quality.overall_grade = NAN;
    char store[] = "]d1%s%n%s";  // data holding printf directives prints as it stands
    info.text = store + 3;
    // 6 is the length of "%s%n%s", so all of it is printed and nothing more.
    info.text_length = 6;
    const std::string out = Printed(info);
    EXPECT_NE(out.find("(   0,2147483647),   (-2147483648,2147483647),"), std::string::npos) << out;
    EXPECT_NE(out.find("\n Decoded array: %s%n%s\n Symbology_Id = ]d1,"), std::string::npos) << out;
    EXPECT_NE(out.find("\n (overall grade)              =          (0)"), std::string::npos) << out;
    // A second print gives the same length, so the output does not change from call to call.
    EXPECT_EQ(Printed(info).size(), out.size());
}

// ---------------------------------------------------------------------------------------
// Brindle runs.

struct RunResult {
    std::string out;
    // Stays -1 when the process did not exit normally.
    int status = -1;
};

class BrindleRun : public ::testing::Test {
protected:
    // When the path is empty or missing the test is skipped before dir_ is set, which is why
    // TearDown checks it.
    void SetUp() override {
        brindle_ = VARNIX_BRINDLE_PATH;
        if (brindle_.empty() || !fs::exists(brindle_)) GTEST_SKIP() << "Brindle was not built";
        char tmpl[] = "/tmp/varnix_brindle_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    // Runs Brindle in the temporary folder; stdin is closed (`closed`) or at its end.
    RunResult Start(bool closed = false) {
        // cd makes Brindle find samples/ in the temporary folder; exec makes the pipe's status
        // Brindle's own; "<&-" closes stdin and "</dev/null" gives end of input at once.
        const std::string cmd = "cd '" + dir_ + "' && exec '" + brindle_ + "' " + (closed ? "<&-" : "</dev/null");
        RunResult run;
        FILE *pipe = popen(cmd.c_str(), "r");
        EXPECT_NE(pipe, nullptr);
        if (pipe == nullptr) return run;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
        const int status = pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    void WriteSample(int number, const std::vector<uint8_t> &bytes) {
        // Samples are named by number under samples/, the relative path that Brindle reads.
        fs::create_directories(dir_ + "/samples");
        std::ofstream(dir_ + "/samples/" + std::to_string(number) + ".bmp", std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    std::string brindle_;
    std::string dir_;
};

// The output expected for one numbered sample that fails to load.
std::string NotLoaded(int number) { return "\n\nsamples/" + std::to_string(number) + ".bmp \n\nLoadBMP !=0\n"; }

// The run ends with the count of decoded matrices and the prompt, with no newline after it.
const char kEnd[] = "\n\n  Matrices OK: 0\nPush 'Enter' to exit>";

TEST_F(BrindleRun, WithoutSamplesEveryFileFailsToLoad) {
    std::string want;
    // Brindle tries samples 1 to 8; here none exists.
    for (int i = 1; i <= 8; ++i) want += NotLoaded(i);
    want += kEnd;
    for (bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "stdin closed" : "stdin at its end");
        const RunResult run = Start(closed);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, want);
    }
}

TEST_F(BrindleRun, AllocationFailureIsReportedOnStandardError) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
#else
    // 30 MB of address space: the program starts, its 41 MB image buffer cannot be had.
    const std::string cmd = "cd '" + dir_ + "' && ulimit -v 30000 && exec '" + brindle_ + "' </dev/null 2>err.txt";
    FILE *pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(out, "");  // no output and no wait for Enter
    std::ifstream err(dir_ + "/err.txt");
    std::string message((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_NE(message.find("cannot allocate"), std::string::npos) << message;
#endif
}

// An 8-bit grey BMP of the image, bottom-up, 40-byte header.
std::vector<uint8_t> GreyBmp(int rows, int cols, const std::vector<uint8_t> &pixels) {
    // Rows are rounded up to a multiple of 4 bytes: 7 columns take 8.
    const uint32_t stride = (static_cast<uint32_t>(cols) + 3) & ~3u;
    // 1024 bytes hold the 256 palette entries of 4 bytes each.
    const uint32_t offset = 54 + 1024;
    std::vector<uint8_t> f(offset + static_cast<size_t>(stride) * rows, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    f[0] = 'B', f[1] = 'M';
    put32(2, static_cast<uint32_t>(f.size()));
    put32(10, offset);
    put32(14, 40), put32(18, static_cast<uint32_t>(cols)), put32(22, static_cast<uint32_t>(rows));
    f[26] = 1, f[28] = 8;
    // Entry i has blue, green and red all equal to i, so the loaded grey equals the stored index.
    for (int i = 0; i < 256; ++i) f[54 + 4 * i] = f[55 + 4 * i] = f[56 + 4 * i] = static_cast<uint8_t>(i);
    // An empty pixel vector leaves the rows zero; image row r goes to file row rows - 1 - r, the
    // bottom-up order.
    for (int r = 0; r < rows && !pixels.empty(); ++r)
        std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(r) * cols, cols,
                    f.begin() + offset + static_cast<std::ptrdiff_t>(rows - 1 - r) * stride);
    return f;
}

TEST_F(BrindleRun, FixturesShowLoadFailuresEmptyImagesAndADecodedSymbol) {
    // 1: a header claiming 6000 rows, more than the program's 5000 (-5).
    std::vector<uint8_t> tall = GreyBmp(1, 8, {});
    // Only the low two bytes of the height change: 6000 is 0x1770.
    tall[22] = 6000 & 0xFF, tall[23] = 6000 >> 8;
    // 1078 bytes are the headers and palette alone, so no pixel data follows; the output expected
    // for sample 1 is the same load failure.
    tall.resize(1078);
    WriteSample(1, tall);
    // 2: a zint symbol drawn by the test renderer.
    varnix::test::RenderSpec spec;
    spec.module_size = 5;
    spec.rotation_deg = 10;
    spec.blur_sigma = 0.6;
    const varnix::test::RenderedImage image = varnix::test::RenderSymbol(varnix::test::EncodeText("Brindle 0123"), spec);
    // symbol_rows and symbol_cols of the rendered image are checked against the printed dimensions
    // below.
    WriteSample(2, GreyBmp(image.rows, image.cols, image.pixels));
    // 3: a plain light image of 4000 x 7000 pixels: loads, holds no symbol.
    WriteSample(3, GreyBmp(4000, 7000, std::vector<uint8_t>(static_cast<size_t>(4000) * 7000, 200)));
    // 4: not a bitmap; 5: truncated.
    WriteSample(4, {'P', '5', '\n'});
    std::vector<uint8_t> truncated = GreyBmp(40, 40, std::vector<uint8_t>(1600, 100));
    // Cutting 100 bytes removes the last rows of pixel data, so the load reports truncation.
    truncated.resize(truncated.size() - 100);
    WriteSample(5, truncated);

    const RunResult run = Start();
    EXPECT_EQ(run.status, 0);
    const std::string &out = run.out;
    const size_t s2 = out.find("\n\nsamples/2.bmp "), s3 = out.find("\n\nsamples/3.bmp ");
    ASSERT_NE(s2, std::string::npos);
    ASSERT_NE(s3, std::string::npos);
    EXPECT_EQ(out.substr(0, s2), NotLoaded(1));
    const std::string second = out.substr(s2, s3 - s2);
    // rfind with position 0 finds only a match at the start, so this is a starts-with check.
    EXPECT_EQ(second.rfind("\n\nsamples/2.bmp \n DM count =    1\n rowcols: (", 0), 0u) << second;
    char dimensions[64];
    // The same %4d widths the record printer uses.
    std::snprintf(dimensions, sizeof dimensions, "\n Dimensions: %4d * %4d", image.symbol_rows, image.symbol_cols);
    EXPECT_NE(second.find(std::string("\n Decoded array: Brindle 0123\n Symbology_Id = ]d1,  RSErr =    0") + dimensions),
              std::string::npos)
        << second;
    const std::string rest = out.substr(s3);
    std::string want = "\n\nsamples/3.bmp \n DM count =    0";
    // Samples 4 and 5 fail to load and 6 to 8 do not exist, so all five print the load failure.
    for (int i = 4; i <= 8; ++i) want += NotLoaded(i);
    want += "\n\n  Matrices OK: 1\nPush 'Enter' to exit>";
    EXPECT_EQ(rest, want);
}

// The committed samples, as Brindle reads them from the repository's samples folder.
TEST_F(BrindleRun, CommittedSamplesDecode) {
    const fs::path samples = fs::path(VARNIX_SOURCE_DIR) / "samples";
    ASSERT_TRUE(fs::exists(samples / "1.bmp")) << "samples/ is missing: run make_samples";
    fs::create_directories(dir_ + "/samples");
    // Only the files the sample table names are copied.
    for (const auto &sample : brindle_samples::kSamples) fs::copy_file(samples / sample.file, fs::path(dir_) / "samples" / sample.file);

    const RunResult run = Start(/*closed=*/true);
    EXPECT_EQ(run.status, 0);
    const std::string &out = run.out;
    for (int i = 0; i < 8; ++i) {
        const auto &sample = brindle_samples::kSamples[i];
        SCOPED_TRACE(sample.file);
        const size_t at = out.find(std::string("\n\nsamples/") + sample.file + " ");
        ASSERT_NE(at, std::string::npos);
        // Searching from at + 2 skips the leading newlines of the current header, so next is the
        // following sample's header or npos for the last.
        const size_t next = out.find("\n\nsamples/", at + 2);
        const std::string part = out.substr(at, next == std::string::npos ? std::string::npos : next - at);
        EXPECT_NE(part.find("\n DM count =    1\n"), std::string::npos) << part;
        EXPECT_NE(part.find(std::string("\n Decoded array: ") + sample.data + "\n Symbology_Id = ]d1,  RSErr = "),
                  std::string::npos)
            << part;
        // Only the damaged sample needs corrections.
        const size_t rs = part.find("RSErr = ");
        if (rs != std::string::npos) {
            // atoi skips the spaces of the 4-wide field after "RSErr = ", which is 8 characters
            // long.
            const int rs_errors = std::atoi(part.c_str() + rs + 8);
            // The seventh table entry is the one expected to need corrections; every other entry
            // must need none.
            if (i == 6) EXPECT_GT(rs_errors, 0) << part;
            else EXPECT_EQ(rs_errors, 0) << part;
        }
    }
    EXPECT_NE(out.find("\n\n  Matrices OK: 8\nPush 'Enter' to exit>"), std::string::npos) << out;
}

// The committed samples hold what the table says, as the sample program's loader and an
// independent reader (zxing-cpp) see them.
TEST(BrindleSamples, CommittedSamplesHoldTheirData) {
    const fs::path samples = fs::path(VARNIX_SOURCE_DIR) / "samples";
    // 300 rows of 300 bytes bound each sample's size.
    std::vector<std::vector<uint8_t>> storage(300, std::vector<uint8_t>(300));
    std::vector<uint8_t *> rows;
    for (auto &r : storage) rows.push_back(r.data());
    size_t total = 0;
    for (const auto &sample : brindle_samples::kSamples) {
        SCOPED_TRACE(sample.file);
        const std::string path = (samples / sample.file).string();
        total += fs::file_size(path);
        int32_t height = 300, width = 300;
        ASSERT_EQ(LoadBmpGrey(path.c_str(), rows.data(), &height, &width), 0);
        std::vector<uint8_t> pixels;
        for (int r = 0; r < height; ++r) pixels.insert(pixels.end(), rows[r], rows[r] + width);
        // zxing-cpp reads neither these dot-peen dots nor this low contrast, and only dark
        // modules: the light-on-dark sample is inverted for it.
        const int number = sample.file[0] - '0';
        // Samples 5 and 8 are loaded but not given to zxing-cpp.
        if (number == 5 || number == 8) continue;
        if (number == 2)
            for (uint8_t &v : pixels) v = static_cast<uint8_t>(255 - v);
        ZXing::DecodeHints hints;
        hints.setFormats(ZXing::BarcodeFormat::DataMatrix).setTryHarder(true);
        const ZXing::Result result =
            ZXing::ReadBarcode(ZXing::ImageView(pixels.data(), width, height, ZXing::ImageFormat::Lum), hints);
        EXPECT_TRUE(result.isValid());
        // Each byte of the table's data is widened to a wide character for the comparison.
        EXPECT_EQ(result.text(), std::wstring(sample.data, sample.data + std::strlen(sample.data)));
    }
    // The combined size of all the sample files must stay under 400 KiB.
    EXPECT_LT(total, 400u * 1024);  // the samples stay small
}

}  // namespace
