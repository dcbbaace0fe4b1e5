// Tools of the full fixed pattern damage grading: points on the quiet-zone line beside each
// side of a symbol, per-module modulation grades, the marking of modules on the wrong side of
// the grey threshold, the grade rules of solid lines and clock tracks, and the count of colour
// changes along a line of a binarised image.
#pragma once

#include <cstdint>

#include "grading/grading_workspace.h"
#include "grading/codeword_modulation.h"
#include "grading/checked_pixels.h"
#include "grading/module_grid.h"

namespace varnix {

// How the greys of a segment are read: one pixel at the rounded point (half-resolution
// symbols, one-sided modulation) or the nine-point sample of the module pitch.
struct SegmentReader {
    GreyView image;
    GreyStatistics stats;
    bool half_res;
    double pitch;
    double aperture;
};

// Quiet-zone lines. Each is parallel to one side of `quad` (P1 the finder corner), half an
// offset pitch outside it, with one point per grid line meeting the side (the crossing with the
// line through the line's two centres nearest the side) and one point at the extension distance
// beyond each end: count + 2 points. Points are limited to the image (a coordinate below 0 or
// not finite becomes 0, one whose rounded value reaches the size becomes size - 1). False, with
// nothing written, when the grid has fewer than two lines either way.
//   first column: beside P0P1, along the grid rows (n01 + 2 points; point 0 outside P1, the last
//                 outside P0);
//   last column:  beside P2P3 (n01 + 2 points; the last outside P3);
//   first row:    beside P1P2, along the grid columns (n12 + 2 points; the last outside P2);
//   last row:     beside P0P3 (n12 + 2 points; the last outside P3).
bool LocateQuietZoneFirstColumn(const PointXY quad[4], const ModuleGrid &grid, double offset_pitch, double extension,
                                int32_t width, int32_t height, PointXY *out);
bool LocateQuietZoneLastColumn(const PointXY quad[4], const ModuleGrid &grid, double offset_pitch, double extension,
                               int32_t width, int32_t height, PointXY *out);
bool LocateQuietZoneFirstRow(const PointXY quad[4], const ModuleGrid &grid, double offset_pitch, double extension,
                             int32_t width, int32_t height, PointXY *out);
bool LocateQuietZoneLastRow(const PointXY quad[4], const ModuleGrid &grid, double offset_pitch, double extension,
                            int32_t width, int32_t height, PointXY *out);

// Modulation grade 0..4 of a module grey R against the statistics: 2 |R - GT| / range, or,
// one-sided, the distance from GT over the distance from GT to the dark or light mean; 0.5,
// 0.4, 0.3 and 0.2 are the rungs (ISO/IEC 15415). Not a number gives 0.
int32_t ModuleModulationGrade(int32_t grey, const GreyStatistics &stats, bool one_sided);

// The grey of a segment point as `reader` reads it.
int32_t SegmentPointGrey(const SegmentReader &reader, PointXY p);

// Module grades of the points.
void GradeSegmentModules(const SegmentReader &reader, const PointXY *points, int32_t count, uint8_t *grades);

// Clears the flags, then flags (and grades 0) every module whose grey lies on the wrong side of
// GT for the colour expected there (0 or 255; a grey equal to GT is never wrong). With
// `alternating` the expected colour flips after every module, starting with `expected`.
void ClassifySegment(const SegmentReader &reader, const PointXY *points, int32_t count, uint8_t expected,
                     bool alternating, uint8_t *grades, uint8_t *flags);

// Grade of a line of modules from their grades: the largest of min(t, G(n_t)), n_t the modules
// graded below t, G(n) = 4 for n = 0, 3 up to 9 % of the line, 2 up to 13 %, 1 up to 17 %, else 0;
// the shares in double or, with `float_shares`, in 32-bit float.
int32_t LineGradeFromModules(const uint8_t *grades, int32_t count, bool float_shares);

// Solid side or quiet zone. With `run_check` a run of more than three flagged modules, or a run
// that starts fewer than four good modules after the previous one ended, gives 0.
int32_t GradeSolidSegment(const uint8_t *grades, const uint8_t *flags, int32_t count, bool run_check);

// Clock track: a window of five modules with more than two flagged gives 0 (windows start at
// 0 .. count - 6: the one ending at the last module is not tested), then the line grade with
// float shares.
int32_t GradeClockSegment(const uint8_t *grades, const uint8_t *flags, int32_t count);

}  // namespace varnix
