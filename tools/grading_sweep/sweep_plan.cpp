/*
 * Builds the ordered case lists that the sweep renders. FirstPlan and GridPlan nest loops over
 * pitch, size, angle or turn, and variant. HalfPlan keeps part of a GridPlan run that has a
 * half-pixel offset. RandomPlan and FamilyPlan draw each case from its own Draw stream, and random
 * data sets, random cases and family cases take separate stream ranges of the same seed.
 */
#include "sweep_plan.h"

#include <iterator>

namespace sweep {
namespace {

constexpr double kFirstAngles[] = {0, 5, 10, 20, 30, 45};
// With `wide` also these: the grading is not symmetric under turns and mirroring (which corner
// is nearest the image origin, which way rounding goes), so one octant does not stand for all.
constexpr double kWideAngles[] = {-60, -45, -30, -15, 60, 75, 90, 135, 200, 300};
// 48 turns of 7.5 degrees cover the full circle.
constexpr int kTurns = 48;
constexpr double kTurnStep = 7.5;
// Streams of the data sets, apart from the random plan's (which counts up from 0), and of the
// distorted families.
constexpr uint64_t kDataStreams = 1ull << 40;
// Random cases take streams 0..n-1, data sets take 2^40 + size index * 1000 + set, and families
// take 2^45 + family * 1000 + render; the ranges stay apart while n is below 2^40 and set and
// render stay below 1000.
constexpr uint64_t kFamilyStreams = 1ull << 45;
constexpr int kFamilySizes[] = {18, 24, 26, 36};
// 36 renders at four per pitch give nine pitches, 6 to 10 px in 0.5 px steps.
constexpr int kPerPitch = kVariantCount;  // one render per variant
constexpr double kFamilyFromPx = 6.0, kFamilyPxStep = 0.5;
constexpr double kKeystoneFrom = 0.03, kKeystoneTo = 0.04;

// The data of set `set` for size `index` of UserSizes(): set 0 the fixed text.
std::string DataOf(size_t index, int set, uint64_t seed) {
    const SizeText &size = UserSizes()[index];
    // Set 0 draws nothing, so the fixed text does not depend on the seed.
    if (set == 0) return size.text;
    // Example: size index 3, set 2 reads stream 2^40 + 3002.
    Draw draw(seed, kDataStreams + index * 1000 + static_cast<uint64_t>(set));
    return RandomData(draw, size.rows, size.cols);
}

}  // namespace

// NaN marks an unset angle, hence isnan rather than a compare. Rows 0 leaves the size unset;
// otherwise rows and cols must both match. A negative variant keeps every variant.
bool PlanFilter::Keeps(const Case &c) const {
    return (std::isnan(deg) || std::fabs(deg - c.deg) < 1e-9) && (rows == 0 || (rows == c.rows && cols == c.cols)) &&
           (variant < 0 || variant == c.variant);
}

std::vector<Case> FirstPlan(double from, double to, double step, bool wide) {
    std::vector<double> angles(std::begin(kFirstAngles), std::end(kFirstAngles));
    if (wide) angles.insert(angles.end(), std::begin(kWideAngles), std::end(kWideAngles));
    std::vector<Case> plan;
    // The pitch accumulates by step, and the 1e-9 slack keeps `to` in the run when repeated
    // additions land a hair above it; step must be positive for the loop to end.
    for (double px = from; px <= to + 1e-9; px += step)
        for (const SizeText &size : FirstSizes())
            for (double deg : angles)
                for (int variant = 0; variant < 3; ++variant) {
                    Case c;
                    c.px = px;
                    c.deg = deg;
                    c.rows = size.rows;
                    c.cols = size.cols;
                    c.variant = variant;
                    c.data = size.text;
                    plan.push_back(c);
                }
    return plan;
}

std::vector<Case> GridPlan(double from, double to, double step, int data_sets, uint64_t seed, const Case &base) {
    std::vector<Case> plan;
    for (double px = from; px <= to + 1e-9; px += step)
        for (size_t s = 0; s < UserSizes().size(); ++s)
            for (int set = 0; set < data_sets; ++set) {
                // The data is drawn once per size and set, so all 48 turns and four variants share
                // it.
                const std::string data = DataOf(s, set, seed);
                for (int turn = 0; turn < kTurns; ++turn)
                    for (int variant = 0; variant < kVariantCount; ++variant) {
                        // Copying base carries placement, offsets, tones, quiet zone,
                        // supersampling and distortions into every case.
                        Case c = base;
                        c.px = px;
                        c.deg = turn * kTurnStep;
                        c.rows = UserSizes()[s].rows;
                        c.cols = UserSizes()[s].cols;
                        c.variant = variant;
                        c.data = data;
                        plan.push_back(c);
                    }
            }
    return plan;
}

std::vector<Case> HalfPlan(int from, int to, bool all_angles, int data_sets, uint64_t seed, int supersample) {
    Case base;
    base.placed = true;
    base.off_row = base.off_col = 0.5;
    base.supersample = supersample;
    std::vector<Case> plan;
    for (Case &c : GridPlan(from, to, 1.0, data_sets, seed, base))
        if (all_angles || std::fmod(c.deg, 90.0) == 0.0) plan.push_back(c);
    return plan;
}

std::vector<Case> RandomPlan(long n, uint64_t seed, int supersample) {
    std::vector<Case> plan;
    for (long i = 0; i < n; ++i) {
        Draw draw(seed, static_cast<uint64_t>(i));
        Case c;
        // The draws run in a fixed order (size, pitch, turn, variant, offsets, tones, quiet zone,
        // data); changing that order changes every case.
        const SizeText &size = UserSizes()[draw.Int(0, static_cast<int>(UserSizes().size()) - 1)];
        c.rows = size.rows;
        c.cols = size.cols;
        c.px = draw.Milli(2.0, 12.0);
        c.deg = draw.Int(0, kTurns - 1) * kTurnStep;
        c.variant = draw.Int(0, kVariantCount - 1);
        c.placed = true;
        c.off_row = draw.Milli(0.0, 0.999);
        c.off_col = draw.Milli(0.0, 0.999);
        c.dark = draw.Int(20, 60);
        c.light = draw.Int(180, 240);
        // 0.5 times 2..8 gives 1 to 4 modules in half steps.
        c.quiet = 0.5 * draw.Int(2, 8);
        c.supersample = supersample;
        c.data = RandomData(draw, c.rows, c.cols);
        plan.push_back(c);
    }
    return plan;
}

const char *const kFamilyNames[kFamilyCount] = {"warp", "perspective"};

std::vector<Case> FamilyPlan(Family family, uint64_t seed, double warp, double warp_period, int supersample) {
    std::vector<Case> plan;
    const int family_index = static_cast<int>(family);
    for (int i = 0; i < kFamilyRenders; ++i) {
        Draw draw(seed, kFamilyStreams + static_cast<uint64_t>(family_index) * 1000 + static_cast<uint64_t>(i));
        Case c;
        // With i = 4 * pitch + variant, the size index (i + pitch) % 4 equals (pitch + variant) %
        // 4, so each pitch meets all four sizes once; i = 5 gives 6.5 px, variant light, 26 x 26.
        const int pitch = i / kPerPitch;
        c.px = kFamilyFromPx + kFamilyPxStep * pitch;
        c.variant = i % kVariantCount;
        c.rows = c.cols = kFamilySizes[(i + pitch) % std::size(kFamilySizes)];
        for (const SizeText &size : UserSizes())
            if (size.rows == c.rows && size.cols == c.cols) c.data = size.text;
        c.deg = draw.Int(0, kTurns - 1) * kTurnStep;
        c.placed = true;
        c.off_row = draw.Milli(0.0, 0.999);
        c.off_col = draw.Milli(0.0, 0.999);
        c.supersample = supersample;
        if (family == Family::kWarp) {
            c.warp = warp;
            c.warp_period = warp_period;
        } else {
            // A magnitude of 0.030 to 0.040 is drawn and then a random sign, first for columns and
            // then for rows; the warp family draws neither.
            c.persp_x = draw.Milli(kKeystoneFrom, kKeystoneTo) * (draw.Int(0, 1) ? 1 : -1);
            c.persp_y = draw.Milli(kKeystoneFrom, kKeystoneTo) * (draw.Int(0, 1) ? 1 : -1);
        }
        plan.push_back(c);
    }
    return plan;
}

}  // namespace sweep
