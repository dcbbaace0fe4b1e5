// Blob tracing on the cell map and the erase of a decoded symbol's region.
#include "locate/blob_trace.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/numeric.h"
#include "locate/cell_map.h"
#include "locate/edge_probes.h"
#include "locate/remembered_candidates.h"

namespace varnix {
namespace {

struct CellPoint {
    int32_t row;
    int32_t col;
};

// Highest stack index at which the fill may still pop: a pop pushes at most four cells, so the
// stack never grows beyond kFloodEntries.
constexpr int32_t kFillStackLimit = 31991;

// (E - B) x (A - B) - |(A - B) . (E - B)| for vertex B between A (before) and E (after).
int64_t CornerStrength(CellPoint a, CellPoint b, CellPoint e) {
    const int64_t ar = a.row - b.row, ac = a.col - b.col;
    const int64_t er = e.row - b.row, ec = e.col - b.col;
    const int64_t cross = er * ac - ec * ar;
    const int64_t dot = ar * er + ac * ec;
    return cross - (dot < 0 ? -dot : dot);
}

inline PointF ToPoint(CellPoint c) { return PointF{static_cast<float>(c.row), static_cast<float>(c.col)}; }

// The outline's corners in cell units, truncated.
void OutlineCells(const CandidateGeometry &candidate, int64_t qr[4], int64_t qc[4]) {
    for (int k = 0; k < 4; ++k) {
        qr[k] = TruncToInt(candidate.outline[k].row / 3.0f);
        qc[k] = TruncToInt(candidate.outline[k].col / 3.0f);
    }
}

// Modules on the outline's four sides together (twice rows plus columns), 0 when the size is
// not known.
int64_t OutlineModules(const CandidateGeometry &candidate) {
    if (candidate.fitted_rows <= 0 || candidate.fitted_cols <= 0) return 0;
    return 2 * (static_cast<int64_t>(candidate.fitted_rows) + candidate.fitted_cols);
}

// The module pitch of the outline in cells: its perimeter over the modules along it; 0 when the
// size is not known.
float ModulePitchInCells(const CandidateGeometry &candidate) {
    const int64_t modules = OutlineModules(candidate);
    if (modules == 0) return 0.0f;
    float perimeter = 0.0f;
    for (int k = 0; k < 4; ++k) perimeter += Distance(candidate.outline[k], candidate.outline[(k + 1) & 3]);
    return perimeter / (3.0f * static_cast<float>(modules));
}

}  // namespace

namespace {

// The extreme cells of a blob and the number of cells taken: 0 right, 1 top, 2 left, 3 bottom,
// 4 top-right, 5 top-left, 6 bottom-left, 7 bottom-right.
struct BlobExtremes {
    CellPoint ext[8];
    int32_t taken;
};

// Fills the region of the seed's bit from the seed cell, clearing the bit in every cell taken,
// and gathers its extremes. False when the fill outgrew its work list (the region is not
// traced further).
bool FillBlob(const BlobSeed &seed, CellMapStore *map, FloodLists *flood, BlobExtremes *out) {
    const int32_t seed_row = seed.row, seed_col = seed.col;
    uint8_t **cells = map->cell_map_rows;
    int32_t *stack_r = flood->flood_rows;
    int32_t *stack_c = flood->flood_cols;
    const uint8_t m = seed.bit;
    const uint8_t keep = static_cast<uint8_t>(~m);
    CellPoint *ext = out->ext;
    for (int k = 0; k < 8; ++k) ext[k] = CellPoint{seed_row, seed_col};
    int32_t diag_tr = seed_col - seed_row, diag_tl = seed_row + seed_col;
    int32_t diag_bl = diag_tr, diag_br = diag_tl;

    cells[seed_row][seed_col] &= keep;
    stack_r[0] = seed_row;
    stack_c[0] = seed_col;
    int32_t count = 1;
    out->taken = 0;
    // Takes the neighbour (r, c) when it carries the bit.
    auto take = [&](int32_t r, int32_t c) {
        if ((cells[r][c] & m) == 0) return false;
        cells[r][c] &= keep;
        stack_r[count] = r;
        stack_c[count] = c;
        ++count;
        return true;
    };
    while (count > 0) {
        if (count - 1 > kFillStackLimit) return false;
        --count;
        const int32_t r = stack_r[count];
        const int32_t c = stack_c[count];
        const int32_t dif = c - r, sum = r + c;
        if (dif > diag_tr) {
            diag_tr = dif;
            ext[4] = CellPoint{r, c};
        }
        if (sum < diag_tl) {
            diag_tl = sum;
            ext[5] = CellPoint{r, c};
        }
        if (dif < diag_bl) {
            diag_bl = dif;
            ext[6] = CellPoint{r, c};
        }
        if (sum > diag_br) {
            diag_br = sum;
            ext[7] = CellPoint{r, c};
        }
        ++out->taken;
        if (take(r, c + 1) && c + 1 > ext[0].col) ext[0] = CellPoint{r, c + 1};
        if (take(r, c - 1) && c - 1 < ext[2].col) ext[2] = CellPoint{r, c - 1};
        if (take(r + 1, c) && r + 1 > ext[3].row) ext[3] = CellPoint{r + 1, c};
        if (take(r - 1, c) && r - 1 < ext[1].row) ext[1] = CellPoint{r - 1, c};
    }
    return true;
}

// The finder corners of a blob from its extremes: of the axial (0..3) and the diagonal (4..7)
// quadrilateral the one with the larger sum of corner strengths, its strongest vertex as the L
// corner P1 with its neighbours P0 and P2, and the opposite vertex as P3 when it is strong
// enough. Returns the corner count: 0 (no vertex strong enough), 3 or 4.
int32_t PickBlobCorners(const CellPoint ext[8], PointF p[4]) {
    int64_t strength[8];
    int64_t max_all = INT64_MIN;
    for (int q = 0; q < 2; ++q) {
        for (int k = 0; k < 4; ++k) {
            const CellPoint a = ext[4 * q + ((k + 3) & 3)];
            const CellPoint b = ext[4 * q + k];
            const CellPoint e = ext[4 * q + ((k + 1) & 3)];
            strength[4 * q + k] = CornerStrength(a, b, e);
            if (strength[4 * q + k] > max_all) max_all = strength[4 * q + k];
        }
    }
    if (max_all < 20) return 0;
    const int64_t axial_sum = strength[0] + strength[1] + strength[2] + strength[3];
    const int64_t diag_sum = strength[4] + strength[5] + strength[6] + strength[7];
    const int base = diag_sum >= axial_sum ? 4 : 0;

    int best = 0;
    for (int k = 1; k < 4; ++k) {
        if (strength[base + k] > strength[base + best]) best = k;
    }
    // A quadrilateral without a positive vertex has no corner to offer.
    if (strength[base + best] <= 0) return 0;
    p[1] = ToPoint(ext[base + best]);
    p[0] = ToPoint(ext[base + ((best + 3) & 3)]);
    p[2] = ToPoint(ext[base + ((best + 1) & 3)]);
    const int opposite = base + ((best + 2) & 3);
    if (strength[opposite] < (2 * max_all) / 3) return 3;
    p[3] = ToPoint(ext[opposite]);
    return 4;
}

}  // namespace

int32_t TraceBlobCorners(const BlobSeed &seed, CellMapStore *map, FloodLists *flood, CandidateGeometry *candidate) {
    candidate->corner_count = 0;
    const int32_t *win = map->map_window;
    // Neighbours of window cells lie in the ring of base cells, which carry no seed bits.
    if (seed.row < win[0] || seed.row > win[2] || seed.col < win[1] || seed.col > win[3]) return 0;
    BlobExtremes blob;
    const bool filled = FillBlob(seed, map, flood, &blob);
    if (!filled || 3 * blob.taken < 40) return 0;
    candidate->corner_count = PickBlobCorners(blob.ext, candidate->finder_corners);
    return candidate->corner_count;
}

bool FinaliseCandidateCorners(const ProbeImage &probe, const CellMapStore &cells, uint8_t seed_bit,
                              CandidateGeometry *candidate) {
    PointF *p = candidate->finder_corners;
    if (candidate->corner_count == 3) {
        p[3] = PointF{p[0].row + p[2].row - p[1].row, p[0].col + p[2].col - p[1].col};
        candidate->corner_count = 4;
    }
    // A candidate whose two diagonal midpoints lie on erased cells sits on a symbol already read.
    const GreyView &image = probe.image;
    const int32_t map_rows = image.rows / 3;
    const int32_t map_cols = image.cols / 3;
    auto erased = [&](PointF a, PointF b) {
        const int32_t r = TruncToInt(a.row + b.row) / 2;
        const int32_t c = TruncToInt(a.col + b.col) / 2;
        if (r < 0 || c < 0 || r >= map_rows || c >= map_cols) return false;
        return cells.cell_map_rows[r][c] == 0;
    };
    if (erased(p[0], p[2]) && erased(p[3], p[1])) return false;

    const float max_row = static_cast<float>(image.rows - 1);
    const float max_col = static_cast<float>(image.cols - 1);
    for (int k = 0; k < 4; ++k) {
        float r = 3.0f * p[k].row + 0.5f;
        float c = 3.0f * p[k].col + 0.5f;
        if (r < 1.0f) r = 1.0f;
        if (r >= max_row) r = max_row - 1.0f;
        if (c < 1.0f) c = 1.0f;
        if (c >= max_col) c = max_col - 1.0f;
        p[k] = PointF{r, c};
    }
    if (seed_bit == kSeedDark) {
        SetCandidateInk(candidate, kDarkInk);
    } else if (seed_bit == kSeedLight) {
        SetCandidateInk(candidate, kLightInk);
    } else {
        const uint8_t ink = DetectFinderPolarity(probe, candidate);
        if (ink == kUnknownInk) return false;
    }
    return true;
}

CellBox ErasureBox(const CandidateGeometry &candidate, const int32_t window[4]) {
    int64_t qr[4], qc[4];
    OutlineCells(candidate, qr, qc);
    int64_t least_r = INT_MAX, least_c = INT_MAX, great_r = INT_MIN, great_c = INT_MIN;
    for (int k = 0; k < 4; ++k) {
        if (qr[k] < least_r) least_r = qr[k];
        if (qr[k] > great_r) great_r = qr[k];
        if (qc[k] < least_c) least_c = qc[k];
        if (qc[k] > great_c) great_c = qc[k];
    }
    // Both ends of the box stay in the window, so its centre is a window cell even for an
    // outline that lies outside the map.
    auto clamp = [](int64_t v, int64_t lo, int64_t hi) { return static_cast<int32_t>(v < lo ? lo : (v > hi ? hi : v)); };
    return CellBox{clamp(least_r - 2, window[0], window[2]), clamp(least_c - 2, window[1], window[3]),
                   clamp(great_r + 2, window[0], window[2]), clamp(great_c + 2, window[1], window[3])};
}

RegionErasure EraseCandidateRegion(const CandidateGeometry &candidate, int32_t map_rows, int32_t map_cols,
                                   CellMapStore *map, RememberedList *remembered) {
    const CellBox box = ErasureBox(candidate, map->map_window);
    int64_t qr[4], qc[4];
    OutlineCells(candidate, qr, qc);
    const int64_t r0 = box.first_row, r1 = box.last_row, c0 = box.first_col, c1 = box.last_col;
    uint8_t **cells = map->cell_map_rows;
    if (cells[(r0 + r1) / 2][(c0 + c1) / 2] == kCellErased) return RegionErasure{true, 0};

    // A side's test value is its length times the cell's distance inside it, so the margin
    // takes cells up to margin / length cells beyond the side, which grows with the box: a turned
    // symbol's box is far wider than its sides. The reach is held to one module, the narrowest
    // quiet zone a symbol has, so that the erase stays in the symbol's own quiet zone and leaves
    // the cells of a neighbour packed close to it, whose blob would otherwise be traced cut.
    const int64_t box_margin = 2 * ((c1 - c0) + (r1 - r0));
    const float pitch = ModulePitchInCells(candidate);
    int64_t side_r[4], side_c[4], margin[4];
    for (int k = 0; k < 4; ++k) {
        side_r[k] = qr[(k + 1) & 3] - qr[k];
        side_c[k] = qc[(k + 1) & 3] - qc[k];
        margin[k] = box_margin;
        if (pitch > 0.0f) {
            const float length = Length(static_cast<float>(side_r[k]), static_cast<float>(side_c[k]));
            margin[k] = std::min(box_margin, TruncToInt64(length * pitch));
        }
    }
    // Cell (i, j) is erased when side_r (j - qc) - side_c (i - qr) >= -margin for all four
    // sides. Each test is linear in j, so along a row the cells that pass form one interval;
    // with j = c0 + t each test reads a t + b >= 0, b its value at c0.
    for (int64_t i = r0; i <= r1; ++i) {
        int64_t lo = 0, hi = c1 - c0;
        for (int k = 0; k < 4; ++k) {
            const int64_t a = side_r[k];
            const int64_t b = a * (c0 - qc[k]) - side_c[k] * (i - qr[k]) + margin[k];
            if (a > 0) {
                lo = std::max(lo, -FloorDivide(b, a));
            } else if (a < 0) {
                hi = std::min(hi, FloorDivide(b, -a));
            } else if (b < 0) {
                hi = -1;
            }
        }
        if (lo <= hi) std::memset(cells[i] + c0 + lo, kCellErased, static_cast<size_t>(hi - lo + 1));
    }

    // Drop remembered candidates whose centre cell is now erased; the rest close up.
    return RegionErasure{false, DropErasedRememberedCandidates(remembered, cells, map_rows, map_cols)};
}

}  // namespace varnix
