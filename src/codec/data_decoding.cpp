// Data codeword decoding: ECC200 encodation schemes and the symbology identifier.
#include "codec/data_decoding.h"

#include <cstring>

namespace varnix {

namespace {

// Output index that marks a text which would pass kMaxDecodedData bytes. Once set, every
// further write is refused and the decoding ends.
constexpr int32_t kOutputOverflow = -1;

// Size of each C40, Text and X12 character set: values 0..39 plus value 40, which only an
// invalid first codeword of 250 or more produces and which gives the byte 0.
constexpr int kSetSize = 41;
constexpr int32_t kInvalidValue = 40;

constexpr uint8_t kGroupSeparator = 29;
constexpr uint8_t kRecordSeparator = 30;
constexpr uint8_t kEndOfTransmission = 4;

// Codeword values of the ASCII encodation of ISO/IEC 16022 (ECC 200).
constexpr int32_t kAsciiLast = 128;       // up to 128: a byte, the codeword - 1
constexpr int32_t kPad = 129;             // end of the data
constexpr int32_t kDigitPairFirst = 130;  // 130..229: the digit pairs 00..99
constexpr int32_t kDigitPairLast = 229;
constexpr int32_t kLatchC40 = 230;
constexpr int32_t kLatchBase256 = 231;
constexpr int32_t kFnc1 = 232;
constexpr int32_t kStructuredAppend = 233;
constexpr int32_t kReaderProgramming = 234;
constexpr int32_t kAsciiUpperShift = 235;  // the next codeword gives a byte of 128..255
constexpr int32_t kMacro05 = 236;
constexpr int32_t kMacro06 = 237;
constexpr int32_t kLatchX12 = 238;
constexpr int32_t kLatchText = 239;
constexpr int32_t kLatchEdifact = 240;
constexpr int32_t kEci = 241;
// In C40, Text and X12: a first codeword of a pair that returns to ASCII.
constexpr int32_t kUnlatch = 254;
// In EDIFACT: the 6-bit value that returns to ASCII.
constexpr uint32_t kEdifactUnlatch = 31;
// In C40 and Text: the value of the shift 2 set that adds 128 to the next character.
constexpr int32_t kC40UpperShift = 30;

struct CharacterSets {
    uint8_t c40_basic[kSetSize];
    uint8_t text_basic[kSetSize];
    uint8_t x12_basic[kSetSize];
    uint8_t shift1[kSetSize];
    uint8_t shift2[kSetSize];
    uint8_t c40_shift3[kSetSize];
    uint8_t text_shift3[kSetSize];
};

constexpr CharacterSets MakeCharacterSets() {
    CharacterSets s{};
    for (int v = 0; v < kSetSize; ++v) {
        uint8_t basic_c40 = 0;
        uint8_t basic_text = 0;
        uint8_t basic_x12 = 0;
        if (v == 3) {
            basic_c40 = basic_text = basic_x12 = ' ';
        } else if (v >= 4 && v <= 13) {
            basic_c40 = basic_text = basic_x12 = static_cast<uint8_t>('0' + (v - 4));
        } else if (v >= 14 && v <= 39) {
            basic_c40 = basic_x12 = static_cast<uint8_t>('A' + (v - 14));
            basic_text = static_cast<uint8_t>('a' + (v - 14));
        }
        if (v == 0) basic_x12 = 13;
        if (v == 1) basic_x12 = '*';
        if (v == 2) basic_x12 = '>';
        s.c40_basic[v] = basic_c40;
        s.text_basic[v] = basic_text;
        s.x12_basic[v] = basic_x12;

        s.shift1[v] = v <= 31 ? static_cast<uint8_t>(v) : 0;

        uint8_t shift2 = '*';
        if (v <= 14) {
            shift2 = static_cast<uint8_t>(33 + v);
        } else if (v <= 21) {
            shift2 = static_cast<uint8_t>(58 + (v - 15));
        } else if (v <= 26) {
            shift2 = static_cast<uint8_t>(91 + (v - 22));
        } else if (v == 27) {
            shift2 = kGroupSeparator;  // FNC1
        } else if (v == 40) {
            shift2 = 0;
        }
        s.shift2[v] = shift2;  // value 30 (upper shift) is handled before the set is read

        uint8_t c40_shift3 = 0;
        uint8_t text_shift3 = 0;
        if (v == 0) {
            c40_shift3 = text_shift3 = 96;
        } else if (v <= 26) {
            c40_shift3 = static_cast<uint8_t>('a' + (v - 1));
            text_shift3 = static_cast<uint8_t>('A' + (v - 1));
        } else if (v <= 31) {
            c40_shift3 = text_shift3 = static_cast<uint8_t>(123 + (v - 27));
        }
        s.c40_shift3[v] = c40_shift3;
        s.text_shift3[v] = text_shift3;
    }
    return s;
}

constexpr CharacterSets kSets = MakeCharacterSets();

// Codeword q of the stream; reads past the data reach the error-correction codewords
// behind it, and nothing outside the array is ever read.
inline uint8_t Codeword(const CodecWorkspace *ws, int32_t q) {
    return (q >= 0 && q < kMaxCodewords) ? ws->codewords[q] : 0;
}

// The data codeword count, kept inside the stream array.
inline int32_t TotalData(const CodecWorkspace *ws) {
    int32_t total = ws->total_data;
    if (total < 0) return 0;
    return total < kMaxCodewords ? total : kMaxCodewords;
}

// Writes one byte at *output when the text still has room; otherwise marks the overflow.
inline bool EmitByte(CodecWorkspace *ws, int32_t *output, uint8_t byte) {
    const int32_t o = *output;
    if (o < kIdentifierLength || o >= kIdentifierLength + kMaxDecodedData) {
        *output = kOutputOverflow;
        return false;
    }
    ws->id_and_text[o] = byte;
    *output = o + 1;
    return true;
}

// Writes "\nnnnnn": a backslash and the last six decimal digits of the ECI number.
bool EmitEciEscape(CodecWorkspace *ws, int32_t *output, int32_t number) {
    int32_t rest = number % 1000000;
    uint8_t digits[6];
    for (int i = 5; i >= 0; --i) {
        digits[i] = static_cast<uint8_t>('0' + rest % 10);
        rest /= 10;
    }
    if (!EmitByte(ws, output, '\\')) return false;
    for (uint8_t d : digits) {
        if (!EmitByte(ws, output, d)) return false;
    }
    return true;
}

// Base 256 un-randomising of the codeword at index q.
inline int32_t Unrandomise255(const CodecWorkspace *ws, int32_t q) {
    const int32_t pseudo = (149 * (q + 1)) % 255 + 1;
    return (static_cast<int32_t>(Codeword(ws, q)) - pseudo) & 0xFF;
}

// EDIFACT: four 6-bit values in each three codewords; the value 31 unlatches to ASCII.
void DecodeEdifactSegment(CodecWorkspace *ws, int32_t *position, int32_t *output) {
    static constexpr int32_t kUnlatchAdvance[4] = {1, 2, 3, 3};
    const int32_t total = TotalData(ws);
    int32_t p = *position;
    while (p < total - 2) {
        const uint32_t bits = (static_cast<uint32_t>(Codeword(ws, p)) << 16) |
                              (static_cast<uint32_t>(Codeword(ws, p + 1)) << 8) |
                              static_cast<uint32_t>(Codeword(ws, p + 2));
        for (int k = 0; k < 4; ++k) {
            const uint32_t v = (bits >> (18 - 6 * k)) & 63u;
            if (v == kEdifactUnlatch) {
                *position = p + kUnlatchAdvance[k];
                return;
            }
            const uint8_t byte = static_cast<uint8_t>(v < 32 ? v + 64 : v);
            if (!EmitByte(ws, output, byte)) {
                *position = p;
                return;
            }
        }
        p += 3;
    }
    *position = p;
}

// FNC1 at data position `index`: in the first or second data position (after a structured-append
// header, the fifth or sixth) it sets the GS1 / AIM identifier, elsewhere it stands for the group
// separator. False when the text is full.
bool ApplyAsciiFnc1(CodecWorkspace *ws, int32_t index, int32_t *output) {
    const bool appended = Codeword(ws, 0) == kStructuredAppend;
    if (index == 0 || (appended && index == 4)) {
        ws->id_and_text[2] = '2';
        return true;
    }
    if (index == 1 || (appended && index == 5)) {
        ws->id_and_text[2] = '3';
        return true;
    }
    return EmitByte(ws, output, kGroupSeparator);
}

// The ECI designator that follows the ECI codeword, in one, two or three codewords from *position;
// false for a designator no encoder writes.
bool ReadEciDesignator(CodecWorkspace *ws, int32_t *position, int32_t *number) {
    int32_t p = *position;
    const int32_t c1 = Codeword(ws, p);
    p += 1;
    bool valid = c1 != 0;
    if (valid && c1 <= 127) {
        *number = c1 - 1;
    } else if (valid) {
        const int32_t c2 = Codeword(ws, p);
        p += 1;
        valid = c2 >= 1 && c2 <= 254;
        if (valid && c1 <= 191) {
            *number = (c1 - 128) * 254 + (c2 - 1) + 127;
        } else if (valid) {
            const int32_t c3 = Codeword(ws, p);
            p += 1;
            valid = c3 >= 1 && c3 <= 254 && c1 <= 207;
            if (valid) *number = (c1 - 192) * 64516 + (c2 - 1) * 254 + (c3 - 1) + 16383;
        }
    }
    *position = p;
    return valid;
}

}  // namespace

EncodationMode DecodeAsciiSegment(CodecWorkspace *ws, int32_t *position, int32_t *output) {
    const int32_t total = TotalData(ws);
    int32_t p = *position;
    EncodationMode next = kModeAscii;
    while (p < total) {
        const int32_t index = p;
        const int32_t c = Codeword(ws, p);
        p += 1;
        if (c <= kAsciiLast) {
            // Codeword 0 gives the byte 255.
            if (!EmitByte(ws, output, static_cast<uint8_t>(c - 1))) { next = kModeStop; break; }
        } else if (c == kPad) {
            p = total;  // the data ends here
        } else if (c <= kDigitPairLast) {
            const int32_t pair = c - kDigitPairFirst;
            if (!EmitByte(ws, output, static_cast<uint8_t>('0' + pair / 10)) ||
                !EmitByte(ws, output, static_cast<uint8_t>('0' + pair % 10))) {
                next = kModeStop;
                break;
            }
        } else if (c == kLatchC40) {
            next = kModeC40;
            break;
        } else if (c == kLatchBase256) {
            next = kModeBase256;
            break;
        } else if (c == kLatchX12) {
            next = kModeX12;
            break;
        } else if (c == kLatchText) {
            next = kModeText;
            break;
        } else if (c == kLatchEdifact) {
            next = kModeEdifact;
            break;
        } else if (c == kFnc1) {
            if (!ApplyAsciiFnc1(ws, index, output)) {
                next = kModeStop;
                break;
            }
        } else if (c == kAsciiUpperShift) {
            const int32_t n = Codeword(ws, p);
            p += 1;
            if (n > kAsciiLast) { next = kModeStop; break; }
            if (!EmitByte(ws, output, static_cast<uint8_t>(n + 127))) { next = kModeStop; break; }
        } else if (c == kEci) {
            int32_t number = 0;
            if (!ReadEciDesignator(ws, &p, &number) || !EmitEciEscape(ws, output, number)) {
                next = kModeStop;
                break;
            }
            if (ws->id_and_text[2] < '4') ws->id_and_text[2] = static_cast<uint8_t>(ws->id_and_text[2] + 3);
        } else {
            // Structured append, reader programming and the macros past the first position,
            // 242..255.
            next = kModeStop;
            break;
        }
    }
    *position = p;
    return next;
}

EncodationMode DecodeC40TextX12Segment(CodecWorkspace *ws, EncodationMode mode, int32_t *position,
                                       int32_t *output) {
    enum State { kBasic, kShift1, kShift2, kShift3, kUpperShift };
    const int32_t total = TotalData(ws);
    int32_t p = *position;
    if (p >= total - 1) return kModeAscii;
    const bool x12 = mode == kModeX12;
    State state = kBasic;
    bool upper_pending = false;
    while (p < total - 1) {
        const int32_t c1 = Codeword(ws, p);
        p += 1;
        if (c1 == kUnlatch) break;
        const int32_t c2 = Codeword(ws, p);
        p += 1;
        const int32_t v = 256 * c1 + c2 - 1;
        const int32_t values[3] = {v / 1600, (v % 1600) / 40, v % 40};
        for (int32_t value : values) {
            // The pair (0, 0) gives -1 and a first codeword of 250 or more gives 40: both
            // decode as the invalid value, byte 0.
            if (value < 0 || value > kInvalidValue) value = kInvalidValue;
            uint8_t byte = 0;
            bool write = false;
            switch (state) {
                case kBasic:
                    if (!x12 && value <= 2) {
                        state = static_cast<State>(kShift1 + value);
                    } else {
                        byte = ws->basic_set[value];
                        write = true;
                    }
                    break;
                case kShift1:
                case kShift3: {
                    const uint8_t *set = state == kShift1 ? ws->shift1_set : ws->shift3_set;
                    byte = static_cast<uint8_t>(set[value] + (upper_pending ? 128 : 0));
                    write = true;
                    upper_pending = false;
                    state = kBasic;
                    break;
                }
                case kShift2:
                    if (value == kC40UpperShift) {
                        state = kUpperShift;
                    } else {
                        byte = static_cast<uint8_t>(ws->shift2_set[value] + (upper_pending ? 128 : 0));
                        write = true;
                        upper_pending = false;
                        state = kBasic;
                    }
                    break;
                case kUpperShift:
                    if (value <= 2) {
                        state = static_cast<State>(kShift1 + value);
                        upper_pending = true;
                    } else {
                        byte = static_cast<uint8_t>(ws->basic_set[value] + 128);
                        write = true;
                        state = kBasic;
                    }
                    break;
            }
            if (write && !EmitByte(ws, output, byte)) {
                *position = p;
                return kModeStop;
            }
        }
    }
    *position = p;
    return kModeAscii;
}

EncodationMode DecodeBase256Segment(CodecWorkspace *ws, int32_t *position, int32_t *output) {
    const int32_t total = TotalData(ws);
    int32_t p = *position;
    if (p >= total - 1) return kModeAscii;
    const int32_t d0 = Unrandomise255(ws, p);
    p += 1;
    int32_t length;
    if (d0 == 0) {
        length = total - p;
    } else if (d0 >= 250) {
        const int32_t d1 = Unrandomise255(ws, p);
        p += 1;
        length = 250 * (d0 - 249) + d1;
    } else {
        length = d0;
    }
    for (int32_t i = 0; i < length && p < total; ++i) {
        if (!EmitByte(ws, output, static_cast<uint8_t>(Unrandomise255(ws, p)))) {
            *position = p;
            return kModeStop;
        }
        p += 1;
    }
    *position = p;
    return kModeAscii;
}

namespace {

// The header codeword of the data: reader programming, a macro 05 / 06 header (whose trailer
// RS EOT the caller closes the text with: *trailer) or structured append (three codewords of
// fields). Returns the position of the first data codeword after it.
int32_t ReadSymbolHeader(CodecWorkspace *ws, int32_t *output, bool *trailer) {
    const uint8_t c0 = Codeword(ws, 0);
    if (c0 == kReaderProgramming) {
        ws->reader_programming = 1;
        return 1;
    }
    if (c0 == kMacro05 || c0 == kMacro06) {
        // Macro 05 / 06: "[)>" RS "05" (or "06") GS, closed by RS EOT.
        static constexpr uint8_t kHeader[7] = {0x5B, 0x29, 0x3E, 0x1E, 0x30, 0x35, 0x1D};
        for (uint8_t b : kHeader) EmitByte(ws, output, b);
        if (c0 == kMacro06) ws->id_and_text[kIdentifierLength + 5] = 0x36;
        *trailer = true;
        return 1;
    }
    if (c0 == kStructuredAppend) {
        const int32_t c1 = Codeword(ws, 1);
        ws->sa_total = 17 - (c1 % 16);
        ws->sa_position = c1 / 16 + 1;
        ws->sa_file_id1 = Codeword(ws, 2);
        ws->sa_file_id2 = Codeword(ws, 3);
        return 4;
    }
    return 0;
}

// The character sets of a C40, Text or X12 segment.
void SelectCharacterSets(CodecWorkspace *ws, EncodationMode mode) {
    if (mode == kModeX12) {
        ws->basic_set = kSets.x12_basic;
        return;
    }
    ws->basic_set = mode == kModeC40 ? kSets.c40_basic : kSets.text_basic;
    ws->shift1_set = kSets.shift1;
    ws->shift2_set = kSets.shift2;
    ws->shift3_set = mode == kModeC40 ? kSets.c40_shift3 : kSets.text_shift3;
}

}  // namespace

int32_t DecodeDataCodewords(CodecWorkspace *ws) {
    ws->decoded_length = 0;
    ws->reader_programming = 0;
    ws->sa_total = ws->sa_position = ws->sa_file_id1 = ws->sa_file_id2 = -1;
    ws->id_and_text[0] = ']';
    ws->id_and_text[1] = 'd';
    ws->id_and_text[2] = '1';
    std::memset(DecodedText(ws), 0, kMaxDecodedData + 1);

    const int32_t total = TotalData(ws);
    int32_t o = kIdentifierLength;
    bool trailer = false;
    int32_t p = ReadSymbolHeader(ws, &o, &trailer);
    EncodationMode mode = kModeAscii;
    while (p < total && o != kOutputOverflow) {
        switch (mode) {
            case kModeAscii:
                mode = DecodeAsciiSegment(ws, &p, &o);
                break;
            case kModeC40:
            case kModeText:
            case kModeX12:
                SelectCharacterSets(ws, mode);
                mode = DecodeC40TextX12Segment(ws, mode, &p, &o);
                break;
            case kModeBase256:
                mode = DecodeBase256Segment(ws, &p, &o);
                break;
            case kModeEdifact:
                DecodeEdifactSegment(ws, &p, &o);
                mode = kModeAscii;
                break;
            default:
                p = total;  // Stop
                break;
        }
        if (mode == kModeStop) break;
    }

    if (trailer && o != kOutputOverflow) {
        EmitByte(ws, &o, kRecordSeparator);
        EmitByte(ws, &o, kEndOfTransmission);
    }
    if (o == kOutputOverflow) {
        // The data does not fit: the reading is not decoded, and no cut text is left.
        std::memset(DecodedText(ws), 0, kMaxDecodedData + 1);
        ws->decoded_length = 0;
        return -1;
    }
    ws->id_and_text[o] = 0;
    ws->decoded_length = o;
    return o;
}

}  // namespace varnix
