// Fixed limits that size the decoder's tables and that several layers share.
#pragma once

namespace varnix {

// ECC200 symbols have at most 144 x 144 modules (ISO/IEC 16022, Table 7).
constexpr int kMaxModules = 144;
// Row stride of the module bit matrix: one byte beyond the largest symbol side.
constexpr int kModuleStride = kMaxModules + 1;
// Bytes of the module grey grid and its saved copy: 145 x 145.
constexpr int kModuleGreyBytes = kModuleStride * kModuleStride;
// Threshold blocks: at most 96 x 96.
constexpr int kMaxBlocks = 9216;
// Entries of the flood work lists (fill stacks and seed lists).
constexpr int kFloodEntries = 32004;
// Symbols one call can report (the options clamp max_symbols to 1..400).
constexpr int kMaxSymbolsPerCall = 400;
// Option records one decoder registers.
constexpr int kMaxOptionRecords = 32;
// Bytes of the text store per wanted symbol (identifier, 3196 data bytes, terminating zero).
constexpr int kTextPerSymbol = 3200;
// The smallest image side that a search pass takes: its cell map has a cell for each 3 x 3
// pixels and needs more than 11 cells a side. No image with fewer rows or columns is searched:
// not the caller's, not the one halved at effort 1, not the half-size one of the dot-peen passes.
constexpr int kMinSearchedSide = 36;

}  // namespace varnix
