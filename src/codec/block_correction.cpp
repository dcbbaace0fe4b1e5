#include "codec/block_correction.h"

#include <cstring>

#include "codec/reed_solomon.h"

namespace varnix {

namespace {

constexpr int32_t kBlockFailure = 10000;

// Data codewords of block i: the 144 x 144 symbol (10 blocks) has one fewer in blocks 8 and 9.
inline int32_t BlockDataCount(const CodecWorkspace *ws, int32_t block) {
    return (ws->rs_block_count == 10 && block >= 8) ? ws->data_per_block - 1 : ws->data_per_block;
}

// One pass over all blocks; `shift` is the block of the first error-correction codeword.
int32_t CorrectBlocksOnce(CodecWorkspace *ws, int32_t shift) {
    const int32_t blocks = ws->rs_block_count;
    const int32_t e = ws->ec_per_block;
    const int32_t total_data = ws->total_data;
    ws->unused_ec = 1.0;
    int32_t total = 0;
    int32_t stream_index[kRsBlockBytes];

    for (int32_t i = 0; i < blocks; ++i) {
        const int32_t d = BlockDataCount(ws, i);
        const int32_t n = d + e;
        // Stream positions of the block's codewords, in block order.
        for (int32_t j = 0; j < d; ++j) stream_index[j] = i + j * blocks;
        const int32_t ec_lane = ((i - shift) % blocks + blocks) % blocks;
        for (int32_t j = 0; j < e; ++j) stream_index[d + j] = total_data + j * blocks + ec_lane;

        uint8_t *buffer = ws->rs_block_buffer;
        for (int32_t j = 0; j < n; ++j) buffer[n - 1 - j] = ws->codewords[stream_index[j]];

        const int32_t r = RsDecodeBlock(d, e, buffer);
        if (r < 0) {
            ws->unused_ec = 0.0;
            return total - kBlockFailure;
        }
        for (int32_t j = 0; j < n; ++j) {
            const uint8_t corrected = buffer[n - 1 - j];
            if (ws->codewords[stream_index[j]] != corrected) ws->codewords[stream_index[j]] = corrected;
        }
        double unused = 1.0 - 2.0 * r / e;
        if (unused < 0.0) unused = 0.0;
        if (unused < ws->unused_ec) ws->unused_ec = unused;
        total += r;
    }
    return total;
}

}  // namespace

int32_t CorrectInterleavedBlocks(CodecWorkspace *ws) {
    const int32_t blocks = ws->rs_block_count;
    const int32_t e = ws->ec_per_block;
    // Without a layout (or with one whose blocks do not fit the buffers) nothing can be corrected.
    if (blocks < 1 || e < 1 || ws->data_per_block < 1 ||
        ws->data_per_block + e > kRsBlockBytes ||
        static_cast<int64_t>(blocks) * (ws->data_per_block + e) > kMaxCodewords) {
        ws->unused_ec = 0.0;
        return -kBlockFailure;
    }
    const int32_t stream_length = ws->total_data + blocks * e;
    if (blocks == 10) std::memcpy(ws->saved_stream, ws->codewords, static_cast<size_t>(stream_length));

    // The 144 x 144 symbol's first order starts its error-correction codewords at block 8.
    int32_t total = CorrectBlocksOnce(ws, blocks == 10 ? 8 : 0);
    if (total >= 0 || blocks != 10) return total;

    // Second order: plain round robin, from the uncorrected stream.
    std::memcpy(ws->codewords, ws->saved_stream, static_cast<size_t>(stream_length));
    return CorrectBlocksOnce(ws, 0);
}

}  // namespace varnix
