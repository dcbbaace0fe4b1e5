/*
 * Keeps the remembered list sorted by descending candidate area. RememberCandidate finds a
 * candidate's place and refuses it when its centre cell in the 3 x 3-pixel map is not free, when
 * larger areas fill the list, or when it nearly repeats its nearest neighbour by area; otherwise
 * it shifts the smaller slots down to insert it. The drop and the cut shrink the list later and
 * clear each freed slot, so unused areas read 0, which the place search relies on.
 */
#include "locate/remembered_candidates.h"

#include <cstring>

#include "core/numeric.h"

namespace varnix {

namespace {

// Shares of a, the squared centre-to-L-corner distance: the area gap, centre distance and corner
// distances below which a candidate may be a repeat; a / 4096 gives B.
constexpr float kDuplicateAreaShare = 0.04f;    // areas this close (share of A) may be repeats
constexpr float kDuplicateCentreShare = 0.015f;
constexpr float kDuplicateCornerShare = 0.012f;
constexpr int64_t kDuplicateScale = 4096;
constexpr float kCoordinateLimit = 1.0e9f;  // corners are clamped to this before conversion

// Clamping first keeps the int64 conversion defined for huge or infinite coordinates.
int64_t Trunc(float v) { return TruncToInt64(ClampF(v, -kCoordinateLimit, kCoordinateLimit)); }

PointF Centre(const PointF q[4]) {
    return PointF{(q[0].row + q[1].row + q[2].row + q[3].row) / 4.0f, (q[0].col + q[1].col + q[2].col + q[3].col) / 4.0f};
}

float SquaredDistance(PointF a, PointF b) {
    const float dr = a.row - b.row;
    const float dc = a.col - b.col;
    return dr * dr + dc * dc;
}

void ClearSlot(RememberedList *list, int32_t i) {
    for (int k = 0; k < 4; ++k) list->quads[i][k] = PointF{0.0f, 0.0f};
    list->areas[i] = 0;
}

// True when `corners` nearly repeats the quad of slot `n`: centres within 0.015 B, and one pair
// of opposite corners each within 0.012 B (squared distances), B = max(1, a / 4096).
bool RepeatsSlot(const RememberedList *list, int32_t n, const PointF corners[4], PointF centre, int64_t a) {
    // Example: a = 409600 (centre 640 pixels from the L corner) gives B = 100, so centres must lie
    // within squared distance 1.5 and the corners within 1.2.
    const int64_t scaled = a / kDuplicateScale;
    const float b = static_cast<float>(scaled > 1 ? scaled : 1);
    const PointF *other = list->quads[n];
    if (!(SquaredDistance(centre, Centre(other)) < kDuplicateCentreShare * b)) return false;
    const float corner_limit = kDuplicateCornerShare * b;
    for (int k = 0; k < 4; ++k) {
        // Corners k and k + 2 are opposite; both must match, so one close corner alone is no
        // repeat.
        const int opposite = (k + 2) % 4;
        if (SquaredDistance(corners[k], other[k]) < corner_limit &&
            SquaredDistance(corners[opposite], other[opposite]) < corner_limit) {
            return true;
        }
    }
    return false;
}

}  // namespace

void ClearRememberedList(RememberedList *list) {
    list->count = 0;
    for (int32_t i = 0; i < kRememberedSlots; ++i) ClearSlot(list, i);
}

int64_t CandidateArea(const PointF q[4]) {
    // Cross product of the edges from the L corner q[1] to q[0] and to q[2]: q[1] = (0, 0), q[0] =
    // (0, 10), q[2] = (20, 0) give 10 x 20 - 0 x 0 = 200; the sign follows the corner order.
    const int64_t a = Trunc(q[0].col - q[1].col);
    const int64_t b = Trunc(q[2].row - q[1].row);
    const int64_t c = Trunc(q[2].col - q[1].col);
    const int64_t d = Trunc(q[0].row - q[1].row);
    return a * b - c * d;
}

namespace {

// The cell under the centre of the corners, or null when the centre lies off the map.
const uint8_t *CentreCell(const PointF corners[4], uint8_t *const *cells, int32_t map_rows, int32_t map_cols) {
    const PointF centre = Centre(corners);
    const int64_t r = Trunc(centre.row);
    const int64_t c = Trunc(centre.col);
    if (r < 0 || c < 0) return nullptr;
    // A centre at (10.7, 4.2) truncates to (10, 4) and falls in cell (3, 1).
    const int64_t cr = r / 3;
    const int64_t cc = c / 3;
    if (cr >= map_rows || cc >= map_cols) return nullptr;
    return &cells[cr][cc];
}

}  // namespace

bool CandidateCentreFree(const PointF corners[4], uint8_t *const *cells, int32_t map_rows, int32_t map_cols) {
    const uint8_t *cell = CentreCell(corners, cells, map_rows, map_cols);
    return cell != nullptr && *cell != 0;
}

int32_t DropErasedRememberedCandidates(RememberedList *list, uint8_t *const *cells, int32_t map_rows,
                                       int32_t map_cols) {
    const int32_t count = ClampI(list->count, 0, kRememberedSlots);
    int32_t first_dropped = -1;
    int32_t kept = 0;
    for (int32_t s = 0; s < count; ++s) {
        const uint8_t *cell = CentreCell(list->quads[s], cells, map_rows, map_cols);
        // Only an on-map centre over a zero cell drops a slot; the others move down in order, so
        // the list stays sorted.
        if (cell != nullptr && *cell == 0) {
            if (first_dropped < 0) first_dropped = s;
            continue;
        }
        if (kept != s) {
            for (int k = 0; k < 4; ++k) list->quads[kept][k] = list->quads[s][k];
            list->areas[kept] = list->areas[s];
            list->inks[kept] = list->inks[s];
        }
        ++kept;
    }
    for (int32_t s = kept; s < count; ++s) ClearSlot(list, s);
    list->count = kept;
    return first_dropped >= 0 ? first_dropped : kept;
}


bool RememberCandidate(RememberedList *list, const PointF corners[4], uint8_t ink, uint8_t *const *cells,
                       int32_t map_rows, int32_t map_cols) {
    if (!CandidateCentreFree(corners, cells, map_rows, map_cols)) return false;
    // An empty list is cleared in full so stale areas cannot shift the place search.
    if (list->count <= 0) ClearRememberedList(list);

    const int64_t area = CandidateArea(corners);
    int32_t place = 0;
    while (place < kRememberedSlots && list->areas[place] >= area) ++place;
    // Tested before areas[place] is read below, which would lie past the array when place is 12.
    if (place == kRememberedSlots || area < kMinRememberedArea) return false;

    // The nearer neighbour by area: slot `place`, or the slot before it when that is strictly nearer.
    int32_t neighbour = place;
    int64_t gap = area - list->areas[place];
    if (place > 0 && list->areas[place - 1] - area < gap) {
        neighbour = place - 1;
        gap = list->areas[place - 1] - area;
    }
    const PointF centre = Centre(corners);
    const float dr = centre.row - static_cast<float>(Trunc(corners[1].row));
    const float dc = centre.col - static_cast<float>(Trunc(corners[1].col));
    // The repeat test runs only when the area gap is at most 4% of a.
    const int64_t a = TruncToInt64(dr * dr + dc * dc);
    if (static_cast<float>(a) * kDuplicateAreaShare >= static_cast<float>(gap) &&
        RepeatsSlot(list, neighbour, corners, centre, a)) {
        return false;
    }

    // On a full list the last slot's candidate falls off.
    for (int32_t i = kRememberedSlots - 1; i > place; --i) {
        for (int k = 0; k < 4; ++k) list->quads[i][k] = list->quads[i - 1][k];
        list->inks[i] = list->inks[i - 1];
        list->areas[i] = list->areas[i - 1];
    }
    for (int k = 0; k < 4; ++k) list->quads[place][k] = corners[k];
    list->inks[place] = ink;
    list->areas[place] = static_cast<int32_t>(area > INT32_MAX ? INT32_MAX : area);
    list->count = list->count + 1 < kRememberedSlots ? list->count + 1 : kRememberedSlots;
    return true;
}

void CutRememberedListAfterPass1(RememberedList *list) {
    int32_t keep = list->count < 0 ? 0 : list->count;
    for (int32_t i = 1; i < keep; ++i) {
        // Example: areas 8000, 1200, 900 keep slots 0 and 1, since 900 x 8 = 7200 is below 8000.
        if (static_cast<int64_t>(list->areas[i]) * 8 < list->areas[0] || list->areas[i] < kMinAreaKeptAfterPass1) {
            keep = i;
            break;
        }
    }
    if (keep > kSlotsKeptAfterPass1) keep = kSlotsKeptAfterPass1;
    for (int32_t i = keep; i < kRememberedSlots; ++i) ClearSlot(list, i);
    list->count = keep;
}

}  // namespace varnix
