#include "codec/placement.h"

#include <cstring>

namespace varnix {

namespace {

constexpr uint8_t kReadMark = 255;

// Cell of placement (row, col): placement row 0 is the top of the symbol, mapping row 0 the
// bottom, so rows are flipped; columns are not.
inline uint8_t *PlacementCell(CodecWorkspace *ws, int32_t row, int32_t col) {
    return ws->mapping_matrix + static_cast<size_t>(ws->map_rows - 1 - row) * kMappingSide + col;
}

inline bool InsideMapping(const CodecWorkspace *ws, int32_t row, int32_t col) {
    return row >= 0 && row < ws->map_rows && col >= 0 && col < ws->map_cols;
}

// The cell at placement (row, col) is inside the matrix and not yet read.
inline bool Unread(CodecWorkspace *ws, int32_t row, int32_t col) {
    return InsideMapping(ws, row, col) && *PlacementCell(ws, row, col) != kReadMark;
}

}  // namespace

int32_t ReadPlacementModule(CodecWorkspace *ws, int32_t row, int32_t col) {
    const int32_t nrow = ws->map_rows;
    const int32_t ncol = ws->map_cols;
    if (row < 0) {
        row += nrow;
        col += 4 - ((nrow + 4) % 8);
    }
    if (col < 0) {
        col += ncol;
        row += 4 - ((ncol + 4) % 8);
    }
    int32_t bit = 0;
    const int32_t slot = ws->placement_bit;
    // The walk never leaves the matrix for the table sizes; a module outside it reads as 0
    // and is not recorded.
    if (InsideMapping(ws, row, col)) {
        uint8_t *cell = PlacementCell(ws, row, col);
        bit = *cell != 0 ? 1 : 0;
        *cell = kReadMark;
        if (slot >= 0 && slot < 8 && ws->placement_codeword >= 0 && ws->placement_codeword < kMaxCodewords) {
            ws->module_positions[ws->placement_codeword][slot][0] =
                static_cast<uint8_t>(ws->map_to_symbol_row[nrow - 1 - row]);
            ws->module_positions[ws->placement_codeword][slot][1] = static_cast<uint8_t>(ws->map_to_symbol_col[col]);
        }
    }
    ws->placement_bit = slot + 1;
    return bit;
}

namespace {

// Reads eight placement modules, most significant bit first.
uint8_t ReadShape(CodecWorkspace *ws, const int32_t (&rows)[8], const int32_t (&cols)[8]) {
    ws->placement_bit = 0;
    uint32_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value = (value << 1) | static_cast<uint32_t>(ReadPlacementModule(ws, rows[i], cols[i]));
    }
    return static_cast<uint8_t>(value);
}

}  // namespace

uint8_t ReadUtahCodeword(CodecWorkspace *ws, int32_t r, int32_t c) {
    const int32_t rows[8] = {r - 2, r - 2, r - 1, r - 1, r - 1, r, r, r};
    const int32_t cols[8] = {c - 2, c - 1, c - 2, c - 1, c, c - 2, c - 1, c};
    return ReadShape(ws, rows, cols);
}

uint8_t ReadCornerCodeword1(CodecWorkspace *ws) {
    const int32_t nr = ws->map_rows, nc = ws->map_cols;
    const int32_t rows[8] = {nr - 1, nr - 1, nr - 1, 0, 0, 1, 2, 3};
    const int32_t cols[8] = {0, 1, 2, nc - 2, nc - 1, nc - 1, nc - 1, nc - 1};
    return ReadShape(ws, rows, cols);
}

uint8_t ReadCornerCodeword2(CodecWorkspace *ws) {
    const int32_t nr = ws->map_rows, nc = ws->map_cols;
    const int32_t rows[8] = {nr - 3, nr - 2, nr - 1, 0, 0, 0, 0, 1};
    const int32_t cols[8] = {0, 0, 0, nc - 4, nc - 3, nc - 2, nc - 1, nc - 1};
    return ReadShape(ws, rows, cols);
}

uint8_t ReadCornerCodeword3(CodecWorkspace *ws) {
    const int32_t nr = ws->map_rows, nc = ws->map_cols;
    const int32_t rows[8] = {nr - 3, nr - 2, nr - 1, 0, 0, 1, 2, 3};
    const int32_t cols[8] = {0, 0, 0, nc - 2, nc - 1, nc - 1, nc - 1, nc - 1};
    return ReadShape(ws, rows, cols);
}

uint8_t ReadCornerCodeword4(CodecWorkspace *ws) {
    const int32_t nr = ws->map_rows, nc = ws->map_cols;
    const int32_t rows[8] = {nr - 1, nr - 1, 0, 0, 0, 1, 1, 1};
    const int32_t cols[8] = {0, nc - 1, nc - 3, nc - 2, nc - 1, nc - 3, nc - 2, nc - 1};
    return ReadShape(ws, rows, cols);
}

void ExtractCodewords(CodecWorkspace *ws) {
    std::memset(ws->codewords, 0, sizeof(ws->codewords));
    // All of module_positions reads as zero before the walk; only the entries an earlier
    // read-out wrote need clearing (a 144 x 144 table is 35 KB, a small symbol uses a few).
    const int32_t written = ws->positions_written < 0 || ws->positions_written > kMaxCodewords ? kMaxCodewords
                                                                                                 : ws->positions_written;
    std::memset(ws->module_positions, 0, sizeof(ws->module_positions[0]) * static_cast<size_t>(written));
    ws->positions_written = 0;
    ws->placement_codeword = 0;
    ws->placement_bit = 0;

    const int32_t nrow = ws->map_rows;
    const int32_t ncol = ws->map_cols;
    if (nrow <= 0 || ncol <= 0 || nrow > kMappingSide || ncol > kMappingSide) {
        ws->codeword_count = 0;
        return;
    }

    // Stores one codeword; the stream never grows past its room.
    auto store = [ws](uint8_t value) {
        if (ws->placement_codeword < kMaxCodewords) ws->codewords[ws->placement_codeword++] = value;
    };
    auto full = [ws]() { return ws->placement_codeword >= kMaxCodewords; };

    int32_t row = 4;
    int32_t col = 0;
    do {
        if (full()) break;
        if (row == nrow && col == 0) store(ReadCornerCodeword1(ws));
        if (full()) break;
        if (row == nrow - 2 && col == 0 && ncol % 4 != 0) store(ReadCornerCodeword2(ws));
        if (full()) break;
        if (row == nrow - 2 && col == 0 && ncol % 8 == 4) store(ReadCornerCodeword3(ws));
        if (full()) break;
        if (row == nrow + 4 && col == 2 && ncol % 8 == 0) store(ReadCornerCodeword4(ws));
        // Sweep up and right.
        do {
            if (full()) break;
            if (row < nrow && col >= 0 && Unread(ws, row, col)) store(ReadUtahCodeword(ws, row, col));
            row -= 2;
            col += 2;
        } while (row >= 0 && col < ncol);
        row += 1;
        col += 3;
        // Sweep down and left.
        do {
            if (full()) break;
            if (row >= 0 && col < ncol && Unread(ws, row, col)) store(ReadUtahCodeword(ws, row, col));
            row += 2;
            col -= 2;
        } while (row < nrow && col >= 0);
        row += 3;
        col += 1;
    } while (row < nrow || col < ncol);

    // Codewords are read in order and each one read is stored, so the entries written are
    // exactly the first codeword_count.
    ws->codeword_count = ws->placement_codeword;
    ws->positions_written = ws->placement_codeword;
}

}  // namespace varnix
