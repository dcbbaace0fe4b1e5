// Data codeword decoding: encodation schemes, identifiers, headers, ECI, output bound.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/codec_workspace.h"
#include "codec/data_decoding.h"

using namespace varnix;

namespace {

struct Decoded {
    int32_t result = 0;
    std::string id;
    std::string text;
    int32_t sa_total = 0, sa_position = 0, sa_file_id1 = 0, sa_file_id2 = 0;
    int32_t reader_programming = 0;
};

// Decodes a codeword stream whose data part is the first `total` codewords (all of them
// by default); the codewords behind it stand for the error-correction codewords.
Decoded DecodeStream(const std::vector<int> &codewords, int total = -1, uint8_t fill = 0) {
    auto ws = std::make_unique<CodecWorkspace>();
    std::memset(ws->codewords, fill, sizeof(ws->codewords));
    for (size_t i = 0; i < codewords.size(); ++i) ws->codewords[i] = static_cast<uint8_t>(codewords[i]);
    ws->total_data = total < 0 ? static_cast<int32_t>(codewords.size()) : total;
    Decoded d;
    d.result = DecodeDataCodewords(ws.get());
    EXPECT_EQ(d.result < 0 ? 0 : d.result, ws->decoded_length);
    d.id.assign(reinterpret_cast<const char *>(ws->id_and_text), 3);
    if (ws->decoded_length >= 3) {
        d.text.assign(reinterpret_cast<const char *>(DecodedText(ws.get())), ws->decoded_length - 3);
        EXPECT_EQ(ws->id_and_text[ws->decoded_length], 0) << "text must be zero-terminated";
    }
    d.sa_total = ws->sa_total;
    d.sa_position = ws->sa_position;
    d.sa_file_id1 = ws->sa_file_id1;
    d.sa_file_id2 = ws->sa_file_id2;
    d.reader_programming = ws->reader_programming;
    return d;
}

int Ascii(char c) { return static_cast<unsigned char>(c) + 1; }

// Three C40/Text/X12 values in one codeword pair.
void PushTriple(std::vector<int> &v, int a, int b, int c) {
    const int value = 1600 * a + 40 * b + c + 1;
    v.push_back(value / 256);
    v.push_back(value % 256);
}

int Randomise255(int value, int index) { return (value + (149 * (index + 1)) % 255 + 1) & 0xFF; }

struct Case {
    const char *name;
    std::vector<int> codewords;
    std::string id;
    std::string text;
};

TEST(DataDecoding, CodewordTable) {
    std::vector<int> c40{230};
    PushTriple(c40, 14, 15, 16);  // ABC
    PushTriple(c40, 1, 20, 3);    // Shift 2 "?" then space
    PushTriple(c40, 2, 5, 0);     // Shift 3 "e" then Shift 1 ...
    PushTriple(c40, 9, 1, 30);    // ... value 9 (TAB), Shift 2, upper shift
    PushTriple(c40, 14, 4, 0);    // "A"+128, "0", Shift 1 (pending at segment end)
    c40.push_back(254);
    c40.push_back(Ascii('Z'));

    std::vector<int> text{239};
    PushTriple(text, 14, 15, 2);  // "ab", Shift 3
    PushTriple(text, 1, 3, 27);   // "A", space, value 27 in basic = "n"

    std::vector<int> x12{238};
    PushTriple(x12, 0, 1, 2);  // CR * >
    PushTriple(x12, 3, 4, 39);  // space 0 Z
    x12.push_back(Ascii('q'));  // a single codeword left: ASCII

    const std::vector<Case> cases = {
        {"ascii", {66, 67, 68, 129, 200, 201}, "]d1", "ABC"},
        {"digit pairs", {130, 142, 229}, "]d1", "001299"},
        {"codeword 0 gives 255", {0, 66}, "]d1", "\xff" "A"},
        {"fnc1 first", {232, 142, 66}, "]d2", "12A"},
        {"fnc1 second", {66, 232, 67}, "]d3", "AB"},
        {"fnc1 later is GS", {66, 67, 232, 68}, "]d1", "AB\x1d" "C"},
        {"upper shift", {235, 66, 235, 0, 235, 128}, "]d1", "\xc1\x7f\xff"},
        {"bad upper shift stops", {66, 235, 129, 67}, "]d1", "A"},
        {"invalid codeword stops", {66, 242, 67}, "]d1", "A"},
        {"header codeword later stops", {66, 233, 67}, "]d1", "A"},
        {"eci one codeword", {241, 27, 66}, "]d4", std::string("\\000026A")},
        {"eci after fnc1", {232, 241, 27, 142}, "]d5", std::string("\\00002612")},
        {"eci after fnc1 second", {66, 232, 241, 4}, "]d6", std::string("A\\000003")},
        {"eci twice", {241, 4, 241, 27}, "]d4", std::string("\\000003\\000026")},
        {"eci two codewords", {241, 128, 1}, "]d4", std::string("\\000127")},
        {"eci two codewords top", {241, 191, 254}, "]d4", std::string("\\016382")},
        {"eci three codewords", {241, 192, 1, 1}, "]d4", std::string("\\016383")},
        {"eci 999999", {241, 207, 63, 129}, "]d4", std::string("\\999999")},
        {"eci zero stops", {66, 241, 0, 67}, "]d1", "A"},
        {"eci c2 zero stops", {66, 241, 128, 0, 67}, "]d1", "A"},
        {"eci c2 255 stops", {66, 241, 128, 255, 67}, "]d1", "A"},
        {"eci c3 bad stops", {66, 241, 192, 1, 255, 67}, "]d1", "A"},
        {"eci c1 208 stops", {66, 241, 208, 1, 1, 67}, "]d1", "A"},
        {"backslash stays", {Ascii('\\'), 66}, "]d1", "\\A"},
        {"c40 two-codeword header case", {230, 89, 233}, "]d1", "ABC"},
        {"c40 sets and shifts", c40, "]d1", std::string("ABC? e\t\xc1" "0Z")},
        {"text sets", text, "]d1", "abA n"},
        {"x12", x12, "]d1", "\r*> 0Zq"},
        {"c40 pair (0,0) gives byte 0", {230, 0, 0, 254, 66}, "]d1", std::string("\0\0A", 3)},
        {"c40 first codeword 255 gives value 40", {230, 255, 255, 254, 66}, "]d1",
         std::string("\0YAA", 4)},
        {"c40 one codeword left", {66, 230, 67}, "]d1", "AB"},
    };
    for (const Case &c : cases) {
        Decoded d = DecodeStream(c.codewords);
        EXPECT_EQ(d.id, c.id) << c.name;
        EXPECT_EQ(d.text, c.text) << c.name;
        EXPECT_EQ(d.result, 3 + static_cast<int>(c.text.size())) << c.name;
    }
}

TEST(DataDecoding, Headers) {
    Decoded sa = DecodeStream({233, 0x21, 5, 9, 66, 129});
    EXPECT_EQ(sa.sa_total, 16);
    EXPECT_EQ(sa.sa_position, 3);
    EXPECT_EQ(sa.sa_file_id1, 5);
    EXPECT_EQ(sa.sa_file_id2, 9);
    EXPECT_EQ(sa.text, "A");
    EXPECT_EQ(sa.id, "]d1");

    // FNC1 right after the append header gives the GS1 / AIM identifiers.
    EXPECT_EQ(DecodeStream({233, 0x21, 5, 9, 232, 142}).id, "]d2");
    EXPECT_EQ(DecodeStream({233, 0x21, 5, 9, 66, 232, 67}).id, "]d3");

    Decoded plain = DecodeStream({66});
    EXPECT_EQ(plain.sa_total, -1);
    EXPECT_EQ(plain.sa_position, -1);
    EXPECT_EQ(plain.sa_file_id1, -1);
    EXPECT_EQ(plain.sa_file_id2, -1);
    EXPECT_EQ(plain.reader_programming, 0);

    Decoded init = DecodeStream({234, 66, 67});
    EXPECT_EQ(init.reader_programming, 1);
    EXPECT_EQ(init.text, "AB");

    Decoded m05 = DecodeStream({236, 66, 129, 10});
    EXPECT_EQ(m05.text, std::string("[)>\x1e" "05\x1d" "A\x1e\x04"));
    EXPECT_EQ(m05.result, 3 + 10);
    Decoded m06 = DecodeStream({237, 66, 67});
    EXPECT_EQ(m06.text, std::string("[)>\x1e" "06\x1d" "AB\x1e\x04"));
    // An invalid codeword ends the data, the trailer still closes it.
    Decoded m05stop = DecodeStream({236, 66, 250, 67});
    EXPECT_EQ(m05stop.text, std::string("[)>\x1e" "05\x1d" "A\x1e\x04"));
}

TEST(DataDecoding, UpperShiftAndEciAtTheEndReadErrorCorrection) {
    // The codeword after the data comes from the error-correction part.
    Decoded us = DecodeStream({66, 235}, 2, 66);
    EXPECT_EQ(us.text, "A\xc1");
    Decoded eci = DecodeStream({66, 241}, 2, 27);
    EXPECT_EQ(eci.text, "A\\000026");
    EXPECT_EQ(eci.id, "]d4");
}

TEST(DataDecoding, Base256) {
    // Length byte 0: every remaining data codeword is a byte.
    std::vector<int> all{231};
    all.push_back(Randomise255(0, 1));
    const std::string bytes("\x80\x00\xff" "AB", 5);
    for (size_t i = 0; i < 5; ++i) all.push_back(Randomise255(static_cast<unsigned char>(bytes[i]), 2 + i));
    EXPECT_EQ(DecodeStream(all).text, std::string("\x80\x00\xff" "AB", 5));

    // Explicit length, then ASCII resumes.
    std::vector<int> two{Ascii('x'), 231, Randomise255(2, 2), Randomise255(0xC4, 3), Randomise255(0x41, 4), Ascii('y')};
    EXPECT_EQ(DecodeStream(two).text, "x\xc4" "Ay");

    // Length of 250 or more in two codewords: 250 x (d0 - 249) + d1.
    std::vector<int> longer{231, Randomise255(250, 1), Randomise255(50, 2)};
    for (int i = 0; i < 300; ++i) longer.push_back(Randomise255('a' + i % 26, 3 + i));
    longer.push_back(Ascii('!'));
    Decoded l = DecodeStream(longer);
    ASSERT_EQ(l.text.size(), 301u);
    EXPECT_EQ(l.text[0], 'a');
    EXPECT_EQ(l.text[299], static_cast<char>('a' + 299 % 26));
    EXPECT_EQ(l.text[300], '!');

    // The length never runs past the data.
    std::vector<int> cut{231, Randomise255(9, 1), Randomise255('Q', 2)};
    EXPECT_EQ(DecodeStream(cut).text, "Q");
    // Fewer than two codewords left: the latch alone, the next codeword is ASCII.
    EXPECT_EQ(DecodeStream({66, 231, 67}).text, "AB");
}

// Packs 6-bit EDIFACT values into codewords (zero bits fill the last codeword).
std::vector<int> PackEdifact(const std::vector<int> &values, size_t codewords) {
    std::vector<int> out;
    uint32_t acc = 0;
    int bits = 0;
    for (int v : values) {
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        while (bits >= 8) {
            out.push_back(static_cast<int>((acc >> (bits - 8)) & 0xFF));
            bits -= 8;
        }
    }
    if (bits > 0) out.push_back(static_cast<int>((acc << (8 - bits)) & 0xFF));
    while (out.size() < codewords) out.push_back(0);
    out.resize(codewords);
    return out;
}

TEST(DataDecoding, EdifactUnlatchAdvance) {
    // "ABCD" then a triple with the unlatch as its k-th value; ASCII resumes after 1, 2, 3, 3
    // codewords of that triple.
    const size_t advance[4] = {1, 2, 3, 3};
    for (int k = 0; k < 4; ++k) {
        std::vector<int> values = {1, 2, 3, 4};  // A B C D
        const char extra[3] = {'E', 'F', 'G'};
        for (int i = 0; i < k; ++i) values.push_back(5 + i);
        values.push_back(31);
        while (values.size() < 8) values.push_back(0);
        std::vector<int> stream{240};
        std::vector<int> packed = PackEdifact(values, 6);
        stream.insert(stream.end(), packed.begin(), packed.begin() + 3 + advance[k]);
        stream.push_back(Ascii('z'));
        stream.push_back(Ascii('z'));
        stream.push_back(Ascii('z'));
        Decoded d = DecodeStream(stream);
        EXPECT_EQ(d.text, "ABCD" + std::string(extra, k) + "zzz") << "k=" << k;
    }
    // Values 32..63 stand for themselves; a tail of fewer than three codewords is ASCII.
    std::vector<int> stream{240};
    std::vector<int> packed = PackEdifact({32, 48, 57, 62}, 3);
    stream.insert(stream.end(), packed.begin(), packed.end());
    stream.push_back(Ascii('k'));
    stream.push_back(Ascii('m'));
    EXPECT_EQ(DecodeStream(stream).text, " 09>km");
}

TEST(DataDecoding, OutputBound) {
    // 779 x {241, 1..127}: 5453 bytes of escapes from 1558 codewords. Not decoded, no text.
    std::vector<int> eci;
    for (int i = 0; i < 779; ++i) {
        eci.push_back(241);
        eci.push_back(1 + i % 127);
    }
    Decoded over = DecodeStream(eci, 1558);
    EXPECT_EQ(over.result, -1);
    EXPECT_EQ(over.text, "");

    // Exactly 3196 data bytes decode: 456 escapes (3192 bytes) and two digit pairs.
    std::vector<int> exact;
    for (int i = 0; i < 456; ++i) {
        exact.push_back(241);
        exact.push_back(27);
    }
    exact.push_back(130 + 12);
    exact.push_back(130 + 34);
    Decoded fits = DecodeStream(exact);
    EXPECT_EQ(fits.result, 3 + 3196);
    EXPECT_EQ(fits.text.substr(3185), "\\0000261234");
    // One byte more does not.
    exact.push_back(Ascii('A'));
    EXPECT_EQ(DecodeStream(exact).result, -1);

    // With a macro header the trailer counts too: 7 + 3187 + 2 bytes fit, one more does not.
    std::vector<int> macro{236};
    for (int i = 0; i < 455; ++i) {
        macro.push_back(241);
        macro.push_back(27);
    }
    macro.push_back(130 + 77);
    Decoded mfits = DecodeStream(macro);
    EXPECT_EQ(mfits.result, 3 + 3196);
    EXPECT_EQ(mfits.text.substr(3194), "\x1e\x04");
    macro.push_back(Ascii('A'));
    EXPECT_EQ(DecodeStream(macro).result, -1);

    // The longest text without escapes: 1558 digit pairs.
    std::vector<int> digits(1558, 130 + 99);
    EXPECT_EQ(DecodeStream(digits).result, 3 + 3116);
}

// Random streams, biased towards the latch, shift and header codewords, never leave the
// text array, always end the text with a zero and stay within the bound.
TEST(DataDecoding, RandomStreams) {
    static const int kTotals[] = {3, 5, 8, 12, 18, 22, 30, 36, 44, 62, 86, 114, 144, 174, 204, 280,
                                  368, 456, 576, 696, 816, 1050, 1304, 1558, 10, 16, 22, 32, 49};
    static const int kSpecial[] = {0, 1, 127, 128, 129, 130, 229, 230, 231, 232, 233, 234, 235, 236,
                                   237, 238, 239, 240, 241, 242, 250, 254, 255};
    std::mt19937 rng(12345);
    auto ws = std::make_unique<CodecWorkspace>();
    for (int iter = 0; iter < 20000; ++iter) {
        const int total = kTotals[rng() % (sizeof(kTotals) / sizeof(kTotals[0]))];
        const int mode = iter % 3;
        for (int i = 0; i < kMaxCodewords; ++i) {
            int c;
            if (mode == 0) {
                c = static_cast<int>(rng() % 256);
            } else if (mode == 1) {
                c = (rng() % 3 == 0) ? kSpecial[rng() % (sizeof(kSpecial) / sizeof(kSpecial[0]))]
                                     : static_cast<int>(rng() % 256);
            } else {
                c = (rng() % 2 == 0) ? 241 : static_cast<int>(1 + rng() % 127);  // ECI heavy
            }
            ws->codewords[i] = static_cast<uint8_t>(c);
        }
        ws->total_data = total;
        const int32_t r = DecodeDataCodewords(ws.get());
        if (r < 0) {
            ASSERT_EQ(r, -1);
            ASSERT_EQ(ws->decoded_length, 0);
            ASSERT_EQ(DecodedText(ws.get())[0], 0);
        } else {
            ASSERT_GE(r, 3);
            ASSERT_LE(r, 3 + kMaxDecodedData);
            ASSERT_EQ(ws->id_and_text[r], 0);
            ASSERT_EQ(ws->id_and_text[0], ']');
            ASSERT_EQ(ws->id_and_text[1], 'd');
            ASSERT_GE(ws->id_and_text[2], '1');
            ASSERT_LE(ws->id_and_text[2], '6');
        }
    }
}

}  // namespace
