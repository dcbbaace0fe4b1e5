// The inputs of the candidate stages, taken from the decoder's record: the working image with
// the kernels that read it, and the options of the running call.
#pragma once

#include "pipeline/decoder_record.h"
#include "locate/candidate_options.h"
#include "locate/edge_probes.h"
#include "locate/grid_fit.h"
#include "locate/kernels.h"
#include "locate/module_sampling.h"
#include "locate/probe_lines.h"

namespace varnix {

// The working image as the probes read it, through the decoder's kernels.
inline ProbeImage ProbeImageOf(const DM_Decoder *decoder) {
    return ProbeImage{WorkingView(decoder->image), &KernelsOf(decoder).probe_lines};
}

inline CandidateOptions CandidateOptionsOf(const DM_Decoder *decoder) {
    const DM_OptMode &opt = decoder->call.active_opt_mode;
    return CandidateOptions{decoder->state.pass_number, decoder->state.tolerance_fraction, opt.prefilter,
                            opt.effort, opt.reading_mode, opt.small_module == 1};
}

// The side probes of the decoder's candidate, for its module colour.
inline SideProbe SideProbeOfCandidate(const DM_Decoder *decoder) {
    return SideProbeOf(ProbeImageOf(decoder), decoder->candidate.ink, CandidateOptionsOf(decoder));
}

inline GridFitInput GridFitInputOf(const DM_Decoder *decoder) {
    return GridFitInput{ProbeImageOf(decoder), CandidateOptionsOf(decoder)};
}

inline SamplingInput SamplingInputOf(const DM_Decoder *decoder) {
    return SamplingInput{WorkingView(decoder->image), &KernelsOf(decoder), decoder->call.active_opt_mode.prefilter};
}

}  // namespace varnix
