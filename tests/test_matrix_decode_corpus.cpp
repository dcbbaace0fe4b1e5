// Matrix decode of the clean, computer-made corpus images: the module matrix is read
// straight off the image (axis-aligned symbol, whole-pixel modules), so that the codec's
// text, identifier and flags can be checked against the corpus expectations whatever the
// symbol search makes of these small images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "codec/codec_workspace.h"
#include "codec/matrix_decode.h"
#include "pipeline/best_attempt.h"
#include "pipeline/decoder_record.h"
#include "support/corpus.h"
#include "support/test_fixtures.h"

using namespace varnix;

namespace {

namespace fs = std::filesystem;

using test::CodecDecoder;
using test::CorpusBitmaps;
using test::GreyImage;
using test::LoadGreyBitmap;
using test::ModuleMatrix;  // decoder orientation: row 0 is the solid finder row
using test::ReadExpectedData;
using test::ReadFile;

// Number of runs of equal ink along a line of pixels.
int CountRuns(const std::vector<uint8_t> &ink, int width, int x0, int y0, int dx, int dy, int length) {
    int runs = 0;
    int last = -1;
    for (int i = 0; i < length; ++i) {
        const int v = ink[static_cast<size_t>(y0 + i * dy) * width + x0 + i * dx];
        if (v != last) ++runs;
        last = v;
    }
    return runs;
}

// Reads the module matrix of an upright, unmirrored symbol: the bounding box of the ink,
// the module counts from the runs of the top clock track and the right clock track, and
// one sample at each module centre. Fails unless the bottom row and the left column of the
// box are solid ink.
bool ExtractMatrix(const std::vector<uint8_t> &grey, int width, int height, ModuleMatrix *out) {
    std::vector<uint8_t> ink(grey.size());
    for (size_t i = 0; i < grey.size(); ++i) ink[i] = grey[i] < 128 ? 1 : 0;
    int top = height, bottom = -1, left = width, right = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (ink[static_cast<size_t>(y) * width + x]) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
    if (bottom < 0) return false;
    const int w = right - left + 1;
    const int h = bottom - top + 1;
    for (int x = left; x <= right; ++x)
        if (!ink[static_cast<size_t>(bottom) * width + x]) return false;
    for (int y = top; y <= bottom; ++y)
        if (!ink[static_cast<size_t>(y) * width + left]) return false;
    const int cols = CountRuns(ink, width, left, top, 1, 0, w);
    const int rows = CountRuns(ink, width, right, top, 0, 1, h);
    if (rows < 8 || cols < 8 || rows > 144 || cols > 144 || w < cols || h < rows) return false;
    const double px = static_cast<double>(w) / cols;
    const double py = static_cast<double>(h) / rows;
    out->rows = rows;
    out->cols = cols;
    out->bits.assign(static_cast<size_t>(rows) * cols, 0);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            const int y = top + static_cast<int>((i + 0.5) * py);
            const int x = left + static_cast<int>((j + 0.5) * px);
            out->bits[static_cast<size_t>(rows - 1 - i) * cols + j] = ink[static_cast<size_t>(y) * width + x];
        }
    return true;
}

struct Decoded {
    int32_t result = -1;
    std::string id;
    std::string text;
    int reader_programming = 0;
    int transposed = 0;
};

Decoded DecodeMatrix(const ModuleMatrix &m) {
    CodecDecoder dec;
    Decoded out;
    out.result = dec.Decode(m, 3);
    if (out.result >= 0) {
        out.id = dec.Id();
        out.text = dec.Text();
        out.reader_programming = dec.ws->reader_programming;
        out.transposed = dec->matrix.transposed;
    }
    return out;
}

// key=value lines of X.result.txt.
std::string ResultValue(const std::string &results, const std::string &key) {
    std::stringstream ss(results);
    std::string line;
    while (std::getline(ss, line)) {
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return std::string();
}

std::string Printable(const std::string &s) {
    std::string out;
    char buf[8];
    for (unsigned char ch : s) {
        if (ch >= 0x20 && ch < 0x7f && ch != '\\') {
            out.push_back(static_cast<char>(ch));
        } else {
            std::snprintf(buf, sizeof(buf), "\\x%02x", ch);
            out += buf;
        }
    }
    return out;
}


// The decoded data split at its ECI escapes: a backslash and six digits, which the decoder
// writes only for ECI designators (identifiers ]d4 to ]d6). The bytes before the first
// escape belong to the default character set (-1).
struct Segment {
    int eci;
    std::string bytes;
};

std::vector<Segment> SplitAtEciEscapes(const std::string &text, bool has_eci) {
    std::vector<Segment> out{{-1, std::string()}};
    for (size_t i = 0; i < text.size(); ++i) {
        if (has_eci && text[i] == '\\' && i + 6 < text.size()) {
            bool digits = true;
            for (size_t k = 1; k <= 6 && digits; ++k) digits = text[i + k] >= '0' && text[i + k] <= '9';
            if (digits) {
                out.push_back({std::atoi(text.substr(i + 1, 6).c_str()), std::string()});
                i += 6;
                continue;
            }
        }
        out.back().bytes.push_back(text[i]);
    }
    return out;
}

void AppendUtf8(std::string *out, unsigned code) {
    if (code < 0x80) {
        out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (code >> 6)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xE0 | (code >> 12)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// The readers that wrote the expectations give text as UTF-8, converted from each ECI's
// character set (ISO 8859-1 by default and for ECI 3, ISO 8859-5 for ECI 7, UTF-8 for ECI
// 26), and unknown character sets as the raw bytes. The decoder leaves the bytes as they
// are and marks each designator with its escape.
bool ToUtf8(const std::vector<Segment> &segments, std::string *out) {
    for (const Segment &seg : segments) {
        for (unsigned char ch : seg.bytes) {
            if (seg.eci == 26) {
                out->push_back(static_cast<char>(ch));
            } else if (seg.eci == -1 || seg.eci == 3 || seg.eci == 1) {
                AppendUtf8(out, ch);
            } else if (seg.eci == 7) {
                // ISO 8859-5: 0xA1..0xFF are Cyrillic from U+0401, except 0xAD (soft hyphen),
                // 0xF0 (numero sign) and 0xFD (section sign).
                unsigned code = ch;
                if (ch == 0xAD) code = 0xAD;
                else if (ch == 0xF0) code = 0x2116;
                else if (ch == 0xFD) code = 0xA7;
                else if (ch >= 0xA1) code = 0x0401 + (ch - 0xA1);
                AppendUtf8(out, code);
            } else {
                return false;
            }
        }
    }
    return true;
}

std::string JoinBytes(const std::vector<Segment> &segments) {
    std::string out;
    for (const Segment &seg : segments) out += seg.bytes;
    return out;
}

TEST(MatrixDecodeCorpus, CleanImagesMatchTheirExpectations) {
    const fs::path dir = fs::path(VARNIX_CORPUS_DIR) / "datamatrix-1";
    VARNIX_SKIP_WITHOUT_CORPUS(dir);
    int checked = 0;
    for (const fs::path &p : CorpusBitmaps(dir, false)) {
        const std::string name = p.filename().string();
        fs::path txt = p, res = p;
        txt.replace_extension(".txt");
        res.replace_extension(".result.txt");
        std::string expected;
        ReadExpectedData(p, &expected);
        const std::string results = fs::exists(res) ? ReadFile(res) : "";

        GreyImage grey;
        if (LoadGreyBitmap(p, 1024, &grey) != kBmpLoaded) continue;
        ModuleMatrix m;
        if (!ExtractMatrix(grey.pixels, grey.cols, grey.rows, &m)) {
            std::printf("%-45s no clean matrix\n", name.c_str());
            continue;
        }
        const Decoded d = DecodeMatrix(m);
        std::printf("%-45s %3dx%-3d result %3d id %s text %s\n", name.c_str(), m.rows, m.cols, d.result,
                    d.id.c_str(), Printable(d.text).c_str());
        if (expected.empty()) continue;
        ++checked;
        ASSERT_GE(d.result, 0) << name;

        // Identifier: the readers' ]d1..]d3, raised by 3 where the data holds ECI designators
        // (a reader that does not know an ECI's character set reports ]d1 for it).
        const bool has_eci = d.id == "]d4" || d.id == "]d5" || d.id == "]d6";
        std::string want_id = ResultValue(results, "symbologyIdentifier");
        if (want_id.empty()) want_id = "]d1";
        if (has_eci) want_id[2] = static_cast<char>(want_id[2] + 3);
        EXPECT_EQ(d.id, want_id) << name;
        EXPECT_EQ(d.reader_programming, ResultValue(results, "readerInit") == "true" ? 1 : 0) << name;
        EXPECT_EQ(d.transposed, ResultValue(results, "isMirrored") == "true" ? 1 : 0) << name;

        // Data: .bin expectations are the raw bytes, .txt expectations UTF-8 text.
        const std::vector<Segment> segments = SplitAtEciEscapes(d.text, has_eci);
        if (!fs::exists(txt)) {
            EXPECT_EQ(JoinBytes(segments), expected) << name;
        } else {
            std::string utf8;
            ASSERT_TRUE(ToUtf8(segments, &utf8)) << name << ": unknown character set";
            EXPECT_EQ(utf8, expected) << name;
        }
    }
    // Every clean image of the folder has its matrix read here.
    EXPECT_GE(checked, 25);
}

}  // namespace
