// EMF+ playback: dual files, GetDC, transforms, clips, strings, objects and
// metafiles inside metafiles.
#include "formats/metafile/Metafile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "formats/metafile/emfplus/EmfPlusRecords.h"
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

// Each case plays a file built by the lambda and tells by colour which part drew the one
// rectangle: EMF+ fills blue, GDI red, both over (24, 24)-(72, 72), which is {10, 10, 30, 30} in
// pixels.
TEST(MetafileEmfPlus, DualFilesAreDrawnFromTheirEmfPlusRecords)
{
    using R = EmfPlusBuilder::RectF4;
    // dual sets the header's dual flag; broken appends an unreadable EMF+ record after the fill;
    // withPlus false leaves out both EMF+ comments, so only GDI records remain.
    auto file = [](bool dual, bool broken, bool withPlus = true) {
        EmfBuilder b(0, 0, 2540, 2540);
        EmfPlusBuilder plus;
        // RectF4 is x, y, width, height here: 24 + 48 = 72, the same square as the GDI rectangle.
        plus.header(dual).fillRects(0xFF0000FF, {R{24, 24, 48, 48}});
        if (broken) plus.raw(std::vector<uint8_t>{0x0A, 0x40, 0, 0x80, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0});  // past its comment
        if (withPlus) b.emfPlus(plus);
        // The same picture for GDI, in red.
        b.createBrush(1, 0xFF0000).select(1).rectangle(24, 24, 72, 72);
        // The EMF+ end-of-file comment goes after the GDI records.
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
    const Case cases[] = {
        {"a dual file, from EMF+", file(true, false), 0x0000FF},
        {"an EMF+ only file: its GDI records are not drawn", file(false, false), 0x0000FF},
        {"a dual file whose EMF+ part cannot be read, from GDI", file(true, true), 0xFF0000},
        {"a file without EMF+", file(true, false, false), 0xFF0000},
    };
    for (const Case& c : cases) {
        auto canvas = played(c.bytes);
        // Exactly one draw in every case, so the two pictures never both play.
        ASSERT_EQ(canvas.draws.size(), 1u) << c.name;
        EXPECT_EQ(canvas.draws[0].brush.color, c.colour) << c.name;
        EXPECT_TRUE(nearRect(boundsOf(canvas.draws[0].path), {10, 10, 30, 30}, 1e-3)) << c.name;
    }
}

TEST(MetafileEmfPlus, GetDcHandsTheDrawingBackToGdiUntilTheNextEmfPlusRecord)
{
    EmfPlusBuilder start, getDc, next;
    start.header(false);
    getDc.getDc();
    next.fillRects(0xFF00FF00, {{0, 0, 10, 10}});
    // The header is not dual, so GDI drawing is off until GetDC.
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
    // Two draws: the 2 x 2 GDI rectangle after GetDC, and the green EMF+ fill that takes over
    // again. The 1 x 1 and 3 x 3 rectangles test both ends of the GetDC window by not appearing.
    ASSERT_EQ(canvas.draws.size(), 2u);
    EXPECT_EQ(canvas.draws[0].brush.color, 0x0000FFu);
    // EMF logical units are reference pixels here, so 2 units are 2 * 40/96 pixels.
    EXPECT_TRUE(nearRect(boundsOf(canvas.draws[0].path), {0, 0, 2 * kRef, 2 * kRef}, 1e-6));
    EXPECT_EQ(canvas.draws[1].brush.color, 0x00FF00u);
}

TEST(MetafileEmfPlus, TransformsPageUnitsSavedStatesAndClips)
{
    using R = EmfPlusBuilder::RectF4;
    struct Case {
        const char* name;
        std::function<void(EmfPlusBuilder&)> before;
        RectF want;
    };
    // Each case fills x 12 to 36 (12 plus width 24) after its setup. Scale 2 and move 10 give 2 *
    // 12 + 10 = 34 to 2 * 36 + 10 = 82 across and 24 to 72 down.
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
    // The translation by 5 goes before the scale, 2 * (x + 5) = 2x + 10, which lands where the
    // combined transform does. Page unit 6 at scale 1 makes world units millimetres of 96/25.4
    // reference pixels, and the restore must undo the scale of 3.
    for (const Case& c : cases) {
        EmfPlusBuilder plus;
        plus.header();
        c.before(plus);
        plus.fillRects(0xFF000000, {R{12, 12, 24, 24}});
        auto canvas = played(EmfBuilder(0, 0, 2540, 2540).emfPlus(plus).build());
        ASSERT_EQ(canvas.draws.size(), 1u) << c.name;
        EXPECT_TRUE(nearRect(boundsOf(canvas.draws[0].path), c.want, 1e-3)) << c.name;
    }

    // Clips by rectangle, combined and reset, kept apart by save and restore.
    EmfPlusBuilder plus;
    // Mode 0 replaces and mode 1 intersects: the left half (48 wide) and the top half (48 high)
    // leave the 48 x 48 quarter, {0, 0, 20, 20} in pixels. The union after the save adds a second
    // rectangle, and the restore takes it away.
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
    EXPECT_EQ(canvas.draws[1].clip.rects.size(), 2u);
    EXPECT_EQ(canvas.draws[2].clip.rects.size(), 1u) << "restored";
    // After resetClip the fill is not clipped at all.
    EXPECT_FALSE(canvas.draws[3].clip.active);
}

TEST(MetafileEmfPlus, StringsWrapAtTheirLayoutWidthUnlessTold)
{
    // Characters of 10 pixels measure 5 on the recording canvas: 8 to a 40-pixel line.
    struct Case {
        const char* name;
        uint32_t flags, align;
        std::vector<std::u16string> lines;
        TextRun::HAlign halign;
    };
    // The text is 11 characters, 55 pixels at 5 each, on a line of 96 reference pixels, which is
    // 40 pixels: "aaa bbb" (35) fits and " ccc" does not. Flag 0x1000 keeps it on one line, and
    // alignment 1 centres it.
    const Case cases[] = {
        {"wrapped", 0, 0, {u"aaa bbb", u"ccc"}, TextRun::Left},
        {"not wrapped", 0x1000, 0, {u"aaa bbb ccc"}, TextRun::Left},
        {"wrapped and centred", 0, 1, {u"aaa bbb", u"ccc"}, TextRun::Center},
    };
    for (const Case& c : cases) {
        EmfPlusBuilder plus;
        plus.header().font(1, 24, u"Arial").stringFormat(2, c.flags, c.align, 0).drawString(1, 0xFF000000, u"aaa bbb ccc", {0, 0, 96, 96}, 2);
        auto canvas = played(EmfBuilder(0, 0, 2540, 2540).emfPlus(plus).build());
        // One text run for each line laid out.
        ASSERT_EQ(canvas.texts.size(), c.lines.size()) << c.name;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(canvas.texts[i].run.text, c.lines[i]) << c.name;
            EXPECT_EQ(canvas.texts[i].run.halign, c.halign) << c.name;
        }
        if (c.halign == TextRun::Center) {
            // A centred line's origin is the middle of the 40-pixel layout width.
            EXPECT_NEAR(canvas.texts[0].run.origin.x, 20, 1e-6) << c.name;
        }
    }
}

TEST(MetafileEmfPlus, ObjectsDrawAsTheyAreDefined)
{
    using R = EmfPlusBuilder::RectF4;
    EmfPlusBuilder plus;
    // Object ids: brush 3, pen 4, path 5, font 6 and bitmap 7; fillRects is passed id 3 with its
    // flag set, and the colour checked below is that brush's.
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
    // Three path draws: the rectangle fill, the line and the path fill; the string goes to texts
    // and the bitmap to pictures.
    ASSERT_EQ(canvas.draws.size(), 3u);
    EXPECT_EQ(canvas.draws[0].brush.color, 0x112233u);
    // The brush's ARGB 0x80112233 splits into alpha 0x80 and colour 0x112233.
    EXPECT_EQ(canvas.draws[0].brush.alpha, 0x80);
    EXPECT_EQ(canvas.draws[1].pen.color, 0x445566u);
    // 4.8 reference pixels times 40/96 is 2 pixels.
    EXPECT_NEAR(canvas.draws[1].pen.width, 2, 1e-3);
    EXPECT_EQ(canvas.draws[1].brush.style, Brush::Null);
    // Going by the counts below, the point types are 0 to start a figure, 1 for a line and 3 for a
    // Bezier point, with 0x80 closing: two figures, one cubic from three Bezier points, both
    // closed.
    const auto& path = canvas.draws[2].path;
    EXPECT_EQ(std::count(path.verbs.begin(), path.verbs.end(), formats::Path::Move), 2);
    EXPECT_EQ(std::count(path.verbs.begin(), path.verbs.end(), formats::Path::Cubic), 1);
    EXPECT_EQ(std::count(path.verbs.begin(), path.verbs.end(), formats::Path::Close), 2);
    // The newline splits the string into two runs.
    ASSERT_EQ(canvas.texts.size(), 2u) << "a line each";
    EXPECT_EQ(canvas.texts[0].run.text, u"AB");
    EXPECT_EQ(canvas.texts[1].run.text, u"C");
    EXPECT_EQ(canvas.texts[0].run.color, 0x0000FFu);
    // A height of 24 reference pixels is 10 pixels, recorded as -10.
    EXPECT_NEAR(canvas.texts[0].font.height, -10, 1e-3);
    EXPECT_EQ(canvas.texts[0].font.weight, 700);
    // The second line sits at least a 10-pixel line below the first.
    EXPECT_GT(canvas.texts[1].run.origin.y, canvas.texts[0].run.origin.y + 10);
    ASSERT_EQ(canvas.pictures.size(), 1u);
    // topLeft is the picture's first pixel, the bitmap's opaque red.
    EXPECT_EQ(canvas.pictures[0].topLeft, 0xFFFF0000u);
    // The lower half, y 48 to 96, becomes {0, 20, 40, 40}.
    EXPECT_TRUE(nearRect(canvas.pictures[0].dest, {0, 20, 40, 40}, 1e-3));
}

TEST(MetafileEmfPlus, AnObjectThatDoesNotHoldWhatItsTypeNeedsCountsItsDrawingAsBroken)
{
    using R = EmfPlusBuilder::RectF4;
    // EmfPlusObject records, by object type in the flags' high byte, whose
    // bytes stop short; the records drawing with them draw nothing.
    auto words = [](std::initializer_list<uint32_t> values) {
        std::vector<uint8_t> out;
        for (uint32_t v : values)
            for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
        return out;
    };
    // The version word that each object record here begins with.
    const uint32_t version = 0xDBC01002;
    struct Case {
        const char* name;
        std::function<void(EmfPlusBuilder&)> add;
        // Expected counts per record name in the playback stats; each case expects its one drawing
        // record in only one of the two maps.
        std::map<std::string, uint64_t> broken, notPlayed;
    };
    // Flags 0x0N01 name object id 1 with type N in the high byte; each object stops before the
    // field its drawing needs.
    const Case cases[] = {
        {"a solid brush without its colour",
         [&](EmfPlusBuilder& p) { p.record(formats::EmfPlusObject, 0x0101, words({version, 0})).fillRects(1, {R{0, 0, 10, 10}}, true); },
         {{"EmfPlusFillRects", 1}}, {}},
        {"a pen without its width",
         [&](EmfPlusBuilder& p) { p.record(formats::EmfPlusObject, 0x0201, words({version, 0, 0})).drawLines(1, {{0, 0}, {96, 96}}); },
         {{"EmfPlusDrawLines", 1}}, {}},
        {"a path of three points that holds none",
         [&](EmfPlusBuilder& p) { p.record(formats::EmfPlusObject, 0x0301, words({version, 3, 0})).fillPath(1, 0xFF000000); },
         {{"EmfPlusFillPath", 1}}, {}},
        {"a region node of no known type",
         [&](EmfPlusBuilder& p) { p.record(formats::EmfPlusObject, 0x0401, words({version, 0, 0x12345678})).fillRegion(1, 0xFF000000); },
         {{"EmfPlusFillRegion", 1}}, {}},
        {"a bitmap of two pixels a row that holds one",
         [&](EmfPlusBuilder& p) {
             p.record(formats::EmfPlusObject, 0x0501, words({version, 1, 2, 1, 8, 0x0026200A, 0, 0xFFFF0000}))
                 .drawImage(1, {0, 0, 2, 1}, {0, 0, 96, 96});
         },
         {{"EmfPlusDrawImage", 1}}, {}},
        {"a font whose name is longer than the object",
         [&](EmfPlusBuilder& p) {
             p.record(formats::EmfPlusObject, 0x0601, words({version, 0x41C00000, 2, 0, 0, 10}))
                 .drawString(1, 0xFF000000, u"A", {0, 0, 96, 96});
         },
         {{"EmfPlusDrawString", 1}}, {}},
        {"a sound bitmap of 48 bits a pixel, a format not drawn here, is not played",
         [&](EmfPlusBuilder& p) {
             // This bitmap is whole but in a pixel format that is not drawn, so its drawing counts
             // as not played rather than broken.
             p.record(formats::EmfPlusObject, 0x0501, words({version, 1, 2, 1, 12, 0x0010300C, 0, 0, 0, 0}))
                 .drawImage(1, {0, 0, 2, 1}, {0, 0, 96, 96});
         },
         {}, {{"EmfPlusDrawImage", 1}}},
    };
    for (const Case& c : cases) {
        EmfPlusBuilder plus;
        plus.header();
        c.add(plus);
        formats::PlaybackStats stats;
        RecordingCanvas canvas;
        // The stats are passed in so the counts can be read after playback.
        formats::playMetafile(parsed(EmfBuilder(0, 0, 2540, 2540).emfPlus(plus).build()), canvas, RectF{0, 0, 40, 40}, &stats);
        // Nothing at all may reach the canvas, neither paths, texts nor pictures.
        EXPECT_TRUE(canvas.draws.empty() && canvas.texts.empty() && canvas.pictures.empty()) << c.name;
        EXPECT_EQ(stats.broken, c.broken) << c.name;
        EXPECT_EQ(stats.notPlayed, c.notPlayed) << c.name;
    }
}

// The pixels of a clip.
double areaOf(const Clip& clip)
{
    // The sum of the rectangles' areas is the clip's area only while they do not overlap.
    double area = 0;
    for (const RectF& r : clip.rects) area += (r.right - r.left) * (r.bottom - r.top);
    return area;
}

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
    // Expected areas: or 400 + 400 - 100 = 700, xor 700 - 100 = 600, exclude (a less b) and
    // complement (b less a) each 400 - 100 = 300; the nested case unions and with xor back to 700.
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
        // Exact equality holds because every edge falls on a whole pixel.
        EXPECT_EQ(areaOf(canvas.draws[0].clip), t.area) << t.name;
        EXPECT_EQ(canvas.draws[1].brush.color, 0x00FF00u) << t.name;
        // Filled, the region covers the clip's pixels.
        const auto& clip = canvas.draws[0].clip.rects;
        ASSERT_FALSE(clip.empty()) << t.name;
        // The bounding box of the clip's rectangles, which the region fill's path must match.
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
    // Starting from a clip of both (700), combining it with itself keeps 700 for replace,
    // intersect and union and leaves nothing for xor, exclude and complement.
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
    // A move of 24 reference pixels is 10 pixels. Both, [0,20]x[0,20] plus [10,30]x[10,30],
    // intersected with itself 10 to the right leaves 400 pixels from x 10; redefining id 9 as b
    // alone also gives 400 at x 10.
    for (const Again& c : again) {
        EmfPlusBuilder plus;
        plus.header().region(9, both).setClipRegion(9, 0);
        c.then(plus);
        plus.fillRects(0xFF000000, {{0, 0, 96, 96}});
        auto canvas = played(EmfBuilder(0, 0, 2540, 2540).emfPlus(plus).build());
        ASSERT_EQ(canvas.draws.size(), 1u) << c.name;
        const Clip& clip = canvas.draws[0].clip;
        // An empty result still counts as an active clip, so xor and the like clip everything away
        // rather than nothing.
        ASSERT_TRUE(clip.active) << c.name;
        EXPECT_EQ(areaOf(clip), c.area) << c.name;
        // The left edge is checked only when there are rectangles.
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
    // Level 0 is the innermost file and fills colour 0; each later level wraps the previous file,
    // so the outermost, level 3, fills colour 3.
    for (int level = 0; level < 4; ++level) {
        EmfPlusBuilder plus;
        plus.header().fillRects(0xFF000000 | uint32_t(level), {R{0, 0, 10, 10}});
        // The previous level's bytes become image object 1, drawn over the whole frame.
        if (!file.empty()) plus.metafileImage(1, 3, file).drawImage(1, {0, 0, 96, 96}, {0, 0, 96, 96});
        plus.endOfFile();
        file = EmfBuilder(0, 0, 2540, 2540).emfPlus(plus).build();
    }
    formats::PlaybackStats stats;
    RecordingCanvas canvas;
    formats::playMetafile(parsed(file), canvas, RectF{0, 0, 40, 40}, &stats);
    // Levels 3, 2 and 1 draw, in that order; level 0, a picture three levels down, is not played
    // and its DrawImage is counted instead.
    ASSERT_EQ(canvas.draws.size(), 3u) << "two levels of pictures inside the file";
    EXPECT_EQ(canvas.draws[0].brush.color, 3u);
    EXPECT_EQ(canvas.draws[2].brush.color, 1u);
    EXPECT_EQ(stats.notPlayed["EmfPlusDrawImage"], 1u);

    // A picture of a thousand rectangles drawn twenty thousand times: the
    // work stays a small multiple of the file's size.
    EmfPlusBuilder inner;
    inner.header();
    // 20,000 plays of 1,000 fills would be 20 million draws.
    for (int k = 0; k < 1000; ++k) inner.fillRects(0xFF00FF00, {R{0, 0, 10, 10}});
    inner.endOfFile();
    EmfPlusBuilder outer;
    outer.header().metafileImage(1, 4, EmfBuilder(0, 0, 2540, 2540).emfPlus(inner).build());
    for (int k = 0; k < 20000; ++k) outer.drawImage(1, {0, 0, 96, 96}, {0, 0, 96, 96});
    outer.endOfFile();
    auto many = played(EmfBuilder(0, 0, 2540, 2540).emfPlus(outer).build());
    // At least the first picture's thousand fills come through, and far fewer than all of them.
    EXPECT_GT(many.draws.size(), 1000u);
    EXPECT_LT(many.draws.size(), 200000u);
}

// A canvas that puts fills of colours and pictures, and stretched pictures,
// into pixels (white at first), sampled at pixel centres; enough to read back
// what an image drawing put where. Paths of lines only.
class PixelCanvas : public RecordingCanvas {
public:
    // Pixels are 0xRRGGBB, row by row from the top, all white to begin with.
    PixelCanvas(int w, int h) : width_(w), height_(h), pixels_(size_t(w) * size_t(h), 0xFFFFFF) {}

    // Truncates x and y to the pixel that holds them.
    uint32_t at(double x, double y) const { return pixels_[size_t(y) * size_t(width_) + size_t(x)]; }

    void drawPath(const formats::Path& path, const formats::Pen& pen, const Brush& brush, formats::FillRule rule) override
    {
        // Records the draw first, so the recorded lists stay as on RecordingCanvas.
        RecordingCanvas::drawPath(path, pen, brush, rule);
        // Strokes are not painted; only fills change pixels.
        if (brush.style == Brush::Null) return;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                // Each pixel is tested at its centre.
                const formats::PointF c{x + 0.5, y + 0.5};
                if (!inside(path, rule, c)) continue;
                if (brush.style != Brush::Pattern) {
                    put(x, y, brush.color, brush.alpha);
                    continue;
                }
                const auto& ax = brush.axisX;
                const auto& ay = brush.axisY;
                // Pattern space is found by inverting the 2 x 2 matrix of axisX and axisY
                // (Cramer's rule) on the offset from the brush origin; u and v are pattern pixel
                // indices.
                const double det = ax.x * ay.y - ax.y * ay.x, dx = c.x - brush.origin.x, dy = c.y - brush.origin.y;
                int u = int(std::floor((dx * ay.y - dy * ay.x) / det)), v = int(std::floor((ax.x * dy - ax.y * dx) / det));
                const formats::Image& p = *brush.pattern;
                if (brush.tiled) {
                    // Wraps into range even for negatives: u = -1 with width 2 gives ((-1 % 2) +
                    // 2) % 2 = 1.
                    u = ((u % p.width) + p.width) % p.width;
                    v = ((v % p.height) + p.height) % p.height;
                }
                // An untiled pattern leaves the pixels outside it unpainted.
                if (u < 0 || v < 0 || u >= p.width || v >= p.height) continue;
                const uint32_t px = p.pixel(u, v);
                // Alpha comes from the pixel only when the image has alpha; otherwise the pixel is
                // opaque.
                put(x, y, px & 0xFFFFFF, p.hasAlpha ? uint8_t(px >> 24) : 255);
            }
    }
    void drawImage(const formats::Image& image, const RectF& source, const RectF& dest, formats::RasterOp op) override
    {
        RecordingCanvas::drawImage(image, source, dest, op);
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                // fx and fy are the centre's fraction across the destination. With dest 0 to 96
                // and source -2 to 4, pixel 8 gives fx 8.5/96 and source x floor(-2 + 0.53) = -2,
                // outside the image, so it is skipped.
                const double fx = (x + 0.5 - dest.left) / dest.width(), fy = (y + 0.5 - dest.top) / dest.height();
                if (fx < 0 || fx >= 1 || fy < 0 || fy >= 1) continue;
                const int u = int(std::floor(source.left + fx * source.width())), v = int(std::floor(source.top + fy * source.height()));
                if (u < 0 || v < 0 || u >= image.width || v >= image.height) continue;
                const uint32_t px = image.pixel(u, v);
                put(x, y, px & 0xFFFFFF, image.hasAlpha ? uint8_t(px >> 24) : 255);
            }
    }

private:
    // Casts a ray to the right of c and counts the edges it crosses, signed by direction for the
    // winding number; a cubic counts only as the chord to its end point.
    static bool inside(const formats::Path& path, formats::FillRule rule, formats::PointF c)
    {
        int winding = 0, crossings = 0;
        formats::PointF first, last;
        size_t at = 0;
        auto edge = [&](formats::PointF a, formats::PointF b) {
            // Edges with both ends on the same side of c.y, flat ones included, are not crossed;
            // the half-open test counts a vertex on the ray once.
            if ((a.y <= c.y) == (b.y <= c.y)) return;
            const double x = a.x + (c.y - a.y) / (b.y - a.y) * (b.x - a.x);
            if (x > c.x) {
                ++crossings;
                winding += b.y > a.y ? 1 : -1;
            }
        };
        for (formats::Path::Verb verb : path.verbs) {
            if (verb == formats::Path::Move) {
                // A Move first closes the previous figure with the edge back to its first point.
                edge(last, first);
                first = last = path.points[at++];
            } else if (verb == formats::Path::Close) {
                edge(last, first);
                // Close leaves last at first, so the closing edge at the next Move has no height.
                last = first;
            } else {
                const size_t n = verb == formats::Path::Cubic ? 3 : 1;
                edge(last, path.points[at + n - 1]);
                last = path.points[at + n - 1];
                at += n;
            }
        }
        // Closes the last figure.
        edge(last, first);
        // Nonzero uses the signed count, even-odd the parity.
        return rule == formats::FillRule::Winding ? winding != 0 : crossings % 2 == 1;
    }
    void put(int x, int y, uint32_t rgb, uint8_t alpha)
    {
        uint32_t& d = pixels_[size_t(y) * size_t(width_) + size_t(x)];
        auto mix = [&](int shift) {
            // Per channel, (src * alpha + dst * (255 - alpha) + 127) / 255, rounded: a black
            // channel at alpha 128 over white gives (255 * 127 + 127) / 255 = 127.
            return uint32_t((((rgb >> shift) & 0xFF) * alpha + ((d >> shift) & 0xFF) * (255 - alpha) + 127) / 255) << shift;
        };
        d = mix(16) | mix(8) | mix(0);
    }

    int width_, height_;
    std::vector<uint32_t> pixels_;
};

// Played at one device pixel a reference pixel.
PixelCanvas paintedPlus(const EmfPlusBuilder& plus, formats::PlaybackStats* stats = nullptr)
{
    // 96 x 96 pixels for a frame of 96 reference pixels, one pixel each, so test coordinates are
    // reference pixels.
    PixelCanvas canvas(96, 96);
    formats::playMetafile(parsed(EmfBuilder(0, 0, 2540, 2540).emfPlus(plus).build()), canvas, RectF{0, 0, 96, 96}, stats);
    return canvas;
}

TEST(MetafileEmfPlus, SixteenBitGreyImagesAreDrawnRowByRow)
{
    // Three levels a row, each row padded to four bytes.
    EmfPlusBuilder plus;
    // Each row is three 16-bit levels, 6 bytes, padded to 8; 0x8080 comes out as 0x80 grey and
    // 0x4000 as 0x40.
    plus.header()
        .grayBitmap(1, 3, 2, {0x0000, 0x8080, 0x4000, 0xFFFF, 0x4000, 0x0000})
        .drawImage(1, {0, 0, 3, 2}, {0, 0, 96, 64});
    PixelCanvas canvas = paintedPlus(plus);
    const uint32_t want[2][3] = {{0x000000, 0x808080, 0x404040}, {0xFFFFFF, 0x404040, 0x000000}};
    // Each source pixel covers 32 x 32 pixels, so 16 + 32 x is the centre of column x.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(canvas.at(16 + 32 * x, 16 + 32 * y), want[y][x]) << x << "," << y << std::hex << " got " << canvas.at(16 + 32 * x, 16 + 32 * y);
}

TEST(MetafileEmfPlus, ImageAttributesWrapOrClampTheSourceBeyondTheImage)
{
    // Red, green / blue, magenta, its source from -2 to 4 both ways: 16
    // pixels a source pixel. Each row of letters gives the colours at source
    // x -1.5, -0.5, ... 3.5 along one source row; '.' is what was there.
    const std::map<char, uint32_t> colours = {{'R', 0xFF0000}, {'G', 0x00FF00}, {'B', 0x0000FF},
                                              {'M', 0xFF00FF}, {'Y', 0xFFFF00}, {'.', 0xFFFFFF}};
    constexpr uint32_t kNone = 0xFFFFFFFF;
    struct Case {
        const char* name;
        uint32_t wrap, clamp;
        int32_t objectClamp;
        const char* rows[3];  // source y -1.5, 0.5, 1.5
    };
    // Wrap modes 0 to 3 tile, flipping along x, y or both; 4 clamps, painting outside in the clamp
    // colour, which alpha 0 leaves unseen, or in the edge pixels when objectClamp is 1. Tiled at x
    // -1.5, floor gives -2, which wraps to column 0, red.
    const Case cases[] = {
        {"tiled", 0, 0, 0, {"RGRGRG", "RGRGRG", "BMBMBM"}},
        {"tiled, flipped along x", 1, 0, 0, {"GRRGGR", "GRRGGR", "MBBMMB"}},
        {"tiled, flipped along y", 2, 0, 0, {"BMBMBM", "RGRGRG", "BMBMBM"}},
        {"tiled, flipped both ways", 3, 0, 0, {"MBBMMB", "GRRGGR", "MBBMMB"}},
        {"clamped to the rectangle: the clamp colour", 4, 0xFFFFFF00, 0, {"YYYYYY", "YYRGYY", "YYBMYY"}},
        {"clamped, a clear clamp colour", 4, 0x00FFFF00, 0, {"......", "..RG..", "..BM.."}},
        {"clamped to the bitmap: its edges stretched", 4, 0xFFFFFF00, 1, {"RRRGGG", "RRRGGG", "BBBMMM"}},
        {"no attributes: nothing beyond the image", kNone, 0, 0, {"......", "..RG..", "..BM.."}},
    };
    // Source x runs -1.5 to 3.5 in steps of 1; 96 pixels span 6 source pixels, so each source
    // pixel is 16 pixels.
    const double rows[3] = {-1.5, 0.5, 1.5};
    for (const Case& c : cases) {
        for (bool turned : {false, true}) {
            EmfPlusBuilder plus;
            plus.header().bitmap(1, 2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFF00FF});
            // With wrap kNone there is no attributes record, and the drawing names no attributes
            // object.
            if (c.wrap != kNone) plus.imageAttributes(2, c.wrap, c.clamp, c.objectClamp);
            const uint32_t attributes = c.wrap != kNone ? 2 : kNone;
            // Upright, or turned a quarter clockwise: the source's x runs down the picture.
            if (turned)
                plus.drawImagePoints(1, {-2, -2, 6, 6}, {{96, 0}, {96, 96}, {0, 0}}, attributes);
            else
                plus.drawImage(1, {-2, -2, 6, 6}, {0, 0, 96, 96}, attributes);
            // Both orientations must give the same letters, read at the mapped points.
            PixelCanvas canvas = paintedPlus(plus);
            for (int j = 0; j < 3; ++j) {
                std::string got;
                for (int i = 0; i < 6; ++i) {
                    const double sx = -1.5 + i, sy = rows[j];
                    // Upright, a source point (sx, sy) is at ((sx + 2) * 16, (sy + 2) * 16);
                    // turned, the source's x runs down from (96, 0) and its y runs left, so x = 96
                    // - (sy + 2) * 16 and y = (sx + 2) * 16.
                    const double x = turned ? 96 - (sy + 2) * 16 : (sx + 2) * 16, y = turned ? (sx + 2) * 16 : (sy + 2) * 16;
                    const uint32_t px = canvas.at(x, y);
                    // A colour not in the table shows as '?'.
                    auto it = std::find_if(colours.begin(), colours.end(), [&](const auto& e) { return e.second == px; });
                    got += it == colours.end() ? '?' : it->first;
                }
                EXPECT_EQ(got, c.rows[j]) << c.name << (turned ? ", turned" : ", upright") << ", source row " << rows[j];
            }
        }
    }
}

TEST(MetafileEmfPlus, AColourMatrixEffectRecoloursTheNextImageDrawnOnly)
{
    // Row-major 5 x 5 with rows for the inputs red, green, blue, alpha and a constant: the first
    // row sends red to blue, the third sends blue to red.
    const std::vector<float> swapRedAndBlue = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    // Negates each colour and adds 1 through the last row: red (1, 0, 0) becomes (0, 1, 1), and
    // grey 0x80 becomes 255 - 128 = 0x7F.
    const std::vector<float> invert = {-1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 0, 1};
    // Halves alpha, so each pixel blends about halfway toward the white beneath.
    const std::vector<float> halfClear = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0, 1};
    struct Case {
        const char* name;
        std::vector<float> matrix;
        uint32_t red, grey;  // what the red and the grey pixel become, over white
    };
    const Case cases[] = {
        {"red and blue swapped", swapRedAndBlue, 0x0000FF, 0x808080},
        {"inverted, by the matrix's last row", invert, 0x00FFFF, 0x7F7F7F},
        {"half as opaque", halfClear, 0xFF7F7F, 0xBFBFBF},
    };
    for (const Case& c : cases) {
        EmfPlusBuilder plus;
        plus.header()
            .bitmap(1, 2, 1, {0xFFFF0000, 0xFF808080})
            .colorMatrixEffect(c.matrix)
            .drawImage(1, {0, 0, 2, 1}, {0, 0, 96, 48})
            .drawImage(1, {0, 0, 2, 1}, {0, 48, 96, 48});
        formats::PlaybackStats stats;
        PixelCanvas canvas = paintedPlus(plus, &stats);
        EXPECT_EQ(canvas.at(24, 24), c.red) << c.name << std::hex << " got " << canvas.at(24, 24);
        EXPECT_EQ(canvas.at(72, 24), c.grey) << c.name << std::hex << " got " << canvas.at(72, 24);
        // The second image, drawn after the effect has been used, comes out unchanged.
        EXPECT_EQ(canvas.at(24, 72), 0xFF0000u) << c.name << ": the next image as it is";
        EXPECT_EQ(canvas.at(72, 72), 0x808080u) << c.name;
        // A colour matrix effect is played, so nothing is counted as not played.
        EXPECT_TRUE(stats.notPlayed.empty()) << c.name;
    }

    // Another effect (a blur) is not drawn, and counted; the image is drawn as it is.
    const uint8_t blur[16] = {0xA4, 0x80, 0x3C, 0x63, 0x43, 0x18, 0x2B, 0x48, 0x9E, 0xF2, 0xBE, 0x28, 0x34, 0xC5, 0xFD, 0xD4};
    const uint8_t radius[8] = {0, 0, 0x80, 0x40, 0, 0, 0, 0};
    EmfPlusBuilder plus;
    plus.header().bitmap(1, 2, 1, {0xFFFF0000, 0xFF808080}).serializableObject(blur, radius).drawImage(1, {0, 0, 2, 1}, {0, 0, 96, 48});
    formats::PlaybackStats stats;
    PixelCanvas canvas = paintedPlus(plus, &stats);
    EXPECT_EQ(canvas.at(24, 24), 0xFF0000u);
    EXPECT_EQ(stats.notPlayed["EmfPlusSerializableObject"], 1u);
}

TEST(MetafileEmfPlus, PathsCostTheirPointsAndTheRowsTheirEdgesCrossSoRefillsAreBounded)
{
    // A path object filled or stroked many times. Each drawing costs the
    // file's share of work by the path's points, more for long outlines, and
    // by how many more edges than a convex figure's cross each row of pixels;
    // what the share cannot pay for is counted, not drawn.
    auto rectangle = [] {
        // Point types: 0 starts, 1 continues with a line, and 0x81 is a line that closes the
        // figure.
        return std::make_pair(EmfPlusBuilder::PointsF{{0, 0}, {96, 0}, {96, 96}, {0, 96}}, std::vector<uint8_t>{0, 1, 1, 0x81});
    };
    auto circle = [](size_t n) {
        EmfPlusBuilder::PointsF points;
        std::vector<uint8_t> types;
        for (size_t k = 0; k < n; ++k) {
            // n points evenly round a circle of radius 40 about (48, 48).
            const double a = 2 * 3.141592653589793 * double(k) / double(n);
            points.push_back({float(48 + 40 * std::cos(a)), float(48 + 40 * std::sin(a))});
            types.push_back(k == 0 ? 0 : k + 1 == n ? 0x81 : 1);
        }
        return std::make_pair(points, types);
    };
    auto spikes = [](size_t n) {  // every edge runs from top to bottom
        EmfPlusBuilder::PointsF points;
        std::vector<uint8_t> types;
        for (size_t k = 0; k < n; ++k) {
            // Points alternate between y 0 and y 96, so each of the n - 1 edges crosses every row.
            points.push_back({float(96.0 * double(k) / double(n)), k % 2 ? 96.0f : 0.0f});
            types.push_back(k == 0 ? 0 : k + 1 == n ? 0x81 : 1);
        }
        return std::make_pair(points, types);
    };
    struct Case {
        const char* name;
        std::pair<EmfPlusBuilder::PointsF, std::vector<uint8_t>> path;
        bool stroked;
        int times;
        size_t fewest, most;  // of the drawings made
    };
    // fewest and most bound the drawings that get through; the rectangle must pass every time, the
    // heavy paths only a few dozen times or fewer.
    const Case cases[] = {
        {"a rectangle, 2,000 times: every one", rectangle(), false, 2000, 2000, 2000},
        {"a circle of 20,000 points, 400 times", circle(20000), false, 400, 40, 100},
        {"2,000 edges from top to bottom, 400 times", spikes(2000), false, 400, 5, 20},
        {"the same stroked", spikes(2000), true, 400, 5, 20},
    };
    for (const Case& c : cases) {
        EmfPlusBuilder plus;
        plus.header().pen(2, 1, 0xFF000000).path(1, c.path.first, c.path.second);
        for (int k = 0; k < c.times; ++k) c.stroked ? plus.drawPath(1, 2) : plus.fillPath(1, 0xFF000000);
        formats::PlaybackStats stats;
        RecordingCanvas canvas;
        formats::playMetafile(parsed(EmfBuilder(0, 0, 2540, 2540).emfPlus(plus).build()), canvas, RectF{0, 0, 40, 40}, &stats);
        EXPECT_GE(canvas.draws.size(), c.fewest) << c.name;
        EXPECT_LE(canvas.draws.size(), c.most) << c.name;
        const uint64_t counted = stats.notPlayed[c.stroked ? "EmfPlusDrawPath" : "EmfPlusFillPath"];
        // Every drawing is either drawn or counted as not played, never both and never neither.
        EXPECT_EQ(canvas.draws.size() + counted, size_t(c.times)) << c.name << ": the rest counted as not drawn";
    }
}

TEST(MetafileEmfPlus, RegionTreesCostTheirNodesSoRemakingThemAtNewTransformsIsBounded)
{
    // A region of 60,000 nodes filled 7,000 times: in place its pixels are
    // made once and every fill drawn; moved before each fill, they are made
    // again for each, and the file's share pays for a few dozen of them.
    // What it cannot pay for is counted as not drawn.
    struct Case {
        const char* name;
        uint32_t type;
        bool moved;
        size_t fewest, most;  // of the fills played
    };
    const Case cases[] = {
        {"unions in place: every fill", 2, false, 7000, 7000},
        {"unions moved", 2, true, 8, 40},
        {"intersections moved", 1, true, 15, 60},
        {"exclusive ors moved", 3, true, 8, 40},
    };
    for (const Case& c : cases) {
        formats::PlaybackStats stats;
        RecordingCanvas canvas;
        // regionRefills builds the region object and its 7,000 fills; with moved set, the region
        // is moved before each fill, so its pixels must be made again each time.
        const auto file = EmfBuilder(0, 0, 2540, 2540).emfPlus(regionRefills(c.type, 30000, 7000, c.moved)).build();
        formats::playMetafile(parsed(file), canvas, RectF{0, 0, 40, 40}, &stats);
        // Fills played are the 7,000 less those counted as not played.
        const uint64_t played = 7000 - stats.notPlayed["EmfPlusFillRegion"];
        EXPECT_GE(played, c.fewest) << c.name;
        EXPECT_LE(played, c.most) << c.name;
        // Unions cover pixels: each fill played draws.
        if (c.type == 2) {
            // Only for unions is every played fill sure to draw something.
            EXPECT_EQ(canvas.draws.size(), played) << c.name;
        }
        // A budget running out is not counted as a broken record.
        EXPECT_TRUE(stats.broken.empty()) << c.name;
    }
}

}  // namespace
