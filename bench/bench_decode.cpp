// Decode speed: rendered symbols, a blank frame, several symbols per frame, pages of shapes that
// are no symbols, and the real images of the corpus, with zxing-cpp on the same images as a peer.
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVARNIX_BENCH=ON
//   cmake --build build-bench --target bench_decode && ./build-bench/bench/bench_decode
#include <benchmark/benchmark.h>

#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/pages.h"
#include "support/corpus.h"
#include "support/renderer.h"
#include "varnix.h"

namespace {

using varnix::test::RenderedImage;

struct Frame {
    int32_t rows = 0;
    int32_t cols = 0;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t *> row_ptrs;
    void Bind() {
        row_ptrs.resize(static_cast<size_t>(rows));
        for (int32_t r = 0; r < rows; ++r) row_ptrs[static_cast<size_t>(r)] = pixels.data() + static_cast<size_t>(r) * cols;
    }
};

Frame MakeFrame(int32_t rows, int32_t cols, std::vector<uint8_t> pixels) {
    Frame f;
    f.rows = rows;
    f.cols = cols;
    f.pixels = std::move(pixels);
    f.Bind();
    return f;
}

Frame FromRender(const RenderedImage &img) { return MakeFrame(img.rows, img.cols, img.pixels); }

Frame FromPage(const bench::Page &page) { return MakeFrame(page.rows, page.cols, page.pixels); }

Frame RenderOne(const std::string &text, int rows, int cols, double module, double rotation, int canvas_r,
                int canvas_c, bool invert) {
    varnix::test::ModuleMatrix m = varnix::test::EncodeText(text, rows, cols);
    varnix::test::RenderSpec s;
    s.module_size = module;
    s.rotation_deg = rotation;
    s.canvas_rows = canvas_r;
    s.canvas_cols = canvas_c;
    s.invert = invert;
    s.blur_sigma = 0.8;
    s.noise_sigma = 4;
    return FromRender(varnix::test::RenderSymbol(m, s));
}

// A uniform grey frame: nothing to find, every stage runs over the whole image.
Frame BlankFrame(int32_t rows, int32_t cols) {
    Frame b;
    b.rows = rows;
    b.cols = cols;
    b.pixels.assign(static_cast<size_t>(rows) * cols, 200);
    b.Bind();
    return b;
}

// Uniform random grey, the same for a given size: nothing to find, but every cell of the map is
// busy, so the search visits all of it.
Frame NoiseFrame(int32_t rows, int32_t cols) {
    Frame n;
    n.rows = rows;
    n.cols = cols;
    n.pixels.resize(static_cast<size_t>(rows) * cols);
    uint32_t state = 2463534242u;
    for (uint8_t &p : n.pixels) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        p = static_cast<uint8_t>(state >> 24);
    }
    n.Bind();
    return n;
}

// Decodes one frame per iteration; reports the records a call filled ("symbols", which counts a
// best failed attempt) and those of them that were read.
void RunVarnix(benchmark::State &state, Frame &f, int32_t max_symbols, int32_t polarity, int32_t effort,
               int32_t search_mode = 0, int32_t grading = 0) {
    DM_Decoder *dec = Connect_DM_Decoder(f.rows, f.cols);
    DM_Options *opt = Create_DM_OptionsP(dec, max_symbols, polarity, 1, effort, grading, search_mode, 0, 0, 0);
    int32_t found = 0;
    for (auto _ : state) {
        found = DecodeDM_Bits(opt, f.rows, f.cols, f.row_ptrs.data());
        benchmark::DoNotOptimize(found);
    }
    int32_t read = 0;
    for (int32_t i = 0; i < found; ++i)
        if (const DM_Info *info = GetDM_Info(opt, i); info != nullptr && info->rs_errors >= 0) ++read;
    state.counters["symbols"] = found;
    state.counters["read"] = read;
    Delete_DM_Options(&opt);
    Disconnect_DM_Decoder(&dec);
}

void RunZxing(benchmark::State &state, Frame &f) {
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::DataMatrix);
    int found = 0;
    for (auto _ : state) {
        auto result = ZXing::ReadBarcode(ZXing::ImageView(f.pixels.data(), f.cols, f.rows, ZXing::ImageFormat::Lum), hints);
        found = result.isValid() ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    state.counters["symbols"] = found;
}

void BM_Small_640x480(benchmark::State &state) {
    static Frame f = RenderOne("Varnix 0123456789", 18, 18, 6, 17, 480, 640, false);
    RunVarnix(state, f, 1, 3, 0);
}
void BM_Light_640x480(benchmark::State &state) {
    static Frame f = RenderOne("Varnix 0123456789", 18, 18, 6, 17, 480, 640, true);
    RunVarnix(state, f, 1, 3, 0);
}
void BM_Large_1280x1024(benchmark::State &state) {
    static Frame f = RenderOne(std::string(500, '7'), 64, 64, 7, 8, 1024, 1280, false);
    RunVarnix(state, f, 1, 3, 0);
}
void BM_Blank_1280x1024(benchmark::State &state) {
    static Frame f = BlankFrame(1024, 1280);
    RunVarnix(state, f, 1, 3, static_cast<int32_t>(state.range(0)));
}
void BM_Large_2000x2000(benchmark::State &state) {
    static Frame f = RenderOne("Varnix 2000 0123456789", 20, 20, 12, 23, 2000, 2000, false);
    RunVarnix(state, f, 1, 3, 0);
}
void BM_Blank_4000x4000(benchmark::State &state) {
    static Frame f = BlankFrame(4000, 4000);
    RunVarnix(state, f, 1, 3, 0);
}
void BM_Small_640x480_Zxing(benchmark::State &state) {
    static Frame f = RenderOne("Varnix 0123456789", 18, 18, 6, 17, 480, 640, false);
    RunZxing(state, f);
}

// Noise frames of about 7.2 Mpx: a square and thin strips both ways; the time of a strip should
// stay near that of the square of the same pixel count.
void BM_Noise(benchmark::State &state) {
    Frame f = NoiseFrame(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    RunVarnix(state, f, 1, 3, 0);
}

// Nine symbols on one frame.
void BM_Grid9_1024x1024(benchmark::State &state) {
    static Frame f = [] {
        Frame g;
        g.rows = 1024;
        g.cols = 1024;
        g.pixels.assign(static_cast<size_t>(g.rows) * g.cols, 230);
        for (int i = 0; i < 9; ++i) {
            Frame one = RenderOne("Cell " + std::to_string(i), 16, 16, 8, 10.0 * i, 300, 300, false);
            const int r0 = (i / 3) * 340 + 10;
            const int c0 = (i % 3) * 340 + 10;
            for (int r = 0; r < one.rows; ++r)
                std::copy_n(one.pixels.data() + static_cast<size_t>(r) * one.cols, one.cols,
                            g.pixels.data() + static_cast<size_t>(r0 + r) * g.cols + c0);
        }
        g.Bind();
        return g;
    }();
    RunVarnix(state, f, 9, 3, 0);
}

// A cluttered page: 5000 x 8192 pixels with `squares` finder-like squares (0 gives a blank
// page), each a 10 x 10 module square of 2-pixel modules with the solid L and the clock
// tracks of a symbol but random modules inside, so that every one of them is found, fitted,
// sampled and fails its Reed-Solomon check. They sit one per cell of an even grid, each at
// a random place in its cell. The time grows with the number of such squares.
Frame ClutterPage(int32_t squares) {
    constexpr int32_t kRows = 5000, kCols = 8192, kModules = 10, kModulePx = 2;
    constexpr uint8_t kDark = 30, kLight = 220;
    Frame f;
    f.rows = kRows;
    f.cols = kCols;
    f.pixels.assign(static_cast<size_t>(kRows) * kCols, kLight);
    const int32_t grid_rows = squares > 0 ? std::max(1, static_cast<int32_t>(std::lround(std::sqrt(squares * 5000.0 / 8192.0)))) : 0;
    const int32_t grid_cols = grid_rows > 0 ? (squares + grid_rows - 1) / grid_rows : 0;
    uint32_t state = 12345;
    auto next = [&state](uint32_t range) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % range;
    };
    const int32_t side = kModules * kModulePx;
    for (int32_t k = 0; k < squares; ++k) {
        const int32_t cell_h = kRows / grid_rows, cell_w = kCols / grid_cols;
        const int32_t r0 = (k / grid_cols) * cell_h + static_cast<int32_t>(next(static_cast<uint32_t>(std::max(1, cell_h - side))));
        const int32_t c0 = (k % grid_cols) * cell_w + static_cast<int32_t>(next(static_cast<uint32_t>(std::max(1, cell_w - side))));
        for (int32_t i = 0; i < kModules; ++i) {      // module row, 0 at the top
            for (int32_t j = 0; j < kModules; ++j) {  // module column
                bool dark;
                if (j == 0 || i == kModules - 1) dark = true;                  // solid L
                else if (i == 0) dark = j % 2 == 0;                            // top clock track
                else if (j == kModules - 1) dark = (kModules - 1 - i) % 2 == 0;  // right clock track
                else dark = next(2) == 0;
                if (!dark) continue;
                for (int32_t y = 0; y < kModulePx; ++y) {
                    const int32_t r = r0 + i * kModulePx + y;
                    if (r >= kRows) continue;
                    uint8_t *row = f.pixels.data() + static_cast<size_t>(r) * kCols;
                    for (int32_t x = 0; x < kModulePx; ++x) {
                        const int32_t c = c0 + j * kModulePx + x;
                        if (c < kCols) row[c] = kDark;
                    }
                }
            }
        }
    }
    f.Bind();
    return f;
}

// Arguments: effort, number of squares.
void BM_Clutter_5000x8192(benchmark::State &state) {
    Frame f = ClutterPage(static_cast<int32_t>(state.range(1)));
    RunVarnix(state, f, 1, 3, static_cast<int32_t>(state.range(0)));
}

// Pages whose outlines are mostly no symbols, as read_rate renders the first page of its category
// at seed 1. Argument 0: effort 0; 6: effort 6 with search mode 3 and full grading (0xFFFF).
void RunPage(benchmark::State &state, Frame &f, int32_t max_symbols) {
    constexpr int32_t kFullGrading = 0xFFFF;
    if (state.range(0) == 0) RunVarnix(state, f, max_symbols, 3, 0);
    else RunVarnix(state, f, max_symbols, 3, 6, 3, kFullGrading);
}

// 3 x 3-pixel blocks of grey 40 or 210: outlines of every shape and size, and no symbol.
void BM_NoisePage_3000x3000(benchmark::State &state) {
    static Frame f = [] {
        bench::Random rng(bench::CategorySeed(1, bench::kNoiseSalt));
        return FromPage(bench::NoisePage(rng));
    }();
    RunPage(state, f, 1);
}

// Text, ruled tables and photographs with small symbols under a ramp of light and soft shadows
// hundreds of pixels across.
void BM_BusyShadedPage_3000x2000(benchmark::State &state) {
    static bench::Page page = [] {
        bench::Random rng(bench::CategorySeed(1, bench::kBusyShadedSalt));
        return bench::BusyShadedPage(rng);
    }();
    static Frame f = FromPage(page);
    RunPage(state, f, static_cast<int32_t>(page.expected.size()));
}

// Every corpus image once per iteration.
void BM_Corpus(benchmark::State &state) {
    static std::vector<Frame> frames = [] {
        std::vector<Frame> out;
        namespace fs = std::filesystem;
        for (const char *dir : {"datamatrix-1", "datamatrix-3"}) {
            for (const fs::path &file : varnix::test::CorpusBitmaps(fs::path(VARNIX_CORPUS_DIR) / dir, false)) {
                varnix::test::GreyImage grey;
                if (varnix::test::LoadGreyBitmap(file, 4096, &grey) != kBmpLoaded) continue;
                Frame g;
                g.rows = grey.rows;
                g.cols = grey.cols;
                g.pixels = std::move(grey.pixels);
                g.Bind();
                out.push_back(std::move(g));
            }
        }
        return out;
    }();
    if (frames.empty()) {
        // Without the shared corpus there is nothing to time: say so rather than report 0 ms.
        state.SkipWithError("no corpus images: the shared corpus is not in " VARNIX_CORPUS_DIR);
        return;
    }
    DM_Decoder *dec = Connect_DM_Decoder(4096, 4096);
    DM_Options *opt = Create_DM_OptionsP(dec, 1, 3, 3, static_cast<int32_t>(state.range(0)), 0, 0, 0, 0, 0);
    int32_t decoded = 0;
    for (auto _ : state) {
        decoded = 0;
        for (Frame &f : frames) {
            DecodeDM_Bits(opt, f.rows, f.cols, f.row_ptrs.data());
            if (GetDM_ImageInfo(opt)->image_status == 0) ++decoded;
        }
    }
    state.counters["images"] = static_cast<double>(frames.size());
    state.counters["decoded"] = decoded;
    Delete_DM_Options(&opt);
    Disconnect_DM_Decoder(&dec);
}

}  // namespace

BENCHMARK(BM_Small_640x480)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Small_640x480_Zxing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Light_640x480)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Large_1280x1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blank_1280x1024)->Arg(0)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Large_2000x2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blank_4000x4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grid9_1024x1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Noise)
    ->Args({2683, 2683})
    ->Args({36, 200000})
    ->Args({200000, 36})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Clutter_5000x8192)
    ->ArgsProduct({{2, 6}, {0, 6250, 12500, 25000}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoisePage_3000x3000)->Arg(0)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BusyShadedPage_3000x2000)->Arg(0)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Corpus)->Arg(0)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond);
