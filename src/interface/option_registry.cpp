// The option records of a decoder: creation with clamped options, the registry, deletion.
#include "interface/option_registry.h"

#include <memory>
#include <new>

#include "core/limits.h"
#include "pipeline/option_record.h"

namespace varnix {

namespace {

// Lets unique_ptr give blocks from AllocBuffer back through FreeBuffer.
struct FreeDeleter {
    void operator()(void *p) const { FreeBuffer(p); }
};

}  // namespace

// Fills a zero-filled record from the options; registers it when the registry has room.
DM_Options *InitDecodeOptions(DM_Options *o, DM_Decoder *decoder, const int32_t *opt_mode) {
    // With no decoder, nothing is allocated or registered.
    if (decoder == nullptr) return o;
    o->opt_mode = ClampOptMode(opt_mode);
    o->decoder = decoder;
    o->image_info.symbol_count = 0;
    o->image_info.image_status = 1;
    // The buffer sizes follow the clamped max_symbols, not the caller's raw value.
    const int32_t n = o->opt_mode.max_symbols;
    // Each buffer is held by a unique_ptr until every allocation has succeeded, so a throw from a
    // later step frees the earlier ones.
    std::unique_ptr<DM_Info, FreeDeleter> results(
        static_cast<DM_Info *>(AllocBuffer(sizeof(DM_Info) * static_cast<std::size_t>(n))));
    std::unique_ptr<uint8_t, FreeDeleter> text(
        static_cast<uint8_t *>(AllocBuffer(static_cast<std::size_t>(TextStoreBytes(n)))));
    InitResultBuffers(decoder, results.get(), n, text.get());
    // The half-size image of the dot-peen passes: a quarter of the largest image's pixels.
    std::unique_ptr<uint8_t, FreeDeleter> half_size;
    if (SearchModeUsesHalfSizeImage(o->opt_mode.search_mode)) {
        std::size_t bytes;
        // When no size can be had for the half-size image, creation fails with std::bad_alloc.
        if (!HalfSizeImageBytes(*decoder, &bytes)) throw std::bad_alloc();
        half_size.reset(static_cast<uint8_t *>(AllocBuffer(bytes)));
    }
    // The buffers pass to the record only here, after all allocations have succeeded.
    o->results = results.release();
    o->results_capacity = n;
    o->text_store = text.release();
    o->half_size_image = half_size.release();
    // When the registry is full, the record is still returned but stays unregistered, so
    // ReleaseOptionRegistry never deletes it.
    if (decoder->registry.options_count < kMaxOptionRecords) {
        decoder->registry.options_list[decoder->registry.options_count++] = o;
        o->registered = true;
    }
    return o;
}

DM_Options *CreateOptions(DM_Decoder *decoder, const int32_t *opt_mode) {
    // If InitDecodeOptions throws, the unique_ptr deletes the record before the exception reaches
    // the caller.
    std::unique_ptr<DM_Options> o(new DM_Options());
    InitDecodeOptions(o.get(), decoder, opt_mode);
    return o.release();
}

void DeleteOptionsRecord(DM_Options *o) {
    // A record made without a decoder has no buffers and no registry entry, so only the record
    // itself is deleted.
    if (o->decoder != nullptr) {
        FreeBuffer(o->text_store);
        FreeBuffer(o->results);
        FreeBuffer(o->half_size_image);
        o->text_store = nullptr;
        o->results = nullptr;
        o->half_size_image = nullptr;
        if (o->registered) {
            DM_Decoder *decoder = o->decoder;
            for (int i = 0; i < decoder->registry.options_count; ++i) {
                if (decoder->registry.options_list[i] == o) {
                    // Later entries move down one place, so the list stays packed and in
                    // registration order. With three entries and the first removed, entries 1 and
                    // 2 move to 0 and 1, the count becomes 2 and slot 2 is set to null.
                    for (int j = i; j + 1 < decoder->registry.options_count; ++j)
                        decoder->registry.options_list[j] = decoder->registry.options_list[j + 1];
                    decoder->registry.options_count -= 1;
                    decoder->registry.options_list[decoder->registry.options_count] = nullptr;
                    break;
                }
            }
        }
    }
    delete o;
}

void ReleaseOptionRegistry(DM_Decoder *decoder) {
    // Registered records go last registered first.
    for (int i = decoder->registry.options_count - 1; i >= 0; --i) {
        DM_Options *o = decoder->registry.options_list[i];
        decoder->registry.options_list[i] = nullptr;
        if (o != nullptr) {
            // Clearing the flag stops DeleteOptionsRecord from searching the list and shifting it
            // while this loop walks it.
            o->registered = false;  // the registry is being emptied here
            DeleteOptionsRecord(o);
        }
    }
    decoder->registry.options_count = 0;
}

}  // namespace varnix
