/*
 * Maps a sweep Case onto the renderer's spec and module matrix, prints the flags that reproduce
 * it, holds the fixed size-and-text tables, and supplies seeded random numbers and data. SpecOf
 * derives invert and mirror from the variant number. For placed cases it also sizes an even canvas
 * that holds the turned symbol plus its offset. Draw seeds one mt19937_64 from a seed and a stream
 * number mixed by SplitMix, and RandomData draws through a Draw, so every plan built on them can
 * be repeated.
 */
#include "sweep_case.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace sweep {

// The index is the variant number: Inverted and Mirrored below read bit 0 as light on dark and bit
// 1 as mirrored, so 3 is both.
const char *const kVariantNames[kVariantCount] = {"dark", "light", "mirror", "light-mirror"};

int VariantIndex(const char *name) {
    for (int v = 0; v < kVariantCount; ++v)
        if (!std::strcmp(kVariantNames[v], name)) return v;
    return -1;
}

namespace {

constexpr double kPi = 3.14159265358979323846;

bool Inverted(int variant) { return variant == 1 || variant == 3; }
bool Mirrored(int variant) { return variant == 2 || variant == 3; }

// The smallest even length that holds `extent` pixels with one pixel to spare on either side.
int EvenCanvas(double extent) { return 2 * static_cast<int>(std::ceil(extent / 2.0)) + 2; }

// The SplitMix64 mixing step: nearby inputs such as consecutive stream numbers come out as
// unrelated 64-bit values.
uint64_t SplitMix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

varnix::test::RenderSpec SpecOf(const Case &c) {
    varnix::test::RenderSpec spec;
    spec.module_size = c.px;
    spec.rotation_deg = c.deg;
    spec.quiet_zone = c.quiet;
    spec.invert = Inverted(c.variant);
    spec.mirror = Mirrored(c.variant);
    spec.dark = c.dark;
    spec.light = c.light;
    spec.supersample = c.supersample;
    spec.wave_amplitude = c.warp;
    // The period is zero when there is no warp; otherwise it is the case's period, or the symbol's
    // column count when that is 0 or negative.
    spec.wave_period = c.warp == 0.0 ? 0.0 : c.warp_period > 0.0 ? c.warp_period : c.cols;
    spec.perspective_x = c.persp_x;
    spec.perspective_y = c.persp_y;
    spec.print_growth = c.growth;
    if (c.placed) {
        // The quiet zone's outline turned: its extent along the canvas columns and rows. The
        // mirror transposes the symbol before it is turned.
        // A keystone enlarges the near sides by up to 1 / (1 - (|px| + |py|) / 2).
        const double grow = 1.0 / std::max(0.1, 1.0 - 0.5 * (std::fabs(c.persp_x) + std::fabs(c.persp_y)));
        // Example: 10 x 10, quiet 3, px 6, no keystone gives w = h = (10 + 6) * 6 = 96 pixels; the
        // 0.1 floor caps grow at 10 once the keystones sum to 1.8 or more.
        double w = (c.cols + 2.0 * c.quiet) * c.px * grow, h = (c.rows + 2.0 * c.quiet) * c.px * grow;
        if (spec.mirror) std::swap(w, h);
        // Absolute cosine and sine give the bounding box of the turned rectangle for any angle,
        // negative or past 90 degrees.
        const double t = c.deg * kPi / 180.0, cs = std::fabs(std::cos(t)), sn = std::fabs(std::sin(t));
        // A margin of one pixel beyond the offset's reach; an even canvas puts its centre on a
        // pixel corner, so offset 0 puts whole-pixel edges of an upright symbol on pixel edges.
        spec.canvas_cols = EvenCanvas(cs * w + sn * h + 2.0);
        // Continuing the example at 0 degrees, 96 + 2 = 98 gives 100 x 100; at 45 degrees, 0.7071
        // * 192 + 2 ≈ 137.8 gives 140 x 140.
        spec.canvas_rows = EvenCanvas(sn * w + cs * h + 2.0);
        spec.offset_row = c.off_row;
        spec.offset_col = c.off_col;
    }
    return spec;
}

varnix::test::ModuleMatrix MatrixOf(const Case &c) { return varnix::test::EncodeText(c.data, c.rows, c.cols); }

// Pitch, turn, size and variant come first, then only the optional flags whose values are not the
// defaults, then tones, quiet zone and supersampling, with the quoted data last; three decimals
// print pitches and offsets from Draw::Milli exactly.
std::string CaseFlags(const Case &c) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "--px %.3f --deg %.1f --size %dx%d --variant %s", c.px, c.deg, c.rows, c.cols,
                  kVariantNames[c.variant]);
    std::string out = buf;
    if (c.placed) {
        std::snprintf(buf, sizeof buf, " --offset %.3f,%.3f", c.off_row, c.off_col);
        out += buf;
    }
    if (c.warp != 0.0) {
        std::snprintf(buf, sizeof buf, " --warp %.3f --warp-period %.3f", c.warp, c.warp_period);
        out += buf;
    }
    if (c.persp_x != 0.0 || c.persp_y != 0.0) {
        std::snprintf(buf, sizeof buf, " --perspective %.4f,%.4f", c.persp_x, c.persp_y);
        out += buf;
    }
    if (c.growth != 0.0) {
        std::snprintf(buf, sizeof buf, " --growth %.3f", c.growth);
        out += buf;
    }
    std::snprintf(buf, sizeof buf, " --tones %d,%d --quiet %.1f --ss %d --data '", c.dark, c.light, c.quiet,
                  c.supersample);
    out += buf;
    out += c.data;  // letters, digits and spaces only: safe inside single quotes
    out += "'";
    return out;
}

const std::vector<SizeText> &FirstSizes() {
    static const std::vector<SizeText> sizes = {
        {10, 10, "A1"},
        {12, 12, "SWEEP"},
        {18, 18, "GRADING SWEEP 01"},
        {8, 32, "SWEEP8X32"},
        {12, 26, "SWEEP 12X26 ABC"},
        {16, 48, "SWEEP 16X48 ABCDEFGH"},
        {26, 26, "GRADING SWEEP 26X26 0123456789"},
        {36, 36, "GRADING SWEEP 36X36 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ"}};
    return sizes;
}

// Order matters: plans draw sizes by index and number data streams by index, so reordering or
// inserting entries changes the sizes and data of existing plans.
const std::vector<SizeText> &UserSizes() {
    static const std::vector<SizeText> sizes = {
        {10, 10, "A1"},
        {12, 12, "SWEEP"},
        {14, 14, "SWEEP 14"},
        {18, 18, "GRADING SWEEP 01"},
        {24, 24, "GRADING SWEEP 24X24 01234"},
        {26, 26, "GRADING SWEEP 26X26 0123456789"},
        {36, 36, "GRADING SWEEP 36X36 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        {52, 52,
         "GRADING SWEEP 52X52 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 abcdefghijklmnopqrstuvwxyz "
         "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789"},
        {8, 18, "ZU7L"},
        {8, 32, "SWEEP8X32"},
        {12, 26, "SWEEP 12X26 ABC"},
        {12, 36, "SWEEP 12X36 ABCDEFG"},
        {16, 36, "SWEEP 16X36 ABCDEFGHIJ"},
        {16, 48, "SWEEP 16X48 ABCDEFGH"}};
    return sizes;
}

// The seed is mixed, XORed with the stream times an odd constant, and mixed again, so each (seed,
// stream) pair starts its own engine state.
Draw::Draw(uint64_t seed, uint64_t stream) : engine_(SplitMix(SplitMix(seed) ^ (stream * 0xD1B54A32D192ED03ull))) {}

double Draw::Uniform() { return static_cast<double>(engine_() >> 11) / 9007199254740992.0; }

// The span is formed in 64 bits so hi - lo + 1 cannot overflow int; for Int(0, 61) it is 62, the
// scaled draw truncates to 0..61, and % span keeps the result below span.
int Draw::Int(int lo, int hi) {
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo) + 1;
    return lo + static_cast<int>(static_cast<uint64_t>(Uniform() * static_cast<double>(span)) % span);
}

double Draw::Milli(double lo, double hi) {
    // Both bounds are rounded to thousandths and a whole count of them is drawn: Milli(2.0, 12.0)
    // picks from 2000..12000, so 6543 gives 6.543.
    return Int(static_cast<int>(std::lround(lo * 1000.0)), static_cast<int>(std::lround(hi * 1000.0))) / 1000.0;
}

std::string RandomData(Draw &draw, int rows, int cols) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Uniform up to a rough capacity of one character per eight modules, shortened until it fits.
    int length = std::max(1, static_cast<int>(draw.Uniform() * rows * cols / 8.0) + 1);
    std::string data;
    // Int(0, 61) covers the 62 letters and digits and never reaches the terminating NUL.
    for (int i = 0; i < length; ++i) data.push_back(kAlphabet[draw.Int(0, 61)]);
    while (data.size() > 1 && !varnix::test::EncodeText(data, rows, cols).ok()) data.resize(data.size() * 3 / 4);
    return data;
}

}  // namespace sweep
