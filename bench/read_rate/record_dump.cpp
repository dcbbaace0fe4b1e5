/*
 * Writes a text record of what the Varnix decoder reports for each image of each category at two
 * grading values, so that the dumps of two builds can be compared line by line. WriteRecordDump
 * opens the file and hands it to DumpRecords. DumpRecords connects one decoder per category and
 * creates and deletes an options object for each image and grading. Each record is a summary line,
 * then one hex line per symbol with its identifier and text.
 */
#include "record_dump.h"

#include <cstddef>

#include "varnix.h"

namespace read_rate {
namespace {

void DumpRecords(std::vector<Category> &cats, const VarnixOptions &options, FILE *out) {
    for (Category &cat : cats) {
        const ImageSize largest = LargestImage(cat.samples);
        // One decoder serves the whole category, sized for its largest image so that every sample
        // fits; it is disconnected only after all the category's samples are done.
        DM_Decoder *decoder = Connect_DM_Decoder(largest.rows, largest.cols);
        for (Sample &s : cat.samples) {
            for (const int32_t grading : {0, 15}) {
                int32_t mode[9];
                // Fill writes the nine mode values from the number of symbols to find, the grading
                // and the category's search mode; a fresh options object is made for each pass.
                options.Fill(SymbolsToFind(s), grading, cat.search_mode, mode);
                DM_Options *opt = Create_DM_Options(decoder, mode);
                std::vector<uint8_t *> rows = RowPointers(s);
                const int32_t ret = DecodeDM_Bits(opt, s.rows, s.cols, rows.data());
                const DM_ImageInfo *summary = GetDM_ImageInfo(opt);
                std::fprintf(out, "%s/%s grading %d: %d | %d %d %d %d\n", cat.name.c_str(), s.name.c_str(), grading, ret,
                             summary->symbol_count, summary->image_status, summary->reserved, summary->prefilter_choice);
                // The loop follows symbol_count but stops at the first null record.
                for (int32_t i = 0; i < summary->symbol_count; ++i) {
                    const DM_Info *info = GetDM_Info(opt, i);
                    if (info == nullptr) break;
                    // Every byte but the text pointer, then the identifier and the text.
                    const auto *bytes = reinterpret_cast<const unsigned char *>(info);
                    // The bytes from text up to rs_errors hold the text pointer, whose value
                    // differs from run to run and would make two otherwise equal dumps differ.
                    const size_t skip_from = offsetof(DM_Info, text), skip_to = offsetof(DM_Info, rs_errors);
                    std::fprintf(out, "  ");
                    for (size_t b = 0; b < sizeof(DM_Info); ++b)
                        if (b < skip_from || b >= skip_to) std::fprintf(out, "%02x", bytes[b]);
                    if (info->text != nullptr) {
                        std::fprintf(out, " [%.3s] ", info->text - 3);
                        // The text goes out raw, text_length bytes, so zero bytes in the data are
                        // written as they are.
                        std::fwrite(info->text, 1, static_cast<size_t>(info->text_length), out);
                    }
                    std::fprintf(out, "\n");
                }
                Delete_DM_Options(&opt);
            }
        }
        Disconnect_DM_Decoder(&decoder);
    }
}

}  // namespace

bool WriteRecordDump(const std::string &path, std::vector<Category> &cats, const VarnixOptions &options) {
    FILE *out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    DumpRecords(cats, options, out);
    std::fclose(out);
    return true;
}

}  // namespace read_rate
