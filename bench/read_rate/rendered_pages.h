// The rendered categories of whole pages: several symbols on one image, or none.
#pragma once

#include "category.h"
#include "settings.h"

namespace read_rate {

// Four to forty small symbols on a grid of 130-px cells, each turned its own way.
Category ManySymbols(const Settings &st);

// Busy 3000 x 2000 pages of text, ruled tables and noise photographs with three to five small
// symbols (bench::BusyPage).
Category BusyPages(const Settings &st);

// Busy pages with one to three small symbols under uneven light: a gentle ramp and soft-edged
// shadows hundreds of pixels across (bench::BusyShadedPage).
Category BusyShadedPages(const Settings &st);

// 3000 x 3000 pages of 3 x 3-pixel blocks at grey 40 or 210 with no symbol: whatever a reader
// reports there is wrong (bench::NoisePage).
Category NoisePages(const Settings &st);

}  // namespace read_rate
