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
#include <ZXing/ReadBarcode.h>
#include <ZXing/ZXVersion.h>
#ifdef VARNIX_HAVE_DMTX
#include <dmtx.h>
#endif
#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/corpus.h"
#include "support/renderer.h"
#include "varnix.h"

namespace {

namespace fs = std::filesystem;
using varnix::test::RenderedImage;
using varnix::test::RenderSpec;

// ---- Settings from the command line.

struct Settings {
    uint32_t seed = 1;
    int images = 30;             // images per single-symbol category
    int many_images = 8;         // images of the many-symbols category
    int pages = 3;               // busy pages
    int repeat = 3;              // runs per image, the fastest counts
    int effort = 0;
    int prefilter = 0;           // Varnix prefilter 0-6
    int small_module = 0;        // Varnix small-module cell rings (0 or 1)
    int pad = 0;                 // border added around every image, in pixels
    int pad_grey = 255;          // its grey
    int crop = -1;               // rendered one-symbol images cut to the symbol and this margin
    double dot_size = 0.0;       // dot diameter of the dot-peen category (0: 0.7-0.9 module)
    int threads = 0;             // 0: the CPUs this process may run on
    double dmtx_timeout_ms = 1000.0;
    bool render = true;
    bool use_corpus = true;
    bool zxing = true;
    bool dmtx = true;
    bool list_failures = false;
    bool hard = false;           // add the hard shading and hard light-on-dark categories
    int search_mode = -1;        // Varnix search mode for every category (-1: each its own)
    std::vector<std::string> corpus_dirs;
    std::vector<std::string> only;  // category names to keep (all when empty)
    std::string dump_path;          // where Varnix's records go (none when empty)
    std::string failures_dir;       // where the images Varnix missed go (none when empty)
    std::vector<std::string> left_out;  // what the run leaves out and why, for the report
};

// The CPUs this process may run on: its affinity mask, which taskset or a container may make
// smaller than the machine; the machine's count where the mask cannot be read.
int UsableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void Usage() {
    std::printf(
        "read_rate [options]\n"
        "  --seed N          seed of the rendered corpus (default 1)\n"
        "  --images N        images per single-symbol category (default 30)\n"
        "  --many N          images of 4-40 symbols (default 8)\n"
        "  --pages N         busy 3000 x 2000 pages (default 3)\n"
        "  --repeat N        runs per image, the fastest counts (default 3)\n"
        "  --effort N        Varnix effort 0-6 (default 0)\n"
        "  --prefilter N     Varnix prefilter 0-6 (default 0)\n"
        "  --small-module N  Varnix small_module 0 or 1 (default 0)\n"
        "  --crop N          cut every rendered one-symbol image down to the symbol's bounding box\n"
        "                    and N pixels around it (as far as the canvas reaches)\n"
        "  --pad N           add a border of N pixels around every image, as a caller pads a tight\n"
        "                    crop (after --crop); every reader gets the same images\n"
        "  --pad-grey G      the border's grey (default 255)\n"
        "  --threads N       threads of the throughput test (default: the CPUs this process\n"
        "                    may run on; 0 skips it)\n"
        "  --corpus DIR      a folder of images with expected data (may repeat; default\n"
        "                    ../shared/corpus beside the source tree when it exists)\n"
        "  --no-render       only the corpus folders\n"
        "  --no-corpus       only the rendered corpus\n"
        "  --only NAME       only the named category (may repeat)\n"
        "  --no-zxing, --no-dmtx   leave out a peer\n"
        "  --dmtx-timeout MS libdmtx's time limit per image (default 1000)\n"
        "  --failures        list the images each reader missed or misread\n"
        "  --save-failures DIR  write each image Varnix missed or misread to DIR as a PGM file,\n"
        "                    with its expected data (one symbol a line) in a .txt file beside it\n"
        "  --dot-size D      dot diameter of the dot-peen category, in modules (default 0.7-0.9)\n"
        "  --search-mode N   Varnix search mode 0-3 for every category (default: 3 for the\n"
        "                    dot-peen category, 0 for the others)\n"
        "  --hard            add two hard categories: light falling to 10-30 %% across the symbol\n"
        "                    with a deep shadow, and light-on-dark modules of 1.5-3.5 px under\n"
        "                    a blur of 0.25-0.4 module\n"
        "  --dump FILE       write every Varnix record of every image (with and without the\n"
        "                    quick grading) to FILE, to compare two builds byte for byte\n");
}

bool ParseSettings(int argc, char **argv, Settings *s) {
    bool threads_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](const char *name) -> const char * {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", name);
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--seed") s->seed = static_cast<uint32_t>(std::strtoul(value("--seed"), nullptr, 10));
        else if (a == "--images") s->images = std::atoi(value("--images"));
        else if (a == "--many") s->many_images = std::atoi(value("--many"));
        else if (a == "--pages") s->pages = std::atoi(value("--pages"));
        else if (a == "--repeat") s->repeat = std::max(1, std::atoi(value("--repeat")));
        else if (a == "--effort") s->effort = std::atoi(value("--effort"));
        else if (a == "--prefilter") s->prefilter = std::atoi(value("--prefilter"));
        else if (a == "--small-module") s->small_module = std::atoi(value("--small-module"));
        else if (a == "--pad") s->pad = std::max(0, std::atoi(value("--pad")));
        else if (a == "--pad-grey") s->pad_grey = std::clamp(std::atoi(value("--pad-grey")), 0, 255);
        else if (a == "--dot-size") s->dot_size = std::atof(value("--dot-size"));
        else if (a == "--crop") s->crop = std::max(0, std::atoi(value("--crop")));
        else if (a == "--threads") { s->threads = std::atoi(value("--threads")); threads_given = true; }
        else if (a == "--corpus") s->corpus_dirs.push_back(value("--corpus"));
        else if (a == "--no-render") s->render = false;
        else if (a == "--no-corpus") s->use_corpus = false;
        else if (a == "--only") s->only.push_back(value("--only"));
        else if (a == "--dump") s->dump_path = value("--dump");
        else if (a == "--no-zxing") s->zxing = false;
        else if (a == "--no-dmtx") s->dmtx = false;
        else if (a == "--dmtx-timeout") s->dmtx_timeout_ms = std::atof(value("--dmtx-timeout"));
        else if (a == "--failures") s->list_failures = true;
        else if (a == "--save-failures") s->failures_dir = value("--save-failures");
        else if (a == "--hard") s->hard = true;
        else if (a == "--search-mode") s->search_mode = std::atoi(value("--search-mode"));
        else {
            Usage();
            return false;
        }
    }
    if (!threads_given) s->threads = UsableCpus();
    // Whatever the run leaves out is named above its tables: without the real images every
    // rendered row may read in full, which says nothing about photos.
    if (!s->render) s->left_out.push_back("the rendered images (--no-render)");
    if (s->corpus_dirs.empty()) {
        if (!s->use_corpus) {
            s->left_out.push_back("the real images (--no-corpus)");
        } else if (fs::is_directory(VARNIX_CORPUS_DIR)) {
            s->corpus_dirs.push_back(VARNIX_CORPUS_DIR);
        } else {
            s->left_out.push_back(std::string("the real images: there is no folder ") + VARNIX_CORPUS_DIR +
                                  " (the shared corpus beside the checkout; --corpus DIR names another)");
        }
    }
    if (!s->only.empty()) s->left_out.push_back("every category that --only does not name");
    if (!s->zxing) s->left_out.push_back("zxing-cpp (--no-zxing)");
#ifdef VARNIX_HAVE_DMTX
    if (!s->dmtx) s->left_out.push_back("libdmtx (--no-dmtx)");
#else
    if (s->dmtx) s->left_out.push_back("libdmtx: libdmtx-dev was not installed when the benchmark was built");
    s->dmtx = false;
#endif
    return true;
}

// ---- Images and categories.

struct Sample {
    std::string name;
    int32_t rows = 0;
    int32_t cols = 0;
    std::vector<uint8_t> pixels;          // rows * cols, contiguous
    std::vector<std::string> expected;    // the data of every symbol in the image
    bool has_box = false;                 // a rendered one-symbol image: the symbol's bounding box
    double box_top = 0.0, box_left = 0.0, box_bottom = 0.0, box_right = 0.0;
};

struct Category {
    std::string name;
    std::vector<Sample> samples;
    int32_t search_mode = 0;  // Varnix search mode for this category
    bool normalise = false;   // compare data without control characters (real corpus images)
    bool single = true;       // one symbol per image (takes part in the throughput test)
};

// Deterministic random numbers, the same on every platform for a seed.
class Random {
public:
    explicit Random(uint32_t seed) : engine_(seed) {}
    double Uniform(double lo, double hi) { return lo + (hi - lo) * (engine_() >> 8) * (1.0 / 16777216.0); }
    int Int(int lo, int hi) { return lo + static_cast<int>(engine_() % static_cast<uint32_t>(hi - lo + 1)); }
    bool Coin() { return (engine_() & 1u) != 0; }
    uint32_t Next() { return engine_(); }

private:
    std::mt19937 engine_;
};

// The 30 ECC200 sizes with their data codeword counts (ISO/IEC 16022, Table 7).
struct SymbolSize {
    int rows;
    int cols;
    int data_codewords;
};
constexpr SymbolSize kSizes[30] = {
    {10, 10, 3},      {12, 12, 5},      {14, 14, 8},      {16, 16, 12},     {18, 18, 18},    {20, 20, 22},
    {22, 22, 30},     {24, 24, 36},     {26, 26, 44},     {32, 32, 62},     {36, 36, 86},    {40, 40, 114},
    {44, 44, 144},    {48, 48, 174},    {52, 52, 204},    {64, 64, 280},    {72, 72, 368},   {80, 80, 456},
    {88, 88, 576},    {96, 96, 696},    {104, 104, 816},  {120, 120, 1050}, {132, 132, 1304}, {144, 144, 1558},
    {8, 18, 5},       {8, 32, 10},      {12, 26, 16},     {12, 36, 22},     {16, 36, 32},    {16, 48, 49}};
constexpr int kSmallSizes = 10;  // the first ten squares, 10 x 10 to 32 x 32

// Random printable data that fills about three quarters of the size's data codewords.
std::string RandomData(Random &rng, const SymbolSize &size) {
    static const char kChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz -.";
    const int length = std::max(1, size.data_codewords * 3 / 4);
    std::string s;
    for (int i = 0; i < length; ++i) s.push_back(kChars[rng.Next() % (sizeof kChars - 1)]);
    return s;
}

// Encodes random data in the given size (shorter data when zint needs more room).
varnix::test::ModuleMatrix EncodeRandom(Random &rng, const SymbolSize &size, std::string *data) {
    *data = RandomData(rng, size);
    for (;;) {
        varnix::test::ModuleMatrix m = varnix::test::EncodeText(*data, size.rows, size.cols);
        if (m.ok() || data->size() <= 1) return m;
        data->resize(data->size() * 3 / 4);
    }
}

// A square canvas of 200-600 px that holds the symbol turned any way with its quiet zone.
int CanvasSide(Random &rng, const SymbolSize &size, double module) {
    const double extent = std::hypot(size.rows + 4.0, size.cols + 4.0) * module;
    return std::clamp(static_cast<int>(extent * rng.Uniform(1.1, 1.5)), 200, 600);
}

Sample FromRender(const RenderedImage &img, std::string name, std::string data) {
    Sample s;
    s.name = std::move(name);
    s.rows = img.rows;
    s.cols = img.cols;
    s.pixels = img.pixels;
    s.expected.push_back(std::move(data));
    s.has_box = true;
    s.box_top = s.box_bottom = img.corners[0].row;
    s.box_left = s.box_right = img.corners[0].col;
    for (const varnix::test::PixelPoint &p : img.corners) {
        s.box_top = std::min(s.box_top, p.row);
        s.box_bottom = std::max(s.box_bottom, p.row);
        s.box_left = std::min(s.box_left, p.col);
        s.box_right = std::max(s.box_right, p.col);
    }
    return s;
}

// One symbol per image: `shape` sets size and module pitch (in `size`, `spec.module_size`) and
// the degradations; the canvas and the seed are set here.
Category SingleSymbolCategory(const std::string &name, const Settings &st, uint32_t salt,
                              const std::function<void(Random &, int, SymbolSize &, RenderSpec &)> &shape) {
    Category cat;
    cat.name = name;
    Random rng(st.seed * 7919u + salt);
    for (int i = 0; i < st.images; ++i) {
        SymbolSize size = kSizes[rng.Int(0, kSmallSizes - 1)];
        RenderSpec spec;
        spec.module_size = rng.Uniform(4.0, 7.0);
        spec.blur_sigma = 0.5;
        spec.noise_sigma = 2.0;
        shape(rng, i, size, spec);
        const int side = CanvasSide(rng, size, spec.module_size);
        spec.canvas_rows = spec.canvas_cols = side;
        spec.offset_row = rng.Uniform(-0.05, 0.05) * side;
        spec.offset_col = rng.Uniform(-0.05, 0.05) * side;
        spec.seed = rng.Next();
        std::string data;
        varnix::test::ModuleMatrix m = EncodeRandom(rng, size, &data);
        RenderedImage img = varnix::test::RenderSymbol(m, spec);
        if (img.rows == 0) continue;
        cat.samples.push_back(FromRender(img, name + "/" + std::to_string(i), data));
    }
    return cat;
}

// Copies `img` into `canvas` at (top, left), clipped to the canvas.
void Paste(Sample &canvas, const RenderedImage &img, int top, int left) {
    for (int r = 0; r < img.rows && top + r < canvas.rows; ++r)
        for (int c = 0; c < img.cols && left + c < canvas.cols; ++c)
            canvas.pixels[static_cast<size_t>(top + r) * canvas.cols + left + c] = img.at(r, c);
}

// Four to forty small symbols on a grid of 130-px cells, each turned its own way.
Category ManySymbols(const Settings &st) {
    Category cat;
    cat.name = "4-40 symbols";
    cat.single = false;
    Random rng(st.seed * 7919u + 101u);
    const int cell = 130;
    for (int i = 0; i < st.many_images; ++i) {
        const int count = i == 0 ? 4 : i == 1 ? 40 : rng.Int(4, 40);
        const int grid_cols = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
        const int grid_rows = (count + grid_cols - 1) / grid_cols;
        Sample s;
        s.name = cat.name + "/" + std::to_string(i);
        s.rows = grid_rows * cell;
        s.cols = grid_cols * cell;
        s.pixels.assign(static_cast<size_t>(s.rows) * s.cols, 225);
        for (int k = 0; k < count; ++k) {
            const SymbolSize &size = kSizes[rng.Int(0, 8)];
            RenderSpec spec;
            const double diagonal = std::hypot(size.rows + 4.0, size.cols + 4.0);
            spec.module_size = std::min(rng.Uniform(3.0, 5.0), (cell - 12) / diagonal);
            spec.rotation_deg = rng.Uniform(0.0, 360.0);
            spec.noise_sigma = 3.0;
            spec.blur_sigma = 0.5;
            spec.canvas_rows = spec.canvas_cols = cell - 6;
            spec.surround = 225;
            spec.seed = rng.Next();
            std::string data;
            varnix::test::ModuleMatrix m = EncodeRandom(rng, size, &data);
            RenderedImage img = varnix::test::RenderSymbol(m, spec);
            if (img.rows == 0) continue;
            Paste(s, img, (k / grid_cols) * cell + 3, (k % grid_cols) * cell + 3);
            s.expected.push_back(data);
        }
        cat.samples.push_back(std::move(s));
    }
    return cat;
}

// A busy 3000 x 2000 page: lines of glyph-like strokes, ruled tables, grey photographs of
// noise, and three to five small symbols placed on clear patches.
Category BusyPages(const Settings &st) {
    Category cat;
    cat.name = "busy page";
    cat.single = false;
    Random rng(st.seed * 7919u + 202u);
    for (int p = 0; p < st.pages; ++p) {
        Sample s;
        s.name = cat.name + "/" + std::to_string(p);
        s.rows = 2000;
        s.cols = 3000;
        s.pixels.assign(static_cast<size_t>(s.rows) * s.cols, 232);
        auto fill = [&](int top, int left, int h, int w, int level) {
            for (int r = std::max(0, top); r < std::min(s.rows, top + h); ++r)
                for (int c = std::max(0, left); c < std::min(s.cols, left + w); ++c)
                    s.pixels[static_cast<size_t>(r) * s.cols + c] = static_cast<uint8_t>(level);
        };
        // Text: lines of strokes 2-3 px wide, 12-20 px high.
        for (int line = 40; line < s.rows - 40; line += rng.Int(26, 40)) {
            int c = rng.Int(30, 200);
            const int end = s.cols - rng.Int(30, 600);
            const int h = rng.Int(12, 20);
            while (c < end) {
                const int glyph = rng.Int(6, 14);
                for (int k = 0; k < 3; ++k) {
                    if (rng.Coin()) fill(line + rng.Int(0, h / 2), c + rng.Int(0, glyph - 3), rng.Int(2, h), rng.Int(2, 3), 40);
                    else fill(line + rng.Int(0, h - 3), c, rng.Int(2, 3), glyph, 40);
                }
                c += glyph + rng.Int(2, 4) + (rng.Int(0, 5) == 0 ? 10 : 0);
            }
        }
        // Ruled tables and noise photographs over the text.
        for (int t = 0; t < 3; ++t) {
            const int top = rng.Int(0, s.rows - 400), left = rng.Int(0, s.cols - 700);
            fill(top, left, 360, 660, 240);
            for (int r = 0; r <= 360; r += 30) fill(top + r, left, 2, 660, 30);
            for (int c = 0; c <= 660; c += 110) fill(top, left + c, 360, 2, 30);
        }
        for (int ph = 0; ph < 2; ++ph) {
            const int top = rng.Int(0, s.rows - 300), left = rng.Int(0, s.cols - 400);
            for (int r = top; r < top + 300; ++r)
                for (int c = left; c < left + 400; ++c)
                    s.pixels[static_cast<size_t>(r) * s.cols + c] =
                        static_cast<uint8_t>(60 + (r - top) / 3 + (c - left) / 5 + static_cast<int>(rng.Next() % 40));
        }
        // The symbols: 3 to 5, 2.5-4 px modules, each on a clear patch of its own.
        const int count = rng.Int(3, 5);
        for (int k = 0; k < count; ++k) {
            const SymbolSize &size = kSizes[rng.Int(0, 9)];
            RenderSpec spec;
            spec.module_size = rng.Uniform(2.5, 4.0);
            spec.rotation_deg = rng.Uniform(0.0, 360.0);
            spec.noise_sigma = 3.0;
            spec.blur_sigma = 0.5;
            spec.seed = rng.Next();
            std::string data;
            varnix::test::ModuleMatrix m = EncodeRandom(rng, size, &data);
            RenderedImage img = varnix::test::RenderSymbol(m, spec);
            if (img.rows == 0 || img.rows > 560 || img.cols > 560) continue;
            // Slot k of a row of five across the page, at a random height.
            const int left = k * 600 + rng.Int(0, 600 - img.cols);
            const int top = rng.Int(0, s.rows - img.rows);
            Paste(s, img, top, left);
            s.expected.push_back(data);
        }
        cat.samples.push_back(std::move(s));
    }
    return cat;
}

// Light falling to 10-30 % across the symbol, and a deep shadow: beyond a line through the
// symbol at any angle the image darkens to 25-45 % of its grey, over a soft edge of 3-10 px.
Category HardShading(const Settings &st) {
    Category cat = SingleSymbolCategory("hard shading", st, 13, [](Random &rng, int, SymbolSize &, RenderSpec &s) {
        s.rotation_deg = rng.Uniform(0.0, 360.0);
        const double low = rng.Uniform(0.1, 0.3);  // darkest gain over the brightest
        s.illumination = 2.0 * (1.0 - low) / (1.0 + low);
        s.illumination_deg = rng.Uniform(0.0, 360.0);
    });
    Random rng(st.seed * 7919u + 113u);
    for (Sample &sm : cat.samples) {
        const double angle = rng.Uniform(0.0, 2.0 * M_PI);
        const double cr = sm.rows * rng.Uniform(0.35, 0.65), cc = sm.cols * rng.Uniform(0.35, 0.65);
        const double depth = rng.Uniform(0.25, 0.45);
        const double soft = rng.Uniform(3.0, 10.0);
        varnix::test::ApplyShadowEdge(sm.pixels, sm.rows, sm.cols, cr, cc, angle, depth, soft);
    }
    return cat;
}

std::vector<Category> RenderedCorpus(const Settings &st) {
    std::vector<Category> cats;
    cats.push_back(SingleSymbolCategory("clean", st, 1, [](Random &, int, SymbolSize &, RenderSpec &) {}));
    cats.push_back(SingleSymbolCategory("all 30 sizes", st, 2, [](Random &rng, int i, SymbolSize &size, RenderSpec &s) {
        size = kSizes[i % 30];
        const int longest = std::max(size.rows, size.cols);
        s.module_size = std::min(rng.Uniform(3.0, 6.0), 520.0 / (longest + 4));
        s.rotation_deg = rng.Uniform(-5.0, 5.0);
    }));
    cats.push_back(SingleSymbolCategory("rotated", st, 3, [](Random &rng, int, SymbolSize &, RenderSpec &s) {
        s.rotation_deg = rng.Uniform(0.0, 360.0);
    }));
    cats.push_back(SingleSymbolCategory("perspective", st, 4, [](Random &rng, int, SymbolSize &, RenderSpec &s) {
        s.rotation_deg = rng.Uniform(0.0, 360.0);
        s.perspective_x = rng.Uniform(0.05, 0.25) * (rng.Coin() ? 1 : -1);
        s.perspective_y = rng.Uniform(0.0, 0.2) * (rng.Coin() ? 1 : -1);
    }));
    cats.push_back(SingleSymbolCategory("blur and noise", st, 5, [](Random &rng, int, SymbolSize &, RenderSpec &s) {
        s.rotation_deg = rng.Uniform(0.0, 360.0);
        s.blur_sigma = rng.Uniform(0.8, 1.8);
        s.noise_sigma = rng.Uniform(6.0, 14.0);
    }));
    cats.push_back(SingleSymbolCategory("low contrast", st, 6, [](Random &rng, int, SymbolSize &, RenderSpec &s) {
        s.rotation_deg = rng.Uniform(0.0, 360.0);
        s.dark = 100;
        s.light = rng.Int(125, 150);
    }));
    cats.push_back(SingleSymbolCategory("shading", st, 7, [](Random &rng, int, SymbolSize &, RenderSpec &s) {
        s.rotation_deg = rng.Uniform(0.0, 360.0);
        s.illumination = rng.Uniform(0.6, 1.2);
        s.illumination_deg = rng.Uniform(0.0, 360.0);
    }));
    cats.push_back(SingleSymbolCategory("light on dark", st, 8, [](Random &rng, int, SymbolSize &, RenderSpec &s) {
        s.rotation_deg = rng.Uniform(0.0, 360.0);
        s.invert = true;
    }));
    cats.push_back(SingleSymbolCategory("mirrored", st, 9, [](Random &rng, int, SymbolSize &, RenderSpec &s) {
        s.rotation_deg = rng.Uniform(0.0, 360.0);
        s.mirror = true;
    }));
    cats.push_back(SingleSymbolCategory("print growth", st, 10, [](Random &rng, int, SymbolSize &, RenderSpec &s) {
        s.rotation_deg = rng.Uniform(0.0, 360.0);
        s.print_growth = rng.Uniform(0.15, 0.3) * (rng.Coin() ? 1 : -1);
    }));
    cats.push_back(SingleSymbolCategory("damaged", st, 11, [](Random &rng, int, SymbolSize &size, RenderSpec &s) {
        s.rotation_deg = rng.Uniform(0.0, 360.0);
        // Flipped modules (about one codeword in ten) and one blot of about two modules a side:
        // within what the error correction of every size repairs, for a reader that samples well.
        const int flips = std::max(1, (size.rows - 2) * (size.cols - 2) / 80);
        for (int k = 0; k < flips; ++k) s.flips.emplace_back(rng.Int(1, size.rows - 2), rng.Int(1, size.cols - 2));
        varnix::test::Occlusion blot;
        blot.in_modules = true;
        blot.top = rng.Uniform(2.0, size.rows - 4.0);
        blot.left = rng.Uniform(2.0, size.cols - 4.0);
        blot.bottom = blot.top + rng.Uniform(1.5, 2.0);
        blot.right = blot.left + rng.Uniform(1.5, 2.0);
        blot.level = rng.Coin() ? 30 : 220;
        s.occlusions.push_back(blot);
    }));
    const double dot_size = st.dot_size;
    Category dots = SingleSymbolCategory("dot-peen dots", st, 12, [dot_size](Random &rng, int, SymbolSize &,
                                                                             RenderSpec &s) {
        s.module_size = rng.Uniform(6.0, 9.0);
        s.rotation_deg = rng.Uniform(0.0, 360.0);
        const double diameter = rng.Uniform(0.7, 0.9);  // drawn always: the other draws stay
        s.dot_diameter = dot_size > 0.0 ? dot_size : diameter;
        s.dot_jitter = rng.Uniform(0.0, 0.08);
        s.dark = 70;
        s.light = 180;
        s.blur_sigma = 1.0;
        s.noise_sigma = 5.0;
    });
    dots.search_mode = 3;  // normal search, then the dot-peen search
    cats.push_back(std::move(dots));
    cats.push_back(ManySymbols(st));
    cats.push_back(BusyPages(st));
    if (st.hard) {
        cats.push_back(HardShading(st));
        cats.push_back(SingleSymbolCategory("hard light on dark", st, 14, [](Random &rng, int, SymbolSize &, RenderSpec &s) {
            s.module_size = rng.Uniform(1.5, 3.5);
            s.rotation_deg = rng.Uniform(0.0, 360.0);
            s.blur_sigma = rng.Uniform(0.25, 0.4) * s.module_size;
            s.invert = true;
        }));
    }
    return cats;
}

// Every image with expected data in `dir` (and below), one category for the folder.
Category CorpusFolder(const fs::path &dir) {
    Category cat;
    cat.name = dir.filename().string();
    cat.normalise = true;
    for (const fs::path &p : varnix::test::CorpusBitmaps(dir, true)) {
        std::string expected;
        if (!varnix::test::ReadExpectedData(p, &expected)) continue;
        varnix::test::GreyImage grey;
        if (varnix::test::LoadCorpusImage(p, &grey) != kBmpLoaded) {
            std::fprintf(stderr, "not loaded: %s\n", p.string().c_str());
            continue;
        }
        Sample s;
        s.name = fs::relative(p, dir).string();
        s.rows = grey.rows;
        s.cols = grey.cols;
        s.pixels = std::move(grey.pixels);
        s.expected.push_back(expected);
        cat.samples.push_back(std::move(s));
    }
    return cat;
}

// Cuts a rendered one-symbol image down to the pixels that the symbol's bounding box touches and
// `margin` pixels on every side, as far as the image reaches.
void CropToSymbol(Sample &s, int margin) {
    if (!s.has_box || margin < 0) return;
    const int32_t top = std::max(0, static_cast<int32_t>(std::floor(s.box_top)) - margin);
    const int32_t left = std::max(0, static_cast<int32_t>(std::floor(s.box_left)) - margin);
    const int32_t bottom = std::min(s.rows, static_cast<int32_t>(std::ceil(s.box_bottom)) + margin);
    const int32_t right = std::min(s.cols, static_cast<int32_t>(std::ceil(s.box_right)) + margin);
    if (bottom <= top || right <= left) return;
    const int32_t rows = bottom - top, cols = right - left;
    std::vector<uint8_t> out(static_cast<size_t>(rows) * cols);
    for (int32_t r = 0; r < rows; ++r)
        std::copy_n(s.pixels.begin() + static_cast<std::ptrdiff_t>(top + r) * s.cols + left, cols,
                    out.begin() + static_cast<std::ptrdiff_t>(r) * cols);
    s.rows = rows;
    s.cols = cols;
    s.pixels = std::move(out);
}

// Surrounds the image with a border of `pad` pixels of the given grey.
void AddBorder(Sample &s, int pad, uint8_t grey) {
    if (pad <= 0) return;
    const int32_t rows = s.rows + 2 * pad, cols = s.cols + 2 * pad;
    std::vector<uint8_t> out(static_cast<size_t>(rows) * cols, grey);
    for (int32_t r = 0; r < s.rows; ++r)
        std::copy_n(s.pixels.begin() + static_cast<std::ptrdiff_t>(r) * s.cols, s.cols,
                    out.begin() + static_cast<std::ptrdiff_t>(r + pad) * cols + pad);
    s.rows = rows;
    s.cols = cols;
    s.pixels = std::move(out);
}

// ---- Readers.

// What a reader reported for one image: the data of every decoded symbol.
using Reported = std::vector<std::string>;

struct Reader {
    std::string name;
    // Decodes one image; fills `out`. Called with the category's largest image size first
    // (prepare = true, untimed) so that a reader can set itself up.
    std::function<void(Sample &, int32_t max_symbols, int32_t search_mode, Reported *out)> decode;
    std::function<void(int32_t rows, int32_t cols)> prepare;
    std::function<void()> release;
};

// Varnix through its public interface; one decoder for the category, sized for its largest image.
// The option record of one call: the benchmark's settings with the call's symbol count,
// grading mask and search mode.
struct VarnixOptions {
    int32_t effort = 0;
    int32_t prefilter = 0;
    int32_t small_module = 0;

    void Fill(int32_t max_symbols, int32_t grading, int32_t search_mode, int32_t mode[9]) const {
        const int32_t m[9] = {max_symbols, 3, 3, effort, grading, search_mode, 0, prefilter, small_module};
        std::copy(m, m + 9, mode);
    }
};

struct VarnixReader {
    DM_Decoder *decoder = nullptr;
    VarnixOptions options;

    void Prepare(int32_t rows, int32_t cols) {
        Release();
        decoder = Connect_DM_Decoder(rows, cols);
    }
    void Release() {
        if (decoder != nullptr) Disconnect_DM_Decoder(&decoder);
    }
    // Creating and deleting the option record is part of the timed call, as for a caller that
    // decodes with changing options; it costs a few microseconds.
    void Decode(Sample &s, int32_t max_symbols, int32_t search_mode, Reported *out) const {
        int32_t mode[9];
        options.Fill(max_symbols, 0, search_mode, mode);
        DM_Options *opt = Create_DM_Options(decoder, mode);
        std::vector<uint8_t *> rows(static_cast<size_t>(s.rows));
        for (int32_t r = 0; r < s.rows; ++r) rows[static_cast<size_t>(r)] = s.pixels.data() + static_cast<size_t>(r) * s.cols;
        DecodeDM_Bits(opt, s.rows, s.cols, rows.data());
        const DM_ImageInfo *summary = GetDM_ImageInfo(opt);
        for (int32_t i = 0; i < summary->symbol_count; ++i) {
            const DM_Info *info = GetDM_Info(opt, i);
            if (info == nullptr || info->rs_errors < 0 || info->text == nullptr) continue;  // no result
            out->emplace_back(info->text, static_cast<size_t>(info->text_length));
        }
        Delete_DM_Options(&opt);
    }
};

void DecodeZxing(Sample &s, int32_t max_symbols, Reported *out) {
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::DataMatrix);
    hints.setMaxNumberOfSymbols(max_symbols);
    const ZXing::ImageView view(s.pixels.data(), s.cols, s.rows, ZXing::ImageFormat::Lum);
    for (const ZXing::Result &r : ZXing::ReadBarcodes(view, hints)) {
        if (!r.isValid()) continue;
        const ZXing::ByteArray &bytes = r.bytes();
        out->emplace_back(bytes.begin(), bytes.end());
    }
}

#ifdef VARNIX_HAVE_DMTX
void DecodeDmtx(Sample &s, int32_t max_symbols, double timeout_ms, Reported *out) {
    DmtxImage *img = dmtxImageCreate(s.pixels.data(), s.cols, s.rows, DmtxPack8bppK);
    if (img == nullptr) return;
    DmtxDecode *dec = dmtxDecodeCreate(img, 1);
    DmtxTime limit = dmtxTimeAdd(dmtxTimeNow(), static_cast<long>(timeout_ms));
    while (dec != nullptr && static_cast<int32_t>(out->size()) < max_symbols) {
        DmtxRegion *reg = dmtxRegionFindNext(dec, &limit);
        if (reg == nullptr) break;
        DmtxMessage *msg = dmtxDecodeMatrixRegion(dec, reg, DmtxUndefined);
        if (msg != nullptr) {
            out->emplace_back(reinterpret_cast<const char *>(msg->output), msg->outputIdx);
            dmtxMessageDestroy(&msg);
        }
        dmtxRegionDestroy(&reg);
    }
    if (dec != nullptr) dmtxDecodeDestroy(&dec);
    dmtxImageDestroy(&img);
}
#endif

// ---- Scoring.

// Real corpus images are compared without control characters (Normalise, support/corpus.h).
using varnix::test::Normalise;

struct Score {
    int read = 0;   // expected symbols reported with exactly their data
    int wrong = 0;  // reported data that matches no symbol of the image
};

Score ScoreImage(const Sample &s, const Reported &reported, bool normalise) {
    std::vector<std::string> want = s.expected;
    if (normalise)
        for (std::string &w : want) w = Normalise(w);
    std::vector<bool> matched(want.size(), false);
    Score score;
    for (const std::string &got0 : reported) {
        const std::string got = normalise ? Normalise(got0) : got0;
        bool known = false;
        for (size_t k = 0; k < want.size(); ++k) {
            if (want[k] != got) continue;
            known = true;
            if (!matched[k]) {
                matched[k] = true;
                ++score.read;
                break;
            }
        }
        if (!known) ++score.wrong;
    }
    return score;
}

struct CategoryResult {
    int read = 0;
    int wrong = 0;
    double median_ms = 0.0;
    double total_ms = 0.0;
    std::vector<std::string> missed;  // names of images not fully read or misread
    std::vector<size_t> missed_samples;  // their places in the category
};

double Median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

using Clock = std::chrono::steady_clock;

CategoryResult RunCategory(Category &cat, const Reader &reader, int repeat) {
    CategoryResult res;
    int32_t max_rows = 0, max_cols = 0;
    for (const Sample &s : cat.samples) {
        max_rows = std::max(max_rows, s.rows);
        max_cols = std::max(max_cols, s.cols);
    }
    if (reader.prepare) reader.prepare(max_rows, max_cols);
    std::vector<double> times;
    for (Sample &s : cat.samples) {
        const int32_t max_symbols = static_cast<int32_t>(s.expected.size());
        double best = 1e300, spent = 0.0;
        Reported reported;
        for (int run = 0; run < repeat; ++run) {
            Reported r;
            const auto t0 = Clock::now();
            reader.decode(s, max_symbols, cat.search_mode, &r);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            best = std::min(best, ms);
            if (run == 0) reported = std::move(r);
            spent += ms;
            if (spent > 300.0) break;
        }
        times.push_back(best);
        const Score score = ScoreImage(s, reported, cat.normalise);
        res.read += score.read;
        res.wrong += score.wrong;
        if (score.read < static_cast<int>(s.expected.size()) || score.wrong > 0) {
            res.missed_samples.push_back(static_cast<size_t>(&s - cat.samples.data()));
            res.missed.push_back(s.name + " (" + std::to_string(score.read) + "/" + std::to_string(s.expected.size()) +
                                 (score.wrong > 0 ? ", " + std::to_string(score.wrong) + " wrong" : "") + ")");
        }
    }
    if (reader.release) reader.release();
    res.median_ms = Median(times);
    for (double t : times) res.total_ms += t;
    return res;
}

// Writes the images of `missed` to `dir` as binary PGM files named after the category and the
// image, each with its expected data beside it; false when a file cannot be written.
bool SaveFailures(const Category &cat, const std::vector<size_t> &missed, const fs::path &dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    for (size_t i : missed) {
        const Sample &s = cat.samples[i];
        std::string stem = s.name;
        for (char &ch : stem)
            if (ch == '/' || ch == ' ') ch = '-';
        const fs::path base = dir / stem;
        if (!varnix::test::WritePgm(s.pixels, s.rows, s.cols, base.string() + ".pgm")) return false;
        FILE *txt = std::fopen((base.string() + ".txt").c_str(), "wb");
        if (txt == nullptr) return false;
        for (const std::string &e : s.expected) {
            std::fwrite(e.data(), 1, e.size(), txt);
            std::fputc('\n', txt);
        }
        std::fclose(txt);
    }
    return true;
}

// ---- Record dump: every field of every record, to compare the results of two builds.

void DumpRecords(std::vector<Category> &cats, const VarnixOptions &options, FILE *out) {
    for (Category &cat : cats) {
        int32_t max_rows = 0, max_cols = 0;
        for (const Sample &s : cat.samples) {
            max_rows = std::max(max_rows, s.rows);
            max_cols = std::max(max_cols, s.cols);
        }
        DM_Decoder *decoder = Connect_DM_Decoder(max_rows, max_cols);
        for (Sample &s : cat.samples) {
            for (const int32_t grading : {0, 15}) {
                int32_t mode[9];
                options.Fill(static_cast<int32_t>(s.expected.size()), grading, cat.search_mode, mode);
                DM_Options *opt = Create_DM_Options(decoder, mode);
                std::vector<uint8_t *> rows(static_cast<size_t>(s.rows));
                for (int32_t r = 0; r < s.rows; ++r)
                    rows[static_cast<size_t>(r)] = s.pixels.data() + static_cast<size_t>(r) * s.cols;
                const int32_t ret = DecodeDM_Bits(opt, s.rows, s.cols, rows.data());
                const DM_ImageInfo *summary = GetDM_ImageInfo(opt);
                std::fprintf(out, "%s/%s grading %d: %d | %d %d %d %d\n", cat.name.c_str(), s.name.c_str(), grading, ret,
                             summary->symbol_count, summary->image_status, summary->reserved, summary->prefilter_choice);
                for (int32_t i = 0; i < summary->symbol_count; ++i) {
                    const DM_Info *info = GetDM_Info(opt, i);
                    if (info == nullptr) break;
                    // Every byte but the text pointer, then the identifier and the text.
                    const auto *bytes = reinterpret_cast<const unsigned char *>(info);
                    const size_t skip_from = offsetof(DM_Info, text), skip_to = offsetof(DM_Info, rs_errors);
                    std::fprintf(out, "  ");
                    for (size_t b = 0; b < sizeof(DM_Info); ++b)
                        if (b < skip_from || b >= skip_to) std::fprintf(out, "%02x", bytes[b]);
                    if (info->text != nullptr) {
                        std::fprintf(out, " [%.3s] ", info->text - 3);
                        std::fwrite(info->text, 1, static_cast<size_t>(info->text_length), out);
                    }
                    std::fprintf(out, "\n");
                }
                Delete_DM_Options(&opt);
            }
        }
        Disconnect_DM_Decoder(&decoder);
    }
}

// ---- Throughput: N decoders on N threads against one.

struct Throughput {
    double wall_rate = 0.0;  // images per second of wall-clock time, all threads together
    double cpu_rate = 0.0;   // images per second of CPU time of the decoding threads
};

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

Throughput MeasureThroughput(std::vector<const Sample *> &work, int threads, const VarnixOptions &options, int passes) {
    int32_t max_rows = 0, max_cols = 0;
    for (const Sample *s : work) {
        max_rows = std::max(max_rows, s->rows);
        max_cols = std::max(max_cols, s->cols);
    }
    std::vector<VarnixReader> readers(static_cast<size_t>(threads));
    for (VarnixReader &r : readers) {
        r.options = options;
        r.Prepare(max_rows, max_cols);
    }
    std::vector<double> cpu_seconds(static_cast<size_t>(threads), 0.0);
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    const auto body = [&](int t) {
        ready.fetch_add(1);
        while (!go.load()) std::this_thread::yield();
        const double cpu0 = ThreadCpuSeconds();
        Reported r;
        for (int p = 0; p < passes; ++p)
            for (size_t i = 0; i < work.size(); ++i) {
                // Each thread starts at its own place in the list.
                Sample &s = *const_cast<Sample *>(work[(i + static_cast<size_t>(t) * 7) % work.size()]);
                r.clear();
                readers[static_cast<size_t>(t)].Decode(s, 1, 0, &r);
            }
        cpu_seconds[static_cast<size_t>(t)] = ThreadCpuSeconds() - cpu0;
    };
    for (int t = 0; t < threads; ++t) pool.emplace_back(body, t);
    while (ready.load() < threads) std::this_thread::yield();
    const auto t0 = Clock::now();
    go.store(true);
    for (std::thread &th : pool) th.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    for (VarnixReader &r : readers) r.Release();
    const double images = static_cast<double>(work.size()) * passes * threads;
    double cpu = 0.0;
    for (double c : cpu_seconds) cpu += c;
    return Throughput{images / seconds, images / cpu};
}

// A field of /proc/self/status in megabytes (0 when it cannot be read).
double StatusMegabytes(const char *field) {
    double mb = 0.0;
    if (FILE *f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const size_t n = std::strlen(field);
        while (std::fgets(line, sizeof line, f) != nullptr)
            if (std::strncmp(line, field, n) == 0 && line[n] == ':') mb = std::atof(line + n + 1) / 1024.0;
        std::fclose(f);
    }
    return mb;
}

// Starts a new peak of the resident set (VmHWM) at the present size.
void ResetPeakMemory() {
    if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

std::string MachineLine() {
    std::string cpu = "unknown CPU";
    if (FILE *f = std::fopen("/proc/cpuinfo", "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, f) != nullptr) {
            if (std::strncmp(line, "model name", 10) == 0) {
                const char *colon = std::strchr(line, ':');
                if (colon != nullptr) {
                    cpu = colon + 2;
                    while (!cpu.empty() && (cpu.back() == '\n' || cpu.back() == ' ')) cpu.pop_back();
                }
                break;
            }
        }
        std::fclose(f);
    }
    char date[64];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    const int usable = UsableCpus();
    std::string cpus = std::to_string(cores) + " cores";
    if (usable != cores) cpus += " (" + std::to_string(usable) + " usable by this process)";
    return cpu + ", " + cpus + "; " + date;
}

// The system's one-minute load average, to judge how far the machine was shared during a run.
std::string LoadAverage() {
    std::string load = "unknown";
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        char buf[64] = {};
        if (std::fscanf(f, "%63s", buf) == 1) load = buf;
        std::fclose(f);
    }
    return load;
}

std::string Cell(double v, int precision) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", precision, v);
    return buf;
}

std::string Ratio(double ours, double theirs) { return theirs > 0.0 ? Cell(ours / theirs, 2) : "-"; }

}  // namespace

int main(int argc, char **argv) {
    Settings st;
    if (!ParseSettings(argc, argv, &st)) return 2;

    std::vector<Category> cats;
    if (st.render) cats = RenderedCorpus(st);
    for (const std::string &dir : st.corpus_dirs) {
        if (!fs::is_directory(dir)) {
            std::fprintf(stderr, "not a folder: %s\n", dir.c_str());
            return 2;
        }
        for (const auto &e : fs::directory_iterator(dir))
            if (e.is_directory()) {
                Category c = CorpusFolder(e.path());
                if (!c.samples.empty()) cats.push_back(std::move(c));
            }
        Category top = CorpusFolder(dir);  // images directly in the folder, if any
        top.samples.erase(std::remove_if(top.samples.begin(), top.samples.end(),
                                         [](const Sample &s) { return s.name.find('/') != std::string::npos; }),
                          top.samples.end());
        if (!top.samples.empty()) cats.push_back(std::move(top));
    }
    cats.erase(std::remove_if(cats.begin(), cats.end(),
                              [&](const Category &c) {
                                  return c.samples.empty() || (!st.only.empty() && std::find(st.only.begin(), st.only.end(),
                                                                                             c.name) == st.only.end());
                              }),
               cats.end());
    if (st.search_mode >= 0)
        for (Category &c : cats) c.search_mode = st.search_mode;
    for (Category &c : cats)
        for (Sample &s : c.samples) {
            CropToSymbol(s, st.crop);
            AddBorder(s, st.pad, static_cast<uint8_t>(st.pad_grey));
        }
    VarnixOptions options;
    options.effort = st.effort;
    options.prefilter = st.prefilter;
    options.small_module = st.small_module;
    malloc_trim(0);
    const double corpus_mb = StatusMegabytes("VmRSS");
    if (!st.dump_path.empty()) {
        FILE *out = std::fopen(st.dump_path.c_str(), "wb");
        if (out == nullptr) {
            std::fprintf(stderr, "cannot write %s\n", st.dump_path.c_str());
            return 2;
        }
        DumpRecords(cats, options, out);
        std::fclose(out);
    }

    VarnixReader varnix_reader;
    varnix_reader.options = options;
    std::vector<Reader> readers;
    readers.push_back({"Varnix",
                       [&](Sample &s, int32_t m, int32_t mode, Reported *out) { varnix_reader.Decode(s, m, mode, out); },
                       [&](int32_t r, int32_t c) { varnix_reader.Prepare(r, c); }, [&] { varnix_reader.Release(); }});
    if (st.zxing)
        readers.push_back({"zxing-cpp " + std::to_string(ZXING_VERSION_MAJOR) + "." + std::to_string(ZXING_VERSION_MINOR),
                           [](Sample &s, int32_t m, int32_t, Reported *out) { DecodeZxing(s, m, out); }, nullptr,
                           nullptr});
#ifdef VARNIX_HAVE_DMTX
    if (st.dmtx)
        // The installed package's version (from its pkg-config file at build time): Debian's
        // libdmtx 0.7.7 still carries 0.7.5 in its header and in dmtxVersion().
        readers.push_back({std::string("libdmtx ") + VARNIX_DMTX_VERSION,
                           [&](Sample &s, int32_t m, int32_t, Reported *out) { DecodeDmtx(s, m, st.dmtx_timeout_ms, out); },
                           nullptr, nullptr});
#endif

    // results[reader][category]; each reader runs over every category in turn, so that the
    // peak of the resident set during its turn shows the memory it takes.
    std::vector<std::vector<CategoryResult>> results(readers.size());
    std::vector<double> added_mb(readers.size());
    double process_peak_mb = StatusMegabytes("VmHWM");
    for (size_t k = 0; k < readers.size(); ++k) {
        malloc_trim(0);  // freed heap returns to the system, so that what the reader takes shows
        const double before = StatusMegabytes("VmRSS");
        ResetPeakMemory();
        for (Category &c : cats) results[k].push_back(RunCategory(c, readers[k], st.repeat));
        const double peak = StatusMegabytes("VmHWM");
        added_mb[k] = peak - before;
        process_peak_mb = std::max(process_peak_mb, peak);
    }

    if (!st.failures_dir.empty())
        for (size_t c = 0; c < cats.size(); ++c)
            if (!SaveFailures(cats[c], results[0][c].missed_samples, st.failures_dir)) {
                std::fprintf(stderr, "cannot write the failures to %s\n", st.failures_dir.c_str());
                return 2;
            }

    std::string varnix_options = "Varnix effort " + std::to_string(st.effort);
    if (st.prefilter != 0) varnix_options += ", prefilter " + std::to_string(st.prefilter);
    if (st.small_module != 0) varnix_options += ", small_module " + std::to_string(st.small_module);
    if (st.crop >= 0) varnix_options += "; rendered images cut to the symbol and " + std::to_string(st.crop) + " px";
    if (st.pad > 0)
        varnix_options +=
            "; every image with a border of " + std::to_string(st.pad) + " px, grey " + std::to_string(st.pad_grey);
    std::printf("%s; load average %s; %s; seed %u; per image the fastest of %d runs\n", MachineLine().c_str(),
                LoadAverage().c_str(), varnix_options.c_str(), st.seed, st.repeat);
    for (const std::string &what : st.left_out) std::printf("Left out: %s\n", what.c_str());
    std::printf("\n");
    // Read table.
    std::printf("| category | images | symbols |");
    for (const Reader &r : readers) std::printf(" %s read | wrong |", r.name.c_str());
    std::printf("\n|---|--:|--:|");
    for (size_t k = 0; k < readers.size(); ++k) std::printf("--:|--:|");
    std::printf("\n");
    std::vector<int> sum_read(readers.size(), 0), sum_wrong(readers.size(), 0);
    int sum_images = 0, sum_symbols = 0;
    for (size_t c = 0; c < cats.size(); ++c) {
        int symbols = 0;
        for (const Sample &s : cats[c].samples) symbols += static_cast<int>(s.expected.size());
        sum_images += static_cast<int>(cats[c].samples.size());
        sum_symbols += symbols;
        std::printf("| %s | %zu | %d |", cats[c].name.c_str(), cats[c].samples.size(), symbols);
        for (size_t k = 0; k < readers.size(); ++k) {
            std::printf(" %d | %d |", results[k][c].read, results[k][c].wrong);
            sum_read[k] += results[k][c].read;
            sum_wrong[k] += results[k][c].wrong;
        }
        std::printf("\n");
    }
    std::printf("| all | %d | %d |", sum_images, sum_symbols);
    for (size_t k = 0; k < readers.size(); ++k) std::printf(" %d | %d |", sum_read[k], sum_wrong[k]);
    std::printf("\n\n");

    // Time table: median and total per reader, Varnix's total over each peer's.
    std::printf("| category |");
    for (const Reader &r : readers) std::printf(" %s median ms | total ms |", r.name.c_str());
    for (size_t k = 1; k < readers.size(); ++k) std::printf(" Varnix / %s |", readers[k].name.c_str());
    std::printf("\n|---|");
    for (size_t k = 0; k < readers.size(); ++k) std::printf("--:|--:|");
    for (size_t k = 1; k < readers.size(); ++k) std::printf("--:|");
    std::printf("\n");
    for (size_t c = 0; c < cats.size(); ++c) {
        std::printf("| %s |", cats[c].name.c_str());
        for (size_t k = 0; k < readers.size(); ++k)
            std::printf(" %s | %s |", Cell(results[k][c].median_ms, 3).c_str(), Cell(results[k][c].total_ms, 2).c_str());
        for (size_t k = 1; k < readers.size(); ++k)
            std::printf(" %s |", Ratio(results[0][c].total_ms, results[k][c].total_ms).c_str());
        std::printf("\n");
    }
    std::printf("\nMemory: %.1f MB resident with the images loaded; peak of the process %.1f MB; added at the peak of "
                "each reader's turn:",
                corpus_mb, process_peak_mb);
    for (size_t k = 0; k < readers.size(); ++k)
        std::printf("%s %s %.1f MB", k == 0 ? "" : ",", readers[k].name.c_str(), added_mb[k]);
    std::printf("\n");

    if (st.threads > 0) {
        std::vector<const Sample *> work;
        for (const Category &c : cats)
            if (c.single && !c.normalise)
                for (const Sample &s : c.samples) work.push_back(&s);
        if (!work.empty()) {
            const int passes = std::max(1, 2000 / static_cast<int>(work.size()));
            const Throughput one = MeasureThroughput(work, 1, options, passes);
            const Throughput many = MeasureThroughput(work, st.threads, options, passes);
            // The wall-clock figure shows the scaling on free cores; on a machine shared with
            // other work the CPU-time figure (images per CPU second of the decoding threads)
            // still shows whether the decoders slow each other down.
            std::printf("Throughput (single-symbol rendered images, Varnix effort %d): %.0f images/s on 1 thread, "
                        "%.0f images/s on %d threads: %.2f N; per CPU second of the decoding threads %.0f and %.0f "
                        "images: %.2f\n",
                        st.effort, one.wall_rate, many.wall_rate, st.threads, many.wall_rate / one.wall_rate / st.threads,
                        one.cpu_rate, many.cpu_rate, many.cpu_rate / one.cpu_rate);
        }
    }

    if (st.list_failures) {
        for (size_t k = 0; k < readers.size(); ++k) {
            std::printf("\n%s missed or misread:\n", readers[k].name.c_str());
            for (size_t c = 0; c < cats.size(); ++c)
                for (const std::string &m : results[k][c].missed) std::printf("  %s: %s\n", cats[c].name.c_str(), m.c_str());
        }
    }
    return 0;
}
