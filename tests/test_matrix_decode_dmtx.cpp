// Matrix decode of symbols written by libdmtx's dmtxwrite, a second encoder beside zint:
// it forces each encodation scheme and writes 144 x 144 in the plain round-robin order of
// its error-correction codewords. The tests skip when dmtxwrite is not installed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
#include "support/renderer.h"
#include "support/test_fixtures.h"

using namespace varnix;
using varnix::test::ModuleMatrix;
using varnix::test::ReadFile;
using varnix::test::Transposed;

namespace {

std::string FindDmtxwrite() {
    const char *path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/usr/local/bin";
    std::stringstream ss(dirs);
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/dmtxwrite";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::string();
}

const std::string &Dmtxwrite() {
    static const std::string path = FindDmtxwrite();
    return path;
}

#define REQUIRE_DMTXWRITE()                                              \
    do {                                                                 \
        if (Dmtxwrite().empty()) GTEST_SKIP() << "dmtxwrite not installed"; \
    } while (0)

// A scratch directory of this test process, removed at exit.
struct Scratch {
    std::string dir;
    Scratch() {
        char tmpl[] = "/tmp/varnix_dmtx_XXXXXX";
        const char *made = mkdtemp(tmpl);
        if (made != nullptr) dir = made;
    }
    ~Scratch() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

std::string ScratchDir() {
    static Scratch scratch;
    return scratch.dir;
}

bool WriteFile(const std::string &path, const std::string &data) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

std::string RunCapture(const std::string &command) {
    std::string out;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

constexpr int kModulePixels = 3;
constexpr int kMarginPixels = 2;

// Reads a PBM (P4), PGM (P5) or PPM (P6) image as ink flags, 1 for a dark pixel.
bool ReadNetpbm(const std::string &bytes, int *width, int *height, std::vector<uint8_t> *ink) {
    size_t at = 0;
    auto token = [&]() {
        std::string t;
        while (at < bytes.size()) {
            const char ch = bytes[at];
            if (ch == '#') {
                while (at < bytes.size() && bytes[at] != '\n') ++at;
            } else if (ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t') {
                if (!t.empty()) break;
                ++at;
            } else {
                t.push_back(ch);
                ++at;
            }
        }
        return t;
    };
    const std::string magic = token();
    const int w = std::atoi(token().c_str());
    const int h = std::atoi(token().c_str());
    int maxval = 1;
    if (magic != "P4") maxval = std::atoi(token().c_str());
    ++at;  // the single white-space byte before the raster
    if (w <= 0 || h <= 0 || maxval <= 0 || maxval > 255) return false;
    ink->assign(static_cast<size_t>(w) * h, 0);
    if (magic == "P4") {
        const size_t stride = (static_cast<size_t>(w) + 7) / 8;
        if (bytes.size() < at + stride * h) return false;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                (*ink)[static_cast<size_t>(y) * w + x] =
                    (static_cast<uint8_t>(bytes[at + y * stride + x / 8]) >> (7 - x % 8)) & 1;
    } else if (magic == "P5" || magic == "P6") {
        const size_t channels = magic == "P5" ? 1 : 3;
        if (bytes.size() < at + channels * w * h) return false;
        for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
            unsigned sum = 0;
            for (size_t k = 0; k < channels; ++k) sum += static_cast<uint8_t>(bytes[at + i * channels + k]);
            (*ink)[i] = sum * 2 < channels * static_cast<unsigned>(maxval) ? 1 : 0;
        }
    } else {
        return false;
    }
    *width = w;
    *height = h;
    return true;
}

struct DmtxSymbol {
    ModuleMatrix matrix;            // decoder orientation: row 0 is the solid finder row
    std::vector<int> codewords;     // dmtxwrite's listing: data, then error correction
    int data_codewords = 0;
    std::string error;
};

// Encodes `data` with dmtxwrite (-e scheme, -s size) and reads the module matrix back from
// its image, plus its codeword listing.
DmtxSymbol EncodeWithDmtx(const std::string &data, char scheme, const std::string &size) {
    DmtxSymbol out;
    const std::string dir = ScratchDir();
    const std::string input = dir + "/data.bin";
    const std::string image = dir + "/symbol.pnm";
    std::remove(image.c_str());
    if (dir.empty() || !WriteFile(input, data)) {
        out.error = "cannot write input";
        return out;
    }
    const std::string args = std::string(" -e ") + scheme + (size.empty() ? "" : " -s " + size) + " ";
    const std::string cmd = Dmtxwrite() + args + "-d " + std::to_string(kModulePixels) + " -m " +
                            std::to_string(kMarginPixels) + " -o " + image + " " + input + " 2>&1";
    const std::string messages = RunCapture(cmd);
    int w = 0, h = 0;
    std::vector<uint8_t> ink;
    if (!ReadNetpbm(ReadFile(image), &w, &h, &ink)) {
        out.error = "no image: " + messages;
        return out;
    }
    const int cols = (w - 2 * kMarginPixels) / kModulePixels;
    const int rows = (h - 2 * kMarginPixels) / kModulePixels;
    if (cols <= 0 || rows <= 0 || cols * kModulePixels + 2 * kMarginPixels != w ||
        rows * kModulePixels + 2 * kMarginPixels != h) {
        out.error = "unexpected image size";
        return out;
    }
    ModuleMatrix &m = out.matrix;
    m.rows = rows;
    m.cols = cols;
    m.bits.assign(static_cast<size_t>(rows) * cols, 0);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            const int y = kMarginPixels + i * kModulePixels + kModulePixels / 2;
            const int x = kMarginPixels + j * kModulePixels + kModulePixels / 2;
            // The image's top row is the clock track: it becomes the matrix's last row.
            m.at(rows - 1 - i, j) = ink[static_cast<size_t>(y) * w + x];
        }

    std::stringstream listing(RunCapture(Dmtxwrite() + args + "-c " + input + " 2>/dev/null"));
    std::string line;
    while (std::getline(listing, line)) {
        if (line.size() < 3 || line[1] != ':' || (line[0] != 'd' && line[0] != 'e')) continue;
        out.codewords.push_back(std::atoi(line.c_str() + 2));
        if (line[0] == 'd') ++out.data_codewords;
    }
    return out;
}

using Decoder = test::CodecDecoder;

// The uncorrected codeword stream that the read-out takes from a matrix.
std::vector<int> ReadOutStream(const ModuleMatrix &m) {
    const auto ws = test::ReadOutCodewords(m);
    if (!ws) return {};
    return std::vector<int>(ws->codewords, ws->codewords + ws->codeword_count);
}

std::string Bytes(int count, int seed) {
    std::string s;
    for (int i = 0; i < count; ++i) s.push_back(static_cast<char>((i * 73 + seed * 31 + i / 7) % 256));
    return s;
}

struct SchemeCase {
    char scheme;
    int latch;  // first codeword of the forced scheme; -1 for ASCII
    std::string data;
    std::string size;  // dmtxwrite -s value; empty for its automatic square
};

TEST(MatrixDecodeDmtx, EachForcedSchemeDecodes) {
    REQUIRE_DMTXWRITE();
    const std::vector<SchemeCase> cases = {
        {'a', -1, "Hello, World! 0123456789 ascii", ""},
        {'a', -1, "upper shift \xe9\xfc and digits 12345678", "r"},
        {'c', 230, "C40 SCHEME 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ", ""},
        {'c', 230, "C40 WITH SHIFTS: a.b/c! lower{}~ \x01\x1d" "END", ""},
        {'c', 230, "ODD", "r"},
        {'t', 239, "text scheme with lower case 0123456789 abcdefghijklmnopqrstuvwxyz", ""},
        {'t', 239, "Text With Upper Case, Punctuation! And \xe0\xe9 High Bytes", "32x32"},
        {'x', 238, "X12 DATA*WITH>SEPARATORS 0123456789\rNEXT LINE*", ""},
        {'x', 238, "AB*CD>EF", "12x26"},
        {'e', 240, "EDIFACT DATA 1234:;<=>?@[\\]^ ABC", ""},
        {'e', 240, "A@B@C@D@E", "16x48"},
        {'8', 231, Bytes(60, 1), ""},
        {'8', 231, Bytes(300, 2), ""},  // length in two codewords (250 or more)
        {'8', 231, std::string("\x00\x01\xff\x80 zero and high bytes", 24), "r"},
    };
    for (const SchemeCase &c : cases) {
        const std::string where = std::string("-e ") + c.scheme + " -s " + (c.size.empty() ? "s" : c.size) +
                                  " (" + std::to_string(c.data.size()) + " bytes)";
        DmtxSymbol sym = EncodeWithDmtx(c.data, c.scheme, c.size);
        ASSERT_TRUE(sym.matrix.ok()) << where << ": " << sym.error;

        // The read-out gives exactly the codeword stream dmtxwrite lists.
        EXPECT_EQ(ReadOutStream(sym.matrix), sym.codewords) << where;
        if (c.latch >= 0) {
            ASSERT_FALSE(sym.codewords.empty()) << where;
            EXPECT_EQ(sym.codewords[0], c.latch) << where << ": scheme not used";
        }

        Decoder dec;
        EXPECT_EQ(dec.Decode(sym.matrix, 1), 0) << where;
        EXPECT_EQ(dec.Text(), c.data) << where;
        EXPECT_EQ(dec.Id(), "]d1") << where;
        EXPECT_EQ(dec.ws->total_data, sym.data_codewords) << where;

        // Its mirror image decodes in mirrored reading.
        Decoder mirrored;
        EXPECT_EQ(mirrored.Decode(Transposed(sym.matrix), 2), 0) << where;
        EXPECT_EQ(mirrored.Text(), c.data) << where;
        EXPECT_EQ(mirrored.d->matrix.transposed, 1) << where;
    }
}

// The block (0..9) that owns the error-correction codewords at stream positions
// 1558 + lane, 1568 + lane, ... of a 144 x 144 stream; -1 when none does.
int OwnerOfEcLane(const std::vector<int> &stream, int lane) {
    for (int block = 0; block < 10; ++block) {
        std::vector<uint8_t> data;
        for (int k = block; k < 1558; k += 10) data.push_back(static_cast<uint8_t>(stream[k]));
        const std::vector<uint8_t> ec = test::RsEncodeRef(data, 62);
        bool match = true;
        for (int j = 0; j < 62 && match; ++j) match = stream[1558 + lane + 10 * j] == ec[j];
        if (match) return block;
    }
    return -1;
}

TEST(MatrixDecodeDmtx, Symbol144InTheOtherInterleaveOrder) {
    REQUIRE_DMTXWRITE();
    std::string data;
    for (int i = 0; i < 1400; ++i) data.push_back(static_cast<char>('A' + (i * 7 + i / 26) % 26));
    DmtxSymbol sym = EncodeWithDmtx(data, 'a', "144x144");
    ASSERT_TRUE(sym.matrix.ok()) << sym.error;
    ASSERT_EQ(sym.matrix.rows, 144);
    ASSERT_EQ(static_cast<int>(sym.codewords.size()), 2178);
    EXPECT_EQ(ReadOutStream(sym.matrix), sym.codewords);
    // dmtxwrite's first error-correction codeword belongs to block 0 (plain round robin),
    // zint's to block 8: the two orders the block correction tries.
    EXPECT_EQ(OwnerOfEcLane(sym.codewords, 0), 0);
    ModuleMatrix z = varnix::test::EncodeText(data, 144, 144);
    ASSERT_TRUE(z.ok()) << z.error;
    EXPECT_EQ(OwnerOfEcLane(ReadOutStream(z), 0), 8);

    Decoder dec;
    EXPECT_EQ(dec.Decode(sym.matrix, 1), 0);
    EXPECT_EQ(dec.Text(), data);

    // With errors in every block the second order corrects them, counting its own
    // corrections only.
    Decoder damaged;
    ModuleMatrix m = sym.matrix;
    damaged.Decode(m, 1);  // positions of the read-out for this matrix
    std::vector<std::pair<int, int>> flips;
    for (int k : {3, 14, 25, 36, 47, 58, 69, 80, 91, 1700}) {
        for (int i = 0; i < 8; ++i) {
            const uint8_t *pos = damaged.ws->module_positions[k][i];
            flips.push_back({pos[0], pos[1]});
        }
    }
    for (const auto &rc : flips) m.at(rc.first, rc.second) ^= 1;
    Decoder again;
    EXPECT_EQ(again.Decode(m, 1), 10);
    EXPECT_EQ(again.Text(), data);
    Decoder mirrored;
    EXPECT_EQ(mirrored.Decode(Transposed(m), 3), 10);
    EXPECT_EQ(mirrored.Text(), data);
    EXPECT_EQ(mirrored.d->matrix.transposed, 1);
}

}  // namespace
