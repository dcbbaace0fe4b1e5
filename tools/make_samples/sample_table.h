// The eight sample images of Brindle: what each one holds and how it is stored.
// Shared by the generator and by the test that runs Brindle on the committed files.
#pragma once

namespace brindle_samples {

enum class Storage {
    Palette1,      // 1-bit palette, Windows header
    Palette4,      // 4-bit palette, Windows header
    Palette8,      // 8-bit palette, Windows header
    Palette8Os2,   // 8-bit palette, OS/2 header
    Rgb24,         // 24-bit, Windows header, bottom-up
    Rgb24TopDown,  // 24-bit, Windows header, rows stored top-down
    Rgb32V4,       // 32-bit, 108-byte Windows header
};

struct Sample {
    const char *file;         // name inside samples/
    const char *data;         // encoded text
    const char *description;  // what the image shows
    Storage storage;
};

inline constexpr Sample kSamples[8] = {
    {"1.bmp", "Varnix sample 1: dark on light", "dark modules on a light label", Storage::Palette8},
    {"2.bmp", "Varnix sample 2: light on dark", "light modules on a dark background", Storage::Rgb24TopDown},
    {"3.bmp", "Varnix sample 3: mirrored", "a mirror image of the symbol", Storage::Palette1},
    {"4.bmp", "Varnix sample 4: rotated, perspective", "rotated and seen at an angle", Storage::Rgb32V4},
    {"5.bmp", "Varnix sample 5: dot-peen", "round dots marked into metal", Storage::Palette4},
    {"6.bmp", "Varnix sample 6: rectangle", "a rectangular symbol", Storage::Palette8Os2},
    {"7.bmp", "Varnix sample 7: damaged", "flipped modules that need Reed-Solomon corrections", Storage::Rgb24},
    {"8.bmp", "Varnix sample 8: low contrast", "low contrast under uneven light", Storage::Palette8},
};

}  // namespace brindle_samples
