// Test symbol renderer: encodes data into an ECC200 Data Matrix with libzint and
// draws it into an 8-bit grey image with exactly known geometry and degradations.
//
// Conventions
// - Pixel (r, c) covers the square [r, r+1) x [c, c+1); its centre is (r + 0.5, c + 0.5).
//   All reported coordinates are continuous (row, column) in that frame.
// - Standard view: the symbol upright, finder "L" along the left and bottom sides.
// - The module matrix is kept in the decoder's orientation: module (0, 0) is the L corner,
//   row 0 is the solid bottom row of the standard view, column 0 the solid left column,
//   the last row and column are the clock tracks; 1 = dark (ink) module.
// - Outline corners P0..P3 are the outer corners of the module area (quiet zone
//   excluded), ordered as the decoder orders them: P1 is the L corner, P0P1 and P1P2
//   are the solid sides, and (P1 - P0) x (P3 - P0) = dr1 * dc3 - dc1 * dr3 > 0.
//   Upright, not mirrored: P0 top-left, P1 bottom-left, P2 bottom-right, P3 top-right.
//   When the image is mirrored, P1P2 runs along the solid column instead of the solid row.
// - Everything is deterministic for a given seed.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace varnix::test {

struct PixelPoint {
    double row = 0.0;
    double col = 0.0;
};

// What to encode. `data` may hold any bytes (its length is explicit).
struct EncodeSpec {
    std::string data;
    int rows = 0;              // forced size in modules (both 0: automatic)
    int cols = 0;
    bool square_only = false;  // automatic size: squares only (otherwise rectangles allowed)
    bool gs1 = false;          // GS1 mode: data in bracketed AI form, e.g. "[01]09501101530003"
    int eci = 0;               // ECI designator (0: none)
    bool reader_init = false;  // reader initialisation (programming) symbol
    int sa_index = 0;          // structured append: 1-based position (used when sa_count >= 2)
    int sa_count = 0;          // structured append: number of symbols (0: none)
    std::string sa_id;         // structured append file id, zint form: digits of id1 * 1000 + id2
                               // (each 1..254), e.g. "17042"; "" for none
};

struct ModuleMatrix {
    int rows = 0;              // 0 on failure
    int cols = 0;
    std::vector<uint8_t> bits; // rows * cols, row-major, decoder orientation
    std::string error;         // zint's message on failure

    bool ok() const { return rows > 0; }
    uint8_t at(int r, int c) const { return bits[static_cast<size_t>(r) * cols + c]; }
    uint8_t& at(int r, int c) { return bits[static_cast<size_t>(r) * cols + c]; }
};

// Encodes with libzint. On failure returns rows = cols = 0 and the message in `error`.
ModuleMatrix EncodeSymbol(const EncodeSpec& spec);

// Shorthand: plain byte data, automatic size (rectangles allowed unless square_only),
// or forced size rows x cols.
ModuleMatrix EncodeText(const std::string& data, int rows = 0, int cols = 0);

// The matrix with rows and columns swapped: the module matrix of the mirror image, as the
// decoder reads it (a failed matrix stays failed).
ModuleMatrix Transposed(const ModuleMatrix& matrix);

// A filled rectangle painted over the image before blur and noise.
// In pixels: [top, bottom) x [left, right). With in_modules, the rectangle is in
// decoder module coordinates (row 0 = solid row, may be fractional, may extend
// outside the symbol) and follows the symbol's geometry.
struct Occlusion {
    double top = 0, left = 0, bottom = 0, right = 0;
    int level = 128;
    bool in_modules = false;
};

struct RenderSpec {
    // Geometry, affine mode (used when use_corners is false).
    double module_size = 6.0;     // pixels per module (module pitch), fractional allowed
    double scale_x = 1.0;         // anisotropic scale along the symbol's columns
    double scale_y = 1.0;         // ... and along its rows
    double rotation_deg = 0.0;    // counter-clockwise as seen on screen (rows down)
    double perspective_x = 0.0;   // keystone: > 0 shrinks the right side (about 1/(1+p))
    double perspective_y = 0.0;   // keystone: > 0 shrinks the bottom side
    bool mirror = false;          // transpose the symbol (mirror image)
    double offset_row = 0.0;      // symbol centre relative to the canvas centre, pixels
    double offset_col = 0.0;

    // Geometry, corner mode: the standard view's top-left, L corner (bottom-left),
    // bottom-right and top-right outline corners land on these pixels (homography).
    // Give them with a negative orientation to get a mirrored symbol.
    bool use_corners = false;
    PixelPoint corners[4];

    // Canvas. 0 x 0: just large enough for the symbol plus its quiet zone (affine mode:
    // symbol centred, offsets ignored; corner mode: from the origin to the corners'
    // bounding box plus quiet zone).
    int canvas_rows = 0;
    int canvas_cols = 0;
    double quiet_zone = 2.0;      // modules of light margin around the symbol
    int surround = -1;            // grey outside the quiet zone (-1: same as the quiet zone)

    // Tones. Inversion swaps them (light modules on a dark background).
    int dark = 20;
    int light = 230;
    bool invert = false;

    // Marking.
    double print_growth = 0.0;    // dark modules grow (> 0) or shrink (< 0) by this fraction of a module
    double dot_diameter = 0.0;    // > 0: each dark module is a round dot of this diameter (modules,
                                  // at most about 1.5); print_growth is then ignored
    double dot_jitter = 0.0;      // random dot centre displacement, modules (uniform +-, keep <= 0.25)

    // Bending, in module units of the standard view (x along the columns, y down the rows from
    // the clock row). The outline corners reported stay those of the straight grid.
    double wave_amplitude = 0.0;  // content moved by A sin(2 pi y / P) along x and A sin(2 pi x / P) along y
    double wave_period = 0.0;     // P, modules (0: no wave)
    double bow = 0.0;             // clock column side (right in the standard view) bowed outward by this
                                  // at its middle, parabolic along it, fading to 0 at the solid column

    // Damage. Module flips toggle modules (decoder orientation) before drawing.
    std::vector<std::pair<int, int>> flips;
    std::vector<Occlusion> occlusions;

    // Degradations, applied in this order after drawing.
    double illumination = 0.0;    // multiplicative ramp: gain from 1 - a/2 to 1 + a/2 across the canvas
    double illumination_deg = 0.0;// ramp direction (0: increases to the right)
    double blur_sigma = 0.0;      // Gaussian blur, pixels
    double noise_sigma = 0.0;     // additive Gaussian noise, grey levels
    double salt_pepper = 0.0;     // fraction of pixels set to 0 or 255

    int supersample = 4;          // subsamples per pixel side
    uint32_t seed = 1;
};

struct RenderedImage {
    int rows = 0;
    int cols = 0;
    std::vector<uint8_t> pixels;  // rows * cols, contiguous
    PixelPoint corners[4];        // true outline P0..P3 (see conventions above)
    bool mirrored = false;        // the symbol appears mirrored in the image
    int symbol_rows = 0;          // size in modules
    int symbol_cols = 0;
    double homography[9] = {};    // standard-view module coords (x = col, y = row from top,
                                  // in modules) -> (col, row, w) pixels, row-major

    uint8_t at(int r, int c) const { return pixels[static_cast<size_t>(r) * cols + c]; }
    // Row pointers for DecodeDM_Bits (valid while this image lives and is not resized).
    std::vector<uint8_t*> RowPointers();
    // Pixel position of a point given in decoder module coordinates (row 0 = solid row,
    // fractional; (i + 0.5, j + 0.5) is the centre of module (i, j)).
    PixelPoint ModuleToPixel(double module_row, double module_col) const;
};

// Renders a module matrix (decoder orientation). Returns an empty image (rows 0) for a
// failed matrix, a degenerate corner quad, or a canvas above 32768 pixels a side (e.g. a
// perspective so strong that the quiet zone reaches the vanishing line).
RenderedImage RenderSymbol(const ModuleMatrix& matrix, const RenderSpec& spec);

// Darkens a grey image beyond a straight edge through (centre_row, centre_col) whose normal
// points at `angle` radians (0: towards larger columns, pi/2: towards larger rows): over a soft
// edge `soft` pixels wide each grey falls to `depth` of itself (rounded to the nearest grey).
void ApplyShadowEdge(std::vector<uint8_t>& pixels, int rows, int cols, double centre_row, double centre_col,
                     double angle, double depth, double soft);

// Writes a grey image (rows x cols, contiguous) as binary PGM (for looking at failures).
bool WritePgm(const std::vector<uint8_t>& pixels, int rows, int cols, const std::string& path);
bool WritePgm(const RenderedImage& image, const std::string& path);

}  // namespace varnix::test
