/*
 * Random printable data is encoded into a fixed symbol size, cutting the data to three quarters on
 * each failed encode until it fits or one character is left.
 */
#include "common/random_symbols.h"

#include <algorithm>

namespace bench {
namespace {

// Random printable data that fills about three quarters of the size's data codewords.
std::string RandomData(Random &rng, const SymbolSize &size) {
    static const char kChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz -.";
    const int length = std::max(1, size.data_codewords * 3 / 4);
    std::string s;
    // The size minus one leaves out the string's terminating null.
    for (int i = 0; i < length; ++i) s.push_back(kChars[rng.Next() % (sizeof kChars - 1)]);
    return s;
}

}  // namespace

varnix::test::ModuleMatrix EncodeRandom(Random &rng, const SymbolSize &size, std::string *data) {
    *data = RandomData(rng, size);
    for (;;) {
        varnix::test::ModuleMatrix m = varnix::test::EncodeText(*data, size.rows, size.cols);
        // At one character the matrix is returned even if it failed.
        if (m.ok() || data->size() <= 1) return m;
        // For example 13 characters go 9, 6, 4, 3, 2, 1.
        data->resize(data->size() * 3 / 4);
    }
}

}  // namespace bench
