// Module matrices in the codec's layout and the codeword stream read from them, for the tests
// and the fuzz seed writer (no test framework needed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codec/placement.h"
#include "codec/symbol_sizes.h"
#include "codec/codec_workspace.h"
#include "support/renderer.h"

namespace varnix::test {

// The matrix in a cleared kModuleStride x kModuleStride buffer, row r at r * kModuleStride.
inline std::vector<uint8_t> StridedModuleBits(const ModuleMatrix &m) {
    std::vector<uint8_t> bits(static_cast<size_t>(kModuleStride) * kModuleStride, 0);
    for (int r = 0; r < m.rows && r < kModuleStride; ++r)
        for (int c = 0; c < m.cols && c < kModuleStride; ++c) bits[static_cast<size_t>(r) * kModuleStride + c] = m.at(r, c);
    return bits;
}

// A workspace holding the layout of `m` and the uncorrected codeword stream read from it
// (with the module of every bit); null when `m` is not an ECC200 size.
inline std::unique_ptr<CodecWorkspace> ReadOutCodewords(const ModuleMatrix &m) {
    auto ws = std::make_unique<CodecWorkspace>();
    const std::vector<uint8_t> bits = StridedModuleBits(m);
    if (!SetupSymbolLayout(ws.get(), bits.data(), m.rows, m.cols)) return nullptr;
    ExtractCodewords(ws.get());
    return ws;
}

}  // namespace varnix::test
