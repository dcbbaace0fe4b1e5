#include "pipeline/result_writer.h"

#include <cstring>

#include "codec/codec_workspace.h"
#include "core/corner_mapping.h"
#include "pipeline/grading_driver.h"

namespace varnix {

namespace {

// Size, flags, ink and the corners mapped back to the caller's pixels.
void StoreGeometry(const DM_Decoder *decoder, DM_Info *rec) {
    rec->symbol_rows = decoder->matrix.module_rows;
    rec->symbol_cols = decoder->matrix.module_cols;
    rec->half_resolution = decoder->state.half_res_pass;
    rec->mirrored = decoder->matrix.transposed;
    rec->ink_value = decoder->candidate.ink;
    for (int k = 0; k < 4; ++k) {
        PointF p = MapCornerToCaller(decoder->candidate.outline[k], decoder->state.half_res_pass != 0,
                                     decoder->dot.shift, FrameShift(decoder), decoder->call.active_opt_mode.effort);
        rec->corners[k].row = p.row;
        rec->corners[k].col = p.col;
    }
}

// The text entry at `text_offset` of the text store: the identifier, the data and the
// terminating zero. The search checks the room before it stores; the bound here keeps a
// mistake there from writing past the store.
void StoreText(const DM_Decoder *decoder, DM_Info *rec, int32_t text_offset) {
    const CodecWorkspace *cw = decoder->codec;
    int32_t length = cw->decoded_length;
    int64_t end = static_cast<int64_t>(text_offset) + length + 1;
    if (length >= kIdentifierLength && length < kTextBytes && text_offset >= 0 && end <= decoder->call.text_capacity) {
        uint8_t *entry = decoder->call.active_text_store + text_offset;
        std::memcpy(entry, cw->id_and_text, static_cast<std::size_t>(length) + 1);
        entry[length] = 0;
        rec->text = reinterpret_cast<char *>(entry + kIdentifierLength);
        rec->text_length = length - kIdentifierLength;
    }
}

// Structured-append fields: total 255 for reader programming, the symbol's own values when it
// is part of a structured append, 0 otherwise.
void StoreStructuredAppend(const CodecWorkspace *cw, DM_Info *rec) {
    rec->append_total = 0;
    rec->append_position = 0;
    rec->append_file_id1 = 0;
    rec->append_file_id2 = 0;
    if (cw->reader_programming != 0) {
        rec->append_total = 255;
    } else if (cw->sa_total > 0) {
        rec->append_total = cw->sa_total;
        rec->append_position = cw->sa_position;
        rec->append_file_id1 = cw->sa_file_id1;
        rec->append_file_id2 = cw->sa_file_id2;
    }
}

}  // namespace

void StoreSymbolResult(DM_Decoder *decoder, int32_t index, int32_t result, int32_t text_offset) {
    DM_Info *rec = decoder->call.active_results + index;
    InitResultRecord(decoder, rec);
    rec->rs_errors = result;
    if (decoder->candidate.corner_count != 4) {
        rec->symbol_rows = -1;
        rec->symbol_cols = -1;
        return;
    }
    StoreGeometry(decoder, rec);
    if (result >= 0) {
        StoreText(decoder, rec, text_offset);
        StoreStructuredAppend(decoder->codec, rec);
    }
    GradeRecord(decoder, rec, result);
}

bool DecodedTextFits(const DM_Decoder *decoder) {
    return static_cast<int64_t>(decoder->state.text_offset) + decoder->codec->decoded_length <
           decoder->call.text_capacity;
}

bool AppendSymbolResult(DM_Decoder *decoder, int32_t result) {
    if (decoder->state.stored_count >= decoder->call.active_opt_mode.max_symbols) return false;  // never write past the array
    const int32_t length = decoder->codec->decoded_length;
    StoreSymbolResult(decoder, decoder->state.stored_count, result, decoder->state.text_offset);
    decoder->state.stored_count = static_cast<int16_t>(decoder->state.stored_count + 1);
    decoder->state.text_offset += length + 1;
    return true;
}

}  // namespace varnix
