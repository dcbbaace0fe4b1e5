// A C++ program built against Varnix through its CMake package (find_package(Varnix)), or
// through add_subdirectory of the source tree. consumer <8-bit BMP> <expected text> decodes the
// image and checks the text.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <varnix.h>

#include "../grey_bitmap.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: consumer <8-bit BMP> <expected text>\n");
        return 2;
    }
    GreyBitmap image{};
    if (!ReadGreyBitmap(argv[1], &image)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const std::unique_ptr<uint8_t, decltype(&std::free)> pixels(image.pixels, &std::free);
    std::vector<uint8_t *> rows;
    for (int32_t r = 0; r < image.rows; ++r) rows.push_back(image.pixels + static_cast<size_t>(r) * image.cols);

    DM_Decoder *decoder = nullptr;
    DM_Options *options = nullptr;
    try {  // connecting and creating raise std::bad_alloc when memory runs out
        decoder = Connect_DM_Decoder(image.rows, image.cols);
        options = Create_DM_OptionsP(decoder, 1, 3, 3, 0, 0, 0, 0, 0, 0);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "out of memory\n");
        Disconnect_DM_Decoder(&decoder);
        return 1;
    }
    const int32_t count = DecodeDM_Bits(options, image.rows, image.cols, rows.data());
    const DM_Info *info = GetDM_Info(options, 0);
    const std::string text = info != nullptr ? std::string(info->text, static_cast<size_t>(info->text_length)) : "";
    const bool ok = count == 1 && info != nullptr && info->rs_errors >= 0 && text == argv[2] &&
                    std::string(info->text - 3, 3) == "]d1";
    std::printf("Varnix %s, C++ consumer: %d symbol(s), text \"%s\"\n", GetDMVersion(), count, text.c_str());
    Delete_DM_Options(&options);
    Disconnect_DM_Decoder(&decoder);
    if (!ok) std::fprintf(stderr, "expected one symbol with \"%s\"\n", argv[2]);
    return ok ? 0 : 1;
}
