#include "pipeline/candidate_retry.h"

#include <algorithm>
#include <cstring>

#include "codec/codec_workspace.h"
#include "core/numeric.h"
#include "locate/blob_trace.h"
#include "locate/contrast_maps.h"
#include "locate/kernels.h"
#include "locate/remembered_candidates.h"
#include "locate/retry_thresholds.h"
#include "pipeline/candidate_decoder.h"
#include "pipeline/result_writer.h"

namespace varnix {

namespace {

constexpr int32_t kBoxBorder = 8;     // the box keeps this far from the image edges
constexpr int32_t kMinBoxWidth = 10;  // narrower boxes are not retried

enum class TryOutcome {
    kFailed,    // the next try of the slot, if any
    kNextSlot,  // the slot is given up
    kDecoded,
};

// A rectangle of working-image pixels, rows top..bottom and columns left..right inclusive;
// empty when bottom < top.
struct PixelRect {
    int32_t top;
    int32_t left;
    int32_t bottom;
    int32_t right;
};

constexpr PixelRect kNoPixels{0, 0, -1, -1};

// The image copy as the retry leaves it between tries: once it has been filled from the source
// rows, only the pixels that the tries changed since (inside `changed`) differ from them.
struct ImageCopyState {
    bool holds_source = false;
    PixelRect changed = kNoPixels;
};

// Adds the rectangle (clipped to the image) to the changed pixels.
void MarkChanged(ImageCopyState *copy, PixelRect r, int32_t image_rows, int32_t image_cols) {
    r.top = std::max(r.top, 0);
    r.left = std::max(r.left, 0);
    r.bottom = std::min(r.bottom, image_rows - 1);
    r.right = std::min(r.right, image_cols - 1);
    if (r.bottom < r.top || r.right < r.left) return;
    PixelRect &c = copy->changed;
    if (c.bottom < c.top) {
        c = r;
        return;
    }
    c.top = std::min(c.top, r.top);
    c.left = std::min(c.left, r.left);
    c.bottom = std::max(c.bottom, r.bottom);
    c.right = std::max(c.right, r.right);
}

// Row i of the pass's retry source: the caller's row, or the dot-peen plane's (rows of
// half_cols bytes).
const uint8_t *RetrySourceRow(const DM_Decoder *decoder, int32_t i) {
    if (decoder->image.retry_source == RetrySource::kDotPeenPlane)
        return decoder->dot.plane + static_cast<std::size_t>(i) * static_cast<std::size_t>(decoder->dot.half_cols);
    return decoder->image.caller_rows[i];
}

// The source rows copied over the working image: the whole image the first time, afterwards only
// the rectangle that the tries changed.
void RestoreSourceRows(DM_Decoder *decoder, ImageCopyState *copy) {
    const MutableGreyView dst = WorkingPlane(decoder->image);
    if (!copy->holds_source) {
        const std::size_t cols = static_cast<std::size_t>(dst.cols);
        for (int32_t i = 0; i < dst.rows; ++i) std::memcpy(dst.Row(i), RetrySourceRow(decoder, i), cols);
        copy->holds_source = true;
    } else {
        const PixelRect &c = copy->changed;
        if (c.bottom >= c.top) {
            const std::size_t width = static_cast<std::size_t>(c.right - c.left + 1);
            for (int32_t i = c.top; i <= c.bottom; ++i)
                std::memcpy(dst.Row(i) + c.left, RetrySourceRow(decoder, i) + c.left, width);
        }
    }
    copy->changed = kNoPixels;
}

// The pixels a tile stretch may change: every tile of the grid.
PixelRect TileGridPixels(const TileGrid &g) {
    return PixelRect{TileStart(g.top, g.height, g.tiles, 0), TileStart(g.left, g.width, g.tiles, 0),
                     TileEnd(g.top, g.height, g.tiles, g.tiles - 1), TileEnd(g.left, g.width, g.tiles, g.tiles - 1)};
}

// The re-binarisation of a retry box in the decoder's working image.
RebinarizeBox RebinarizedRetryBox(const DM_Decoder *decoder, const RetryBox &box) {
    return RebinarizeBox{box.top, box.left, box.bottom, box.right, decoder->blocks.block_size, kBoxBorder};
}

// The pixels a box re-binarisation changes.
PixelRect RebinarizedPixels(const DM_Decoder *decoder, const RetryBox &box) {
    const RebinarizedRect r = RebinarizedBoxRect(WorkingView(decoder->image), RebinarizedRetryBox(decoder, box));
    if (r.y0 >= r.y1 || r.x0 >= r.x1) return kNoPixels;
    // Inside the image, so each bound fits in 32 bits.
    return PixelRect{static_cast<int32_t>(r.y0), static_cast<int32_t>(r.x0), static_cast<int32_t>(r.y1 - 1),
                     static_cast<int32_t>(r.x1 - 1)};
}

// The tile planes, made on first need with room for the largest grid of the decoder's images.
bool EnsureTilePlanes(DM_Decoder *decoder, TilePlanes *out) {
    RetryState &rs = decoder->retry;
    if (rs.tile_min == nullptr) {
        const int32_t side = MaxTilesPerSide(decoder->image.alloc_rows, decoder->image.alloc_cols);
        const std::size_t bytes = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
        void *mn = nullptr;
        void *mx = nullptr;
        if (!TryAllocBufferPair(bytes, &mn, bytes, &mx)) return false;
        rs.tile_min = static_cast<uint8_t *>(mn);
        rs.tile_max = static_cast<uint8_t *>(mx);
        rs.tile_stride = side;
    }
    *out = TilePlanes{rs.tile_min, rs.tile_max, rs.tile_stride};
    return true;
}

// The box of a slot's quad, kept 8 pixels inside the image.
RetryBox SlotBox(const PointF q[4], int32_t image_rows, int32_t image_cols) {
    float least_r = q[0].row, great_r = q[0].row, least_c = q[0].col, great_c = q[0].col;
    for (int k = 1; k < 4; ++k) {
        if (q[k].row < least_r) least_r = q[k].row;
        if (q[k].row > great_r) great_r = q[k].row;
        if (q[k].col < least_c) least_c = q[k].col;
        if (q[k].col > great_c) great_c = q[k].col;
    }
    RetryBox box;
    box.top = ClampI(TruncToInt(least_r) < image_rows ? TruncToInt(least_r) : image_rows, kBoxBorder, INT32_MAX);
    box.left = ClampI(TruncToInt(least_c) < image_cols ? TruncToInt(least_c) : image_cols, kBoxBorder, INT32_MAX);
    const int32_t bottom = TruncToInt(great_r) > 0 ? TruncToInt(great_r) : 0;
    const int32_t right = TruncToInt(great_c) > 0 ? TruncToInt(great_c) : 0;
    box.bottom = bottom < image_rows - kBoxBorder ? bottom : image_rows - kBoxBorder;
    box.right = right < image_cols - kBoxBorder ? right : image_cols - kBoxBorder;
    return box;
}

// Thresholds of one try; the strategy-2 stretch may have stopped early (then the block levels
// serve) and a repeat as strategy 3 goes on from the stretched image.
struct TryImage {
    bool stretched = false;
    bool stopped = false;
    TileGrid grid{};
    TilePlanes planes{};
    TileExtremes extremes{};
};

RetryStep TryLevels(DM_Decoder *decoder, const RetryBox &box, int32_t strategy, TryImage *ti, ImageCopyState *copy,
                    RetryLevels *lv) {
    bool histogram = false;
    if (strategy >= 2 && !ti->stretched) {
        if (!EnsureTilePlanes(decoder, &ti->planes)) return RetryStep::kNextTry;
        ti->grid = ComputeTileGrid(box, decoder->image.image_rows, decoder->image.image_cols);
        if (ti->grid.tiles <= 0 || ti->grid.tiles > ti->planes.stride) return RetryStep::kNextSlot;
        MarkChanged(copy, TileGridPixels(ti->grid), decoder->image.image_rows, decoder->image.image_cols);
        const TileStretch s =
            RunTileStretch(WorkingPlane(decoder->image), ti->grid, decoder->candidate.ink, strategy, ti->planes);
        ti->extremes = s.extremes;
        ti->stopped = s.stopped;
        if (s.step != RetryStep::kUse) return s.step;
        ti->stretched = true;
        histogram = !ti->stopped;
    } else if (ti->stretched) {
        // A strategy-2 failure repeated as strategy 3: the stretch is not measured again; one
        // that stopped early is finished now.
        if (ti->stopped) {
            const RetryStep s = FinishTileStretch(WorkingPlane(decoder->image), ti->grid, ti->extremes, ti->planes);
            if (s != RetryStep::kUse) return s;
            ti->stopped = false;
        }
        histogram = true;
    }
    if (histogram) return HistogramRetryLevels(WorkingView(decoder->image), box, lv);
    const BlockLevels blocks{decoder->blocks.block_dark_raw, decoder->blocks.block_bright_raw, decoder->blocks.block_size,
                             decoder->blocks.block_rows, decoder->blocks.block_cols};
    return BlockRetryLevels(blocks, box, strategy, lv);
}

// A remembered candidate as the retry takes it: its finder corners, its ink and its box.
struct RetrySlot {
    PointF quad[4];
    uint8_t ink;
    RetryBox box;
};

// The slot's corners and ink as the candidate to decode.
void PlaceSlotCandidate(DM_Decoder *decoder, const RetrySlot &slot) {
    for (int k = 0; k < 4; ++k) decoder->candidate.finder_corners[k] = slot.quad[k];
    decoder->candidate.corner_count = 4;
    SetCandidateInk(&decoder->candidate, slot.ink);
}

// The box re-binarised with the try's levels: in pass 2 around the level the thresholds chose
// (or their midpoint), in pass 1 around their midpoint.
void RebinarizeTryBox(DM_Decoder *decoder, const RetryBox &box, const RetryLevels &lv, int32_t strategy_pass,
                      ImageCopyState *copy) {
    const uint8_t lo = ClampGrey(lv.lo);
    const uint8_t hi = ClampGrey(lv.hi);
    MarkChanged(copy, RebinarizedPixels(decoder, box), decoder->image.image_rows, decoder->image.image_cols);
    const MutableGreyView image = WorkingPlane(decoder->image);
    if (strategy_pass == 2) {
        RebinarizeBoxThreshold(image, KernelsOf(decoder), RebinarizedRetryBox(decoder, box), lv.level, lo, hi);
    } else {
        RebinarizeBoxMidpoint(image, KernelsOf(decoder), RebinarizedRetryBox(decoder, box), lo, hi);
    }
}

// One try of a slot with `strategy`: fresh source rows, local thresholds, the re-binarised box
// and a decode; in pass 2 a failed strategy-2 try is repeated once as strategy 3.
TryOutcome RunTry(DM_Decoder *decoder, const RetrySlot &slot, int32_t strategy, int32_t strategy_pass,
                  ImageCopyState *copy, int32_t *result) {
    RestoreSourceRows(decoder, copy);
    TryImage ti;
    for (;;) {
        PlaceSlotCandidate(decoder, slot);
        RetryLevels lv{};
        const RetryStep step = TryLevels(decoder, slot.box, strategy, &ti, copy, &lv);
        if (step == RetryStep::kNextSlot) return TryOutcome::kNextSlot;
        if (step == RetryStep::kNextTry) return TryOutcome::kFailed;
        RebinarizeTryBox(decoder, slot.box, lv, strategy_pass, copy);
        const CandidateResult r = DecodeCandidate(decoder);
        if (r.decoded()) {
            *result = r.result;
            return TryOutcome::kDecoded;
        }
        if (strategy_pass == 2 && strategy == 2) {
            strategy = 3;
            continue;
        }
        return TryOutcome::kFailed;
    }
}

enum class StoreOutcome { kGoOn, kStop };

// Stores a decoded retry symbol when its text fits; kStop when the retry must end.
StoreOutcome StoreRetried(DM_Decoder *decoder, int32_t r) {
    // A text that does not fit only skips its symbol.
    if (!DecodedTextFits(decoder)) return StoreOutcome::kGoOn;
    if (!AppendSymbolResult(decoder, r)) return StoreOutcome::kStop;
    return decoder->state.stored_count >= decoder->call.active_opt_mode.max_symbols ? StoreOutcome::kStop
                                                                                    : StoreOutcome::kGoOn;
}

// Walks the slots; the erase of a decoded symbol's region may drop slots and move the rest up.
void RetrySlots(DM_Decoder *decoder, int32_t strategy_pass, ImageCopyState *copy) {
    RememberedList &list = decoder->retry.remembered;
    const int32_t effort = decoder->call.active_opt_mode.effort;
    int32_t strategies[2] = {0, 0};
    int32_t tries = 1;
    if (effort >= 6) {
        strategies[0] = 1;
        strategies[1] = strategy_pass == 2 ? 2 : 3;
        tries = 2;
    }
    int32_t slot = 0;
    while (slot < list.count) {
        if (decoder->state.stored_count >= decoder->call.active_opt_mode.max_symbols && decoder->state.decode_status == kAttemptNone) {
            return;
        }
        RetrySlot candidate;
        for (int k = 0; k < 4; ++k) candidate.quad[k] = list.quads[slot][k];
        candidate.ink = list.inks[slot];
        int32_t next = slot + 1;
        if (!CandidateCentreFree(candidate.quad, decoder->cells.cell_map_rows, decoder->image.image_rows / 3,
                                 decoder->image.image_cols / 3)) {
            slot = next;
            continue;
        }
        candidate.box = SlotBox(candidate.quad, decoder->image.image_rows, decoder->image.image_cols);
        const RetryBox &box = candidate.box;
        // A box narrower than 10 pixels or without height is not retried.
        const bool usable = box.right >= box.left + kMinBoxWidth && box.bottom > box.top;
        for (int32_t t = 0; usable && t < tries; ++t) {
            int32_t r = -1;
            const TryOutcome outcome = RunTry(decoder, candidate, strategies[t], strategy_pass, copy, &r);
            if (outcome == TryOutcome::kNextSlot) break;
            if (outcome == TryOutcome::kFailed) continue;
            const RegionErasure erased = EraseDecodedRegion(decoder);
            if (erased.already_erased) continue;
            next = erased.first_dropped < slot + 1 ? erased.first_dropped : slot + 1;
            if (StoreRetried(decoder, r) == StoreOutcome::kStop) return;
            break;
        }
        slot = next;
    }
}

}  // namespace

bool RetryRememberedCandidates(DM_Decoder *decoder, int32_t strategy_pass) {
    if (decoder->state.retries_enabled == 0) return false;
    const int16_t stored_before = decoder->state.stored_count;
    const bool has_source = decoder->image.retry_source != RetrySource::kNone;
    // In the normal passes the source is the caller's unfiltered image: symbols found from here on
    // carry no prefilter shift.
    if (has_source && decoder->state.half_res_pass == 0) decoder->state.prefiltered_frame = 0;
    // The first try copies the whole source image; later ones restore what the tries changed.
    ImageCopyState copy;
    if (has_source) RetrySlots(decoder, strategy_pass, &copy);

    if (strategy_pass == 2) {
        ClearRememberedList(&decoder->retry.remembered);
    } else {
        CutRememberedListAfterPass1(&decoder->retry.remembered);
        // The stages after pass 1 start from the unfiltered source image.
        if (has_source) RestoreSourceRows(decoder, &copy);
    }
    return decoder->state.stored_count > stored_before;
}

}  // namespace varnix
