// Helpers of the quick grading tests: a rendered symbol decoded through the public interface,
// with the views of the decoder's state that the quick grading reads.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "pipeline/decoder_record.h"
#include "grading/grading_inputs.h"
#include "pipeline/grading_driver.h"
#include "support/renderer.h"
#include "varnix.h"

namespace varnix::test {

// A decoder that has just decoded one rendered symbol; it keeps that symbol's state.
class DecodedSymbol {
public:
    DecodedSymbol(const ModuleMatrix &matrix, const RenderSpec &spec, int32_t grading_flags = 0)
        : DecodedSymbol(RenderSymbol(matrix, spec), grading_flags) {}
    explicit DecodedSymbol(const RenderedImage &image, int32_t grading_flags = 0) : image_(image) {
        if (image_.rows <= 0) return;
        decoder_ = Connect_DM_Decoder(image_.rows, image_.cols);
        const int32_t mode[9] = {1, 3, 3, 0, grading_flags, 0, 0, 0, 0};
        DM_Options *options = Create_DM_Options(decoder_, mode);
        std::vector<uint8_t *> rows = image_.RowPointers();
        decoded_ = DecodeDM_Bits(options, image_.rows, image_.cols, rows.data()) == 1;
        if (decoded_) record_ = *GetDM_Info(options, 0);
        Delete_DM_Options(&options);
    }
    ~DecodedSymbol() { Disconnect_DM_Decoder(&decoder_); }
    DecodedSymbol(const DecodedSymbol &) = delete;
    DecodedSymbol &operator=(const DecodedSymbol &) = delete;

    bool decoded() const { return decoded_; }
    const DM_Info &record() const { return record_; }
    DM_Decoder *decoder() const { return decoder_; }
    RenderedImage &image() { return image_; }

    GreyView View() const { return WorkingView(decoder_->image); }
    SymbolGrid Grid() const { return SymbolGridOf(decoder_); }
    BlockGreyRange Blocks() const { return BlockGreyRangeOf(decoder_); }
    uint8_t ink() const { return decoder_->candidate.ink; }

private:
    RenderedImage image_;
    DM_Decoder *decoder_ = nullptr;
    bool decoded_ = false;
    DM_Info record_{};
};

// Axis-aligned rendering with whole-pixel modules.
inline RenderSpec UprightSpec(double module_size) {
    RenderSpec spec;
    spec.module_size = module_size;
    spec.quiet_zone = 3.0;
    spec.supersample = 1;
    return spec;
}

}  // namespace varnix::test
