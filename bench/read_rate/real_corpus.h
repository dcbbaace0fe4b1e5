// Folders of real images with their expected data beside them (X.bmp with X.txt or X.bin, as in
// ../shared/corpus), and the crop and border that every image may get.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "category.h"

namespace read_rate {

// Adds a category for every subfolder of each folder that holds images with expected data, and
// one for the images directly in the folder; false (with a message) when a folder is missing.
bool AddCorpusFolders(const std::vector<std::string> &dirs, std::vector<Category> *cats);

// Cuts a rendered one-symbol image down to the pixels that the symbol's bounding box touches and
// `margin` pixels on every side, as far as the image reaches.
void CropToSymbol(Sample &s, int margin);

// Surrounds the image with a border of `pad` pixels of the given grey.
void AddBorder(Sample &s, int pad, uint8_t grey);

}  // namespace read_rate
