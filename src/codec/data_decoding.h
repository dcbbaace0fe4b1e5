// Data codeword decoding: the ECC200 encodation schemes (ASCII, C40, Text, X12, EDIFACT,
// Base 256) with the symbology identifier, macro headers, structured append, reader
// programming and ECI escapes.
#pragma once

#include <cstdint>

#include "codec/codec_workspace.h"

namespace varnix {

// Names the segment that a segment decoder hands over to.
enum EncodationMode : int32_t {
    kModeStop = 0,
    kModeAscii = 2,
    kModeC40 = 3,
    kModeBase256 = 4,
    kModeEdifact = 5,
    kModeText = 6,
    kModeX12 = 7,
};

// Decodes codewords[0 .. total_data - 1] into the identifier and the text. Returns
// decoded_length (3 + data bytes). An invalid codeword ends the text where it stands and
// still counts as decoded. Returns -1, with decoded_length 0 and an empty text, when the
// data would pass kMaxDecodedData bytes (only ECI escapes can make it that long): such a
// reading is a decode failure, never a truncated text.
int32_t DecodeDataCodewords(CodecWorkspace *workspace);

// Segment decoders. position is the codeword index p, output the index o into the
// identifier-and-text array (the text starts at 3); both advance. Each returns the mode
// of the next segment (Stop ends the decoding).
EncodationMode DecodeAsciiSegment(CodecWorkspace *workspace, int32_t *position, int32_t *output);
// mode is C40, Text or X12; the caller has pointed the four sets at that mode's sets.
EncodationMode DecodeC40TextX12Segment(CodecWorkspace *workspace, EncodationMode mode,
                                       int32_t *position, int32_t *output);
EncodationMode DecodeBase256Segment(CodecWorkspace *workspace, int32_t *position, int32_t *output);

}  // namespace varnix
