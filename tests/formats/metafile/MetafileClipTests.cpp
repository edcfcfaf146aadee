// Metafile clips: intersected, excluded, reset, and combined with paths and
// regions by every mode.
#include "formats/metafile/Metafile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "tests/support/MetafileBuilder.h"
#include "tests/support/RecordingCanvas.h"

namespace {

using namespace testsupport;
using formats::RectF;

// The EMF frame of 2540 hundredths of a millimetre is one inch, 96 logical units, played into a 40
// x 40 cell, so a unit is 40/96 pixel: the clip (0, 0)-(48, 96) becomes {0, 0, 20, 40}.
TEST(MetafileClip, IntersectExcludeAndReset)
{
    auto emf = EmfBuilder(0, 0, 2540, 2540)
                   .intersectClipRect(0, 0, 48, 96)
                   .rectangle(0, 0, 1, 1)
                   .excludeClipRect(0, 0, 48, 48)
                   .rectangle(0, 0, 1, 1)
                   .resetClip()
                   .rectangle(0, 0, 1, 1)
                   .build();
    auto canvas = played(emf);
    // Each rectangle is drawn once, so each draw carries the clip in force at its own record.
    ASSERT_EQ(canvas.draws.size(), 3u);
    const auto& first = canvas.draws[0].clip;
    ASSERT_TRUE(first.active);
    ASSERT_EQ(first.rects.size(), 1u);
    EXPECT_TRUE(nearRect(first.rects[0], {0, 0, 20, 40}, 1e-3));
    // What is left of the left half below its upper quarter.
    const auto& second = canvas.draws[1].clip;
    ASSERT_TRUE(second.active);
    ASSERT_EQ(second.rects.size(), 1u);
    // Excluding (0, 0)-(48, 48), which is {0, 0, 20, 20}, from {0, 0, 20, 40} leaves the single
    // band from y 20 to 40.
    EXPECT_TRUE(nearRect(second.rects[0], {0, 20, 20, 40}, 1e-3));
    // After the reset no clip is applied at all, rather than a clip of the whole cell.
    EXPECT_FALSE(canvas.draws[2].clip.active);
}

TEST(MetafileClip, ExcludeWithoutAClipLeavesTheRestOfThePlane)
{
    // The file spans 100 units into 40 pixels, so the hole (25, 25)-(75, 75) is (10, 10)-(30, 30)
    // in pixels; with no clip before it, the exclusion starts from the unbounded plane.
    auto canvas = played(WmfBuilder(0, 0, 100, 100, 100).excludeClipRect(25, 25, 75, 75).rectangle(0, 0, 1, 1).build());
    ASSERT_EQ(canvas.draws.size(), 1u);
    const auto& clip = canvas.draws[0].clip;
    ASSERT_TRUE(clip.active);
    // The rest of the plane takes four rectangles; the loop checks only that none of them reaches
    // into the hole.
    EXPECT_EQ(clip.rects.size(), 4u);
    for (const RectF& r : clip.rects) {
        // Each rectangle is cut to the hole's box; an empty result, left >= right or top >=
        // bottom, means it does not overlap the hole.
        RectF inner{std::max(r.left, 10.0), std::max(r.top, 10.0), std::min(r.right, 30.0), std::min(r.bottom, 30.0)};
        EXPECT_TRUE(inner.left >= inner.right || inner.top >= inner.bottom) << "the hole is covered";
    }
}

TEST(MetafileClip, PathsAndRegionsCombineWithTheClipByEveryMode)
{
    // The clip is the left half of the cell; the path or region the top
    // half from x = 10 on: (24, 0)-(96, 48) in reference pixels.
    auto inLeft = [](int x, int) { return x < 20; };
    // In pixels the clip ends at x = 48 * 40/96 = 20, and the shape runs from x = 24 * 40/96 = 10
    // and above y = 48 * 40/96 = 20.
    auto inTop = [](int x, int y) { return x >= 10 && y < 20; };
    struct Case {
        uint32_t mode;
        std::function<bool(bool, bool)> rule;
    };
    // Each mode number is paired with what it must keep for a point, given whether the point is in
    // the clip and in the shape; the same table checks both the path form and the region form.
    const Case cases[] = {
        {1, [](bool c, bool p) { return c && p; }},   // RGN_AND
        {2, [](bool c, bool p) { return c || p; }},   // RGN_OR
        {3, [](bool c, bool p) { return c != p; }},   // RGN_XOR
        {4, [](bool c, bool p) { return c && !p; }},  // RGN_DIFF
        {5, [](bool, bool p) { return p; }},          // RGN_COPY
    };
    for (const Case& c : cases) {
        for (bool path : {true, false}) {
            EmfBuilder b(0, 0, 2540, 2540);
            b.intersectClipRect(0, 0, 48, 96);
            if (path)
                b.beginPath().rectangle(24, 0, 96, 48).endPath().selectClipPath(c.mode);
            else
                b.selectClipRegion({{24, 0, 96, 48}}, c.mode);
            auto canvas = played(b.rectangle(0, 0, 96, 96).build());
            ASSERT_EQ(canvas.draws.size(), 1u);
            const Clip& clip = canvas.draws[0].clip;
            ASSERT_TRUE(clip.active);
            // Samples every 3 pixels, 0 to 39, never land on the edges at 10 and 20, so the
            // half-open tests cannot disagree with the rule by rounding at a boundary.
            for (int y = 0; y < 40; y += 3)
                for (int x = 0; x < 40; x += 3) {
                    bool inside = false;
                    // A point is inside when any clip rectangle holds it, left and top inclusive,
                    // right and bottom exclusive.
                    for (const RectF& r : clip.rects) inside = inside || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
                    ASSERT_EQ(inside, c.rule(inLeft(x, y), inTop(x, y)))
                        << "mode " << c.mode << (path ? " path" : " region") << " at " << x << "," << y;
                }
        }
    }
}

TEST(MetafileClip, WindowsMetafileRegionsHoldEveryScanTheirCountGives)
{
    // Three scans of one rectangle each; the header's "most points a scan"
    // (2), beside the scan count (3), says nothing of how many there are.
    auto canvas = played(WmfBuilder(0, 0, 100, 100, 100)
                             .createRegion({{0, 0, 100, 10}, {0, 40, 100, 50}, {0, 80, 100, 90}})
                             .selectClipRegion(0)
                             .rectangle(0, 0, 100, 100)
                             .build());
    ASSERT_EQ(canvas.draws.size(), 1u);
    const Clip& clip = canvas.draws[0].clip;
    ASSERT_TRUE(clip.active);
    // 100 units to 40 pixels scale by 0.4: the scan (0, 40)-(100, 50) becomes {0, 16, 40, 20}. All
    // three scans must come through in order, not only as many as the per-scan count.
    const RectF want[] = {{0, 0, 40, 4}, {0, 16, 40, 20}, {0, 32, 40, 36}};  // in 40 x 40 pixels
    ASSERT_EQ(clip.rects.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) EXPECT_TRUE(nearRect(clip.rects[i], want[i])) << i;
}

TEST(MetafileClip, RepeatedExclusionsStayBounded)
{
    // 1000 units into 40 pixels: each 10-unit hole is 0.4 pixel wide, on a 20-unit (0.8 pixel)
    // pitch.
    WmfBuilder wmf(0, 0, 1000, 1000, 1000);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) wmf.excludeClipRect(x * 20, y * 20, x * 20 + 10, y * 20 + 10);
    wmf.rectangle(0, 0, 1, 1);
    auto canvas = played(wmf.build());
    ASSERT_EQ(canvas.draws.size(), 1u);
    // The clip must stay within 1,024 rectangles however the player reduces it.
    EXPECT_LE(canvas.draws[0].clip.rects.size(), 1024u);
}

}  // namespace
