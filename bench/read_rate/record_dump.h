// The record dump: every field of every Varnix record of every image, decoded without and with the
// quick grading, to compare the results of two builds byte for byte.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "category.h"
#include "readers.h"

namespace read_rate {

// Writes the dump of every image of `cats` to the file `path`; false, with a message, when the
// file cannot be written.
bool WriteRecordDump(const std::string &path, std::vector<Category> &cats, const VarnixOptions &options);

}  // namespace read_rate
