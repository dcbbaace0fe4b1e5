// The codec's per-symbol record, held by the decoder record and worked on by the codec.
#pragma once

#include <cstdint>

#include "core/limits.h"

namespace varnix {

constexpr int kMaxCodewords = 2180;      // room for the 2178 codewords of 144 x 144
constexpr int kMappingSide = kMaxModules;  // mapping matrix row stride
constexpr int kRsBlockBytes = 255;       // one Reed-Solomon block, its codewords last first
constexpr int kIdentifierLength = 3;     // "]d1" .. "]d6"
constexpr int kMaxDecodedData = 3196;    // data bytes of one symbol, terminating zero not counted
// Identifier, data and terminating zero in one array.
constexpr int kTextBytes = kIdentifierLength + kMaxDecodedData + 1;  // 3200

struct CodecWorkspace {
    // Uncorrected codeword stream of a 144 x 144 symbol, for its second block ordering
    // (a plain copy of the whole stream, same positions as `codewords`).
    uint8_t saved_stream[kMaxCodewords];
    int32_t map_rows;        // mapping matrix rows (symbol rows less finder and clock rows)
    int32_t map_cols;        // mapping matrix columns
    int32_t data_per_block;  // table value
    int32_t ec_per_block;
    int32_t rs_block_count;
    int32_t total_data;  // data codewords of the symbol; 0 before a size is set
    // The modules without finder and clock lines, row 0 next to the solid finder row,
    // row stride 144. The placement read-out overwrites every module it reads with 255.
    // Also scratch of the matrix transposition.
    uint8_t mapping_matrix[kMappingSide * kMappingSide];
    uint8_t codewords[kMaxCodewords];  // stream in placement order; corrected in place
    // Identifier and decoded data as one string: id_and_text[0..2] holds "]d1" and its
    // variants, the data starts at id_and_text + kIdentifierLength (see DecodedText) and
    // ends with a terminating zero; decoded_length counts the identifier and the data.
    uint8_t id_and_text[kTextBytes];
    int32_t codeword_count;  // codewords read from the matrix
    int32_t decoded_length;  // 3 + data bytes; 0 after a rejected 12 x 12 reading
    int32_t sa_total;        // structured append: number of symbols, -1 none
    int32_t sa_position;     // structured append: position of this symbol, -1 none
    int32_t sa_file_id1;     // structured append: first file identification byte, -1 none
    int32_t sa_file_id2;     // structured append: second file identification byte, -1 none
    int32_t reader_programming;  // 1 when the first codeword is the reader-programming codeword
    double unused_ec;            // smallest unused error-correction fraction over the blocks
    uint8_t rs_block_buffer[kRsBlockBytes];  // block being corrected, codewords last first
    int32_t placement_codeword;  // codeword being read
    int32_t placement_bit;       // module within that codeword, 0..7
    // For each codeword in placement order, the symbol module (row, column) carrying each
    // of its bits, most significant bit first: [codeword][slot][0] = row, [..][1] = column.
    uint8_t module_positions[kMaxCodewords][8][2];
    // Codewords of `module_positions` that a read-out may have written since the workspace was
    // made zero: the entries from here on are still zero, so clearing stops here.
    int32_t positions_written;
    int32_t map_to_symbol_row[kModuleStride];  // mapping row -> symbol row
    int32_t map_to_symbol_col[kModuleStride];  // mapping column -> symbol column
    // Character sets of the running C40, Text or X12 segment.
    const uint8_t *basic_set;
    const uint8_t *shift1_set;
    const uint8_t *shift2_set;
    const uint8_t *shift3_set;
    // The sampled module matrix transposed, for the mirrored reading and the cross-check of a
    // 12 x 12 reading (row stride 145); scratch, last so that a reading's state can be
    // compared without it.
    uint8_t transposed_bits[kModuleStride * kModuleStride];
};

// The decoded data (just past the identifier).
inline uint8_t *DecodedText(CodecWorkspace *ws) { return ws->id_and_text + kIdentifierLength; }
inline const uint8_t *DecodedText(const CodecWorkspace *ws) { return ws->id_and_text + kIdentifierLength; }

}  // namespace varnix
