// Separate decoders share nothing: decoding on several threads at once gives exactly the
// records that the same calls give one after another.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/renderer.h"
#include "varnix.h"

namespace {

using namespace varnix::test;

// Holds everything one decode call returns: the status, the image summary, copies of the symbol
// records and their texts; two results are equal only when all of these match byte for byte.
struct Result {
    int32_t ret = 0;
    DM_ImageInfo summary{};
    std::vector<DM_Info> records;
    std::vector<std::string> texts;
    bool operator==(const Result &o) const {
        if (ret != o.ret || std::memcmp(&summary, &o.summary, sizeof summary) != 0) return false;
        if (records.size() != o.records.size() || texts != o.texts) return false;
        for (size_t i = 0; i < records.size(); ++i) {
            DM_Info a = records[i], b = o.records[i];
            a.text = b.text = nullptr;  // the stores differ; their contents are compared above
            if (std::memcmp(&a, &b, sizeof a) != 0) return false;
        }
        return true;
    }
};

// Each call builds its own options on decoder `d` with the given effort, and copies the summary
// and every record before the options are deleted.
Result Decode(DM_Decoder *d, RenderedImage &img, int effort) {
    DM_Options *o = Create_DM_OptionsP(d, 2, 3, 3, effort, 0, 0, 0, 0, 0);
    std::vector<uint8_t *> rows = img.RowPointers();
    Result r;
    r.ret = DecodeDM_Bits(o, img.rows, img.cols, rows.data());
    r.summary = *GetDM_ImageInfo(o);
    for (int i = 0; i < r.summary.symbol_count; ++i) {
        r.records.push_back(*GetDM_Info(o, i));
        r.texts.emplace_back(GetDM_Info(o, i)->text - 3);
    }
    Delete_DM_Options(&o);
    return r;
}

TEST(Threads, SeparateDecodersRunInParallel) {
    std::vector<RenderedImage> images;
    for (int i = 0; i < 6; ++i) {
        ModuleMatrix m = EncodeText("Thread " + std::to_string(i * 1237), 0, 0);
        ASSERT_TRUE(m.ok()) << m.error;
        RenderSpec s;
        s.module_size = 3.5 + i * 0.5;
        s.rotation_deg = 13.0 * i;
        s.invert = i % 2 == 1;
        s.mirror = i % 3 == 2;
        s.noise_sigma = 6;
        s.blur_sigma = 0.7;
        s.canvas_rows = 220;
        s.canvas_cols = 260;
        s.seed = static_cast<uint32_t>(i);
        images.push_back(RenderSymbol(m, s));
    }
    // Reference: one decoder, one call after another.
    std::vector<Result> want;
    // The reference decoder is connected with the canvas size of the rendered images, 220 x 260,
    // as each thread's decoder is below.
    DM_Decoder *ref = Connect_DM_Decoder(220, 260);
    for (auto &img : images) want.push_back(Decode(ref, img, 6));
    Disconnect_DM_Decoder(&ref);
    for (const Result &r : want) EXPECT_EQ(r.summary.image_status, 0);

    constexpr int kThreads = 4;
    std::vector<std::vector<Result>> got(kThreads);
    std::vector<std::thread> pool;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread has its own decoder and runs five rounds over all six images, starting at
        // image t, so different threads work on different images at the same moment.
        pool.emplace_back([&, t] {
            DM_Decoder *d = Connect_DM_Decoder(220, 260);
            for (int round = 0; round < 5; ++round) {
                for (size_t k = 0; k < images.size(); ++k) {
                    size_t i = (k + static_cast<size_t>(t)) % images.size();
                    RenderedImage copy = images[i];  // each thread reads its own rows
                    Result r = Decode(d, copy, 6);
                    // Only the last round's results are kept, one per image, so a thread that
                    // always matched ends with exactly six entries.
                    if (round == 4) got[t].push_back(r);
                    // A mismatch in any round adds an extra -99 entry, so that thread's count goes
                    // above six and the size check after the join fails.
                    if (!(r == want[i])) got[t].push_back(Result{-99, {}, {}, {}});
                }
            }
            Disconnect_DM_Decoder(&d);
        });
    }
    for (auto &th : pool) th.join();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(got[t].size(), images.size()) << "thread " << t << " saw a differing result";
        for (size_t k = 0; k < images.size(); ++k) {
            // Entry k of thread t came from image (k + t) % 6; for example, thread 1's entry 5 is
            // image 0.
            EXPECT_TRUE(got[t][k] == want[(k + static_cast<size_t>(t)) % images.size()]) << "thread " << t;
        }
    }
}

}  // namespace
