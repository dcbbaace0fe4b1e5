// Deterministic random numbers, the ECC200 sizes, and symbols of random data in a given size: what
// the rendered images of the benchmarks are made of.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "support/renderer.h"

namespace bench {

// The seed of a rendered category: category `salt` of the run seed `seed` draws from
// Random(CategorySeed(seed, salt)), independent of the other categories.
constexpr uint32_t CategorySeed(uint32_t seed, uint32_t salt) { return seed * 7919u + salt; }

// Deterministic random numbers, the same on every platform for a seed.
class Random {
public:
    explicit Random(uint32_t seed) : engine_(seed) {}
    double Uniform(double lo, double hi) { return lo + (hi - lo) * (engine_() >> 8) * (1.0 / 16777216.0); }
    int Int(int lo, int hi) { return lo + static_cast<int>(engine_() % static_cast<uint32_t>(hi - lo + 1)); }
    bool Coin() { return (engine_() & 1u) != 0; }
    uint32_t Next() { return engine_(); }

private:
    std::mt19937 engine_;
};

// The 30 ECC200 sizes with their data codeword counts (ISO/IEC 16022, Table 7).
struct SymbolSize {
    int rows;
    int cols;
    int data_codewords;
};
constexpr SymbolSize kSizes[30] = {
    {10, 10, 3},      {12, 12, 5},      {14, 14, 8},      {16, 16, 12},     {18, 18, 18},    {20, 20, 22},
    {22, 22, 30},     {24, 24, 36},     {26, 26, 44},     {32, 32, 62},     {36, 36, 86},    {40, 40, 114},
    {44, 44, 144},    {48, 48, 174},    {52, 52, 204},    {64, 64, 280},    {72, 72, 368},   {80, 80, 456},
    {88, 88, 576},    {96, 96, 696},    {104, 104, 816},  {120, 120, 1050}, {132, 132, 1304}, {144, 144, 1558},
    {8, 18, 5},       {8, 32, 10},      {12, 26, 16},     {12, 36, 22},     {16, 36, 32},    {16, 48, 49}};
constexpr int kSmallSizes = 10;  // the first ten squares, 10 x 10 to 32 x 32

// Encodes random printable data, about three quarters of the size's data codewords, in the given
// size (shorter data when zint needs more room); the data goes to `data`.
varnix::test::ModuleMatrix EncodeRandom(Random &rng, const SymbolSize &size, std::string *data);

}  // namespace bench
