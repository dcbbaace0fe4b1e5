// The retry of remembered candidates on a decoder set up by a real call: the walk over the slots
// when the erase of a decoded symbol drops slots before or after the one being retried, and the
// image copy the retry leaves behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pipeline/best_attempt.h"
#include "pipeline/decoder_record.h"
#include "locate/remembered_list.h"
#include "locate/cell_map.h"
#include "pipeline/candidate_retry.h"
#include "support/renderer.h"
#include "test_end_to_end_support.h"

namespace varnix {
namespace {

using test::RenderedImage;
using test::RenderSpec;

constexpr int kRows = 200;
constexpr int kCols = 420;
constexpr uint8_t kDarkInk = 0;
constexpr uint8_t kLightInk = 255;

// Two clean dark symbols side by side, A on the left and B on the right. A first call decodes
// both and leaves the decoder set up for the retry (working image, block levels, call options);
// each test then frees the cell map, empties the results and fills the remembered list itself.
class RetryFixture : public ::testing::Test {
protected:
    void SetUp() override {
        pixels_.assign(static_cast<size_t>(kRows) * kCols, 230);
        RenderSpec s;
        s.module_size = 6;
        a_ = Place(test::RenderSymbol(test::EncodeText("SYMBOL A", 16, 16), s), 30, 20);
        s.module_size = 5;
        s.rotation_deg = 8;
        b_ = Place(test::RenderSymbol(test::EncodeText("SYMBOL B", 16, 16), s), 30, 250);
        for (int r = 0; r < kRows; ++r) rows_.push_back(pixels_.data() + static_cast<size_t>(r) * kCols);
        decoder_ = Connect_DM_Decoder(kRows, kCols);
    }
    void TearDown() override {
        if (options_ != nullptr) Delete_DM_Options(&options_);
        Disconnect_DM_Decoder(&decoder_);
    }

    // Pastes the image at (top, left) and returns its outline in canvas pixels.
    std::vector<PointF> Place(const RenderedImage &img, int top, int left) {
        EXPECT_GT(img.rows, 0);
        std::vector<PointF> quad;
        const auto corners = test::Paste(pixels_, kCols, img, top, left);
        for (const auto &p : corners) quad.push_back(PointF{static_cast<float>(p.row), static_cast<float>(p.col)});
        return quad;
    }

    // Decodes once at `effort` (both symbols read by the sweeps), then clears what the retry
    // reads: the cell map, the stored results, the remembered list.
    void PrepareRetry(int effort) {
        const int32_t opts[9] = {5, 3, 3, effort, 0, 0, 0, 0, 0};
        options_ = Create_DM_Options(decoder_, opts);
        ASSERT_EQ(DecodeDM_Bits(options_, kRows, kCols, rows_.data()), 2);
        for (int32_t i = 0; i < kRows / 3; ++i) std::memset(decoder_->cells.cell_map_rows[i], kCellBase, kCols / 3);
        decoder_->state.stored_count = 0;
        decoder_->state.text_offset = 0;
        decoder_->state.decode_status = kAttemptInitial;
        decoder_->retry.remembered = RememberedList{};
    }

    // Appends a slot with the quad (shrunk towards its centre by `shrink`) and the ink.
    void AddSlot(const std::vector<PointF> &quad, uint8_t ink, float shrink = 0.0f) {
        RememberedList &list = decoder_->retry.remembered;
        PointF centre{0.0f, 0.0f};
        for (const PointF &p : quad) centre = PointF{centre.row + p.row / 4.0f, centre.col + p.col / 4.0f};
        for (int k = 0; k < 4; ++k) {
            list.quads[list.count][k] = PointF{quad[k].row + shrink * (centre.row - quad[k].row),
                                              quad[k].col + shrink * (centre.col - quad[k].col)};
        }
        list.inks[list.count] = ink;
        list.areas[list.count] = 1000;
        ++list.count;
    }

    std::vector<std::string> StoredTexts() const {
        std::vector<std::string> out;
        for (int i = 0; i < decoder_->state.stored_count; ++i) {
            const DM_Info &r = options_->results[i];
            out.emplace_back(r.text != nullptr ? std::string(r.text, static_cast<size_t>(r.text_length)) : "");
        }
        return out;
    }

    std::vector<uint8_t> pixels_;
    std::vector<uint8_t *> rows_;
    std::vector<PointF> a_, b_;
    DM_Decoder *decoder_ = nullptr;
    DM_Options *options_ = nullptr;
};

TEST_F(RetryFixture, WalkGoesOnAfterTheEraseDropsSlots) {
    // A slot marked J lies inside A's region with the wrong ink: it never decodes, and the erase
    // of A drops it. A's own slot is dropped by its erase too. Wherever the dropped slots stand,
    // before or after the slot being retried, the walk reaches B.
    struct Slot {
        char symbol;  // 'A', 'B', or 'J' (junk inside A's region) / 'K' (junk inside B's)
    };
    const std::vector<std::vector<Slot>> layouts = {
        {{'A'}, {'J'}, {'B'}},  // dropped: A itself and the slot after it
        {{'J'}, {'A'}, {'B'}},  // dropped: the slot before A and A
        {{'A'}, {'B'}, {'J'}},  // dropped: A and the slot behind B
        {{'K'}, {'A'}, {'B'}},  // B's erase drops the first slot, behind the walk
        {{'J'}, {'K'}, {'A'}, {'B'}},
    };
    for (const auto &layout : layouts) {
        PrepareRetry(4);
        std::string name;
        for (const Slot &s : layout) {
            name += s.symbol;
            if (s.symbol == 'A') AddSlot(a_, kDarkInk);
            if (s.symbol == 'B') AddSlot(b_, kDarkInk);
            if (s.symbol == 'J') AddSlot(a_, kLightInk, 0.3f);
            if (s.symbol == 'K') AddSlot(b_, kLightInk, 0.3f);
        }
        EXPECT_TRUE(RetryRememberedCandidates(decoder_, 1)) << name;
        EXPECT_EQ(StoredTexts(), (std::vector<std::string>{"SYMBOL A", "SYMBOL B"})) << name;
        Delete_DM_Options(&options_);
    }
}

TEST_F(RetryFixture, SlotWhoseRegionIsTakenIsSkipped) {
    // A's region already erased (A read before): its slot is not retried, B's still is.
    PrepareRetry(4);
    for (int32_t i = 0; i < kRows / 3; ++i) std::memset(decoder_->cells.cell_map_rows[i], 0, 210 / 3);
    AddSlot(a_, kDarkInk);
    AddSlot(b_, kDarkInk);
    EXPECT_TRUE(RetryRememberedCandidates(decoder_, 1));
    EXPECT_EQ(StoredTexts(), (std::vector<std::string>{"SYMBOL B"}));
}

TEST_F(RetryFixture, ImageCopyHoldsTheSourceAfterThePass1Retry) {
    // At effort 6 every failing slot is tried with the block levels and with a tile stretch,
    // both of which change the image copy; a decoded one is stored. Afterwards the copy holds
    // the caller's image again, pixel for pixel, for the stages after pass 1.
    PrepareRetry(6);
    AddSlot(a_, kLightInk, 0.3f);
    AddSlot(b_, kLightInk, 0.3f);
    AddSlot(b_, kDarkInk);
    AddSlot(a_, kLightInk, 0.1f);
    EXPECT_TRUE(RetryRememberedCandidates(decoder_, 1));
    EXPECT_EQ(StoredTexts(), (std::vector<std::string>{"SYMBOL B"}));
    for (int r = 0; r < kRows; ++r) {
        ASSERT_EQ(std::memcmp(WorkingView(decoder_->image).Row(r), rows_[r], kCols), 0) << "row " << r;
    }
}

}  // namespace
}  // namespace varnix
