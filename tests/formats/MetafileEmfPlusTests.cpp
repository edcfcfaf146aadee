// EMF+ playback: dual files, GetDC, transforms, clips, strings, objects and
// metafiles inside metafiles.
#include "formats/Metafile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/MetafileBuilder.h"
#include "tests/support/RecordingCanvas.h"

namespace {

using namespace testsupport;
using formats::Brush;
using formats::RectF;
using formats::TextRun;

// A file of one inch, 96 reference pixels, played into 40 x 40: a reference
// pixel is 40/96 of a cell pixel.
constexpr double kRef = 40.0 / 96;

// Each built file has a blue EMF+ fill and a red GDI rectangle on the same square, so the colour
// drawn tells which part was played. The square's 24 to 72 reference pixels become 10 to 30 cell
// pixels.
TEST(MetafileEmfPlus, DualFilesAreDrawnFromTheirEmfPlusRecords)
{
    using R = EmfPlusBuilder::RectF4;
    auto file = [](bool dual, bool broken, bool withPlus = true) {
        EmfBuilder b(0, 0, 2540, 2540);
        EmfPlusBuilder plus;
        plus.header(dual).fillRects(0xFF0000FF, {R{24, 24, 48, 48}});
        // These bytes are added only in the broken case. The expected red shows that such a file
        // falls back to its GDI records.
        if (broken) plus.raw(std::vector<uint8_t>{0x0A, 0x40, 0, 0x80, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0});  // past its comment
        if (withPlus) b.emfPlus(plus);
        // The same picture for GDI, in red.
        b.createBrush(1, 0xFF0000).select(1).rectangle(24, 24, 72, 72);
        EmfPlusBuilder end;
        end.endOfFile();
        if (withPlus) b.emfPlus(end);
        return b.build();
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t colour;
    };
    // The second case has a header for an EMF+ only file. Its GDI rectangle is still present, and
    // the case checks that it is skipped.
    const Case cases[] = {
        {"a dual file, from EMF+", file(true, false), 0x0000FF},
        {"an EMF+ only file: its GDI records are not drawn", file(false, false), 0x0000FF},
        {"a dual file whose EMF+ part cannot be read, from GDI", file(true, true), 0xFF0000},
        {"a file without EMF+", file(true, false, false), 0xFF0000},
    };
    for (const Case& c : cases) {
        auto canvas = played(c.bytes);
        // Exactly one draw per file means the GDI and EMF+ versions of the picture are never both
        // drawn.
        ASSERT_EQ(canvas.draws.size(), 1u) << c.name;
        EXPECT_EQ(canvas.draws[0].brush.color, c.colour) << c.name;
        EXPECT_TRUE(nearRect(boundsOf(canvas.draws[0].path), {10, 10, 30, 30}, 1e-3)) << c.name;
    }
}

// The header without the dual flag makes GDI records be ignored. GetDc lets them draw only until
// the next EMF+ record, so of three rectangles only the middle blue one is drawn, along with the
// green EMF+ fill.
TEST(MetafileEmfPlus, GetDcHandsTheDrawingBackToGdiUntilTheNextEmfPlusRecord)
{
    EmfPlusBuilder start, getDc, next;
    start.header(false);
    getDc.getDc();
    next.fillRects(0xFF00FF00, {{0, 0, 10, 10}});
    auto emf = EmfBuilder(0, 0, 2540, 2540)
                   .emfPlus(start)
                   .createBrush(1, 0xFF0000)
                   .select(1)
                   .rectangle(0, 0, 1, 1)  // not drawn: EMF+ draws
                   .emfPlus(getDc)
                   .createBrush(2, 0x0000FF)
                   .select(2)
                   .rectangle(0, 0, 2, 2)  // drawn
                   .emfPlus(next)
                   .rectangle(0, 0, 3, 3)  // not drawn
                   .build();
    auto canvas = played(emf);
    ASSERT_EQ(canvas.draws.size(), 2u);
    EXPECT_EQ(canvas.draws[0].brush.color, 0x0000FFu);
    // The GDI rectangle 0 to 2 in this file's logical units comes out as 2 reference pixels, that
    // is 2 * 40/96 cell pixels.
    EXPECT_TRUE(nearRect(boundsOf(canvas.draws[0].path), {0, 0, 2 * kRef, 2 * kRef}, 1e-6));
    EXPECT_EQ(canvas.draws[1].brush.color, 0x00FF00u);
}

// Every case fills the same rectangle, 12 to 36 reference pixels on each axis, after a different
// change to the transform, page unit or saved state.
TEST(MetafileEmfPlus, TransformsPageUnitsSavedStatesAndClips)
{
    using R = EmfPlusBuilder::RectF4;
    struct Case {
        const char* name;
        std::function<void(EmfPlusBuilder&)> before;
        RectF want;
    };
    const Case cases[] = {
        {"world units are reference pixels", [](EmfPlusBuilder&) {}, {12 * kRef, 12 * kRef, 36 * kRef, 36 * kRef}},
        {"a world transform scales and moves",
         [](EmfPlusBuilder& p) { p.setWorldTransform(2, 0, 0, 2, 10, 0); },
         {34 * kRef, 24 * kRef, 82 * kRef, 72 * kRef}},
        {"a translation goes before the transform there is",
         [](EmfPlusBuilder& p) { p.setWorldTransform(2, 0, 0, 2, 0, 0).translateWorldTransform(5, 0); },
         {34 * kRef, 24 * kRef, 82 * kRef, 72 * kRef}},
        {"millimetres as the page unit", [](EmfPlusBuilder& p) { p.setPageTransform(6, 1); },
         {12 * 96 / 25.4 * kRef, 12 * 96 / 25.4 * kRef, 36 * 96 / 25.4 * kRef, 36 * 96 / 25.4 * kRef}},
        {"a restore brings back the transform saved",
         [](EmfPlusBuilder& p) { p.save(7).setWorldTransform(3, 0, 0, 3, 0, 0).restore(7); },
         {12 * kRef, 12 * kRef, 36 * kRef, 36 * kRef}},
    };
    for (const Case& c : cases) {
        EmfPlusBuilder plus;
        plus.header();
        c.before(plus);
        // RectF4 is x, y, width and height, so 12 and 24 span 12 to 36. For example, a scale of 2
        // plus a shift of 10 gives 34 to 82 on x. A prepended shift of 5 gives (12 + 5) * 2 = 34.
        plus.fillRects(0xFF000000, {R{12, 12, 24, 24}});
        auto canvas = played(EmfBuilder(0, 0, 2540, 2540).emfPlus(plus).build());
        ASSERT_EQ(canvas.draws.size(), 1u) << c.name;
        EXPECT_TRUE(nearRect(boundsOf(canvas.draws[0].path), c.want, 1e-3)) << c.name;
    }

    // Clips by rectangle, combined and reset, kept apart by save and restore.
    EmfPlusBuilder plus;
    // The clip rectangles are in reference pixels: 48 of them are 20 cell pixels. Each fill
    // records the clip that is in force at that point, so the four draws show the clip after
    // intersect, union, restore and reset.
    plus.header()
        .setClipRect({0, 0, 48, 96}, 0)
        .setClipRect({0, 0, 96, 48}, 1)  // intersect: the top left quarter
        .fillRects(0xFF000000, {R{0, 0, 96, 96}})
        .save(1)
        .setClipRect({48, 48, 48, 48}, 2)  // union with the bottom right
        .fillRects(0xFF000000, {R{0, 0, 96, 96}})
        .restore(1)
        .fillRects(0xFF000000, {R{0, 0, 96, 96}})
        .resetClip()
        .fillRects(0xFF000000, {R{0, 0, 96, 96}});
    auto canvas = played(EmfBuilder(0, 0, 2540, 2540).emfPlus(plus).build());
    ASSERT_EQ(canvas.draws.size(), 4u);
    const auto& quarter = canvas.draws[0].clip;
    ASSERT_TRUE(quarter.active);
    ASSERT_EQ(quarter.rects.size(), 1u);
    EXPECT_TRUE(nearRect(quarter.rects[0], {0, 0, 20, 20}));
    // Adding the bottom-right quarter by union leaves two separate rectangles.
    EXPECT_EQ(canvas.draws[1].clip.rects.size(), 2u);
    EXPECT_EQ(canvas.draws[2].clip.rects.size(), 1u) << "restored";
    EXPECT_FALSE(canvas.draws[3].clip.active);
}

// A font of 24 reference pixels is 10 cell pixels, and the layout width of 96 is 40 cell pixels.
// At 5 pixels a character, the 11 characters of "aaa bbb ccc" break after "aaa bbb".
TEST(MetafileEmfPlus, StringsWrapAtTheirLayoutWidthUnlessTold)
{
    // Characters of 10 pixels measure 5 on the recording canvas: 8 to a 40-pixel line.
    struct Case {
        const char* name;
        uint32_t flags, align;
        std::vector<std::u16string> lines;
        TextRun::HAlign halign;
    };
    const Case cases[] = {
        {"wrapped", 0, 0, {u"aaa bbb", u"ccc"}, TextRun::Left},
        {"not wrapped", 0x1000, 0, {u"aaa bbb ccc"}, TextRun::Left},
        {"wrapped and centred", 0, 1, {u"aaa bbb", u"ccc"}, TextRun::Center},
    };
    for (const Case& c : cases) {
        EmfPlusBuilder plus;
        plus.header().font(1, 24, u"Arial").stringFormat(2, c.flags, c.align, 0).drawString(1, 0xFF000000, u"aaa bbb ccc", {0, 0, 96, 96}, 2);
        auto canvas = played(EmfBuilder(0, 0, 2540, 2540).emfPlus(plus).build());
        ASSERT_EQ(canvas.texts.size(), c.lines.size()) << c.name;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(canvas.texts[i].run.text, c.lines[i]) << c.name;
            EXPECT_EQ(canvas.texts[i].run.halign, c.halign) << c.name;
        }
        if (c.halign == TextRun::Center) {
            // Centred runs are anchored at the middle of the 0 to 40 layout box.
            EXPECT_NEAR(canvas.texts[0].run.origin.x, 20, 1e-6) << c.name;
        }
    }
}

// Each object is defined under its own id and then used by that id. The checks compare colours,
// widths, path verbs, text runs and image placement with what the definitions said.
TEST(MetafileEmfPlus, ObjectsDrawAsTheyAreDefined)
{
    using R = EmfPlusBuilder::RectF4;
    EmfPlusBuilder plus;
    plus.header()
        .solidBrush(3, 0x80112233)
        .fillRects(3, {R{0, 0, 10, 10}}, true)
        .pen(4, 4.8f, 0xFF445566)
        .drawLines(4, {{0, 0}, {96, 96}})
        .path(5, {{0, 0}, {48, 0}, {48, 48}, {96, 0}, {96, 96}, {0, 96}, {48, 48}}, {0, 1, 0x81, 0, 3, 3, 0x83})
        .fillPath(5, 0xFF00FF00)
        .font(6, 24, u"Arial", 2, 1)
        .drawString(6, 0xFF0000FF, u"AB\nC", {0, 0, 96, 96})
        .bitmap(7, 2, 1, {0xFFFF0000, 0x8000FF00})
        .drawImage(7, {0, 0, 2, 1}, {0, 48, 96, 48});
    auto canvas = played(EmfBuilder(0, 0, 2540, 2540).emfPlus(plus).build());
    ASSERT_EQ(canvas.draws.size(), 3u);
    EXPECT_EQ(canvas.draws[0].brush.color, 0x112233u);
    EXPECT_EQ(canvas.draws[0].brush.alpha, 0x80);
    EXPECT_EQ(canvas.draws[1].pen.color, 0x445566u);
    // A pen 4.8 reference pixels wide is 4.8 * 40/96 = 2 cell pixels.
    EXPECT_NEAR(canvas.draws[1].pen.width, 2, 1e-3);
    EXPECT_EQ(canvas.draws[1].brush.style, Brush::Null);
    const auto& path = canvas.draws[2].path;
    EXPECT_EQ(std::count(path.verbs.begin(), path.verbs.end(), formats::Path::Move), 2);
    EXPECT_EQ(std::count(path.verbs.begin(), path.verbs.end(), formats::Path::Cubic), 1);
    EXPECT_EQ(std::count(path.verbs.begin(), path.verbs.end(), formats::Path::Close), 2);
    // The line feed in "AB\nC" splits the string into two runs. The second run lies more than the
    // 10-pixel font height below the first.
    ASSERT_EQ(canvas.texts.size(), 2u) << "a line each";
    EXPECT_EQ(canvas.texts[0].run.text, u"AB");
    EXPECT_EQ(canvas.texts[1].run.text, u"C");
    EXPECT_EQ(canvas.texts[0].run.color, 0x0000FFu);
    EXPECT_NEAR(canvas.texts[0].font.height, -10, 1e-3);
    EXPECT_EQ(canvas.texts[0].font.weight, 700);
    EXPECT_GT(canvas.texts[1].run.origin.y, canvas.texts[0].run.origin.y + 10);
    ASSERT_EQ(canvas.pictures.size(), 1u);
    EXPECT_EQ(canvas.pictures[0].topLeft, 0xFFFF0000u);
    // The image's destination, 0,48 sized 96 by 48 in reference pixels, maps to 0,20 to 40,40 in
    // cell pixels.
    EXPECT_TRUE(nearRect(canvas.pictures[0].dest, {0, 20, 40, 40}, 1e-3));
}

// The pixels of a clip.
double areaOf(const Clip& clip)
{
    // Overlapping rectangles are counted twice, so the exact expected areas below rely on the clip
    // being made of rectangles that do not overlap.
    double area = 0;
    for (const RectF& r : clip.rects) area += (r.right - r.left) * (r.bottom - r.top);
    return area;
}

// In cell pixels, square a spans 0 to 20 and square b spans 10 to 30, overlapping by 10 by 10. So
// and gives 100, or gives 400 + 400 - 100 = 700, xor gives 600, and exclude and complement each
// give 300.
TEST(MetafileEmfPlus, RegionObjectsClipAndFillByTheirTrees)
{
    using P = EmfPlusBuilder;
    // Squares of 20 cell pixels, the second 10 pixels right of and below the first.
    const auto a = P::regionRect({0, 0, 48, 48}), b = P::regionRect({24, 24, 48, 48});
    const auto both = P::regionCombine(2, a, b);
    struct Tree {
        const char* name;
        std::vector<uint8_t> nodes;
        double area;
    };
    const Tree trees[] = {
        {"and", P::regionCombine(1, a, b), 100},
        {"or", both, 700},
        {"xor", P::regionCombine(3, a, b), 600},
        {"exclude", P::regionCombine(4, a, b), 300},
        {"complement", P::regionCombine(5, a, b), 300},
        {"or of and and xor", P::regionCombine(2, P::regionCombine(1, a, b), P::regionCombine(3, a, b)), 700},
    };
    for (const Tree& t : trees) {
        EmfPlusBuilder plus;
        plus.header().region(9, t.nodes).setClipRegion(9, 0).fillRects(0xFF000000, {{0, 0, 96, 96}}).resetClip()
            .fillRegion(9, 0xFF00FF00);
        auto canvas = played(EmfBuilder(0, 0, 2540, 2540).emfPlus(plus).build());
        ASSERT_EQ(canvas.draws.size(), 2u) << t.name;
        ASSERT_TRUE(canvas.draws[0].clip.active) << t.name;
        EXPECT_EQ(areaOf(canvas.draws[0].clip), t.area) << t.name;
        EXPECT_EQ(canvas.draws[1].brush.color, 0x00FF00u) << t.name;
        // Filled, the region covers the clip's pixels.
        const auto& clip = canvas.draws[0].clip.rects;
        // The fill of the region is compared with the bounding box of the clip's rectangles: both
        // come from the same region tree.
        ASSERT_FALSE(clip.empty()) << t.name;
        RectF box = clip.front();
        for (const RectF& r : clip)
            box = {std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right),
                   std::max(box.bottom, r.bottom)};
        EXPECT_TRUE(nearRect(boundsOf(canvas.draws[1].path), box)) << t.name;
    }

    // The same region set again, by each combine mode; moved by the transform
    // between; redefined under the same id.
    struct Again {
        const char* name;
        std::function<void(EmfPlusBuilder&)> then;
        double area;
        double left;
    };
    // The clip starts as the union of a and b, 700 pixels. Combining it with itself leaves 700 for
    // replace, intersect and union, and 0 for xor, exclude and complement. After a move of 24
    // reference pixels (10 cell pixels), the intersect keeps 400 pixels starting at x 10.
    // Redefining id 9 as b alone also gives 400 at x 10.
    const Again again[] = {
        {"replace", [](P& p) { p.setClipRegion(9, 0); }, 700, 0},
        {"intersect", [](P& p) { p.setClipRegion(9, 1); }, 700, 0},
        {"union", [](P& p) { p.setClipRegion(9, 2); }, 700, 0},
        {"xor", [](P& p) { p.setClipRegion(9, 3); }, 0, 0},
        {"exclude", [](P& p) { p.setClipRegion(9, 4); }, 0, 0},
        {"complement", [](P& p) { p.setClipRegion(9, 5); }, 0, 0},
        {"intersect after a move", [](P& p) { p.translateWorldTransform(24, 0).setClipRegion(9, 1); }, 400, 10},
        {"replace after a move and back",
         [](P& p) { p.translateWorldTransform(24, 0).setClipRegion(9, 0).translateWorldTransform(-24, 0).setClipRegion(9, 0); },
         700, 0},
        {"replace by the object redefined", [&](P& p) { p.region(9, b).setClipRegion(9, 0); }, 400, 10},
    };
    for (const Again& c : again) {
        EmfPlusBuilder plus;
        plus.header().region(9, both).setClipRegion(9, 0);
        c.then(plus);
        plus.fillRects(0xFF000000, {{0, 0, 96, 96}});
        auto canvas = played(EmfBuilder(0, 0, 2540, 2540).emfPlus(plus).build());
        ASSERT_EQ(canvas.draws.size(), 1u) << c.name;
        const Clip& clip = canvas.draws[0].clip;
        ASSERT_TRUE(clip.active) << c.name;
        EXPECT_EQ(areaOf(clip), c.area) << c.name;
        // An empty clip has no leftmost edge to check.
        if (!clip.rects.empty()) {
            double left = clip.rects[0].left;
            for (const RectF& r : clip.rects) left = std::min(left, r.left);
            EXPECT_EQ(left, c.left) << c.name;
        }
    }
}

TEST(MetafileEmfPlus, MetafilesInsideMetafilesAreBoundedInDepthAndWork)
{
    using R = EmfPlusBuilder::RectF4;
    // Each level fills a rectangle and draws the level below it as a picture.
    std::vector<uint8_t> file;
    // Level 0 fills with colour 0 and each higher level fills with its own number. Every level
    // above 0 also draws the file built by the level below it as an image.
    for (int level = 0; level < 4; ++level) {
        EmfPlusBuilder plus;
        plus.header().fillRects(0xFF000000 | uint32_t(level), {R{0, 0, 10, 10}});
        if (!file.empty()) plus.metafileImage(1, 3, file).drawImage(1, {0, 0, 96, 96}, {0, 0, 96, 96});
        plus.endOfFile();
        file = EmfBuilder(0, 0, 2540, 2540).emfPlus(plus).build();
    }
    formats::PlaybackStats stats;
    RecordingCanvas canvas;
    // Statistics are passed so the test can count the records that were not played.
    formats::playMetafile(parsed(file), canvas, RectF{0, 0, 40, 40}, &stats);
    // Draws for colours 3, 2 and 1 only: the nested image in level 1, which holds level 0, is
    // skipped, and that skip is counted once.
    ASSERT_EQ(canvas.draws.size(), 3u) << "two levels of pictures inside the file";
    EXPECT_EQ(canvas.draws[0].brush.color, 3u);
    EXPECT_EQ(canvas.draws[2].brush.color, 1u);
    EXPECT_EQ(stats.notPlayed["EmfPlusDrawImage"], 1u);

    // A picture of a thousand rectangles drawn twenty thousand times: the
    // work stays a small multiple of the file's size.
    EmfPlusBuilder inner;
    inner.header();
    for (int k = 0; k < 1000; ++k) inner.fillRects(0xFF00FF00, {R{0, 0, 10, 10}});
    inner.endOfFile();
    EmfPlusBuilder outer;
    outer.header().metafileImage(1, 4, EmfBuilder(0, 0, 2540, 2540).emfPlus(inner).build());
    for (int k = 0; k < 20000; ++k) outer.drawImage(1, {0, 0, 96, 96}, {0, 0, 96, 96});
    outer.endOfFile();
    auto many = played(EmfBuilder(0, 0, 2540, 2540).emfPlus(outer).build());
    EXPECT_GT(many.draws.size(), 1000u);
    EXPECT_LT(many.draws.size(), 200000u);
}

}  // namespace
