// Reach of the decode fuzz target: with VARNIX_FUZZ_REACH defined (the fuzz_decode_reach
// build), CountReach tallies each decode call by the options its record ran with (as clamped)
// and by whether it decoded a symbol, and the table is printed to standard error when the
// process exits. In the normal build CountReach does nothing.
#pragma once

#include "varnix.h"

#ifndef VARNIX_FUZZ_REACH

inline void CountReach(DM_Options *, bool) {}

#else

#include <cstdint>
#include <cstdio>

namespace fuzz_reach {

struct Tally {
    long calls = 0;
    long decoded = 0;       // calls that stored at least one decoded symbol
    long half_res = 0;      // ... of which one was read by a dot-peen pass
};

// Rows of the table, in print order.
enum Row : int {
    kEffort0,
    kSearchMode0 = kEffort0 + 7,
    kPrefilter0 = kSearchMode0 + 4,
    kPrefilterAbove = kPrefilter0 + 7,  // values above 6 stay as given and filter nothing
    kMaskNone,
    kMaskQuick,
    kMaskFull,
    kMaskFullRefined,  // 0xFFFF with decoder option 1002 on
    kPolarity1,
    kReading1 = kPolarity1 + 3,
    kSmall0 = kReading1 + 3,
    kRowCount = kSmall0 + 2
};

struct Table {
    Tally all;
    Tally rows[kRowCount];

    ~Table() { Print(); }

    void Add(int row, bool decoded, bool half_res) {
        Tally &t = rows[row];
        ++t.calls;
        t.decoded += decoded;
        t.half_res += half_res;
    }

    void Line(const char *label, const Tally &t) const {
        const double share = all.calls > 0 ? 100.0 * static_cast<double>(t.calls) / static_cast<double>(all.calls) : 0.0;
        const double rate = t.calls > 0 ? 100.0 * static_cast<double>(t.decoded) / static_cast<double>(t.calls) : 0.0;
        std::fprintf(stderr, "  %-22s %9ld %6.1f %% %9ld %6.1f %% %9ld\n", label, t.calls, share, t.decoded, rate,
                     t.half_res);
    }

    void Print() const {
        std::fprintf(stderr, "\nfuzz_decode reach: %ld decode calls, %ld decoded a symbol\n", all.calls, all.decoded);
        std::fprintf(stderr, "  %-22s %9s %8s %9s %8s %9s\n", "option value", "calls", "share", "decoded", "rate",
                     "dot-peen");
        char label[40];
        for (int i = 0; i < 7; ++i) {
            std::snprintf(label, sizeof label, "effort %d", i);
            Line(label, rows[kEffort0 + i]);
        }
        for (int i = 0; i < 4; ++i) {
            std::snprintf(label, sizeof label, "search mode %d", i);
            Line(label, rows[kSearchMode0 + i]);
        }
        for (int i = 0; i < 7; ++i) {
            std::snprintf(label, sizeof label, "prefilter %d", i);
            Line(label, rows[kPrefilter0 + i]);
        }
        Line("prefilter above 6", rows[kPrefilterAbove]);
        Line("grading 0", rows[kMaskNone]);
        Line("grading 1..0xFFFE", rows[kMaskQuick]);
        Line("grading 0xFFFF", rows[kMaskFull]);
        Line("grading 0xFFFF, 1002", rows[kMaskFullRefined]);
        for (int i = 0; i < 3; ++i) {
            std::snprintf(label, sizeof label, "polarity %d", i + 1);
            Line(label, rows[kPolarity1 + i]);
        }
        for (int i = 0; i < 3; ++i) {
            std::snprintf(label, sizeof label, "reading mode %d", i + 1);
            Line(label, rows[kReading1 + i]);
        }
        for (int i = 0; i < 2; ++i) {
            std::snprintf(label, sizeof label, "small module %d", i);
            Line(label, rows[kSmall0 + i]);
        }
    }
};

inline Table &TheTable() {
    static Table table;
    return table;
}

}  // namespace fuzz_reach

// Tallies the call just made on `o`; `refined_centres` tells whether decoder option 1002 is on.
inline void CountReach(DM_Options *o, bool refined_centres) {
    using namespace fuzz_reach;
    const DM_OptMode *m = GetDM_OptMode(o);
    const DM_ImageInfo *info = GetDM_ImageInfo(o);
    bool decoded = false, half_res = false;
    for (int32_t i = 0; i < info->symbol_count; ++i) {
        const DM_Info *r = GetDM_Info(o, i);
        if (r->rs_errors < 0) continue;
        decoded = true;
        half_res = half_res || r->half_resolution == 1;
    }
    Table &t = TheTable();
    ++t.all.calls;
    t.all.decoded += decoded;
    t.all.half_res += half_res;
    t.Add(kEffort0 + m->effort, decoded, half_res);
    t.Add(kSearchMode0 + m->search_mode, decoded, half_res);
    t.Add(m->prefilter <= 6 ? kPrefilter0 + m->prefilter : kPrefilterAbove, decoded, half_res);
    const int mask = m->grading_flags == 0            ? kMaskNone
                     : m->grading_flags != 0xFFFF     ? kMaskQuick
                     : refined_centres                ? kMaskFullRefined
                                                      : kMaskFull;
    t.Add(mask, decoded, half_res);
    t.Add(kPolarity1 + m->polarity - 1, decoded, half_res);
    t.Add(kReading1 + m->reading_mode - 1, decoded, half_res);
    t.Add(kSmall0 + m->small_module, decoded, half_res);
}

#endif
