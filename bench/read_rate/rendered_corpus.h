// The rendered corpus: images made by the test renderer, deterministic for the seed, in the
// categories users meet.
#pragma once

#include <vector>

#include "category.h"
#include "settings.h"

namespace read_rate {

// Every rendered category of the run (the hard ones with --hard), in the tables' order.
std::vector<Category> RenderedCorpus(const Settings &st);

}  // namespace read_rate
