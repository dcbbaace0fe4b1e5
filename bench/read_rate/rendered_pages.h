// The rendered categories of several symbols on one image.
#pragma once

#include "category.h"
#include "settings.h"

namespace read_rate {

// Four to forty small symbols on a grid of 130-px cells, each turned its own way.
Category ManySymbols(const Settings &st);

// A busy 3000 x 2000 page: lines of glyph-like strokes, ruled tables, grey photographs of
// noise, and three to five small symbols placed on clear patches.
Category BusyPages(const Settings &st);

}  // namespace read_rate
