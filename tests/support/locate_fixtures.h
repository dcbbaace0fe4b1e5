// Fixtures for calling the locate stages with their own inputs: a grey image the test owns,
// exactly its size (so that a read past it is a heap overflow), and the records a stage writes,
// on the heap (they are too large for the stack) and zeroed as a connected decoder has them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/cpu_features.h"
#include "core/grey_view.h"
#include "core/symbol_matrix.h"
#include "locate/candidate_geometry.h"
#include "locate/candidate_options.h"
#include "locate/cell_map_store.h"
#include "locate/edge_probes.h"
#include "locate/flood_lists.h"
#include "locate/grid_fit.h"
#include "locate/image_prep.h"
#include "locate/kernels.h"
#include "locate/module_sampling.h"
#include "locate/probe_lines.h"
#include "locate/remembered_list.h"
#include "locate/threshold_blocks.h"
#include "support/renderer.h"

namespace varnix::test {

using GreyFunction = std::function<uint8_t(int32_t, int32_t)>;

// rows x cols pixels packed one row after another in an allocation of exactly that size.
class OwnedImage {
public:
    OwnedImage(int32_t rows, int32_t cols, uint8_t fill = 0)
        : rows_(rows), cols_(cols), pixels_(static_cast<size_t>(rows) * static_cast<size_t>(cols), fill) {}
    OwnedImage(int32_t rows, int32_t cols, const GreyFunction &grey) : OwnedImage(rows, cols) {
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < cols; ++c) At(r, c) = grey(r, c);
    }

    MutableGreyView Plane() { return MutableGreyView{pixels_.data(), cols_, rows_, cols_}; }
    GreyView View() const { return GreyView{pixels_.data(), cols_, rows_, cols_}; }
    uint8_t &At(int32_t r, int32_t c) { return pixels_[static_cast<size_t>(r) * cols_ + c]; }
    uint8_t At(int32_t r, int32_t c) const { return pixels_[static_cast<size_t>(r) * cols_ + c]; }
    const std::vector<uint8_t> &Pixels() const { return pixels_; }
    int32_t rows() const { return rows_; }
    int32_t cols() const { return cols_; }

private:
    int32_t rows_, cols_;
    std::vector<uint8_t> pixels_;
};

// The widest kernel table that this build and CPU offer, as a connected decoder has it.
inline const LocateKernels &WidestKernels() { return LocateKernelsAt(SupportedSimdLevel()); }

// A zeroed record on the heap.
template <typename Record>
std::unique_ptr<Record> NewRecord() {
    return std::make_unique<Record>();
}

// The threshold records of an image of rows x cols pixels, with the block grid that the set-up
// gives it.
struct ThresholdRecords {
    std::unique_ptr<ThresholdBlocks> blocks = NewRecord<ThresholdBlocks>();
    std::unique_ptr<FloodLists> flood = NewRecord<FloodLists>();

    ThresholdRecords(int32_t rows, int32_t cols) {
        const BlockGrid grid = ComputeBlockGrid(rows, cols);
        blocks->block_size = grid.block_size;
        blocks->block_rows = grid.block_rows;
        blocks->block_cols = grid.block_cols;
    }
};

// A cell map with storage of its own, as large as a connected decoder makes it for an image of
// rows x cols pixels (a few cells past the map of rows / 3 x cols / 3 cells).
class OwnedCellMap {
public:
    OwnedCellMap(int32_t rows, int32_t cols) : map_rows_(rows / 3), map_cols_(cols / 3) {
        store_.cell_map_rows_cap = (rows / 3 + 23) / 8 * 8;
        store_.cell_map_cols_cap = (cols / 3 + 23) / 8 * 8;
        storage_.resize(static_cast<size_t>(store_.cell_map_rows_cap) * store_.cell_map_cols_cap);
        for (int32_t r = 0; r < store_.cell_map_rows_cap; ++r)
            row_pointers_.push_back(storage_.data() + static_cast<size_t>(r) * store_.cell_map_cols_cap);
        store_.cell_map_storage = storage_.data();
        store_.cell_map_rows = row_pointers_.data();
        Reset();
    }
    OwnedCellMap(const OwnedCellMap &) = delete;
    OwnedCellMap &operator=(const OwnedCellMap &) = delete;

    // As the search pass sets it up before classifying: every map cell 8 (base, no class), the
    // window one cell inside the map.
    void Reset() {
        for (int32_t r = 0; r < map_rows_; ++r) std::fill_n(store_.cell_map_rows[r], map_cols_, uint8_t{8});
        store_.map_window[0] = 1;
        store_.map_window[1] = 1;
        store_.map_window[2] = map_rows_ - 2;
        store_.map_window[3] = map_cols_ - 2;
    }
    CellMapStore &Store() { return store_; }
    int32_t map_rows() const { return map_rows_; }
    int32_t map_cols() const { return map_cols_; }

private:
    int32_t map_rows_, map_cols_;
    std::vector<uint8_t> storage_;
    std::vector<uint8_t *> row_pointers_;
    CellMapStore store_{};
};

// What the candidate stages read and write, without a decoder: an image (filled with `fill`),
// its cell map, the fill's work list, the candidate, the remembered candidates and the call
// options (search pass 1, no tolerance, no prefilter, effort 0, normal reading), with the
// widest kernels.
struct GeometryScene {
    int rows;
    int cols;
    OwnedImage image;
    OwnedCellMap map;
    CellMapStore &cells = map.Store();
    std::unique_ptr<FloodLists> flood_store = NewRecord<FloodLists>();
    FloodLists &flood = *flood_store;
    CandidateGeometry candidate{};
    RememberedList remembered{};
    CandidateOptions options{1, 0.0f, 0, 0, 1, false};

    GeometryScene(int image_rows, int image_cols, uint8_t fill = 255)
        : rows(image_rows), cols(image_cols), image(image_rows, image_cols, fill), map(image_rows, image_cols) {}
    GeometryScene(const GeometryScene &) = delete;
    GeometryScene &operator=(const GeometryScene &) = delete;

    uint8_t &px(int r, int c) { return image.At(r, c); }
    uint8_t &cell(int r, int c) { return cells.cell_map_rows[r][c]; }

    // The inputs of the candidate stages.
    GreyView View() const { return image.View(); }
    ProbeImage Probe() const { return ProbeImage{image.View(), &WidestKernels().probe_lines}; }
    CandidateOptions Options() const { return options; }
    SideProbe Side() const { return SideProbeOf(Probe(), candidate.ink, options); }
    CandidateGeometry *Candidate() { return &candidate; }

    // One side-refinement stage over the candidate's finder corners.
    int32_t RefineSides(float step, float band, float tolerance, int32_t first_side) {
        return RefinePolygonSides(Side(), RefineStage{step, band, tolerance}, first_side, candidate.finder_corners,
                                  candidate.corner_count);
    }

    // The cell map as the search pass sets it up.
    void ResetCellMap() { map.Reset(); }

    void FillRect(int r0, int c0, int r1, int c1, uint8_t v) {  // [r0, r1) x [c0, c1)
        for (int r = r0; r < r1; ++r)
            for (int c = c0; c < c1; ++c) px(r, c) = v;
    }

    void CopyImage(const std::vector<uint8_t> &pixels) { std::copy(pixels.begin(), pixels.end(), &px(0, 0)); }

    // The rendered image (of this scene's size) thresholded at 128 to 0 and 255, as the
    // contrast-mapped image looks; `inverse` swaps the two levels.
    void CopyThresholded(const RenderedImage &img, bool inverse = false) {
        for (int r = 0; r < img.rows; ++r)
            for (int c = 0; c < img.cols; ++c) px(r, c) = (img.at(r, c) >= 128) != inverse ? 255 : 0;
    }

    // Marks the classified cells of one colour as seeds: seed 1 takes the dark-class bit,
    // seed 2 the light-class bit, into the cell's seed bits.
    void SeedClass(uint8_t seed) {
        for (int r = 0; r < rows / 3; ++r)
            for (int c = 0; c < cols / 3; ++c) cell(r, c) |= (cell(r, c) >> 5) & seed;
    }

    void SetCorners(const PointF p[4]) {
        for (int k = 0; k < 4; ++k) candidate.finder_corners[k] = p[k];
        candidate.corner_count = 4;
    }
};

// ---- Grid fit and sampling on a symbol image, without a decoder.

// A rendered image as the stages read it.
inline GreyView ViewOf(const RenderedImage &img) { return GreyView{img.pixels.data(), img.cols, img.rows, img.cols}; }

// The call options as a first search pass has them: tolerance 0.13, no prefilter.
inline CandidateOptions FirstPassOptions(int32_t effort = 0, int32_t reading_mode = 3) {
    return CandidateOptions{1, 0.13f, 0, effort, reading_mode, false};
}

// A candidate as the orientation leaves it for a symbol of module colour `ink`: solid sides 0
// and 1, four corners, no size fitted and no clock-track error yet.
inline CandidateGeometry OrientedCandidate(uint8_t ink) {
    CandidateGeometry c{};
    SetCandidateInk(&c, ink);
    c.solid_sides[0] = c.solid_sides[1] = 1;
    c.fitted_rows = c.fitted_cols = -1;
    c.pattern_error = kNoAttemptError;
    c.corner_count = 4;
    return c;
}

// Outline and finder corners at the given pixel corners, moved by (d_row, d_col).
inline void SetOutline(CandidateGeometry *c, const PixelPoint corners[4], double d_row = 0, double d_col = 0) {
    for (int k = 0; k < 4; ++k) {
        c->outline[k] = {static_cast<float>(corners[k].row + d_row), static_cast<float>(corners[k].col + d_col)};
        c->finder_corners[k] = c->outline[k];
    }
}

// The grid fit as the candidate decoder runs it, less the test for a symbol stored already
// (nothing is stored here), with the widest kernels.
inline GridFit FitGrid(GreyView image, const CandidateOptions &options, CandidateGeometry *candidate) {
    const GridFitInput in{ProbeImage{image, &WidestKernels().probe_lines}, options};
    OutlineSides sides;
    if (!PushGridOutline(in, candidate, &sides)) return GridFit::kNoGrid;
    return FitGridToOutline(in, sides, candidate);
}

// What the sampling writes (on the heap, zeroed), and the sampling with the widest kernels.
struct SampledGrid {
    std::unique_ptr<SamplingTables> tables = NewRecord<SamplingTables>();
    std::unique_ptr<SymbolMatrix> matrix = NewRecord<SymbolMatrix>();

    bool Sample(GreyView image, int32_t variant, CandidateGeometry *candidate, int32_t prefilter = 0) {
        return SampleModuleGrid(SamplingInput{image, &WidestKernels(), prefilter}, variant, candidate, tables.get(),
                                matrix.get());
    }
};

}  // namespace varnix::test
