// The caller-image snapshot of full grading with its working plane, the inverted box of a
// light-on-dark symbol and the restore of the working plane's changed rectangle.
#include <gtest/gtest.h>

#include <vector>

#include "grading/image_snapshot.h"
#include "support/test_plane.h"

namespace varnix {
namespace {

// An image of varied greys, with its row pointers as a caller passes them.
struct Image : test::TestPlane {
    std::vector<uint8_t *> rows;
    Image(int w, int h) : TestPlane(w, h, 0) {
        for (size_t k = 0; k < pixels.size(); ++k) pixels[k] = static_cast<uint8_t>(k * 7 + 3);
        for (int y = 0; y < h; ++y) rows.push_back(pixels.data() + static_cast<size_t>(y) * w);
    }
};

struct Workspace {
    GradingWorkspace ws{};
    ~Workspace() { FreeImageSnapshot(&ws); }
};

TEST(ImageSnapshot, StorageGrowsOnlyWhenNeededAndOncePerCall) {
    Workspace w;
    Image a(100, 100), b(80, 120), c(101, 10), d(103, 10);
    SnapshotCallerImage(&w.ws, a.rows.data(), 100, 100);
    ASSERT_EQ(w.ws.snap_taken, 1);
    EXPECT_EQ(w.ws.snap_stride, 100);
    EXPECT_EQ(SnapshotPlane(w.ws).At(57, 33), a.rows[57][33]);
    EXPECT_EQ(WorkingPlane(w.ws).At(57, 33), a.rows[57][33]);
    // A second snapshot in the same call copies nothing.
    SnapshotCallerImage(&w.ws, b.rows.data(), 80, 120);
    EXPECT_EQ(w.ws.snap_height, 100);
    EXPECT_EQ(SnapshotPlane(w.ws).At(57, 33), a.rows[57][33]);
    // More rows: storage made again with the new width as stride.
    w.ws.snap_taken = 0;
    SnapshotCallerImage(&w.ws, b.rows.data(), 80, 120);
    EXPECT_EQ(w.ws.snap_alloc_rows, 120);
    EXPECT_EQ(w.ws.snap_stride, 80);
    EXPECT_EQ(SnapshotPlane(w.ws).At(119, 79), b.rows[119][79]);
    // Width 101 gets a stride of 104, which a later width of 103 reuses.
    w.ws.snap_taken = 0;
    SnapshotCallerImage(&w.ws, c.rows.data(), 101, 10);
    EXPECT_EQ(w.ws.snap_stride, 104);
    uint8_t *block = w.ws.snap_pixels;
    w.ws.snap_taken = 0;
    SnapshotCallerImage(&w.ws, d.rows.data(), 103, 10);
    EXPECT_EQ(w.ws.snap_pixels, block);
    EXPECT_EQ(w.ws.snap_width, 103);
    EXPECT_EQ(ScratchPlane(w.ws).cols, 103);
    // A size beyond 32 bits is a failed allocation: nothing kept, no snapshot.
    w.ws.snap_taken = 0;
    SnapshotCallerImage(&w.ws, d.rows.data(), 70000, 70000);
    EXPECT_EQ(w.ws.snap_taken, 0);
    EXPECT_EQ(w.ws.snap_pixels, nullptr);
    EXPECT_EQ(w.ws.scratch_pixels, nullptr);
    EXPECT_EQ(w.ws.working_pixels, nullptr);
    EXPECT_EQ(w.ws.snap_stride, 0);
}

TEST(ImageSnapshot, InversionBoxBounds) {
    // Box 20..40 x 30..50, pitch 4.4 rounds to 4: columns 16..43, rows 26..54.
    PixelRect r = InversionRect(CornerBox{20, 30, 40, 50}, 4, 640, 480);
    EXPECT_EQ(r.x0, 16);
    EXPECT_EQ(r.x0 + r.width - 1, 43);
    EXPECT_EQ(r.y0, 26);
    EXPECT_EQ(r.y0 + r.height - 1, 54);
    // Near the right edge of an image 42 wide: columns up to 40.
    r = InversionRect(CornerBox{20, 30, 40, 50}, 4, 42, 480);
    EXPECT_EQ(r.x0 + r.width - 1, 40);
    // Wholly outside: empty.
    r = InversionRect(CornerBox{60, 30, 70, 50}, 4, 42, 480);
    EXPECT_EQ(r.width, 0);
}

// The grading changes only its working plane; the restore puts the snapshot's greys back over
// the rectangles it was told of, and the caller's image is never touched.
TEST(ImageSnapshot, RestoreCopiesBackTheChangedRectangles) {
    Workspace w;
    Image img(64, 48);
    const std::vector<uint8_t> original = img.pixels;
    SnapshotCallerImage(&w.ws, img.rows.data(), 64, 48);
    const MutableGreyView work = WorkingPlane(w.ws);
    const PixelRect r1 = InversionRect(CornerBox{10, 10, 20, 20}, 2, 64, 48);
    InvertRect(work, r1);
    MarkWorkingPlaneChanged(&w.ws, CornerBox{8, 8, 22, 22});
    work.At(40, 60) = 0;  // a change the grading did not report is not undone
    MarkWorkingPlaneChanged(&w.ws, CornerBox{30, 5, 90, 6});  // reaching past the image
    work.At(5, 63) ^= 1;
    EXPECT_EQ(img.pixels, original);
    RestoreWorkingPlane(&w.ws);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            if (y == 40 && x == 60) continue;
            ASSERT_EQ(work.At(y, x), original[y * 64 + x]) << x << "," << y;
        }
    EXPECT_EQ(work.At(40, 60), 0);
    EXPECT_EQ(img.pixels, original);
}

}  // namespace
}  // namespace varnix
