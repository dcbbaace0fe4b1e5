/*
 * Puts the three readers behind the common Reader interface, where each decode function turns one
 * Sample into the data strings it reports. Varnix goes through a decoder prepared per category and
 * an option record created on each call. zxing-cpp and libdmtx read the pixel buffer directly and
 * need no prepare or release. MakeReaders builds the list with Varnix first.
 */
#include "readers.h"

#include <ZXing/ReadBarcode.h>
#include <ZXing/ZXVersion.h>
#ifdef VARNIX_HAVE_DMTX
#include <dmtx.h>
#endif

namespace read_rate {
namespace {

void DecodeZxing(Sample &s, int32_t max_symbols, Reported *out) {
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::DataMatrix);
    hints.setMaxNumberOfSymbols(max_symbols);
    // ImageView takes width before height, so cols comes before rows; the buffer is read as 8-bit
    // luminance with no row padding.
    const ZXing::ImageView view(s.pixels.data(), s.cols, s.rows, ZXing::ImageFormat::Lum);
    for (const ZXing::Result &r : ZXing::ReadBarcodes(view, hints)) {
        if (!r.isValid()) continue;
        const ZXing::ByteArray &bytes = r.bytes();
        out->emplace_back(bytes.begin(), bytes.end());
    }
}

#ifdef VARNIX_HAVE_DMTX
void DecodeDmtx(Sample &s, int32_t max_symbols, double timeout_ms, Reported *out) {
    DmtxImage *img = dmtxImageCreate(s.pixels.data(), s.cols, s.rows, DmtxPack8bppK);
    if (img == nullptr) return;
    DmtxDecode *dec = dmtxDecodeCreate(img, 1);
    // One deadline covers the whole image, so every region search shares the same timeout_ms
    // budget rather than getting a fresh one per region.
    DmtxTime limit = dmtxTimeAdd(dmtxTimeNow(), static_cast<long>(timeout_ms));
    // The loop stops at max_symbols decoded messages; regions that fail to decode do not count
    // toward it.
    while (dec != nullptr && static_cast<int32_t>(out->size()) < max_symbols) {
        DmtxRegion *reg = dmtxRegionFindNext(dec, &limit);
        if (reg == nullptr) break;
        DmtxMessage *msg = dmtxDecodeMatrixRegion(dec, reg, DmtxUndefined);
        if (msg != nullptr) {
            // The message is copied by its length, so data containing zero bytes stays whole.
            out->emplace_back(reinterpret_cast<const char *>(msg->output), msg->outputIdx);
            dmtxMessageDestroy(&msg);
        }
        dmtxRegionDestroy(&reg);
    }
    if (dec != nullptr) dmtxDecodeDestroy(&dec);
    dmtxImageDestroy(&img);
}
#endif

}  // namespace

VarnixOptions VarnixOptionsOf(const Settings &st) {
    VarnixOptions options;
    options.effort = st.effort;
    options.prefilter = st.prefilter;
    options.small_module = st.small_module;
    return options;
}

void VarnixReader::Decode(Sample &s, int32_t max_symbols, int32_t search_mode, Reported *out) const {
    int32_t mode[9];
    // The grading mask is 0 here, and the category's search mode fills the sixth of the nine mode
    // entries.
    options.Fill(max_symbols, 0, search_mode, mode);
    DM_Options *opt = Create_DM_Options(decoder, mode);
    std::vector<uint8_t *> rows = RowPointers(s);
    DecodeDM_Bits(opt, s.rows, s.cols, rows.data());
    const DM_ImageInfo *summary = GetDM_ImageInfo(opt);
    for (int32_t i = 0; i < summary->symbol_count; ++i) {
        const DM_Info *info = GetDM_Info(opt, i);
        // Skipped records still count in symbol_count, so out can gain fewer strings than
        // symbol_count.
        if (info == nullptr || info->rs_errors < 0 || info->text == nullptr) continue;  // no result
        out->emplace_back(info->text, static_cast<size_t>(info->text_length));
    }
    // Only the option record is deleted here; the decoder stays until Release or the next Prepare.
    Delete_DM_Options(&opt);
}

std::vector<Reader> MakeReaders(const Settings &st, VarnixReader &varnix) {
    std::vector<Reader> readers;
    readers.push_back({"Varnix",
                       [&varnix](Sample &s, int32_t m, int32_t mode, Reported *out) { varnix.Decode(s, m, mode, out); },
                       [&varnix](int32_t r, int32_t c) { varnix.Prepare(r, c); }, [&varnix] { varnix.Release(); }});
    if (st.zxing) {
        // The name carries only the major and minor numbers from the zxing-cpp headers.
        const std::string version = std::to_string(ZXING_VERSION_MAJOR) + "." + std::to_string(ZXING_VERSION_MINOR);
        readers.push_back({"zxing-cpp " + version,
                           [](Sample &s, int32_t m, int32_t, Reported *out) { DecodeZxing(s, m, out); }, nullptr,
                           nullptr});
    }
#ifdef VARNIX_HAVE_DMTX
    if (st.dmtx) {
        // The installed package's version (from its pkg-config file at build time): Debian's
        // libdmtx 0.7.7 still carries 0.7.5 in its header and in dmtxVersion().
        const double timeout_ms = st.dmtx_timeout_ms;
        readers.push_back({std::string("libdmtx ") + VARNIX_DMTX_VERSION,
                           [timeout_ms](Sample &s, int32_t m, int32_t, Reported *out) {
                               DecodeDmtx(s, m, timeout_ms, out);
                           },
                           nullptr, nullptr});
    }
#endif
    return readers;
}

}  // namespace read_rate
