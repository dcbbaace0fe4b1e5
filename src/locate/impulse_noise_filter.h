// Despeckling of the working image (search mode 2): isolated specks are replaced by the mean of
// their 5 x 5 neighbourhood, then single-pixel impulses along rows and columns are flattened.
#pragma once

#include <cstdint>

#include "core/grey_view.h"

namespace varnix {

// Search mode of the option record that asks for despeckling.
constexpr int32_t kSearchModeDespeckle = 2;

// In place on the image, in four steps, each byte-identical to its own description:
// 1. outlier sweep: where |25 p - S| >= 4335 (S the 5 x 5 sum) the pixel becomes S / 25; the
//    value of centre (y, x) is written to (y - 2, x - 2);
// 2. the same over the result with 4590, written to (y + 2, x + 2), which moves the content back
//    (the top 4 rows and left 4 columns keep the first sweep's shifted values);
// 3. row impulses: |4 p - n| > 512 (n the sum of the neighbours at distance 1 and 2, from before
//    this step) gives (n + p) / 5, for rows 1..R-2 and centres 2..C-4;
// 4. column impulses on the result of step 3, for columns 1..C-2 and centres 2..R-4.
void DespeckleImage(const MutableGreyView &image);

// The four steps one by one, for the tests.
void DespeckleOutlierSweepUp(const MutableGreyView &image);
void DespeckleOutlierSweepDown(const MutableGreyView &image);
void FlattenRowImpulses(const MutableGreyView &image);
void FlattenColumnImpulses(const MutableGreyView &image);

}  // namespace varnix
