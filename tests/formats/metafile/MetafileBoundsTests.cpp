// What playing a metafile may cost: clip records and pattern brushes.
#include "formats/metafile/Metafile.h"
#include "formats/metafile/gdi/Region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "tests/support/AllocationProbe.h"
#include "tests/support/BitmapBuilder.h"
#include "tests/support/MetafileBuilder.h"
#include "tests/support/RecordingCanvas.h"

namespace {

using namespace testsupport;
using formats::Brush;
using formats::Metafile;
using formats::Pen;
using formats::RectF;

// What playing a file into a 40 x 40 cell costs: the bytes it allocates,
// and the rectangles of every clip the canvas is handed.
size_t playingCost(const std::vector<uint8_t>& bytes)
{
    // A canvas that draws nothing and only sums the rectangles of each clip it is handed; a null
    // clip, meaning no clipping, adds nothing.
    class CostCanvas : public formats::Canvas {
    public:
        size_t clipRects = 0;
        void setClip(const formats::Region* clip) override { clipRects += clip ? clip->size() : 0; }
        void drawPath(const formats::Path&, const Pen&, const Brush&, formats::FillRule) override {}
        double drawText(const formats::TextRun&, const formats::Font&) override { return 0; }
        void drawImage(const formats::Image&, const RectF&, const RectF&, formats::RasterOp) override {}
    };
    Metafile mf = parsed(bytes);
    CostCanvas canvas;
    // Counting starts after parsing, so only playing the records is measured, not reading the
    // file.
    resetAllocationCounts();
    formats::playMetafile(mf, canvas, 40, 40);
    // Each handed-over clip rectangle is priced at the size of an IntRect, so a canvas that is
    // handed a large region again and again costs as if it had copied it each time.
    return allocatedBytes() + canvas.clipRects * sizeof(formats::IntRect);
}

// Measures only what the later records cost, once after a cheap start and once after a costly one.
// The costly start may at most double that cost, plus 64 KiB.
TEST(MetafileBounds, ClipRecordsCostTheSameWhateverCameBefore)
{
    // A square over the picture in logical units of 1/300 reference pixel:
    // four corners, or 120,000 points along the same edges.
    auto square = [](EmfBuilder& b, bool big) {
        // Window extent 30000 mapped onto a viewport of 96, so the whole 30000-unit square covers
        // the 96-pixel frame.
        b.setMapMode(8).setWindowExt(30000, 30000).setViewportExt(96, 96);
        Points points;
        // A step of 1 gives 30,000 points per edge, 120,000 in all; a step of 30000 gives one
        // point per edge, just the corners.
        int step = big ? 1 : 30000;
        for (int x = 0; x < 30000; x += step) points.push_back({x, 0});
        for (int y = 0; y < 30000; y += step) points.push_back({30000, y});
        for (int x = 30000; x > 0; x -= step) points.push_back({x, 30000});
        for (int y = 30000; y > 0; y -= step) points.push_back({0, y});
        // Mode 5 replaces the clip with the path's region, which is RGN_COPY among GDI's region
        // modes.
        b.beginPath().polygon(points, true).endPath().selectClipPath(5);
    };
    // One hole, or a grid of 32 x 32 holes: a region of about a thousand rectangles.
    auto holes = [](EmfBuilder& b, bool big) {
        // With 32, the grid has 1,024 excluded squares of 2 x 2 units, 3 units apart, so the clip
        // breaks into many rectangles.
        int n = big ? 32 : 1;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) b.excludeClipRect(3 * x, 3 * y, 3 * x + 2, 3 * y + 2);
    };
    struct Case {
        const char* name;
        std::function<void(EmfBuilder&, bool)> before;
        std::function<void(EmfBuilder&)> after;
    };
    const Case cases[] = {
        {"a clip path, then 25,000 clip offsets", square,
         [](EmfBuilder& b) {
             for (int i = 0; i < 25000; ++i) {
                 // Offsets alternate between -3000 and +3000, so the clip returns to its place
                 // every two records and never drifts off the picture.
                 b.offsetClipRgn(i % 2 ? 3000 : -3000, 0);
                 // A drawing every 1,000 records makes the clip in force reach the canvas and
                 // count in the cost.
                 if (i % 1000 == 0) b.rectangle(0, 0, 30000, 30000);
             }
         }},
        {"a clip path, then 2,000 intersections with other paths", square,
         [](EmfBuilder& b) {
             for (int i = 0; i < 2000; ++i) {
                 // Mode 1 intersects the clip with the new path. The left edge moves with i % 100,
                 // so each path differs from the last.
                 b.beginPath().rectangle(i % 100, 0, 30000, 30000).endPath().selectClipPath(1);
                 if (i % 100 == 0) b.rectangle(0, 0, 30000, 30000);
             }
         }},
        {"a region of many rectangles, then 25,000 clips to the frame", holes,
         [](EmfBuilder& b) {
             for (int i = 0; i < 25000; ++i) {
                 // Intersecting with the whole frame leaves the clip as it was, so repeating it
                 // should add no work.
                 b.intersectClipRect(0, 0, 96, 96);
                 if (i % 1000 == 0) b.rectangle(0, 0, 96, 96);
             }
         }},
    };
    for (const Case& c : cases) {
        auto file = [&](bool big, bool withAfter) {
            EmfBuilder b(0, 0, 2540, 2540);
            c.before(b, big);
            if (withAfter) c.after(b);
            return b.build();
        };
        // Subtracting the cost of the file without the later records leaves just their own cost.
        size_t afterSmall = playingCost(file(false, true)) - playingCost(file(false, false));
        size_t afterBig = playingCost(file(true, true)) - playingCost(file(true, false));
        EXPECT_LE(afterBig, afterSmall * 2 + 64 * 1024) << c.name << ": " << afterSmall << " bytes after the small start";
    }
}

TEST(MetafileBounds, SettingTheClipThatIsAlreadyInForceCostsNothing)
{
    using P = EmfPlusBuilder;
    // 128 squares of a grid in a balanced tree of unions: 255 nodes.
    std::function<std::vector<uint8_t>(int, int)> tree = [&](int from, int to) {
        // Each leaf is a 4 x 4 square, 6 units apart, 16 to a row, so 128 leaves make 8 rows.
        if (to - from == 1) return P::regionRect({float(6 * (from % 16)), float(6 * (from / 16)), 4, 4});
        int mid = (from + to) / 2;
        // Combine mode 2 joins the two halves, giving a union tree of 128 leaves and 127 inner
        // nodes.
        return P::regionCombine(2, tree(from, mid), tree(mid, to));
    };
    const auto nodes = tree(0, 128);
    auto emfPlus = [&](uint8_t mode) {
        // Mode 0 sets the region again. Modes 1 and 2 intersect or join it with itself. None of
        // them changes the clip in force.
        return [&, mode](bool again) {
            EmfPlusBuilder plus;
            plus.header().region(1, nodes).setClipRegion(1, 0);
            for (int i = 0; i < 500; ++i) {
                if (again) plus.setClipRegion(1, mode);
                // One fill every 100 records, 5 in all, so the clip is handed to the canvas.
                if (i % 100 == 0) plus.fillRects(0xFF000000, {{0, 0, 96, 96}});
            }
            return EmfBuilder(0, 0, 2540, 2540).emfPlus(plus).build();
        };
    };
    // A region object of a 16 x 16 grid of squares.
    auto wmf = [](bool again) {
        WmfBuilder b(0, 0, 1000, 1000, 1000);
        // The region is created first and takes object slot 0; the brush created next takes slot
        // 1.
        b.createGridRegion(16, 60, 40).createBrush(0x000000).select(1).selectClipRegion(0);
        for (int i = 0; i < 2000; ++i) {
            if (again) b.selectClipRegion(0);
            if (i % 100 == 0) b.rectangle(0, 0, 1000, 1000);
        }
        return b.build();
    };
    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>(bool)> file;
    };
    const Case cases[] = {
        {"an EMF+ region of 255 nodes, set again 500 times", emfPlus(0)},
        {"an EMF+ region of 255 nodes, intersected with itself 500 times", emfPlus(1)},
        {"an EMF+ region of 255 nodes, joined to itself 500 times", emfPlus(2)},
        {"a WMF region of 256 rectangles, selected again 2,000 times", wmf},
    };
    for (const Case& c : cases) {
        // Setting the same clip again hundreds of times may add at most 64 KiB over setting it
        // once.
        size_t once = playingCost(c.file(false)), again = playingCost(c.file(true));
        EXPECT_LE(again, once + 64 * 1024) << c.name << ": " << once << " bytes set once";
        // What is drawn is the same.
        auto drawn = [](const std::vector<uint8_t>& file) {
            std::vector<std::pair<size_t, bool>> out;
            // Compares each draw's clip by its rectangle count and whether it is active.
            for (const auto& d : played(file).draws) out.push_back({d.clip.rects.size(), d.clip.active});
            return out;
        };
        auto first = drawn(c.file(false));
        EXPECT_FALSE(first.empty()) << c.name;
        // Makes sure the case really clips to a region of many rectangles, not to a trivial one.
        EXPECT_GE(first.front().first, 30u) << c.name << ": a clip of many rectangles";
        EXPECT_EQ(drawn(c.file(true)), first) << c.name;
    }
}

TEST(MetafileBounds, RegionTreesCountAgainstTheWorkOfTheFile)
{
    using P = EmfPlusBuilder;
    // 1,024 squares of a 32 x 32 grid in a balanced tree of unions: 2,047
    // nodes, made into pixels again at each record, as the transform moves.
    std::function<std::vector<uint8_t>(int, int)> tree = [&](int from, int to) {
        // 2 x 2 squares, 3 units apart, 32 to a row: 1,024 leaves in 32 rows.
        if (to - from == 1) return P::regionRect({float(3 * (from % 32)), float(3 * (from / 32)), 2, 2});
        int mid = (from + to) / 2;
        return P::regionCombine(2, tree(from, mid), tree(mid, to));
    };
    const auto nodes = tree(0, 1024);
    struct Case {
        const char* name;
        std::function<void(P&)> use;
    };
    const Case cases[] = {
        {"filled", [](P& p) { p.fillRegion(1, 0xFF000000); }},
        {"set as the clip of a fill", [](P& p) { p.setClipRegion(1, 0).fillRects(0xFF000000, {{0, 0, 96, 96}}); }},
    };
    for (const Case& c : cases) {
        for (int times : {10, 1500}) {
            EmfPlusBuilder plus;
            plus.header().region(1, nodes);
            for (int i = 0; i < times; ++i) {
                // Alternating translations of +1 and -1 change the transform at every record, so
                // the region is converted again each time, but it stays near its first place.
                plus.translateWorldTransform(i % 2 ? -1.0f : 1.0f, 0);
                c.use(plus);
            }
            auto canvas = played(EmfBuilder(0, 0, 2540, 2540).emfPlus(plus).build(), 200, 200);
            // With only 10 uses the share is not reached, so every use must be drawn.
            if (times == 10) {
                EXPECT_EQ(canvas.draws.size(), 10u) << c.name << ": a few times, all of them";
                continue;
            }
            EXPECT_LT(canvas.draws.size(), size_t(times)) << c.name << ": stops once the file's share is used";
            // A fill of the region's 1,024 squares costs their points and the
            // edges more than two that cross each row.
            EXPECT_GT(canvas.draws.size(), 50u) << c.name;
        }
    }
}

TEST(MetafileBounds, PathObjectsAreReadOnceAndDrawnWithinTheWorkOfTheFile)
{
    using P = EmfPlusBuilder;
    // A path object of 20,000 points around a circle, filled 2,000 times:
    // 40 million points, more than the file's share.
    P::PointsF circle;
    // Type 0 starts the figure at the first point; type 1 joins each later point with a line.
    std::vector<uint8_t> types(20000, 1);
    types[0] = 0;
    for (int i = 0; i < 20000; ++i)
        circle.push_back({float(48 + 40 * std::cos(i * 2 * 3.14159265 / 20000)),
                          float(48 + 40 * std::sin(i * 2 * 3.14159265 / 20000))});
    struct Case {
        const char* name;
        // The id is 1 for the defined path, or 2 for an object that was never defined.
        std::function<void(P&, int, uint8_t)> then;  // with the path, or an object there is not
    };
    const Case cases[] = {
        {"filled again", [](P& p, int, uint8_t id) { p.fillPath(id, 0xFF000000); }},
        {"set as the clip as the transform moves",
         [](P& p, int i, uint8_t id) { p.translateWorldTransform(i % 2 ? -1.0f : 1.0f, 0).setClipPath(id, 0); }},
    };
    for (const Case& c : cases) {
        // Files of the same size, so of the same share.
        auto file = [&](uint8_t id) {
            EmfPlusBuilder plus;
            plus.header().path(1, circle, types);
            // 2,000 fills of 20,000 points, 40 million points in all, use up the file's share
            // before the later records run.
            for (int i = 0; i < 2000; ++i) plus.fillPath(1, 0xFF000000);
            for (int i = 0; i < 200; ++i) c.then(plus, i, id);
            return EmfBuilder(0, 0, 2540, 2540).emfPlus(plus).build();
        };
        // After the share is used, 200 more uses of the real path must cost no more than 64 KiB
        // beyond 200 uses of a missing one.
        size_t used = playingCost(file(2)), after = playingCost(file(1));
        EXPECT_LE(after, used + 64 * 1024) << c.name << ": 200 times after the share was used, " << used
                                            << " bytes before";
    }
    // What is drawn stops with the share.
    EmfPlusBuilder plus;
    plus.header().path(1, circle, types);
    for (int i = 0; i < 2000; ++i) plus.fillPath(1, 0xFF000000);
    auto bytes = EmfBuilder(0, 0, 2540, 2540).emfPlus(plus).build();
    // Counts the fills and the points the canvas receives, to see where drawing stops.
    class Counting : public formats::Canvas {
    public:
        size_t fills = 0, points = 0;
        void setClip(const formats::Region*) override {}
        void drawPath(const formats::Path& path, const Pen&, const Brush&, formats::FillRule) override
        {
            ++fills;
            points += path.points.size();
        }
        double drawText(const formats::TextRun&, const formats::Font&) override { return 0; }
        void drawImage(const formats::Image&, const RectF&, const RectF&, formats::RasterOp) override {}
    } canvas;
    formats::playMetafile(parsed(bytes), canvas, 40, 40);
    // A point of a fill costs 16, and more on a long outline: 20,000 points, 20.9 each.
    EXPECT_GT(canvas.fills, 50u);
    EXPECT_LT(canvas.fills, 100u);
    // The points handed over stay within 16 Mi plus 64 for each byte of the file.
    EXPECT_LE(canvas.points, (16u << 20) + 64 * bytes.size());
}

TEST(MetafileBounds, PatternBrushesTakeLittleMoreThanTheirRecords)
{
    // A picture of 256 x 256 pixels in RLE with no data: a 56-byte record.
    auto emptyRle = [](uint32_t colour) {
        BmpSpec spec;
        spec.width = spec.height = 256;
        spec.bitCount = 8;
        spec.compression = kBiRle8;
        spec.palette = {colour};
        // In RLE8 a 0 followed by 1 ends the bitmap, so no pixel data follows.
        spec.bits = {0, 1};
        return makePackedDib(spec);
    };
    // Sees what the brushes hold, and holds none of it.
    class BrushCanvas : public formats::Canvas {
    public:
        // Only the pointers are kept; the test never reads the images.
        std::vector<const formats::Image*> patterns;  // null: drawn without one
        int widest = 0;
        void setClip(const formats::Region*) override {}
        void drawPath(const formats::Path&, const Pen&, const Brush& brush, formats::FillRule) override
        {
            const formats::Image* p = brush.style == Brush::Pattern ? brush.pattern.get() : nullptr;
            patterns.push_back(p);
            // Records the largest width or height of any pattern the canvas was handed.
            if (p) widest = std::max({widest, p->width, p->height});
        }
        double drawText(const formats::TextRun&, const formats::Font&) override { return 0; }
        void drawImage(const formats::Image&, const RectF&, const RectF&, formats::RasterOp) override {}
    };
    for (bool distinct : {false, true}) {
        SCOPED_TRACE(distinct ? "4,000 different patterns" : "4,000 equal patterns");
        WmfBuilder b(0, 0, 1000, 1000, 1000);
        for (int i = 0; i < 4000; ++i)
            b.createDibPatternBrush(emptyRle(distinct ? uint32_t(i) : 0x336699)).select(uint16_t(i)).rectangle(0, 0, 1000, 1000);
        auto file = b.build();
        // 40 bytes of headers, then 4,000 times a 56-byte brush record, an 8-byte select and a
        // 14-byte rectangle, then a 6-byte end: 312,046 bytes.
        ASSERT_EQ(file.size(), 40u + 4000 * (56 + 8 + 14) + 6);
        Metafile mf = parsed(file);
        BrushCanvas canvas;
        resetAllocationCounts();
        formats::playMetafile(mf, canvas, 40, 40);
        // At most 8 times the file size plus 1 MiB may be held at once, far less than 4,000
        // decoded pictures of 65,536 pixels each would need.
        EXPECT_LE(peakHeldBytes(), 8 * file.size() + (1 << 20));
        EXPECT_LE(allocatedBytes(), 64u << 20) << "work bounded by the allowance of decoded pixels";
        ASSERT_EQ(canvas.patterns.size(), 4000u);
        ASSERT_TRUE(canvas.patterns.front());
        // A 256-pixel tile drawn into a 40 x 40 cell is cut to 40.
        EXPECT_EQ(canvas.widest, 40) << "a tile is cut to what the cell shows";
        if (!distinct) {
            // With equal patterns, every fill gets the same image pointer, so the decoded image is
            // shared.
            EXPECT_EQ(std::count(canvas.patterns.begin(), canvas.patterns.end(), canvas.patterns.front()), 4000)
                << "equal patterns are decoded once";
        }
    }
}

}  // namespace
