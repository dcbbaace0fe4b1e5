// Read rate and speed of Varnix against the open readers on the same images in the same run:
// zxing-cpp (Debian's libzxing-dev) and, when it was found at build time, libdmtx.
//
// Corpora: one made by the test renderer, deterministic for the seed, in the categories users
// meet; and any folders of images with their expected data beside them (X.bmp with X.txt or
// X.bin, as in ../shared/corpus).
//
// A symbol counts as read only when a reader reports exactly its data; a result with other
// data is counted as wrong; a record without decoded data (Varnix's best failed attempt) is no
// result. Per image the time is the fastest of --repeat runs (fewer once the runs of the image
// took 300 ms together); per category the table gives the median over the images and the total.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVARNIX_BENCH=ON
//   cmake --build build-bench --target read_rate && ./build-bench/bench/read_rate
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "category.h"
#include "memory.h"
#include "readers.h"
#include "real_corpus.h"
#include "record_dump.h"
#include "rendered_corpus.h"
#include "report.h"
#include "scoring.h"
#include "settings.h"
#include "throughput.h"

namespace read_rate {
namespace {

// Keeps the categories that have images and that --only names, gives them the search mode of
// --search-mode, and crops and pads their images.
void PrepareCategories(const Settings &st, std::vector<Category> *cats) {
    const auto dropped = [&st](const Category &c) {
        return c.samples.empty() ||
               (!st.only.empty() && std::find(st.only.begin(), st.only.end(), c.name) == st.only.end());
    };
    cats->erase(std::remove_if(cats->begin(), cats->end(), dropped), cats->end());
    if (st.search_mode >= 0)
        for (Category &c : *cats) c.search_mode = st.search_mode;
    for (Category &c : *cats)
        for (Sample &s : c.samples) {
            CropToSymbol(s, st.crop);
            AddBorder(s, st.pad, static_cast<uint8_t>(st.pad_grey));
        }
}

}  // namespace
}  // namespace read_rate

int main(int argc, char **argv) {
    using namespace read_rate;
    Settings st;
    if (!ParseSettings(argc, argv, &st)) return 2;
    std::vector<Category> cats;
    if (st.render) cats = RenderedCorpus(st);
    if (!AddCorpusFolders(st.corpus_dirs, &cats)) return 2;
    PrepareCategories(st, &cats);
    const VarnixOptions options = VarnixOptionsOf(st);
    malloc_trim(0);
    const double corpus_mb = StatusMegabytes("VmRSS");
    if (!st.dump_path.empty() && !WriteRecordDump(st.dump_path, cats, options)) return 2;

    VarnixReader varnix;
    varnix.options = options;
    const std::vector<Reader> readers = MakeReaders(st, varnix);
    const ReaderRuns runs = RunReaders(cats, readers, st.repeat);
    if (!st.failures_dir.empty() && !SaveFailures(cats, runs.results[0], st.failures_dir)) return 2;

    PrintReport(st, cats, readers, runs, corpus_mb);
    Scaling scaling;
    if (st.threads > 0 && MeasureScaling(cats, options, st.threads, &scaling)) PrintScaling(st.effort, scaling);
    if (st.list_failures) PrintFailures(cats, readers, runs);
    return 0;
}
