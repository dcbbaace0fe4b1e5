// Matrix decode: real zint symbols of every size and scheme in normal and mirrored
// reading, the 12 x 12 plausibility test, best-attempt reporting, crafted streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/codec_workspace.h"
#include "codec/data_decoding.h"
#include "codec/matrix_decode.h"
#include "codec/placement.h"
#include "codec/symbol_sizes.h"
#include "pipeline/best_attempt.h"
#include "pipeline/decoder_record.h"
#include "support/renderer.h"
#include "support/test_fixtures.h"

using namespace varnix;
using varnix::test::EncodeSpec;
using varnix::test::EncodeSymbol;
using varnix::test::EncodeText;
using varnix::test::ModuleMatrix;
using varnix::test::ReadFile;
using varnix::test::Transposed;

namespace {

// ---------------------------------------------------------------------------------------
// Test-side ECC200 symbol builder: the reference Reed-Solomon encoder and placement of a
// chosen codeword stream through the module positions that the read-out reports.

struct Positions {
    int total_data = 0, blocks = 0, ec = 0, count = 0;
    std::vector<uint8_t> rc;  // count x 8 x 2
};

Positions ReadPositions(const ModuleMatrix &m) {
    Positions p;
    const auto ws = test::ReadOutCodewords(m);
    if (!ws) return p;
    p.total_data = ws->total_data;
    p.blocks = ws->rs_block_count;
    p.ec = ws->ec_per_block;
    p.count = ws->codeword_count;
    p.rc.assign(&ws->module_positions[0][0][0], &ws->module_positions[0][0][0] + p.count * 16);
    return p;
}

// A symbol of the given size holding `data` (padded with 129) with valid error correction;
// ec_shift 8 is the usual order of 144 x 144, 0 the plain round-robin order.
ModuleMatrix BuildSymbol(int rows, int cols, std::vector<uint8_t> data, int ec_shift = -1) {
    ModuleMatrix m = EncodeText("1", rows, cols);  // finder and clock patterns
    if (!m.ok()) return m;
    Positions pos = ReadPositions(m);
    const int B = pos.blocks, D = pos.total_data, e = pos.ec;
    if (ec_shift < 0) ec_shift = B == 10 ? 8 : 0;
    data.resize(D, 129);
    std::vector<uint8_t> stream(data);
    std::vector<std::vector<uint8_t>> ec(B);
    for (int b = 0; b < B; ++b) {
        std::vector<uint8_t> block;
        for (int k = b; k < D; k += B) block.push_back(data[k]);
        ec[b] = test::RsEncodeRef(block, e);
    }
    for (int k = 0; k < B * e; ++k) stream.push_back(ec[(k + ec_shift) % B][k / B]);
    EXPECT_EQ(static_cast<int>(stream.size()), pos.count);
    for (int k = 0; k < pos.count; ++k)
        for (int i = 0; i < 8; ++i)
            m.at(pos.rc[(k * 8 + i) * 2], pos.rc[(k * 8 + i) * 2 + 1]) = (stream[k] >> (7 - i)) & 1;
    return m;
}

// Flips all eight modules of each listed codeword.
void CorruptCodewords(ModuleMatrix &m, const std::vector<int> &codewords) {
    Positions pos = ReadPositions(m);
    for (int k : codewords)
        for (int i = 0; i < 8; ++i) m.at(pos.rc[(k * 8 + i) * 2], pos.rc[(k * 8 + i) * 2 + 1]) ^= 1;
}

// ---------------------------------------------------------------------------------------

using Decoder = test::CodecDecoder;

std::string SampleData(int length) {
    static const char kChars[] = "Varnix-0123456789+ABCDEFGHIJKLMNOPQRSTUVWXYZ/abcdefghijklmnopqrstuvwxyz.";
    std::string s;
    for (int i = 0; i < length; ++i) s.push_back(kChars[(i * 7 + i / 3) % (sizeof(kChars) - 1)]);
    return s;
}

TEST(MatrixDecode, EverySizeNormalAndMirrored) {
    for (const SymbolSize &size : SymbolSizeTable) {
        const int total = size.rs_block_count * size.data_per_block - (size.rs_block_count == 10 ? 2 : 0);
        const std::string data = SampleData(total / 2 > 0 ? total / 2 : 1);
        ModuleMatrix m = EncodeText(data, size.rows, size.cols);
        ASSERT_TRUE(m.ok()) << size.rows << "x" << size.cols << ": " << m.error;
        const std::string where = std::to_string(size.rows) + "x" + std::to_string(size.cols);

        for (int mode : {1, 3}) {
            Decoder dec;
            dec.Load(m);
            EXPECT_EQ(dec.Decode(mode), 0) << where;
            EXPECT_EQ(dec.Text(), data) << where;
            EXPECT_EQ(dec.Id(), "]d1") << where;
            EXPECT_EQ(dec->matrix.transposed, 0) << where;
            EXPECT_EQ(dec.ws->unused_ec, 1.0) << where;
            EXPECT_EQ(dec->best_attempt.attempt_kind, 0) << where;
            EXPECT_TRUE(dec.BitsEqual(m)) << where;
        }

        // The mirror image decodes in reading modes 2 and 3 only, flagged as mirrored.
        const ModuleMatrix t = Transposed(m);
        for (int mode : {2, 3}) {
            Decoder dec;
            dec.Load(t);
            EXPECT_EQ(dec.Decode(mode), 0) << where << " mirrored, mode " << mode;
            EXPECT_EQ(dec.Text(), data) << where;
            EXPECT_EQ(dec->matrix.transposed, 1) << where;
            EXPECT_TRUE(dec.BitsEqual(m)) << where << ": matrix left transposed";
            EXPECT_EQ(dec->matrix.module_grey[1], (size.rows) % 251) << where << ": grey grid transposed";
        }
        Decoder normal_only;
        normal_only.Load(t);
        EXPECT_EQ(normal_only.Decode(1), -1) << where;
        EXPECT_EQ(normal_only->matrix.transposed, 0);
        // Rectangles transposed have no size in normal reading; squares fail to correct.
        EXPECT_EQ(normal_only->best_attempt.attempt_kind, size.rows == size.cols ? 5 : 3) << where;
        EXPECT_TRUE(normal_only.BitsEqual(t)) << where;
    }
}

struct SchemeCase {
    const char *name;
    EncodeSpec spec;
    std::string text;
    std::string id;
    int first_codeword;  // -1: not checked
};

EncodeSpec Spec(const std::string &data) {
    EncodeSpec s;
    s.data = data;
    return s;
}

TEST(MatrixDecode, SchemesAndHeadersFromZint) {
    std::string binary;
    for (int i = 0; i < 40; ++i) binary.push_back(static_cast<char>(0x80 + i * 3));
    const std::string utf8 = "Gr\xc3\xbc\xc3\x9f" "e";

    std::vector<SchemeCase> cases;
    cases.push_back({"c40", Spec("ABCDEFGHIJKL"), "ABCDEFGHIJKL", "]d1", 230});
    cases.push_back({"c40 long with shifts", Spec("ABCDEFGHIJKLMNOP!QRSTUVWXYZ0123456789ABCDEFabc"),
                     "ABCDEFGHIJKLMNOP!QRSTUVWXYZ0123456789ABCDEFabc", "]d1", 230});
    cases.push_back({"text", Spec("hello world this is text"), "hello world this is text", "]d1", 239});
    cases.push_back({"x12", Spec("AB*CD>EF*GH>IJ*KL*MN*"), "AB*CD>EF*GH>IJ*KL*MN*", "]d1", 238});
    cases.push_back({"edifact", Spec("A@B@C@D@E@F@G@H@I@J@K@L@"), "A@B@C@D@E@F@G@H@I@J@K@L@", "]d1", 240});
    cases.push_back({"base256", Spec(binary), binary, "]d1", 231});
    cases.push_back({"upper shift", Spec("A\xe9" "B"), "A\xe9" "B", "]d1", -1});
    cases.push_back({"backslash", Spec("C:\\temp\\x"), "C:\\temp\\x", "]d1", -1});
    cases.push_back({"macro 05", Spec("[)>\x1e" "05\x1d" "ABC123\x1e\x04"), "[)>\x1e" "05\x1d" "ABC123\x1e\x04",
                     "]d1", 236});
    cases.push_back({"macro 06", Spec("[)>\x1e" "06\x1d" "XYZ\x1e\x04"), "[)>\x1e" "06\x1d" "XYZ\x1e\x04", "]d1",
                     237});
    {
        EncodeSpec s = Spec("[01]09501101530003[10]AB-123[17]140704");
        s.gs1 = true;
        cases.push_back({"gs1", s, "0109501101530003" "10AB-123\x1d" "17140704", "]d2", 232});
    }
    {
        EncodeSpec s = Spec(utf8);
        s.eci = 26;
        cases.push_back({"eci 26", s, "\\000026" + utf8, "]d4", 241});
    }
    {
        EncodeSpec s = Spec("ABC");
        s.eci = 899;
        cases.push_back({"eci two codewords", s, "\\000899ABC", "]d4", 241});
    }
    {
        EncodeSpec s = Spec("ABC");
        s.eci = 20000;
        cases.push_back({"eci three codewords", s, "\\020000ABC", "]d4", 241});
    }
    {
        EncodeSpec s = Spec("PROGRAM");
        s.reader_init = true;
        cases.push_back({"reader programming", s, "PROGRAM", "]d1", 234});
    }
    {
        EncodeSpec s = Spec("PART3");
        s.sa_index = 3;
        s.sa_count = 16;
        s.sa_id = "5009";  // zint form: id1 x 1000 + id2
        cases.push_back({"structured append", s, "PART3", "]d1", 233});
    }

    for (const SchemeCase &c : cases) {
        ModuleMatrix m = EncodeSymbol(c.spec);
        ASSERT_TRUE(m.ok()) << c.name << ": " << m.error;
        Decoder dec;
        dec.Load(m);
        EXPECT_GE(dec.Decode(1), 0) << c.name;
        EXPECT_EQ(dec.Text(), c.text) << c.name;
        EXPECT_EQ(dec.Id(), c.id) << c.name;
        if (c.first_codeword >= 0) {
            EXPECT_EQ(dec.ws->codewords[0], c.first_codeword) << c.name << ": scheme not used";
        }
        if (std::string(c.name) == "reader programming") {
            EXPECT_EQ(dec.ws->reader_programming, 1);
        } else {
            EXPECT_EQ(dec.ws->reader_programming, 0) << c.name;
        }
        if (std::string(c.name) == "structured append") {
            EXPECT_EQ(dec.ws->sa_total, 16);
            EXPECT_EQ(dec.ws->sa_position, 3);
            EXPECT_EQ(dec.ws->sa_file_id1, 5);
            EXPECT_EQ(dec.ws->sa_file_id2, 9);
        } else {
            EXPECT_EQ(dec.ws->sa_total, -1) << c.name;
        }
    }
}

// The corpus expectations fix the conventions of the data: GS1 separators are GS bytes
// with "]d2", macro 05/06 texts carry their header and the RS EOT trailer, reader
// programming is a flag beside plain data. Here the same contents are encoded with zint
// and must decode to exactly the expected bytes and identifier. The expected data of the
// six corpus images is kept here, so that the test runs without the corpus; when the
// corpus is there, the copies must equal its files.
TEST(MatrixDecode, CorpusConventions) {
    struct Entry {
        const char *file;
        const char *expected;   // the data in the corpus image's .txt file
        const char *gs1_input;  // zint GS1 input, or null for plain data
        bool reader_init;
        const char *id;
        int first_codeword;
    };
    const Entry entries[] = {
        {"datamatrix-1/gs1-figure-4.15.1-2-32x32",
         "01095040000591012112345678p901\x1D" "101234567p\x1D" "171411208200http://www.gs1.org/demo/",
         "[01]09504000059101[21]12345678p901[10]1234567p[17]141120[8200]http://www.gs1.org/demo/", false,
         "]d2", 232},
        {"datamatrix-1/readerinit", "$I", nullptr, true, "]d1", 234},
        {"datamatrix-1/0123456789", "0123456789", nullptr, false, "]d1", -1},
        {"datamatrix-3/dm-e",
         "[)>\x1E" "06\x1D" "9N111234568408\x1D" "1TF17L715034\x1D" "D180800\x1D" "SXVTR75973491946876\x1E" "\x04",
         nullptr, false, "]d1", 237},
        {"datamatrix-3/dm-2x2-a",
         "[)>\x1E" "06\x1D" "PMBR120VLSFT1GOSCT-ND\x1D" "1PMBR120VLSFT1G\x1D" "30PMBR120VLSFT1GOSCT-ND\x1D" "K\x1D"
         "1K98237652\x1D" "10K123034605\x1D" "9D2525\x1D" "1TPT25SF00J\x1D" "11K1\x1D" "4LMY\x1D" "Q3\x1D"
         "11ZPICK\x1D" "12Z893874\x1D" "13Z999999\x1D"
         "20Z000000000000000000000000000000000000000000000000000000000000000000000000000\x1E" "\x04",
         nullptr, false, "]d1", 237},
        {"datamatrix-3/dm-6",
         "[)>\x1E" "DD\x1D" "CAG 34JR1\x1D" "PNO 2SJL00506-0001\x1D" "SEQ 0001\x1E" "\x04", nullptr, false, "]d1", -1},
    };
    const std::string dir = VARNIX_CORPUS_DIR;
    for (const Entry &e : entries) {
        const std::string expected = e.expected;
        const std::string from_corpus = ReadFile(dir + "/" + e.file + ".txt");
        if (!from_corpus.empty()) {
            EXPECT_EQ(from_corpus, expected) << e.file;
        }
        const std::string result = ReadFile(dir + "/" + e.file + ".result.txt");
        const size_t at = result.find("symbologyIdentifier=");
        if (at != std::string::npos) {
            ASSERT_EQ(result.substr(at + 20, 3), e.id) << e.file;
        }

        EncodeSpec spec = Spec(e.gs1_input != nullptr ? e.gs1_input : expected);
        spec.gs1 = e.gs1_input != nullptr;
        spec.reader_init = e.reader_init;
        ModuleMatrix m = EncodeSymbol(spec);
        ASSERT_TRUE(m.ok()) << e.file << ": " << m.error;
        Decoder dec;
        dec.Load(m);
        EXPECT_GE(dec.Decode(1), 0) << e.file;
        EXPECT_EQ(dec.Text(), expected) << e.file;
        EXPECT_EQ(dec.Id(), e.id) << e.file;
        EXPECT_EQ(dec.ws->reader_programming, e.reader_init ? 1 : 0) << e.file;
        if (e.first_codeword >= 0) {
            EXPECT_EQ(dec.ws->codewords[0], e.first_codeword) << e.file;
        }
    }
}

TEST(MatrixDecode, BuilderMatchesZint) {
    // The test-side builder reproduces zint's symbols from their own codewords, so crafted
    // streams below are real symbols.
    for (const SymbolSize &size : SymbolSizeTable) {
        ModuleMatrix m = EncodeText(SampleData(1), size.rows, size.cols);
        ASSERT_TRUE(m.ok());
        Decoder dec;
        dec.Load(m);
        ASSERT_EQ(dec.Decode(1), 0);
        std::vector<uint8_t> data(dec.ws->codewords, dec.ws->codewords + dec.ws->total_data);
        ModuleMatrix built = BuildSymbol(size.rows, size.cols, data);
        EXPECT_TRUE(built.bits == m.bits) << size.rows << "x" << size.cols;
    }
}

TEST(MatrixDecode, BothOrdersOf144) {
    std::vector<uint8_t> data;
    for (int i = 0; i < 1558; ++i) data.push_back(static_cast<uint8_t>(130 + (i * 37) % 100));
    std::string expected;
    for (int i = 0; i < 1558; ++i) {
        const int pair = (i * 37) % 100;
        expected.push_back(static_cast<char>('0' + pair / 10));
        expected.push_back(static_cast<char>('0' + pair % 10));
    }
    for (int shift : {8, 0}) {
        ModuleMatrix m = BuildSymbol(144, 144, data, shift);
        CorruptCodewords(m, {5, 1700, 2177});
        Decoder dec;
        dec.Load(m);
        EXPECT_EQ(dec.Decode(1), 3) << "order " << shift;
        EXPECT_EQ(dec.Text(), expected) << "order " << shift;
        EXPECT_EQ(static_cast<int>(dec.Text().size()), 3116);
    }
    // zint's own 144 x 144 symbol with a long text.
    const std::string big = SampleData(1500);
    ModuleMatrix z = EncodeText(big, 144, 144);
    ASSERT_TRUE(z.ok()) << z.error;
    Decoder dec;
    dec.Load(Transposed(z));
    EXPECT_EQ(dec.Decode(2), 0);
    EXPECT_EQ(dec.Text(), big);
}

TEST(MatrixDecode, OverlongEciDataIsADecodeFailure) {
    std::vector<uint8_t> data;
    for (int i = 0; i < 779; ++i) {
        data.push_back(241);
        data.push_back(static_cast<uint8_t>(1 + i % 127));
    }
    ModuleMatrix m = BuildSymbol(144, 144, data);
    for (int mode : {1, 3}) {
        Decoder dec;
        dec.Load(m);
        EXPECT_EQ(dec.Decode(mode), -1);
        EXPECT_EQ(dec.ws->decoded_length, 0);
        EXPECT_EQ(dec->matrix.transposed, 0);
        EXPECT_EQ(dec->best_attempt.attempt_kind, 5);
    }
    // The same escapes in a mirrored symbol fail in the mirrored reading too.
    Decoder mirrored;
    mirrored.Load(Transposed(m));
    EXPECT_EQ(mirrored.Decode(3), -1);
    EXPECT_EQ(mirrored->matrix.transposed, 0);
    EXPECT_EQ(mirrored->best_attempt.attempt_kind, 5);
}

TEST(MatrixDecode, FailuresAndTheirKinds) {
    // No corners: nothing is recorded.
    {
        ModuleMatrix m = EncodeText("HELLO", 14, 14);
        Decoder dec;
        dec.Load(m);
        dec->candidate.corner_count = 0;
        EXPECT_EQ(dec.Decode(3), -1);
        EXPECT_EQ(dec->best_attempt.attempt_kind, 1);
    }
    // 11 x 11 is no ECC200 size.
    {
        ModuleMatrix m;
        m.rows = m.cols = 11;
        m.bits.assign(121, 1);
        Decoder dec;
        dec.Load(m);
        EXPECT_EQ(dec.Decode(3), -1);
        EXPECT_EQ(dec->best_attempt.attempt_kind, 3);
    }
    // 18 x 8 in mode 3: the normal reading is skipped, the mirrored one gives 8 x 18.
    {
        ModuleMatrix m = EncodeText("abcd", 8, 18);
        ASSERT_TRUE(m.ok());
        Decoder dec;
        dec.Load(Transposed(m));
        EXPECT_EQ(dec.Decode(3), 0);
        EXPECT_EQ(dec->matrix.module_rows, 8);
        EXPECT_EQ(dec->matrix.module_cols, 18);
        EXPECT_EQ(dec.Text(), "abcd");
    }
    // Too many errors: mode 1 leaves the matrix as it was; mode 3 leaves it transposed
    // after the failed mirrored reading, with transposed 0.
    {
        ModuleMatrix m = EncodeText("TOO MANY ERRORS HERE", 22, 22);
        ASSERT_TRUE(m.ok());
        CorruptCodewords(m, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
        Decoder one;
        one.Load(m);
        EXPECT_EQ(one.Decode(1), -1);
        EXPECT_EQ(one->best_attempt.attempt_kind, 5);
        EXPECT_TRUE(one.BitsEqual(m));
        EXPECT_EQ(one.ws->unused_ec, 0.0);
        Decoder both;
        both.Load(m);
        EXPECT_EQ(both.Decode(3), -1);
        EXPECT_EQ(both->matrix.transposed, 0);
        EXPECT_TRUE(both.BitsEqual(Transposed(m)));
        EXPECT_EQ(both->best_attempt.attempt_kind, 5);
    }
    // Errors within the capacity are corrected and counted.
    {
        ModuleMatrix m = EncodeText("CORRECT ME", 22, 22);
        CorruptCodewords(m, {3, 17, 40});
        Decoder dec;
        dec.Load(m);
        EXPECT_EQ(dec.Decode(1), 3);
        EXPECT_EQ(dec.Text(), "CORRECT ME");
        EXPECT_DOUBLE_EQ(dec.ws->unused_ec, 1.0 - 6.0 / 20.0);
    }
}

TEST(MatrixDecode, Dubious12x12Readings) {
    struct Case {
        const char *data;
        int corrupt;     // codewords corrupted
        int mode;
        int want;        // result
        int want_kind;   // held attempt kind afterwards
        const char *text;
    };
    const Case cases[] = {
        {"12345", 3, 1, -1, 2, ""},        // all digits, shorter than 7
        {"12345", 3, 3, -1, 5, ""},        // the mirrored reading follows and fails
        {"12345", 2, 1, 2, 0, "12345"},    // two corrections: no test
        {"AB12", 3, 1, 3, 0, "AB12"},      // letters and digits, transposed not correctable
        {"1234567", 3, 1, 3, 0, "1234567"},
        {"A-1", 3, 1, -1, 2, ""},          // not alphanumeric
    };
    for (const Case &c : cases) {
        ModuleMatrix m = EncodeText(c.data, 12, 12);
        ASSERT_TRUE(m.ok()) << c.data << ": " << m.error;
        std::vector<int> bad;
        for (int i = 0; i < c.corrupt; ++i) bad.push_back(2 + 3 * i);
        CorruptCodewords(m, bad);
        Decoder dec;
        dec.Load(m);
        EXPECT_EQ(dec.Decode(c.mode), c.want) << c.data << " mode " << c.mode;
        EXPECT_EQ(dec->best_attempt.attempt_kind, c.want_kind) << c.data << " mode " << c.mode;
        EXPECT_EQ(dec.Text(), c.text) << c.data;
        if (c.want == 3) {
            EXPECT_DOUBLE_EQ(dec.ws->unused_ec, 1.0 - 6.0 / 7.0) << c.data;
        }
        if (c.want < 0 && c.mode == 1) {
            EXPECT_EQ(dec.ws->decoded_length, 0);
            EXPECT_TRUE(dec.BitsEqual(m));
        }
    }
}

TEST(MatrixDecode, CrossCheckRestoresStateAndComparesTexts) {
    ModuleMatrix ab = EncodeText("AB12", 12, 12);
    ModuleMatrix xy = EncodeText("XY34", 12, 12);
    ASSERT_TRUE(ab.ok() && xy.ok());
    CorruptCodewords(ab, {0, 4, 8});

    // A tested reading of AB12 whose transposed matrix is not correctable: accepted, and
    // everything is as before the check, byte for byte.
    Decoder dec;
    dec.Load(ab);
    dec->call.active_opt_mode.reading_mode = 1;
    ASSERT_EQ(dec.DecodeAndReport(), 3);
    // The reading's state, everything of the workspace but its transposition scratch.
    constexpr size_t kReadingState = offsetof(CodecWorkspace, transposed_bits);
    std::vector<uint8_t> before(kReadingState);
    std::memcpy(before.data(), dec.ws.get(), kReadingState);
    std::vector<uint8_t> bits(dec->matrix.module_bits, dec->matrix.module_bits + sizeof(dec->matrix.module_bits));
    std::vector<uint8_t> grey(dec->matrix.module_grey, dec->matrix.module_grey + sizeof(dec->matrix.module_grey));
    EXPECT_FALSE(IsDubious12x12Reading(dec->matrix, dec->codec, 3));
    EXPECT_EQ(std::memcmp(before.data(), dec.ws.get(), kReadingState), 0);
    EXPECT_TRUE(std::equal(bits.begin(), bits.end(), dec->matrix.module_bits));
    EXPECT_TRUE(std::equal(grey.begin(), grey.end(), dec->matrix.module_grey));
    EXPECT_EQ(dec->matrix.module_rows, 12);

    // The matrix is the mirror image of XY34: its transposed reading gives XY34, so a tested
    // text AB12 is rejected, and the tested text XY34 is not.
    Decoder other;
    other.Load(Transposed(xy));
    const char *const texts[] = {"AB12", "XY34"};
    for (const char *t : texts) {
        other.ws->id_and_text[0] = ']';
        other.ws->id_and_text[1] = 'd';
        other.ws->id_and_text[2] = '1';
        std::strcpy(reinterpret_cast<char *>(DecodedText(other.ws.get())), t);
        other.ws->decoded_length = 3 + static_cast<int32_t>(std::strlen(t));
        EXPECT_EQ(IsDubious12x12Reading(other->matrix, other->codec, 3), std::string(t) == "AB12") << t;
        EXPECT_TRUE(other.BitsEqual(Transposed(xy)));
    }
    // Other sizes and fewer than three corrections are never tested.
    EXPECT_FALSE(IsDubious12x12Reading(other->matrix, other->codec, 2));
}

TEST(MatrixDecode, TransposeRectangle) {
    Decoder dec;
    dec->matrix.module_rows = 36;
    dec->matrix.module_cols = 12;
    for (int r = 0; r < 36; ++r)
        for (int c = 0; c < 12; ++c) {
            dec->matrix.module_bits[r * kModuleStride + c] = static_cast<uint8_t>((r * 5 + c * 3) % 7 == 0);
            dec->matrix.module_grey[r * 12 + c] = static_cast<uint8_t>(r * 12 + c);
        }
    TransposeSymbolMatrix(&dec->matrix);
    EXPECT_EQ(dec->matrix.module_rows, 12);
    EXPECT_EQ(dec->matrix.module_cols, 36);
    for (int r = 0; r < 36; ++r)
        for (int c = 0; c < 12; ++c) {
            ASSERT_EQ(dec->matrix.module_bits[c * kModuleStride + r], static_cast<uint8_t>((r * 5 + c * 3) % 7 == 0));
            ASSERT_EQ(dec->matrix.module_grey[c * 36 + r], static_cast<uint8_t>(r * 12 + c));
        }
}

// Random matrices and damaged real symbols through the whole matrix decode under the
// sanitizers: results stay in range, the text stays inside its array, and a symbol damaged
// within its capacity decodes exactly.
TEST(MatrixDecode, RandomMatrices) {
    std::mt19937 rng(777);
    Decoder dec;
    for (int iter = 0; iter < 1500; ++iter) {
        ModuleMatrix m;
        std::string data;
        const int pick = iter % 3;
        if (pick == 0) {
            const SymbolSize &s = SymbolSizeTable[rng() % kSymbolSizeCount];
            m.rows = s.rows;
            m.cols = s.cols;
            if (rng() % 2) std::swap(m.rows, m.cols);
        } else if (pick == 1) {
            m.rows = 1 + static_cast<int>(rng() % 144);
            m.cols = 1 + static_cast<int>(rng() % 144);
        }
        if (pick < 2) {
            m.bits.resize(static_cast<size_t>(m.rows) * m.cols);
            for (auto &b : m.bits) b = static_cast<uint8_t>(rng() % 2);
        } else {
            const SymbolSize &s = SymbolSizeTable[2 + rng() % 12];
            data = SampleData(1 + static_cast<int>(rng() % 6));
            m = EncodeText(data, s.rows, s.cols);
            ASSERT_TRUE(m.ok());
            // One damaged codeword is always within the capacity.
            Positions pos = ReadPositions(m);
            const int k = static_cast<int>(rng() % pos.count);
            for (int i = 0; i < 8; ++i)
                if (rng() % 2) m.at(pos.rc[(k * 8 + i) * 2], pos.rc[(k * 8 + i) * 2 + 1]) ^= 1;
            if (rng() % 2) m = Transposed(m);
        }
        dec.Load(m);
        ResetBestAttempt(dec.d.get());
        const int mode = 1 + static_cast<int>(rng() % 3);
        const int32_t r = dec.Decode(mode);
        ASSERT_GE(r, -1);
        const int32_t kind = dec->best_attempt.attempt_kind;
        ASSERT_TRUE(kind == 0 || kind == 2 || kind == 3 || kind == 5) << kind;
        if (r >= 0) {
            ASSERT_EQ(kind, 0);
            ASSERT_GE(dec.ws->decoded_length, 3);
            ASSERT_LE(dec.ws->decoded_length, 3 + kMaxDecodedData);
            ASSERT_EQ(dec.ws->id_and_text[dec.ws->decoded_length], 0);
            if (pick == 2) {
                ASSERT_EQ(dec.Text(), data);
                ASSERT_LE(r, 1);
            }
        }
    }
}

}  // namespace
