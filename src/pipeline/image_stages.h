// The image-level stages of the locating as the passes run them on the decoder's working image:
// each call hands a stage the views, records and call options it reads.
#pragma once

#include "pipeline/decoder_record.h"

namespace varnix {

// Search mode 2 despeckles the working image before it is thresholded; an image that the
// thresholding leaves alone (fewer than 10 rows and fewer than 10 columns) stays as it is.
void DespeckleWorkingImage(DM_Decoder *decoder);

// Block thresholding of the working image into the decoder's threshold blocks, then the block
// contrast maps over it.
void ThresholdWorkingImage(DM_Decoder *decoder);

// The cell map's window classified from the working image of search pass `pass`: the greys of
// the background-normalised image in pass 2 with retries enabled, the contrast-mapped ones
// otherwise.
void ClassifyWorkingImage(DM_Decoder *decoder, int32_t pass);

// With retries enabled, the working image normalised to its local background with the
// decoder's twelfth-scale planes and flood lists; otherwise it stays as it is.
void NormaliseWorkingImage(DM_Decoder *decoder);

}  // namespace varnix
