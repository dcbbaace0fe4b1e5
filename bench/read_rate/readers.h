// The readers compared: Varnix through its public interface, zxing-cpp and, when it was found at
// build time, libdmtx.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "category.h"
#include "settings.h"
#include "varnix.h"

namespace read_rate {

// What a reader reported for one image: the data of every decoded symbol.
using Reported = std::vector<std::string>;

struct Reader {
    std::string name;
    // Decodes one image; fills `out`. Called with the category's largest image size first
    // (prepare = true, untimed) so that a reader can set itself up.
    std::function<void(Sample &, int32_t max_symbols, int32_t search_mode, Reported *out)> decode;
    std::function<void(int32_t rows, int32_t cols)> prepare;
    std::function<void()> release;
};

// The option record of one call: the benchmark's settings with the call's symbol count,
// grading mask and search mode.
struct VarnixOptions {
    int32_t effort = 0;
    int32_t prefilter = 0;
    int32_t small_module = 0;

    void Fill(int32_t max_symbols, int32_t grading, int32_t search_mode, int32_t mode[9]) const {
        const int32_t m[9] = {max_symbols, 3, 3, effort, grading, search_mode, 0, prefilter, small_module};
        std::copy(m, m + 9, mode);
    }
};

VarnixOptions VarnixOptionsOf(const Settings &st);

// Varnix through its public interface; one decoder for the category, sized for its largest image.
struct VarnixReader {
    DM_Decoder *decoder = nullptr;
    VarnixOptions options;

    void Prepare(int32_t rows, int32_t cols) {
        Release();
        decoder = Connect_DM_Decoder(rows, cols);
    }
    void Release() {
        if (decoder != nullptr) Disconnect_DM_Decoder(&decoder);
    }
    // Creating and deleting the option record is part of the timed call, as for a caller that
    // decodes with changing options; it costs a few microseconds.
    void Decode(Sample &s, int32_t max_symbols, int32_t search_mode, Reported *out) const;
};

// Varnix (through `varnix`, which must outlive the list) and the peers that the settings keep,
// in the tables' order.
std::vector<Reader> MakeReaders(const Settings &st, VarnixReader &varnix);

}  // namespace read_rate
