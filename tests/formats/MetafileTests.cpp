/*
 * Tests metafile parsing and playback, covering enhanced files, placeable files and bare Windows
 * metafiles, including the EMF+ records inside enhanced files. Each test builds bytes with the
 * support builders, parses them with parseMetafile, and plays the result into a RecordingCanvas.
 * That canvas stores every path, text run and image it is given, together with the clip in force
 * at that moment. Assertions then compare the device-pixel geometry, colours, pens, fonts and clip
 * rectangles that reached the canvas. The bounds tests swap in lighter canvases and read the
 * allocation probe, so they can check that playback work and memory stay in proportion to the
 * file's size.
 */
#include "formats/Metafile.h"
#include "formats/RecordNames.h"
#include "formats/Region.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/AllocationProbe.h"
#include "tests/support/BitmapBuilder.h"
#include "tests/support/MetafileBuilder.h"

namespace {

using namespace testsupport;
using formats::Brush;
using formats::Metafile;
using formats::Pen;
using formats::PointF;
using formats::RectF;
using formats::TextRun;

// The clip in force, as rectangles of pixels.
struct Clip {
    // False means setClip was last called with null, so no clip applies. In that case rects stays
    // empty.
    bool active = false;
    // Region rectangles converted to doubles in device pixels, so that nearRect can compare them
    // directly.
    std::vector<RectF> rects;
};

// Keeps every call, with the clip that was in force.
class RecordingCanvas : public formats::Canvas {
public:
    // One drawPath call, copied by value, so it stays valid after playback has finished.
    struct Draw {
        formats::Path path;
        Pen pen;
        Brush brush;
        // Lets the polygon tests check that the poly-fill mode set in the file reaches the canvas.
        formats::FillRule rule;
        // A snapshot of clip_ taken when the call was made. Later setClip calls do not change it.
        Clip clip;
    };
    // One drawText call, together with the font and clip that applied to it.
    struct Text {
        formats::TextRun run;
        formats::Font font;
        Clip clip;
    };
    // One drawImage call. Only the image's size and its first pixel are kept, not the pixels
    // themselves.
    struct Picture {
        int width, height;
        // The pixel at (0, 0). The bitmap tests use it to check that rows arrive in top-down
        // order.
        uint32_t topLeft;
        RectF source, dest;
        formats::RasterOp op;
    };
    std::vector<Draw> draws;
    std::vector<Text> texts;
    std::vector<Picture> pictures;

    // Rebuilds clip_ from scratch on every call, so a null region clears the rectangles of the
    // previous clip.
    void setClip(const formats::Region* clip) override
    {
        clip_ = {clip != nullptr, {}};
        // The null test inside the loop condition means a null region runs the loop zero times.
        for (size_t i = 0; clip && i < clip->size(); ++i) {
            formats::IntRect r = clip->rect(i);
            clip_.rects.push_back({double(r.left), double(r.top), double(r.right), double(r.bottom)});
        }
    }
    void drawPath(const formats::Path& path, const Pen& pen, const Brush& brush, formats::FillRule rule) override
    {
        // The clip is copied into each record, so tests can see which clip was in force for each
        // draw.
        draws.push_back({path, pen, brush, rule, clip_});
    }
    double drawText(const formats::TextRun& run, const formats::Font& font) override
    {
        texts.push_back({run, font, clip_});
        // Every UTF-16 unit is reported as 10 device pixels wide. The tests that use the current
        // position depend on this fixed width. For example, "abc" advances the position by 30
        // pixels.
        return 10.0 * double(run.text.size());
    }
    void drawImage(const formats::Image& image, const RectF& source, const RectF& dest, formats::RasterOp op) override
    {
        // pixel(0, 0) is read while the image is still alive. The Picture record keeps no
        // reference to the image.
        pictures.push_back({image.width, image.height, image.pixel(0, 0), source, dest, op});
    }

private:
    // The clip set most recently. Each recorded call copies it.
    Clip clip_;
};

// Parses the bytes and reports a parse failure as a non-fatal test failure. On failure it returns
// an empty Metafile, so the test goes on and its later assertions fail without crashing.
Metafile parsed(const std::vector<uint8_t>& bytes)
{
    auto r = formats::parseMetafile(bytes);
    EXPECT_TRUE(r.ok()) << r.error().message;
    return r.ok() ? std::move(r).value() : Metafile{};
}

// Plays the file into a 40 x 40 cell by default. Almost every expected rectangle in these tests is
// in those device pixels.
RecordingCanvas played(const std::vector<uint8_t>& bytes, int width = 40, int height = 40)
{
    RecordingCanvas canvas;
    formats::playMetafile(parsed(bytes), canvas, width, height);
    return canvas;
}

// The bounding box of a path's points.
RectF boundsOf(const formats::Path& path)
{
    // The starting box is inverted, so the first point replaces all four edges. An empty path
    // returns the inverted box unchanged.
    RectF r{1e30, 1e30, -1e30, -1e30};
    for (PointF p : path.points) {
        r.left = std::min(r.left, p.x);
        r.top = std::min(r.top, p.y);
        r.right = std::max(r.right, p.x);
        r.bottom = std::max(r.bottom, p.y);
    }
    return r;
}

::testing::AssertionResult nearRect(const RectF& got, const RectF& want, double tolerance = 1e-6)
{
    // Every edge is compared against the same absolute tolerance. The message prints both
    // rectangles, so a failure shows how far apart they are.
    if (std::abs(got.left - want.left) > tolerance || std::abs(got.top - want.top) > tolerance ||
        std::abs(got.right - want.right) > tolerance || std::abs(got.bottom - want.bottom) > tolerance)
        return ::testing::AssertionFailure() << "(" << got.left << "," << got.top << ")-(" << got.right << ","
                                             << got.bottom << "), want (" << want.left << "," << want.top << ")-("
                                             << want.right << "," << want.bottom << ")";
    // Returning an AssertionResult lets callers attach their own case name to the failure with <<.
    return ::testing::AssertionSuccess();
}

// A placeable file with a 1000 x 1000 box at 1000 units per inch, so it is one inch square. Its
// header checks and offsets are exercised by byte position below.
std::vector<uint8_t> emptyWmf() { return WmfBuilder(0, 0, 1000, 1000, 1000).build(); }
// An enhanced file whose frame is 2540 hundredths of a millimetre, one inch, on each side.
std::vector<uint8_t> emptyEmf() { return EmfBuilder(0, 0, 2540, 2540).build(); }

// ---- headers ----

TEST(MetafileHeader, RefusesWhatIsNeitherEnhancedNorPlaceable)
{
    // Each case pairs a name for the failure message with the bytes that must be refused.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Built with push_back, one case at a time, because several cases are made by changing a copy
    // of the same valid file.
    std::vector<Case> cases;
    // An empty input must be refused like any other bad input, not read past its end.
    cases.push_back({"a file of length zero", {}});
    cases.push_back({"a text file", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}});

    // Offsets into this buffer below assume the 22-byte placeable header comes first and the
    // standard header follows it.
    auto wmf = emptyWmf();
    // A standard metafile without the placeable header in front.
    cases.push_back({"a bare Windows metafile", std::vector<uint8_t>(wmf.begin() + 22, wmf.end())});

    // The checksum is recomputed after the change, so this case fails only on the magic number and
    // not on the checksum as well.
    auto magic = wmf;
    magic[0] ^= 0x01;
    fixPlaceableChecksum(magic);
    cases.push_back({"a wrong magic number", magic});

    // The checksum bytes themselves are changed here, and nothing else.
    auto checksum = wmf;
    checksum[20] ^= 0x40;
    cases.push_back({"a wrong checksum", checksum});

    // Byte 8 lies inside the header region the checksum covers. Changing it without recomputing
    // the checksum must be caught.
    auto box = wmf;
    box[8] ^= 0x10;  // a field changed after the checksum was made
    cases.push_back({"a changed box under an old checksum", box});

    // A header with no records after it is refused, as are headers cut shorter than the 22 bytes
    // needed.
    cases.push_back({"a placeable header alone", std::vector<uint8_t>(wmf.begin(), wmf.begin() + 22)});
    cases.push_back({"a truncated placeable header", std::vector<uint8_t>(wmf.begin(), wmf.begin() + 15)});
    // 30 bytes hold the placeable header and only the start of the standard header that follows
    // it.
    cases.push_back({"a truncated standard header", std::vector<uint8_t>(wmf.begin(), wmf.begin() + 30)});

    // Byte 22 is the first byte of the standard header, which holds the file type.
    auto type = wmf;
    type[22] = 3;  // neither in memory nor on disk
    cases.push_back({"a standard header of unknown type", type});

    // Byte 24 is the standard header's own size field. A value other than the expected size must
    // be refused.
    auto headerSize = wmf;
    headerSize[24] = 8;
    cases.push_back({"a standard header of the wrong size", headerSize});

    // The EMF cases change bytes inside the header record, at fixed offsets from the start of the
    // file.
    auto emf = emptyEmf();
    auto signature = emf;
    // Offset 40 is where the header signature starts. Changing one byte there must be enough to
    // refuse the file.
    signature[40] = 'X';
    cases.push_back({"an EMF header without its signature", signature});
    // 60 bytes stop partway through the header record.
    cases.push_back({"an EMF header cut short", std::vector<uint8_t>(emf.begin(), emf.begin() + 60)});

    // Bytes 4 and 5 hold the low 16 bits of the header record's size. Here they give 456 bytes,
    // which is more than the empty file holds.
    auto recordSize = emf;
    recordSize[4] = 200;  // header record longer than the file
    recordSize[5] = 1;
    cases.push_back({"an EMF header record past the end", recordSize});

    // 40 bytes is too small for the header record, even though the file itself is long enough.
    auto small = emf;
    small[4] = 40;
    cases.push_back({"an EMF header record too small", small});

    // Every rejection must give the same error message, so no message reveals which check failed.
    for (const Case& c : cases) {
        auto r = formats::parseMetafile(c.bytes);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().message, "Metadatei ist ungültig") << c.name;
    }
}

// sniffEnhancedMetafile looks only at the bytes. The enhanced() flag of the parsed file must agree
// with what it finds.
TEST(MetafileHeader, RecognisesEnhancedContentWithoutLookingForAPlaceableHeader)
{
    auto emf = emptyEmf();
    EXPECT_TRUE(formats::sniffEnhancedMetafile(emf));
    EXPECT_FALSE(formats::sniffEnhancedMetafile(emptyWmf()));
    // The same bytes whatever the file was called: only the content decides.
    Metafile mf = parsed(emf);
    EXPECT_TRUE(mf.enhanced());
    EXPECT_FALSE(parsed(emptyWmf()).enhanced());
}

// The parsed file must own its bytes. Overwriting the caller's buffer afterwards must not change
// what mf.bytes() returns.
TEST(MetafileHeader, KeepsItsOwnCopyOfTheBytes)
{
    auto bytes = emptyWmf();
    Metafile mf = parsed(bytes);
    std::vector<uint8_t> copy(bytes);
    std::fill(bytes.begin(), bytes.end(), 0xEE);
    ASSERT_EQ(mf.bytes().size(), copy.size());
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), mf.bytes().begin()));
}

// Each case gives the expected width and height in 96-per-inch pixels. They are worked out as box
// extent / units per inch * 96, rounded to the nearest integer.
TEST(MetafileHeader, SizeInScreenPixelsAt96PerInch)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int width, height;
    };
    // Worked values: 1440 units at 1440 per inch is 96 pixels. 8 units at 1440 per inch is 0.53,
    // which rounds to 1, while 7 units is 0.47, which rounds to 0. 15 units at 2880 per inch is
    // exactly 0.5, which rounds up to 1, and 45 units is 1.5, which rounds to 2. An inverted box
    // keeps its negative width. The EMF frames are in hundredths of a millimetre, so 2540 is one
    // inch, or 96 pixels.
    const Case cases[] = {
        {"WMF, 1440 per inch", WmfBuilder(0, 0, 1440, 720, 1440).build(), 96, 48},
        {"WMF, box not at the origin", WmfBuilder(-500, 100, 500, 1100, 1000).build(), 96, 96},
        {"WMF, rounded to nearest, not cut", WmfBuilder(0, 0, 8, 7, 1440).build(), 1, 0},
        {"WMF, exactly half rounds up", WmfBuilder(0, 0, 15, 45, 2880).build(), 1, 2},
        {"WMF, 0 per inch is read as 96", WmfBuilder(0, 0, 50, 30, 0).build(), 50, 30},
        {"WMF, an inverted box", WmfBuilder(100, 0, 0, 100, 100).build(), -96, 96},
        {"EMF, a frame of one inch by half an inch", EmfBuilder(0, 0, 2540, 1270).build(), 96, 48},
        {"EMF, a 40-pixel frame with its inclusive edge", EmfBuilder(0, 0, 1058, 1058).build(), 40, 40},
        {"EMF, a frame away from the origin", EmfBuilder(1000, 2000, 3540, 4540).build(), 96, 96},
    };
    // The same parse goes through both the placeable and the enhanced header paths. Only the
    // numbers differ between cases.
    for (const Case& c : cases) {
        Metafile mf = parsed(c.bytes);
        EXPECT_EQ(mf.width(), c.width) << c.name;
        EXPECT_EQ(mf.height(), c.height) << c.name;
    }
}

// Bytes 24 to 39 are zeroed. The assertions then show the size being taken from the other
// rectangle in the header, which here also covers one inch by half an inch.
TEST(MetafileHeader, EnhancedFileWithoutFrameTakesItsBounds)
{
    auto emf = EmfBuilder(0, 0, 2540, 1270).build();
    // The loop clears 16 bytes, four 32-bit edges.
    for (int i = 24; i < 40; ++i) emf[i] = 0;  // the frame
    Metafile mf = parsed(emf);
    EXPECT_EQ(mf.width(), 96);
    EXPECT_EQ(mf.height(), 48);
}

// ---- mapping ----

TEST(MetafileMapping, PlaceableBoxAndWindowMapOntoTheDestination)
{
    // Each case draws the same 500 x 250 rectangle, under a different box or window, into a 40 x
    // 40 cell.
    struct Case {
        const char* name;
        WmfBuilder file;
        RectF want;
    };
    // Worked values for the first two cases. A 1000-unit box gives 25 units per pixel, so the
    // rectangle maps to 20 x 10. A 2000-unit box centred on the origin gives 50 units per pixel,
    // so x = 0 maps to 20 and x = 500 to 30. A 500 x 250 window fills the cell exactly. An
    // isotropic 1000 x 500 window uses the smaller scale, 0.04, which keeps the 20 x 10 size.
    std::vector<Case> cases = {
        {"the box alone", WmfBuilder(0, 0, 1000, 1000, 1000), {0, 0, 20, 10}},
        {"a box away from the origin", WmfBuilder(-1000, -1000, 1000, 1000, 1000), {20, 20, 30, 25}},
        {"a window replaces the box",
         std::move(WmfBuilder(0, 0, 1000, 1000, 1000).setWindowOrg(0, 0).setWindowExt(500, 250)), {0, 0, 40, 40}},
        {"an isotropic window keeps the aspect ratio",
         std::move(WmfBuilder(0, 0, 1000, 1000, 1000).setMapMode(7).setWindowOrg(0, 0).setWindowExt(1000, 500)),
         {0, 0, 20, 10}},
    };
    // Each case creates a brush in slot 0 and selects it. The rectangle is therefore filled, and
    // the path reaches the canvas as one draw.
    for (Case& c : cases) {
        c.file.createBrush(0xFF0000).select(0).rectangle(0, 0, 500, 250);
        auto canvas = played(c.file.build());
        ASSERT_EQ(canvas.draws.size(), 1u) << c.name;
        EXPECT_TRUE(nearRect(boundsOf(canvas.draws[0].path), c.want)) << c.name;
    }
}

// The destination rectangle is not square and is not at the origin. The 100 x 100 box must still
// stretch to fill it exactly, on both axes independently.
TEST(MetafileMapping, PlaceableFileStretchesToAnyDestination)
{
    auto wmf = WmfBuilder(0, 0, 100, 100, 96).rectangle(0, 0, 100, 100).build();
    RecordingCanvas canvas;
    // This overload takes a destination rectangle instead of a width and height.
    formats::playMetafile(parsed(wmf), canvas, RectF{10, 20, 90, 40});
    ASSERT_EQ(canvas.draws.size(), 1u);
    EXPECT_TRUE(nearRect(boundsOf(canvas.draws[0].path), {10, 20, 90, 40}));
}

// Without the placeable header, as RTF embeds metafiles: the window the
// records set up maps onto the destination, or else the size given.
TEST(MetafileMapping, StandardMetafileTakesItsWindowOrTheGivenSize)
{
    // Cuts off the first 22 bytes, the placeable header, so that only the standard header and the
    // records remain.
    auto bare = [](WmfBuilder b) {
        std::vector<uint8_t> wmf = b.createBrush(0xFF0000).select(0).rectangle(0, 0, 500, 250).build();
        wmf.erase(wmf.begin(), wmf.begin() + 22);
        return wmf;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> wmf;
        int width, height;
        RectF want;
    };
    // Worked values. A 1000 x 500 window mapped onto 40 x 40 turns 500 x 250 into 20 x 20. With a
    // window origin of -500 and a 1000-unit extent, x = 0 maps to 20, x = 500 maps to 40, and y =
    // 250 maps to 10. With no window record, the 1000 x 1000 size passed to the parser is used
    // instead.
    const Case cases[] = {
        {"a window", bare(std::move(WmfBuilder(0, 0, 1, 1).setWindowOrg(0, 0).setWindowExt(1000, 500))), 7, 7,
         {0, 0, 20, 20}},
        {"a window away from the origin",
         bare(std::move(WmfBuilder(0, 0, 1, 1).setWindowOrg(-500, 0).setWindowExt(1000, 1000))), 7, 7,
         {20, 0, 40, 10}},
        {"no window: the given size", bare(WmfBuilder(0, 0, 1, 1)), 1000, 1000, {0, 0, 20, 10}},
    };
    // The 7 x 7 size passed in must be ignored whenever the records set a window.
    for (const Case& c : cases) {
        auto parsedBare = formats::parseStandardMetafile(c.wmf, c.width, c.height);
        ASSERT_TRUE(parsedBare.ok()) << c.name;
        RecordingCanvas canvas;
        formats::playMetafile(parsedBare.value(), canvas, 40, 40);
        ASSERT_EQ(canvas.draws.size(), 1u) << c.name;
        EXPECT_TRUE(nearRect(boundsOf(canvas.draws[0].path), c.want)) << c.name;
    }
    // Ten zero bytes are shorter than a standard header, so parsing must fail.
    const std::vector<uint8_t> cut(10, 0);
    EXPECT_FALSE(formats::parseStandardMetafile(cut, 10, 10).ok());
}

// The EMF frame is one inch (96 reference pixels), played into 40 x 40:
// a reference pixel is 40/96 of a device pixel.
TEST(MetafileMapping, EnhancedMapModesGiveTheDeviceCoordinates)
{
    // logical is the rectangle drawn, in the file's own units. want is where it must land in the
    // 40 x 40 cell.
    struct Case {
        const char* name;
        EmfBuilder file;
        RectF logical;
        RectF want;
    };
    // Builds a fresh one-inch frame for each case, so no mapping state carries over between cases.
    auto frame = [] { return EmfBuilder(0, 0, 2540, 2540); };
    // Worked values. In the metric and English modes, y grows upwards, so the rectangles are drawn
    // with negative bottoms. 127 units of 0.1 mm is half an inch, which is 48 reference pixels or
    // 20 device pixels. In the isotropic case, the scales are 96/10 = 9.6 and 96/20 = 4.8. The
    // smaller, 4.8, turns 10 x 20 into 48 x 96, and so into 20 x 40. The world transform doubles
    // the rectangle and moves it by 24, so it covers 24 to 48, or 10 to 20.
    std::vector<Case> cases = {
        {"text: one unit per reference pixel", frame(), {0, 0, 48, 24}, {0, 0, 20, 10}},
        {"text with origins", std::move(frame().setWindowOrg(48, 0).setViewportOrg(0, 24)), {48, 0, 96, 24},
         {0, 10, 20, 20}},
        {"text ignores extents", std::move(frame().setWindowExt(10, 10).setViewportExt(96, 96)), {0, 0, 48, 24},
         {0, 0, 20, 10}},
        {"low metric: 0.1 mm, y up", std::move(frame().setMapMode(2)), {0, 0, 127, -254}, {0, 0, 20, 40}},
        {"high metric: 0.01 mm", std::move(frame().setMapMode(3)), {0, 0, 1270, -2540}, {0, 0, 20, 40}},
        {"low English: 0.01 inch", std::move(frame().setMapMode(4)), {0, 0, 50, -100}, {0, 0, 20, 40}},
        {"high English: 0.001 inch", std::move(frame().setMapMode(5)), {0, 0, 500, -1000}, {0, 0, 20, 40}},
        {"twips", std::move(frame().setMapMode(6)), {0, 0, 720, -1440}, {0, 0, 20, 40}},
        {"anisotropic", std::move(frame().setMapMode(8).setWindowExt(10, 20).setViewportExt(96, 96)),
         {0, 0, 5, 20}, {0, 0, 20, 40}},
        {"anisotropic with a flipped viewport",
         std::move(frame().setMapMode(8).setWindowExt(10, 10).setViewportOrg(0, 96).setViewportExt(96, -96)),
         {0, 0, 5, 5}, {0, 20, 20, 40}},
        {"isotropic takes the smaller scale",
         std::move(frame().setMapMode(7).setWindowExt(10, 20).setViewportExt(96, 96)), {0, 0, 10, 20},
         {0, 0, 20, 40}},
        {"a world transform scales and moves",
         std::move(frame().setWorldTransform(2, 0, 0, 2, 24, 0)), {0, 0, 12, 12}, {10, 0, 20, 10}},
    };
    // The logical edges are truncated to int because the builder takes integer coordinates. Every
    // value in the table is a whole number.
    for (Case& c : cases) {
        c.file.rectangle(int(c.logical.left), int(c.logical.top), int(c.logical.right), int(c.logical.bottom));
        auto canvas = played(c.file.build());
        ASSERT_EQ(canvas.draws.size(), 1u) << c.name;
        // A tolerance of 1e-3 allows for the 40/96 factor, which is not exact in binary.
        EXPECT_TRUE(nearRect(boundsOf(canvas.draws[0].path), c.want, 1e-3)) << c.name;
    }
}

TEST(MetafileMapping, WorldTransformsComposeInTheirOrder)
{
    // Scale by 2, and move by 24 reference pixels: which comes first decides
    // whether the move is doubled.
    struct Case {
        // mode is passed as the third argument to modifyWorldTransform. left is the device x where
        // the rectangle must start.
        const char* name;
        uint32_t mode;
        double left;
    };
    // Worked values. Translating first and then scaling gives (0 + 24) * 2 = 48 reference pixels,
    // or 20 device pixels. Scaling first and then translating gives 0 * 2 + 24 = 24, or 10.
    // Resetting to identity leaves the rectangle at 0.
    const Case cases[] = {
        {"left multiply: the new transform applies first", 2, 20},
        {"right multiply: the new transform applies last", 3, 10},
        {"identity resets", 1, 0},
    };
    // The same rectangle at (0, 0) is drawn after a scale of 2 followed by a translation of 24.
    // Only the combine mode changes between cases.
    for (const Case& c : cases) {
        auto emf = EmfBuilder(0, 0, 2540, 2540)
                       .setWorldTransform(2, 0, 0, 2, 0, 0)
                       .modifyWorldTransform(1, 0, 0, 1, 24, 0, c.mode)
                       .rectangle(0, 0, 1, 1)
                       .build();
        auto canvas = played(emf);
        ASSERT_EQ(canvas.draws.size(), 1u) << c.name;
        EXPECT_NEAR(boundsOf(canvas.draws[0].path).left, c.left, 1e-3) << c.name;
    }
}

TEST(MetafileMapping, RotatedWorldStillDrawsRectanglesAsFourCorners)
{
    // A quarter turn about the origin: x runs down, y runs left.
    auto emf = EmfBuilder(0, 0, 2540, 2540).setWorldTransform(0, 1, -1, 0, 96, 0).rectangle(0, 0, 48, 24).build();
    // Worked values: x' = 96 - y and y' = x. The 48 x 24 rectangle therefore covers x' from 72 to
    // 96 and y' from 0 to 48, which is 30 to 40 and 0 to 20 in device pixels. All four corners
    // must be transformed, not just two of them.
    auto canvas = played(emf);
    ASSERT_EQ(canvas.draws.size(), 1u);
    EXPECT_TRUE(nearRect(boundsOf(canvas.draws[0].path), {30, 0, 40, 20}, 1e-3));
}

// ---- objects ----

uint32_t fillOf(const RecordingCanvas::Draw& d) { return d.brush.style == Brush::Null ? 0xDEAD : d.brush.color; }

// New objects fill the lowest empty slot. The palette takes a slot like any other object, so
// deleting it frees slot 2 for the next brush.
TEST(MetafileObjects, WindowsMetafileTableReusesTheFirstFreeSlot)
{
    auto wmf = WmfBuilder(0, 0, 100, 100, 100)
                   .createBrush(0xFF0000)  // slot 0
                   .createBrush(0x00FF00)  // slot 1
                   .createPalette()        // slot 2: no brush, but it takes the slot
                   .createBrush(0x0000FF)  // slot 3
                   .deleteObject(0)
                   .deleteObject(2)
                   .createBrush(0xFFFF00)  // slot 0 again
                   .createBrush(0x00FFFF)  // slot 2
                   .select(0)
                   .rectangle(0, 0, 10, 10)
                   .select(1)
                   .rectangle(0, 0, 10, 10)
                   .select(2)
                   .rectangle(0, 0, 10, 10)
                   .select(3)
                   .rectangle(0, 0, 10, 10)
                   .build();
    // fillOf reports a null brush as 0xDEAD, so an empty selection would show up as a wrong colour
    // rather than pass unnoticed.
    auto canvas = played(wmf);
    ASSERT_EQ(canvas.draws.size(), 4u);
    // Slot 0 now holds the yellow brush created after the delete, not the red brush that was
    // deleted.
    EXPECT_EQ(fillOf(canvas.draws[0]), 0xFFFF00u);
    EXPECT_EQ(fillOf(canvas.draws[1]), 0x00FF00u);
    EXPECT_EQ(fillOf(canvas.draws[2]), 0x00FFFFu);
    EXPECT_EQ(fillOf(canvas.draws[3]), 0x0000FFu);
}

// Deleting a selected object must not change what is drawn. Selecting an empty slot, or one that
// was never used, must leave the current brush in place.
TEST(MetafileObjects, SelectionSurvivesDeletionAndIgnoresEmptySlots)
{
    auto wmf = WmfBuilder(0, 0, 100, 100, 100)
                   .createBrush(0xFF0000)
                   .select(0)
                   .deleteObject(0)
                   .rectangle(0, 0, 10, 10)  // still red
                   .select(0)                // now empty: no change
                   .select(7)                // never created
                   .rectangle(0, 0, 10, 10)
                   .build();
    auto canvas = played(wmf);
    ASSERT_EQ(canvas.draws.size(), 2u);
    EXPECT_EQ(fillOf(canvas.draws[0]), 0xFF0000u);
    EXPECT_EQ(fillOf(canvas.draws[1]), 0xFF0000u);
}

// The header claims room for only one object. A second brush must still be stored and selectable,
// not dropped.
TEST(MetafileObjects, TableGrowsPastAHeaderThatCountsTooFew)
{
    auto wmf =
        WmfBuilder(0, 0, 100, 100, 100).createBrush(0xFF0000).createBrush(0x00FF00).select(1).rectangle(0, 0, 1, 1);
    // objectCount overwrites the header's count after the records are added, so the records
    // themselves do not change.
    auto canvas = played(wmf.objectCount(1).build());
    ASSERT_EQ(canvas.draws.size(), 1u);
    EXPECT_EQ(fillOf(canvas.draws[0]), 0x00FF00u);
}

// The header's handle count limits the enhanced object table. Indices with the top bit set choose
// stock objects instead of table entries.
TEST(MetafileObjects, EnhancedIndicesStockObjectsAndTheHandleCount)
{
    auto emf = EmfBuilder(0, 0, 2540, 2540)
                   .handles(4)
                   .createBrush(3, 0xFF0000)
                   .createBrush(4, 0x00FF00)  // past the table: refused
                   .createPen(1, 5 /* null */, 0, 0)
                   .select(3)
                   .select(4)
                   .select(1)
                   .rectangle(0, 0, 10, 10)
                   .select(0x80000005)  // NULL_BRUSH
                   .select(0x80000007)  // BLACK_PEN
                   .rectangle(0, 0, 10, 10)
                   .select(0x80000000)  // WHITE_BRUSH
                   .deleteObject(3)
                   .select(3)  // deleted: no change
                   .rectangle(0, 0, 10, 10)
                   .build();
    // Draw 0 uses the red brush and the null pen. Index 4 was refused, so selecting it changes
    // nothing. Draw 1 uses stock objects. Draw 2 shows that selecting a deleted index keeps the
    // stock white brush.
    auto canvas = played(emf);
    ASSERT_EQ(canvas.draws.size(), 3u);
    EXPECT_EQ(fillOf(canvas.draws[0]), 0xFF0000u);
    EXPECT_EQ(canvas.draws[0].pen.style, Pen::None);
    EXPECT_EQ(fillOf(canvas.draws[1]), 0xDEADu);
    EXPECT_EQ(canvas.draws[1].pen.style, Pen::Solid);
    EXPECT_EQ(canvas.draws[1].pen.color, 0x000000u);
    EXPECT_EQ(fillOf(canvas.draws[2]), 0xFFFFFFu);
}

// At 25 logical units per pixel, widths of 100 and 25 become 4 and 1 pixels.
TEST(MetafileObjects, PenWidthsScaleAndStylesNeedAThinPen)
{
    // 1000 logical units onto 40 pixels: 25 units a pixel.
    struct Case {
        uint16_t style;
        int16_t width;
        Pen::Style wantStyle;
        double wantWidth;
    };
    // Dash and dot styles survive only while the pen is at most one pixel wide. A 4-pixel pen with
    // a dash style is drawn solid. The null style keeps its scaled width but draws nothing.
    const Case cases[] = {
        {0, 0, Pen::Solid, 0},   {0, 100, Pen::Solid, 4},   {1, 0, Pen::Dash, 0},
        {2, 25, Pen::Dot, 1},    {1, 100, Pen::Solid, 4},   {5, 100, Pen::None, 4},
    };
    // Each case creates a pen in slot 0 and draws one line, so draws[0] always carries that pen.
    for (const Case& c : cases) {
        auto canvas = played(
            WmfBuilder(0, 0, 1000, 1000, 1000).createPen(c.style, c.width, 0x123456).select(0).lineTo(10, 10).build());
        ASSERT_EQ(canvas.draws.size(), 1u);
        EXPECT_EQ(canvas.draws[0].pen.style, c.wantStyle) << c.style << "/" << c.width;
        EXPECT_NEAR(canvas.draws[0].pen.width, c.wantWidth, 1e-9) << c.style << "/" << c.width;
        EXPECT_EQ(canvas.draws[0].pen.color, 0x123456u);
    }
}

TEST(MetafileObjects, ExtendedPensKeepTheirBrushesDashesCapsAndJoins)
{
    // The cell is 40/96 of the reference pixels.
    auto parts = makeDibParts(solidBmp(8, 8, 0x00FF00));
    // check receives the pen of the single polyline, so each case can assert only the fields it is
    // about.
    struct Case {
        const char* name;
        EmfBuilder file;
        std::function<void(const Pen&)> check;
    };
    auto frame = [] { return EmfBuilder(0, 0, 2540, 2540); };
    std::vector<Case> cases;
    // A width of 24 reference pixels is 10 device pixels. The colour and the hatch style go into
    // the pen's brush.
    cases.push_back({"a hatched brush", std::move(frame().extCreatePen(1, 0x10000, 24, 0x112233, 2, 4)), [](const Pen& p) {
                         ASSERT_TRUE(p.brush);
                         EXPECT_EQ(p.brush->style, Brush::Hatched);
                         EXPECT_EQ(p.brush->hatch, Brush::Cross);
                         EXPECT_EQ(p.brush->color, 0x112233u);
                     }});
    // The pen brush's pattern must be a decoded image. Its pixel (3, 3) comes from the solid green
    // DIB.
    cases.push_back({"a DIB pattern brush", std::move(frame().extCreatePen(1, 0x10000, 24, 0, 6, 0, {}, parts.info, parts.bits)),
                     [](const Pen& p) {
                         ASSERT_TRUE(p.brush && p.brush->pattern);
                         EXPECT_EQ(p.brush->pattern->pixel(3, 3) & 0xFFFFFF, 0x00FF00u);
                     }});
    // Cosmetic dashes are kept as given, in pixels, and are not scaled.
    cases.push_back({"cosmetic dashes of the file's own, in pixels", std::move(frame().extCreatePen(1, 7, 1, 0, 0, 0, {4, 2})),
                     [](const Pen& p) { EXPECT_EQ(p.dashes, (std::vector<double>{4, 2})); }});
    // The geometric dash lengths are divided by the pen width. With a width of 48, the values 96
    // and 48 become 2 and 1.
    cases.push_back({"geometric dashes in logical units, given in widths",
                     std::move(frame().extCreatePen(1, 0x10007, 48, 0, 0, 0, {96, 48})),
                     [](const Pen& p) { EXPECT_EQ(p.dashes, (std::vector<double>{2, 1})); }});
    // This style needs no dash array of its own. It becomes alternating one-pixel dashes and gaps.
    cases.push_back({"every other pixel", std::move(frame().extCreatePen(1, 8, 1, 0)),
                     [](const Pen& p) { EXPECT_EQ(p.dashes, (std::vector<double>{1, 1})); }});
    cases.push_back({"flat ends and bevelled joins", std::move(frame().extCreatePen(1, 0x10000 | 0x200 | 0x1000, 24, 0)),
                     [](const Pen& p) {
                         EXPECT_EQ(p.cap, Pen::FlatCap);
                         EXPECT_EQ(p.join, Pen::BevelJoin);
                         EXPECT_NEAR(p.width, 10, 1e-9);
                     }});
    // SCOPED_TRACE labels every failure inside the check lambda with the case name.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every pen is created in slot 1, so selecting 1 here picks it up.
        auto canvas = played(c.file.select(1).polyline({{0, 0}, {96, 96}}).build());
        ASSERT_EQ(canvas.draws.size(), 1u);
        c.check(canvas.draws[0].pen);
    }
}

TEST(MetafileObjects, HatchedBrushesTakeTheBackgroundMode)
{
    // Background mode 1 must give a transparent hatch and mode 2 an opaque one. The background
    // colour is carried over in both modes.
    for (int mode : {1, 2}) {
        auto canvas = played(WmfBuilder(0, 0, 100, 100, 100)
                                 .setBkMode(mode)
                                 .setBkColor(0x112233)
                                 .createBrush(0x445566, 2, 4)
                                 .select(0)
                                 .rectangle(0, 0, 10, 10)
                                 .build());
        ASSERT_EQ(canvas.draws.size(), 1u);
        const Brush& b = canvas.draws[0].brush;
        EXPECT_EQ(b.style, Brush::Hatched);
        EXPECT_EQ(b.hatch, Brush::Cross);
        EXPECT_EQ(b.color, 0x445566u);
        EXPECT_EQ(b.opaque, mode == 2);
        EXPECT_EQ(b.background, 0x112233u);
    }
}

// Each case checks the pattern's top-left pixel against one other pixel, to confirm that both the
// orientation and the colours survive decoding.
TEST(MetafileObjects, PatternBrushesCarryTheirPicture)
{
    BmpSpec spec = solidBmp(8, 8, 0x00FF00);
    spec.set(0, 0, 0xFF0000);
    auto parts = makeDibParts(spec);
    // A two-colour DIB whose table names palette entries 9 and 12 (red and blue).
    BmpSpec mono = solidBmp(8, 8, 0, 1);
    mono.palette = {0, 0};
    mono.set(0, 0, 1);
    auto indexed = makePackedDib(mono);
    // The first 40 bytes are the DIB header. The 8-byte colour table is replaced by two 16-bit
    // palette indices, and the pixel bits from offset 48 onwards follow unchanged.
    std::vector<uint8_t> paletted(indexed.begin(), indexed.begin() + 40);
    for (uint8_t b : {9, 0, 12, 0}) paletted.push_back(b);
    paletted.insert(paletted.end(), indexed.begin() + 48, indexed.end());

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t topLeft, other;
    };
    // In the paletted case, the top-left pixel uses index 1, the second palette entry, and comes
    // out blue. The other pixels come out red.
    const Case cases[] = {
        {"WMF", WmfBuilder(0, 0, 100, 100, 100).createDibPatternBrush(makePackedDib(spec)).select(0).rectangle(0, 0, 9, 9).build(),
         0xFF0000, 0x00FF00},
        {"WMF with palette indices",
         WmfBuilder(0, 0, 100, 100, 100).createDibPatternBrush(paletted, 1).select(0).rectangle(0, 0, 9, 9).build(),
         0x0000FF, 0xFF0000},
        {"EMF", EmfBuilder(0, 0, 2540, 2540).createDibPatternBrush(1, parts.info, parts.bits).select(1).rectangle(0, 0, 9, 9).build(),
         0xFF0000, 0x00FF00},
    };
    // All three cases must produce an 8-pixel-wide Pattern brush with the same layout of colours.
    for (const Case& c : cases) {
        auto canvas = played(c.bytes);
        ASSERT_EQ(canvas.draws.size(), 1u) << c.name;
        const Brush& b = canvas.draws[0].brush;
        ASSERT_EQ(b.style, Brush::Pattern) << c.name;
        ASSERT_TRUE(b.pattern) << c.name;
        EXPECT_EQ(b.pattern->width, 8) << c.name;
        EXPECT_EQ(b.pattern->pixel(0, 0) & 0xFFFFFF, c.topLeft) << c.name;
        EXPECT_EQ(b.pattern->pixel(5, 5) & 0xFFFFFF, c.other) << c.name;
    }
}

// ---- saved states ----

TEST(MetafileSavedStates, RestoreByRelativeAndAbsoluteNumbers)
{
    // restore is the argument of restoreDc. Negative values count back from the most recent save,
    // and positive values name a save by its number.
    struct Case {
        const char* name;
        int restore;
        uint32_t want;
    };
    // Red is selected and saved (state 1), green saved (state 2), blue current.
    const Case cases[] = {
        {"the last saved state", -1, 0x00FF00},
        {"two states back", -2, 0xFF0000},
        {"the first state by number", 1, 0xFF0000},
        {"the second state by number", 2, 0x00FF00},
        {"further back than saved: ignored", -3, 0x0000FF},
        {"a number not saved: ignored", 3, 0x0000FF},
        {"zero: ignored", 0, 0x0000FF},
    };
    // Every case builds the same file and differs only in the restoreDc argument.
    for (const Case& c : cases) {
        auto wmf = WmfBuilder(0, 0, 100, 100, 100)
                       .createBrush(0xFF0000)
                       .createBrush(0x00FF00)
                       .createBrush(0x0000FF)
                       .select(0)
                       .saveDc()
                       .select(1)
                       .saveDc()
                       .select(2)
                       .restoreDc(c.restore)
                       .rectangle(0, 0, 10, 10)
                       .build();
        // A restore that is ignored leaves blue, the brush selected last, in place.
        auto canvas = played(wmf);
        ASSERT_EQ(canvas.draws.size(), 1u) << c.name;
        EXPECT_EQ(fillOf(canvas.draws[0]), c.want) << c.name;
    }
}

// A restore must undo both the window origin and the clip set after the save. The rectangle then
// lands at (0, 0) and no clip applies.
TEST(MetafileSavedStates, RestoreBringsBackMappingAndClip)
{
    auto emf = EmfBuilder(0, 0, 2540, 2540)
                   .saveDc()
                   .setWindowOrg(48, 48)
                   .intersectClipRect(48, 48, 96, 96)
                   .restoreDc(-1)
                   .rectangle(0, 0, 48, 48)
                   .build();
    auto canvas = played(emf);
    ASSERT_EQ(canvas.draws.size(), 1u);
    // 48 reference pixels at 40/96 gives 20 device pixels. Without the restore, the window origin
    // of 48 would move the rectangle.
    EXPECT_TRUE(nearRect(boundsOf(canvas.draws[0].path), {0, 0, 20, 20}, 1e-3));
    EXPECT_FALSE(canvas.draws[0].clip.active);
}

// ---- clipping ----

TEST(MetafileClip, IntersectExcludeAndReset)
{
    // The clip changes only between drawing calls, so each rectangle records the clip that was in
    // force when it was drawn.
    auto emf = EmfBuilder(0, 0, 2540, 2540)
                   .intersectClipRect(0, 0, 48, 96)
                   .rectangle(0, 0, 1, 1)
                   .excludeClipRect(0, 0, 48, 48)
                   .rectangle(0, 0, 1, 1)
                   .resetClip()
                   .rectangle(0, 0, 1, 1)
                   .build();
    // Worked values: the clip 0..48 x 0..96 in reference pixels maps to 0..20 x 0..40 in device
    // pixels.
    auto canvas = played(emf);
    ASSERT_EQ(canvas.draws.size(), 3u);
    const auto& first = canvas.draws[0].clip;
    ASSERT_TRUE(first.active);
    ASSERT_EQ(first.rects.size(), 1u);
    EXPECT_TRUE(nearRect(first.rects[0], {0, 0, 20, 40}, 1e-3));
    // What is left of the left half below its upper quarter.
    const auto& second = canvas.draws[1].clip;
    ASSERT_TRUE(second.active);
    ASSERT_EQ(second.rects.size(), 1u);
    EXPECT_TRUE(nearRect(second.rects[0], {0, 20, 20, 40}, 1e-3));
    // After resetClip, playback must pass null to setClip rather than a region covering the whole
    // plane.
    EXPECT_FALSE(canvas.draws[2].clip.active);
}

TEST(MetafileClip, ExcludeWithoutAClipLeavesTheRestOfThePlane)
{
    // 25..75 logical units at 100 per inch map to 10..30 device pixels. Excluding that square with
    // no clip in place must leave the plane around it.
    auto canvas = played(WmfBuilder(0, 0, 100, 100, 100).excludeClipRect(25, 25, 75, 75).rectangle(0, 0, 1, 1).build());
    ASSERT_EQ(canvas.draws.size(), 1u);
    const auto& clip = canvas.draws[0].clip;
    ASSERT_TRUE(clip.active);
    EXPECT_EQ(clip.rects.size(), 4u);
    // Each remaining rectangle is clipped to the hole. An empty result shows that the rectangle
    // does not overlap the hole.
    for (const RectF& r : clip.rects) {
        RectF inner{std::max(r.left, 10.0), std::max(r.top, 10.0), std::min(r.right, 30.0), std::min(r.bottom, 30.0)};
        EXPECT_TRUE(inner.left >= inner.right || inner.top >= inner.bottom) << "the hole is covered";
    }
}

TEST(MetafileClip, PathsAndRegionsCombineWithTheClipByEveryMode)
{
    // The clip is the left half of the cell; the path or region the top
    // half from x = 10 on: (24, 0)-(96, 48) in reference pixels.
    auto inLeft = [](int x, int) { return x < 20; };
    // Both predicates are in device pixels: x < 20 is the left half, and x >= 10, y < 20 is the
    // top part from 10 onwards.
    auto inTop = [](int x, int y) { return x >= 10 && y < 20; };
    struct Case {
        uint32_t mode;
        std::function<bool(bool, bool)> rule;
    };
    // The lambdas state the expected result for each combine mode: AND, OR, XOR, DIFF and COPY,
    // which takes the new shape alone.
    const Case cases[] = {
        {1, [](bool c, bool p) { return c && p; }},   // RGN_AND
        {2, [](bool c, bool p) { return c || p; }},   // RGN_OR
        {3, [](bool c, bool p) { return c != p; }},   // RGN_XOR
        {4, [](bool c, bool p) { return c && !p; }},  // RGN_DIFF
        {5, [](bool, bool p) { return p; }},          // RGN_COPY
    };
    for (const Case& c : cases) {
        // The same shape is applied once as a clip path and once as a region, so both routes must
        // combine with the clip in the same way.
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
            // The region is sampled on a 3-pixel grid, which reaches every quadrant the two shapes
            // create.
            for (int y = 0; y < 40; y += 3)
                for (int x = 0; x < 40; x += 3) {
                    bool inside = false;
                    // A point counts as inside if it lies in any rectangle. The test uses
                    // half-open intervals.
                    for (const RectF& r : clip.rects) inside = inside || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
                    ASSERT_EQ(inside, c.rule(inLeft(x, y), inTop(x, y)))
                        << "mode " << c.mode << (path ? " path" : " region") << " at " << x << "," << y;
                }
        }
    }
}

// 2,500 exclusions would split the region into a great many pieces. The canvas must still receive
// at most 1024 rectangles.
TEST(MetafileClip, RepeatedExclusionsStayBounded)
{
    WmfBuilder wmf(0, 0, 1000, 1000, 1000);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) wmf.excludeClipRect(x * 20, y * 20, x * 20 + 10, y * 20 + 10);
    wmf.rectangle(0, 0, 1, 1);
    auto canvas = played(wmf.build());
    ASSERT_EQ(canvas.draws.size(), 1u);
    // This checks only the upper bound. The exact number depends on how the region is simplified.
    EXPECT_LE(canvas.draws[0].clip.rects.size(), 1024u);
}

// ---- bounds ----

// What playing a file into a 40 x 40 cell costs: the bytes it allocates,
// and the rectangles of every clip the canvas is handed.
size_t playingCost(const std::vector<uint8_t>& bytes)
{
    // Keeps nothing, so the probe measures only what playback itself allocates.
    class CostCanvas : public formats::Canvas {
    public:
        size_t clipRects = 0;
        // Counts every rectangle of every clip it is given. Clips handed over repeatedly therefore
        // add to the cost even when the region is the same.
        void setClip(const formats::Region* clip) override { clipRects += clip ? clip->size() : 0; }
        void drawPath(const formats::Path&, const Pen&, const Brush&, formats::FillRule) override {}
        double drawText(const formats::TextRun&, const formats::Font&) override { return 0; }
        void drawImage(const formats::Image&, const RectF&, const RectF&, formats::RasterOp) override {}
    };
    Metafile mf = parsed(bytes);
    CostCanvas canvas;
    // The counters are reset after parsing, so only the allocations made during playback are
    // measured.
    resetAllocationCounts();
    formats::playMetafile(mf, canvas, 40, 40);
    // Clip rectangles are counted as bytes too, so a region that grows large without allocating
    // still shows up in the cost.
    return allocatedBytes() + canvas.clipRects * sizeof(formats::IntRect);
}

TEST(MetafileBounds, ClipRecordsCostTheSameWhateverCameBefore)
{
    // A square over the picture in logical units of 1/300 reference pixel:
    // four corners, or 120,000 points along the same edges.
    auto square = [](EmfBuilder& b, bool big) {
        // An anisotropic mapping in which 30000 logical units span the full 96 reference pixels.
        b.setMapMode(8).setWindowExt(30000, 30000).setViewportExt(96, 96);
        Points points;
        // A step of 30000 gives the four corners. A step of 1 gives 30000 points along each edge.
        int step = big ? 1 : 30000;
        for (int x = 0; x < 30000; x += step) points.push_back({x, 0});
        for (int y = 0; y < 30000; y += step) points.push_back({30000, y});
        for (int x = 30000; x > 0; x -= step) points.push_back({x, 30000});
        for (int y = 30000; y > 0; y -= step) points.push_back({0, y});
        b.beginPath().polygon(points, true).endPath().selectClipPath(5);
    };
    // One hole, or a grid of 32 x 32 holes: a region of about a thousand rectangles.
    auto holes = [](EmfBuilder& b, bool big) {
        // The holes are 2 x 2 on a pitch of 3 reference pixels. The big grid of 32 x 32 holes
        // splits the region into many rectangles.
        int n = big ? 32 : 1;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) b.excludeClipRect(3 * x, 3 * y, 3 * x + 2, 3 * y + 2);
    };
    struct Case {
        const char* name;
        std::function<void(EmfBuilder&, bool)> before;
        std::function<void(EmfBuilder&)> after;
    };
    // Each after step repeats a clip operation many times, drawing now and then, so the clip is
    // handed to the canvas.
    const Case cases[] = {
        {"a clip path, then 25,000 clip offsets", square,
         [](EmfBuilder& b) {
             for (int i = 0; i < 25000; ++i) {
                 // Offsets alternate between +3000 and -3000, so the clip returns to where it
                 // started after every two steps.
                 b.offsetClipRgn(i % 2 ? 3000 : -3000, 0);
                 if (i % 1000 == 0) b.rectangle(0, 0, 30000, 30000);
             }
         }},
        {"a clip path, then 2,000 intersections with other paths", square,
         [](EmfBuilder& b) {
             for (int i = 0; i < 2000; ++i) {
                 // The intersecting rectangle starts at x = 0 to 99 logical units, well inside the
                 // square, so the clip shrinks only slightly each time.
                 b.beginPath().rectangle(i % 100, 0, 30000, 30000).endPath().selectClipPath(1);
                 if (i % 100 == 0) b.rectangle(0, 0, 30000, 30000);
             }
         }},
        {"a region of many rectangles, then 25,000 clips to the frame", holes,
         [](EmfBuilder& b) {
             for (int i = 0; i < 25000; ++i) {
                 // Intersecting with the full frame changes nothing, so any cost must come from
                 // redoing the work on the existing region.
                 b.intersectClipRect(0, 0, 96, 96);
                 if (i % 1000 == 0) b.rectangle(0, 0, 96, 96);
             }
         }},
    };
    for (const Case& c : cases) {
        // Builds one file from the chosen start, with or without the after records.
        auto file = [&](bool big, bool withAfter) {
            EmfBuilder b(0, 0, 2540, 2540);
            c.before(b, big);
            if (withAfter) c.after(b);
            return b.build();
        };
        // Subtracting the cost without the after records isolates what the after records cost on
        // each start.
        size_t afterSmall = playingCost(file(false, true)) - playingCost(file(false, false));
        size_t afterBig = playingCost(file(true, true)) - playingCost(file(true, false));
        // The after records may cost at most twice as much on the big start, plus 64 KiB. Their
        // cost must not grow with the size of the starting clip.
        EXPECT_LE(afterBig, afterSmall * 2 + 64 * 1024) << c.name << ": " << afterSmall << " bytes after the small start";
    }
}

TEST(MetafileBounds, PatternBrushesTakeLittleMoreThanTheirRecords)
{
    // A picture of 256 x 256 pixels in RLE with no data: a 56-byte record.
    auto emptyRle = [](uint32_t colour) {
        // An 8-bit RLE picture of 256 x 256 whose bits are just 0 and 1. Its record is small, but
        // it decodes to a large image.
        BmpSpec spec;
        spec.width = spec.height = 256;
        spec.bitCount = 8;
        spec.compression = kBiRle8;
        spec.palette = {colour};
        spec.bits = {0, 1};
        return makePackedDib(spec);
    };
    // Sees what the brushes hold, and holds none of it.
    class BrushCanvas : public formats::Canvas {
    public:
        // Keeps raw pointers only. Two entries that point to the same image show that a pattern
        // was decoded once and shared.
        std::vector<const formats::Image*> patterns;  // null: drawn without one
        int widest = 0;
        void setClip(const formats::Region*) override {}
        void drawPath(const formats::Path&, const Pen&, const Brush& brush, formats::FillRule) override
        {
            // Records null for draws without a pattern brush, so that draws and brushes stay
            // aligned index by index.
            const formats::Image* p = brush.style == Brush::Pattern ? brush.pattern.get() : nullptr;
            patterns.push_back(p);
            // Keeps the largest pattern side seen, to check that tiles are cut down to the cell.
            if (p) widest = std::max({widest, p->width, p->height});
        }
        double drawText(const formats::TextRun&, const formats::Font&) override { return 0; }
        void drawImage(const formats::Image&, const RectF&, const RectF&, formats::RasterOp) override {}
    };
    // Runs once with 4000 equal pictures and once with 4000 pictures whose palettes differ, so no
    // two can be shared.
    for (bool distinct : {false, true}) {
        SCOPED_TRACE(distinct ? "4,000 different patterns" : "4,000 equal patterns");
        WmfBuilder b(0, 0, 1000, 1000, 1000);
        for (int i = 0; i < 4000; ++i)
            b.createDibPatternBrush(emptyRle(distinct ? uint32_t(i) : 0x336699)).select(uint16_t(i)).rectangle(0, 0, 1000, 1000);
        auto file = b.build();
        // 40 bytes of headers, then 56 for each brush record, 8 for each select and 14 for each
        // rectangle, and 6 for the end record.
        ASSERT_EQ(file.size(), 40u + 4000 * (56 + 8 + 14) + 6);
        Metafile mf = parsed(file);
        BrushCanvas canvas;
        resetAllocationCounts();
        formats::playMetafile(mf, canvas, 40, 40);
        // peakHeldBytes bounds the memory held at any one time to a small multiple of the file's
        // size plus 1 MiB.
        EXPECT_LE(peakHeldBytes(), 8 * file.size() + (1 << 20));
        // The total allocated over the run is capped at 64 MiB. Decoding 4000 full 256 x 256
        // pictures at full size would need far more.
        EXPECT_LE(allocatedBytes(), 64u << 20) << "work bounded by the allowance of decoded pixels";
        ASSERT_EQ(canvas.patterns.size(), 4000u);
        ASSERT_TRUE(canvas.patterns.front());
        // The 40 x 40 cell is all that is shown, so no tile may be wider or taller than 40 pixels.
        EXPECT_EQ(canvas.widest, 40) << "a tile is cut to what the cell shows";
        if (!distinct) {
            // Equal pictures must all reach the canvas as the same Image object.
            EXPECT_EQ(std::count(canvas.patterns.begin(), canvas.patterns.end(), canvas.patterns.front()), 4000)
                << "equal patterns are decoded once";
        }
    }
}

// ---- drawing ----

TEST(MetafileDrawing, PolygonsKeepTheFillModeAndTheirFigures)
{
    // Two figures with 3 and 4 points, 7 points in all. Each must become its own closed subpath.
    const std::vector<Points> figures = {{{0, 0}, {100, 0}, {100, 100}}, {{10, 10}, {20, 10}, {20, 20}, {10, 20}}};
    // Fill mode 2 must reach the canvas as FillRule::Winding.
    auto wmf = WmfBuilder(0, 0, 100, 100, 100).setPolyFillMode(2).polyPolygon(figures).build();
    // The EMF file holds the poly-polygon twice, once with the builder's extra flag and once
    // without, so both record forms are covered.
    auto emf = EmfBuilder(0, 0, 2540, 2540).setPolyFillMode(2).polyPolygon(figures, true).polyPolygon(figures).build();
    for (const auto& bytes : {wmf, emf}) {
        auto canvas = played(bytes);
        ASSERT_FALSE(canvas.draws.empty());
        // Every draw must carry two Move verbs, two Close verbs and exactly 7 points. The two
        // figures must not be joined.
        for (const auto& d : canvas.draws) {
            EXPECT_EQ(d.rule, formats::FillRule::Winding);
            EXPECT_EQ(std::count(d.path.verbs.begin(), d.path.verbs.end(), formats::Path::Move), 2);
            EXPECT_EQ(std::count(d.path.verbs.begin(), d.path.verbs.end(), formats::Path::Close), 2);
            EXPECT_EQ(d.path.points.size(), 7u);
        }
    }
}

TEST(MetafileDrawing, LinesRunFromTheCurrentPosition)
{
    // 100 units at 100 per inch fill the 40-pixel cell, so 50 units is 20 pixels. Each line starts
    // where the one before it ended.
    auto canvas = played(WmfBuilder(0, 0, 100, 100, 100).moveTo(50, 0).lineTo(50, 100).lineTo(0, 100).build());
    ASSERT_EQ(canvas.draws.size(), 2u);
    EXPECT_TRUE(nearRect(boundsOf(canvas.draws[0].path), {20, 0, 20, 40}));
    EXPECT_TRUE(nearRect(boundsOf(canvas.draws[1].path), {0, 40, 20, 40}));
    // A line gets a null brush, so it is only stroked.
    EXPECT_EQ(canvas.draws[0].brush.style, Brush::Null);
}

TEST(MetafileDrawing, ArcsRunCounterClockwiseOnScreen)
{
    // From the right end to the top of a circle, on screen: a quarter
    // through the upper right, whichever way the file's y runs.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"y down", WmfBuilder(0, 0, 100, 100, 100).record(0x0817, {0, 50, 50, 100, 100, 100, 0, 0}).build()},
        {"y up", WmfBuilder(0, 0, 100, 100, 100)
                     .setWindowOrg(0, 100)
                     .setWindowExt(100, -100)
                     .record(0x0817, {100, 50, 50, 100, 100, 100, 0, 0})
                     .build()},
    };
    // In both cases the arc must run from the right end (40, 20) to the top (20, 0), through the
    // upper right of the 0..40 circle.
    for (const Case& c : cases) {
        auto canvas = played(c.bytes);
        ASSERT_EQ(canvas.draws.size(), 1u) << c.name;
        const auto& points = canvas.draws[0].path.points;
        ASSERT_GE(points.size(), 4u);
        EXPECT_NEAR(points.front().x, 40, 1e-6) << c.name;
        EXPECT_NEAR(points.front().y, 20, 1e-6) << c.name;
        EXPECT_NEAR(points.back().x, 20, 1e-6) << c.name;
        EXPECT_NEAR(points.back().y, 0, 1e-6) << c.name;
        RectF b = boundsOf(canvas.draws[0].path);
        // Staying at x >= 20 and y <= 20 shows that the arc took the short way, through the
        // upper-right quarter.
        EXPECT_TRUE(b.left >= 20 - 1e-6 && b.bottom <= 20 + 1e-6) << c.name;
    }
}

TEST(MetafileDrawing, PathBracketCollectsFiguresUntilFilled)
{
    // Two figures are built inside the path bracket: a triangle closed explicitly, and a
    // rectangle.
    auto emf = EmfBuilder(0, 0, 2540, 2540)
                   .createBrush(1, 0x00FF00)
                   .select(1)
                   .beginPath()
                   .moveTo(0, 0)
                   .lineTo(48, 0)
                   .lineTo(48, 48)
                   .closeFigure()
                   .rectangle(0, 48, 24, 96)
                   .endPath()
                   .fillPath()
                   .strokePath()  // the path is gone after the fill
                   .build();
    // fillPath consumes the path, so the strokePath that follows must draw nothing.
    auto canvas = played(emf);
    ASSERT_EQ(canvas.draws.size(), 1u);
    const auto& d = canvas.draws[0];
    // A fill is drawn without a pen, so draws[0] carries a null pen.
    EXPECT_EQ(d.pen.style, Pen::None);
    EXPECT_EQ(d.brush.color, 0x00FF00u);
    EXPECT_EQ(std::count(d.path.verbs.begin(), d.path.verbs.end(), formats::Path::Close), 2);
    // Worked values: 0..48 x 0..96 reference pixels maps to 0..20 x 0..40 device pixels.
    EXPECT_TRUE(nearRect(boundsOf(d.path), {0, 0, 20, 40}, 1e-3));
}

TEST(MetafileDrawing, BeziersAndSmallPointsAgree)
{
    const Points curve = {{0, 0}, {0, 96}, {96, 96}, {96, 0}};
    // small switches the builder to the compact point form. Both forms must give the same Move and
    // Cubic path.
    for (bool small : {false, true}) {
        auto canvas = played(EmfBuilder(0, 0, 2540, 2540).polyBezier(curve, small).build());
        ASSERT_EQ(canvas.draws.size(), 1u);
        const auto& path = canvas.draws[0].path;
        ASSERT_EQ(path.verbs.size(), 2u);
        EXPECT_EQ(path.verbs[1], formats::Path::Cubic);
        // points[2] is the second control point, at x = 96 reference pixels, which is 40 device
        // pixels.
        EXPECT_NEAR(path.points[2].x, 40, 1e-6);
        EXPECT_NEAR(path.points[3].y, 0, 1e-6);
    }
}

// ---- text ----

TEST(MetafileText, WindowsTextTakesFontAlignmentAndCodePage)
{
    // A font height of -200 at 25 logical units per pixel is -8 pixels. A negative height stays
    // negative on the canvas.
    auto wmf = WmfBuilder(0, 0, 1000, 1000, 1000)
                   .createFont(-200, "Liberation Sans", 700)
                   .select(0)
                   .setTextColor(0x0000FF)
                   .setBkMode(1)
                   .setTextAlign(24 | 6)  // baseline, centre
                   .textOut(500, 500, "Gr\xFC\xDF\x80")
                   .build();
    // The high bytes of the text are decoded through the font's code page into the characters of
    // the expected string.
    auto canvas = played(wmf);
    ASSERT_EQ(canvas.texts.size(), 1u);
    const auto& t = canvas.texts[0];
    EXPECT_EQ(t.run.text, u"Grüß€");
    // The reference point (500, 500) maps to (20, 20) and is kept as given. The canvas aligns the
    // text itself, using halign and valign.
    EXPECT_NEAR(t.run.origin.x, 20, 1e-9);
    EXPECT_NEAR(t.run.origin.y, 20, 1e-9);
    EXPECT_EQ(t.run.halign, formats::TextRun::Center);
    EXPECT_EQ(t.run.valign, formats::TextRun::Baseline);
    EXPECT_EQ(t.run.color, 0x0000FFu);
    EXPECT_FALSE(t.run.opaque);
    EXPECT_EQ(t.font.face, "Liberation Sans");
    EXPECT_NEAR(t.font.height, -8, 1e-9);
    EXPECT_EQ(t.font.weight, 700);
}

TEST(MetafileText, EnhancedTextCarriesScaledAdvances)
{
    // A positive font height of 24 reference pixels is 10 device pixels, and stays positive.
    auto emf = EmfBuilder(0, 0, 2540, 2540)
                   .createFont(1, 24, u"DejaVu Sans")
                   .select(1)
                   .extTextOut(48, 0, u"Ab", {12, 24})
                   .build();
    auto canvas = played(emf);
    ASSERT_EQ(canvas.texts.size(), 1u);
    const auto& t = canvas.texts[0];
    EXPECT_EQ(t.run.text, u"Ab");
    // The text starts at x = 48 reference pixels, which is 20 device pixels.
    EXPECT_NEAR(t.run.origin.x, 20, 1e-9);
    ASSERT_EQ(t.run.advances.size(), 2u);
    // The advances 12 and 24 are scaled by 40/96 to 5 and 10 pixels.
    EXPECT_NEAR(t.run.advances[0], 5, 1e-9);
    EXPECT_NEAR(t.run.advances[1], 10, 1e-9);
    EXPECT_NEAR(t.font.height, 10, 1e-9);  // positive: a cell height
    EXPECT_EQ(t.font.face, "DejaVu Sans");
}

TEST(MetafileText, OpaqueBoxClipAndAdvancesOfExtendedText)
{
    // "AB" at (10, 10), boxed in (0, 0)-(50, 50), opaque and clipped.
    auto wmf = WmfBuilder(0, 0, 100, 100, 100)
                   .setBkColor(0xFFFF00)
                   .record(0x0A32, {10, 10, 2, 6, 0, 0, 50, 50, 0x4241, 20, 30})
                   .rectangle(0, 0, 10, 10)
                   .build();
    // The opaque box is drawn as a filled, pen-less path before the text. The rectangle after the
    // text is the second draw.
    auto canvas = played(wmf);
    ASSERT_EQ(canvas.draws.size(), 2u);
    EXPECT_EQ(canvas.draws[0].brush.color, 0xFFFF00u);
    EXPECT_EQ(canvas.draws[0].pen.style, Pen::None);
    // The box's 50 logical units, at 2.5 units per pixel, give 20 pixels.
    EXPECT_TRUE(nearRect(boundsOf(canvas.draws[0].path), {0, 0, 20, 20}));
    ASSERT_EQ(canvas.texts.size(), 1u);
    const auto& t = canvas.texts[0];
    EXPECT_EQ(t.run.text, u"AB");
    ASSERT_EQ(t.run.advances.size(), 2u);
    // The advances 20 and 30 become 8 and 12 pixels.
    EXPECT_NEAR(t.run.advances[0], 8, 1e-9);
    EXPECT_NEAR(t.run.advances[1], 12, 1e-9);
    // The text carries the box as its own clip. The draw that follows shows the clip was removed
    // again once the text was done.
    ASSERT_TRUE(t.clip.active);
    ASSERT_EQ(t.clip.rects.size(), 1u);
    EXPECT_TRUE(nearRect(t.clip.rects[0], {0, 0, 20, 20}));
    // The clip was the text's alone.
    EXPECT_FALSE(canvas.draws[1].clip.active);
}

TEST(MetafileText, UpdatingAlignmentStartsAtAndMovesTheCurrentPosition)
{
    // The recording canvas reports 10 pixels a character: 25 logical units here.
    auto wmf =
        WmfBuilder(0, 0, 100, 100, 100).setTextAlign(1).moveTo(50, 50).textOut(0, 0, "abc").textOut(0, 0, "d").build();
    auto canvas = played(wmf);
    ASSERT_EQ(canvas.texts.size(), 2u);
    // The current position (50, 50) maps to (20, 20).
    EXPECT_NEAR(canvas.texts[0].run.origin.x, 20, 1e-9);
    EXPECT_NEAR(canvas.texts[0].run.origin.y, 20, 1e-9);
    // The canvas reports 30 pixels for "abc", so the next run starts at 20 + 30 = 50.
    EXPECT_NEAR(canvas.texts[1].run.origin.x, 50, 1e-9);
}

TEST(MetafileText, SymbolFontsShowTheCharactersTheirCodesStandFor)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::u16string text;
    };
    // A Windows font with a chosen charset. Charset 2 marks a symbol font in these cases.
    auto wmf = [](const char* face, uint8_t charset, const std::string& codes) {
        return WmfBuilder(0, 0, 100, 100, 100).createFont(-10, face, 400, 0, charset).select(0).textOut(0, 0, codes).build();
    };
    // An enhanced font that passes 2 as its charset, with optional advances in reference pixels.
    auto emf = [](const char16_t* face, const std::u16string& units, std::vector<int32_t> dx = {}) {
        return EmfBuilder(0, 0, 2540, 2540).createFont(1, -10, face, 400, 2).select(1).extTextOut(0, 0, units, dx).build();
    };
    // Each case gives the codes in the file and the Unicode text expected for that face. Only the
    // faces the code has a layout for are remapped. An unknown symbol face, and a face with
    // charset 0, keep their codes.
    const Case cases[] = {
        {"Symbol, a byte", wmf("Symbol", 2, "\xB9" "a"), u"\u2260\u03B1"},
        {"the same byte in a Latin face", wmf("Arial", 0, "\xB9" "a"), u"\u00B9a"},
        {"Symbol, the private-use code", emf(u"Symbol", u"\uF0B9\uF061"), u"\u2260\u03B1"},
        {"Wingdings bullets and check mark", wmf("Wingdings", 2, "l\xFC\xA7"), u"\u25CF\u2714\u25AA"},
        {"Wingdings beyond the first plane", emf(u"wingdings", u"\uF021"), u"\U0001F589"},
        {"a symbol face of unknown layout keeps its codes", wmf("Marlett", 2, "a"), u"\uF061"},
    };
    // Each file holds a single text run, so texts[0] is that run.
    for (const Case& c : cases) {
        auto canvas = played(c.bytes);
        ASSERT_EQ(canvas.texts.size(), 1u) << c.name;
        EXPECT_EQ(canvas.texts[0].run.text, c.text) << c.name;
    }
    // A code that became two UTF-16 units keeps its one advance.
    auto canvas = played(emf(u"Wingdings", u"\uF021J", {24, 48}));
    ASSERT_EQ(canvas.texts.size(), 1u);
    const auto& run = canvas.texts[0].run;
    EXPECT_EQ(run.text, u"\U0001F589\u263A");
    // The advance of 24 reference pixels, 10 device pixels, goes on the first unit of the pair.
    // The second unit gets 0, and the next character keeps 48, which is 20 device pixels.
    ASSERT_EQ(run.advances.size(), 3u);
    EXPECT_NEAR(run.advances[0], 10, 1e-9);
    EXPECT_EQ(run.advances[1], 0);
    EXPECT_NEAR(run.advances[2], 20, 1e-9);
}

TEST(MetafileText, EscapementTurnsTheBaseline)
{
    // An escapement of 300 is given in tenths of a degree.
    auto canvas = played(
        WmfBuilder(0, 0, 100, 100, 100).createFont(-10, "Arial", 400, 300).select(0).textOut(0, 0, "x").build());
    ASSERT_EQ(canvas.texts.size(), 1u);
    EXPECT_NEAR(canvas.texts[0].font.angle, 30, 1e-9);
}

// ---- bitmaps ----

TEST(MetafileBitmaps, StretchedDibLandsOnItsRectangle)
{
    // Two rows: red on top, blue below, stored bottom-up.
    BmpSpec spec = solidBmp(1, 2, 0x0000FF);
    // Row 0 is the top row in the builder's coordinates. It is set to red, and the bottom row
    // stays blue.
    spec.set(0, 0, 0xFF0000);
    auto packed = makePackedDib(spec);
    auto parts = makeDibParts(spec);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The source is the DIB's lower row, counted from its bottom: blue.
    const Case cases[] = {
        {"WMF", WmfBuilder(0, 0, 100, 100, 100).stretchDib(0, 50, 100, 50, 0, 0, 1, 1, packed).build()},
        {"EMF", EmfBuilder(0, 0, 2540, 2540).stretchDibits(0, 48, 96, 48, 0, 0, 1, 1, parts.info, parts.bits).build()},
    };
    // The whole DIB reaches the canvas. The source rectangle, not a cropped copy, selects the row.
    for (const Case& c : cases) {
        auto canvas = played(c.bytes);
        ASSERT_EQ(canvas.pictures.size(), 1u) << c.name;
        const auto& p = canvas.pictures[0];
        EXPECT_EQ(p.width, 1) << c.name;
        EXPECT_EQ(p.height, 2) << c.name;
        EXPECT_EQ(p.topLeft & 0xFFFFFF, 0xFF0000u) << c.name;
        // Source row 0, counted from the bottom of a 2-row DIB, is row 1 counted from the top.
        EXPECT_TRUE(nearRect(p.source, {0, 1, 1, 2})) << c.name;
        EXPECT_TRUE(nearRect(p.dest, {0, 20, 40, 40}, 1e-3)) << c.name;
    }
}

// The part of the source outside the 4 x 4 picture is dropped. The destination shrinks by the same
// fraction.
TEST(MetafileBitmaps, SourceOutsideThePictureIsCut)
{
    auto packed = makePackedDib(solidBmp(4, 4, 0x00FF00));
    // Source 8 x 4 from x = -4: only its right half exists.
    auto canvas = played(WmfBuilder(0, 0, 100, 100, 100).stretchDib(0, 0, 100, 100, -4, 0, 8, 4, packed).build());
    ASSERT_EQ(canvas.pictures.size(), 1u);
    EXPECT_TRUE(nearRect(canvas.pictures[0].source, {0, 0, 4, 4}));
    // Half the source width is kept, so only the right half of the 40-pixel destination is drawn:
    // x from 20 to 40.
    EXPECT_TRUE(nearRect(canvas.pictures[0].dest, {20, 0, 40, 40}));
}

TEST(MetafileBitmaps, SetDibToDevicePlacesTheScanLinesItHolds)
{
    // A four-row DIB of which the record holds rows 1 and 2 from the bottom.
    BmpSpec spec = solidBmp(1, 2, 0x0000FF);
    spec.set(0, 0, 0xFF0000);
    auto dib = makePackedDib(spec);
    // Byte 8 is the low byte of the header's height field. Here the DIB claims 4 rows while its
    // bits hold only 2.
    dib[8] = 4;  // the height the header claims
    std::vector<uint8_t> params = {0, 0, 2, 0, 1, 0, 0, 0, 0, 0, 4, 0, 1, 0, 0, 0, 0, 0};
    params.insert(params.end(), dib.begin(), dib.end());
    // Four units at 96 per inch, drawn into 40 pixels, is 10 pixels per unit.
    auto canvas = played(WmfBuilder(0, 0, 4, 4, 96).record(0x0D33, params).build());
    ASSERT_EQ(canvas.pictures.size(), 1u);
    const auto& p = canvas.pictures[0];
    // The image handed to the canvas holds only the rows the record carries, and the source
    // rectangle covers exactly those rows.
    EXPECT_EQ(p.height, 2);
    EXPECT_TRUE(nearRect(p.source, {0, 0, 1, 2}));
    EXPECT_TRUE(nearRect(p.dest, {0, 10, 10, 30}));
}

// ---- EMF+ ----

// A file of one inch, 96 reference pixels, played into 40 x 40: a reference
// pixel is 40/96 of a cell pixel.
constexpr double kRef = 40.0 / 96;

TEST(MetafileEmfPlus, DualFilesAreDrawnFromTheirEmfPlusRecords)
{
    using R = EmfPlusBuilder::RectF4;
    // dual sets the header's dual flag, broken appends an EMF+ record that runs past its comment,
    // and withPlus drops both EMF+ comments.
    auto file = [](bool dual, bool broken, bool withPlus = true) {
        EmfBuilder b(0, 0, 2540, 2540);
        EmfPlusBuilder plus;
        // The rectangle is x, y, width, height: 24..72 reference pixels, the same square the GDI
        // records draw.
        plus.header(dual).fillRects(0xFF0000FF, {R{24, 24, 48, 48}});
        if (broken) plus.raw(std::vector<uint8_t>{0x0A, 0x40, 0, 0x80, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0});  // past its comment
        if (withPlus) b.emfPlus(plus);
        // The same picture for GDI, in red.
        b.createBrush(1, 0xFF0000).select(1).rectangle(24, 24, 72, 72);
        EmfPlusBuilder end;
        end.endOfFile();
        // The end-of-file comment comes after the GDI records. When EMF+ is used, it must still be
        // reached.
        if (withPlus) b.emfPlus(end);
        return b.build();
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t colour;
    };
    // Expected colours: 0x0000FF from the EMF+ fill, 0xFF0000 from the GDI brush. A dual file
    // whose EMF+ part is broken falls back to its GDI records.
    const Case cases[] = {
        {"a dual file, from EMF+", file(true, false), 0x0000FF},
        {"an EMF+ only file: its GDI records are not drawn", file(false, false), 0x0000FF},
        {"a dual file whose EMF+ part cannot be read, from GDI", file(true, true), 0xFF0000},
        {"a file without EMF+", file(true, false, false), 0xFF0000},
    };
    // Both routes must give exactly one draw of the same square, 10..30 device pixels.
    for (const Case& c : cases) {
        auto canvas = played(c.bytes);
        ASSERT_EQ(canvas.draws.size(), 1u) << c.name;
        EXPECT_EQ(canvas.draws[0].brush.color, c.colour) << c.name;
        EXPECT_TRUE(nearRect(boundsOf(canvas.draws[0].path), {10, 10, 30, 30}, 1e-3)) << c.name;
    }
}

TEST(MetafileEmfPlus, GetDcHandsTheDrawingBackToGdiUntilTheNextEmfPlusRecord)
{
    // Three separate EMF+ comments, so that GDI records can lie between them.
    EmfPlusBuilder start, getDc, next;
    start.header(false);
    getDc.getDc();
    next.fillRects(0xFF00FF00, {{0, 0, 10, 10}});
    // With a non-dual header, GDI records are skipped until the GetDc record. The next EMF+ record
    // takes the drawing back from GDI.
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
    // The second draw is the green EMF+ fill. GDI's third rectangle was not drawn.
    ASSERT_EQ(canvas.draws.size(), 2u);
    EXPECT_EQ(canvas.draws[0].brush.color, 0x0000FFu);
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
    // Worked values. With no transform, 12..36 reference pixels are scaled by kRef. Scaling by 2
    // and adding 10 gives 12 * 2 + 10 = 34 and 36 * 2 + 10 = 82. Translating by 5 before scaling
    // by 2 gives the same result. With millimetres, each unit is 96 / 25.4 reference pixels.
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
    // Each case runs its own transform setup on a fresh builder, then fills the same 12, 12, 24,
    // 24 rectangle.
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
    // The clip modes 0, 1 and 2 are combined by replace, intersect and union, as the comments
    // beside them say.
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
    // One draw for each fillRects. Each carries the clip that was in force at that moment.
    ASSERT_EQ(canvas.draws.size(), 4u);
    const auto& quarter = canvas.draws[0].clip;
    ASSERT_TRUE(quarter.active);
    ASSERT_EQ(quarter.rects.size(), 1u);
    // The top-left quarter, 48 reference pixels, is 20 device pixels.
    EXPECT_TRUE(nearRect(quarter.rects[0], {0, 0, 20, 20}));
    // The union adds a separate bottom-right square, so two rectangles are expected.
    EXPECT_EQ(canvas.draws[1].clip.rects.size(), 2u);
    EXPECT_EQ(canvas.draws[2].clip.rects.size(), 1u) << "restored";
    // resetClip must remove the clip entirely, not replace it with one covering the whole cell.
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
    // 0x1000 turns wrapping off. An alignment of 1 centres each line in the layout box.
    const Case cases[] = {
        {"wrapped", 0, 0, {u"aaa bbb", u"ccc"}, TextRun::Left},
        {"not wrapped", 0x1000, 0, {u"aaa bbb ccc"}, TextRun::Left},
        {"wrapped and centred", 0, 1, {u"aaa bbb", u"ccc"}, TextRun::Center},
    };
    for (const Case& c : cases) {
        EmfPlusBuilder plus;
        // A font of 24 reference pixels is 10 device pixels. The layout box is 96 x 96 reference
        // pixels, the full 40-pixel cell.
        plus.header().font(1, 24, u"Arial").stringFormat(2, c.flags, c.align, 0).drawString(1, 0xFF000000, u"aaa bbb ccc", {0, 0, 96, 96}, 2);
        auto canvas = played(EmfBuilder(0, 0, 2540, 2540).emfPlus(plus).build());
        // Each wrapped line reaches the canvas as its own text run.
        ASSERT_EQ(canvas.texts.size(), c.lines.size()) << c.name;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(canvas.texts[i].run.text, c.lines[i]) << c.name;
            EXPECT_EQ(canvas.texts[i].run.halign, c.halign) << c.name;
        }
        if (c.halign == TextRun::Center) {
            // A centred line's origin is the middle of the 40-pixel box.
            EXPECT_NEAR(canvas.texts[0].run.origin.x, 20, 1e-6) << c.name;
        }
    }
}

TEST(MetafileEmfPlus, ObjectsDrawAsTheyAreDefined)
{
    using R = EmfPlusBuilder::RectF4;
    // Objects are defined by id, then drawn by referring to that id. The first fillRects names
    // brush 3 in place of a colour.
    EmfPlusBuilder plus;
    // The path takes points and a byte of point type for each point. It must become two closed
    // figures, one of which contains a cubic.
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
    // The brush's alpha is split from its RGB, so 0x80112233 gives colour 0x112233 and alpha 0x80.
    EXPECT_EQ(canvas.draws[0].brush.color, 0x112233u);
    EXPECT_EQ(canvas.draws[0].brush.alpha, 0x80);
    EXPECT_EQ(canvas.draws[1].pen.color, 0x445566u);
    // A pen 4.8 reference pixels wide is 2 device pixels. A line draw gets a null brush.
    EXPECT_NEAR(canvas.draws[1].pen.width, 2, 1e-3);
    EXPECT_EQ(canvas.draws[1].brush.style, Brush::Null);
    const auto& path = canvas.draws[2].path;
    EXPECT_EQ(std::count(path.verbs.begin(), path.verbs.end(), formats::Path::Move), 2);
    EXPECT_EQ(std::count(path.verbs.begin(), path.verbs.end(), formats::Path::Cubic), 1);
    EXPECT_EQ(std::count(path.verbs.begin(), path.verbs.end(), formats::Path::Close), 2);
    // The newline in the string splits it into two runs. The second run lies more than one line
    // height below the first.
    ASSERT_EQ(canvas.texts.size(), 2u) << "a line each";
    EXPECT_EQ(canvas.texts[0].run.text, u"AB");
    EXPECT_EQ(canvas.texts[1].run.text, u"C");
    EXPECT_EQ(canvas.texts[0].run.color, 0x0000FFu);
    // A 24-reference-pixel font is 10 device pixels. It is stored negative here, as an em height.
    EXPECT_NEAR(canvas.texts[0].font.height, -10, 1e-3);
    EXPECT_EQ(canvas.texts[0].font.weight, 700);
    EXPECT_GT(canvas.texts[1].run.origin.y, canvas.texts[0].run.origin.y + 10);
    ASSERT_EQ(canvas.pictures.size(), 1u);
    EXPECT_EQ(canvas.pictures[0].topLeft, 0xFFFF0000u);
    // The image's destination, 0, 48, 96, 48, is the bottom half of the cell.
    EXPECT_TRUE(nearRect(canvas.pictures[0].dest, {0, 20, 40, 40}, 1e-3));
}

TEST(MetafileEmfPlus, MetafilesInsideMetafilesAreBoundedInDepthAndWork)
{
    using R = EmfPlusBuilder::RectF4;
    // Each level fills a rectangle and draws the level below it as a picture.
    std::vector<uint8_t> file;
    // Each level embeds the file built at the level before it. The outer file is therefore four
    // levels deep.
    for (int level = 0; level < 4; ++level) {
        EmfPlusBuilder plus;
        // The fill colour's low byte carries the level number, so each draw shows which level made
        // it.
        plus.header().fillRects(0xFF000000 | uint32_t(level), {R{0, 0, 10, 10}});
        if (!file.empty()) plus.metafileImage(1, 3, file).drawImage(1, {0, 0, 96, 96}, {0, 0, 96, 96});
        plus.endOfFile();
        file = EmfBuilder(0, 0, 2540, 2540).emfPlus(plus).build();
    }
    formats::PlaybackStats stats;
    RecordingCanvas canvas;
    // stats collects the records that were not played.
    formats::playMetafile(parsed(file), canvas, RectF{0, 0, 40, 40}, &stats);
    // Only two levels of nesting are played below the outer file. The draw at the innermost level
    // is counted in notPlayed and not drawn.
    ASSERT_EQ(canvas.draws.size(), 3u) << "two levels of pictures inside the file";
    EXPECT_EQ(canvas.draws[0].brush.color, 3u);
    EXPECT_EQ(canvas.draws[2].brush.color, 1u);
    EXPECT_EQ(stats.notPlayed["EmfPlusDrawImage"], 1u);

    // A picture of a thousand rectangles drawn twenty thousand times: the
    // work stays a small multiple of the file's size.
    EmfPlusBuilder inner;
    inner.header();
    // The inner picture holds 1000 fills.
    for (int k = 0; k < 1000; ++k) inner.fillRects(0xFF00FF00, {R{0, 0, 10, 10}});
    inner.endOfFile();
    EmfPlusBuilder outer;
    outer.header().metafileImage(1, 4, EmfBuilder(0, 0, 2540, 2540).emfPlus(inner).build());
    // 20000 draws of that picture would be 20 million fills if every one were played. The draw
    // count must stay far below that.
    for (int k = 0; k < 20000; ++k) outer.drawImage(1, {0, 0, 96, 96}, {0, 0, 96, 96});
    outer.endOfFile();
    auto many = played(EmfBuilder(0, 0, 2540, 2540).emfPlus(outer).build());
    // The first pictures are drawn in full, so there are more than 1000 draws, but the total is
    // capped under 200000.
    EXPECT_GT(many.draws.size(), 1000u);
    EXPECT_LT(many.draws.size(), 200000u);
}

// ---- broken and unknown records ----

std::vector<uint8_t> le(std::initializer_list<uint32_t> words32)
{
    // Writes each 32-bit word as four bytes, low byte first.
    std::vector<uint8_t> out;
    for (uint32_t v : words32)
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    return out;
}

TEST(MetafileRecords, BrokenRecordEndsPlaybackAndKeepsWhatWasDrawn)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Draws a 10-unit rectangle, inserts the broken record, then draws a 20-unit rectangle. Only
    // the first rectangle may reach the canvas.
    auto wmf = [](auto&& broken) {
        WmfBuilder b(0, 0, 100, 100, 100);
        b.rectangle(0, 0, 10, 10);
        broken(b);
        b.rectangle(0, 0, 20, 20);
        return b.build();
    };
    auto emf = [](auto&& broken) {
        EmfBuilder b(0, 0, 2540, 2540);
        b.rectangle(0, 0, 10, 10);
        broken(b);
        b.rectangle(0, 0, 20, 20);
        return b.build();
    };
    // Each case either gives a size field that is zero, too small, odd or past the end, or gives
    // counts and offsets that point outside the record.
    std::vector<Case> cases = {
        {"WMF record of length zero", wmf([](WmfBuilder& b) { b.raw(std::vector<uint8_t>{0, 0, 0, 0, 0x1B, 0x04}); })},
        {"WMF record shorter than its header",
         wmf([](WmfBuilder& b) { b.raw(std::vector<uint8_t>{2, 0, 0, 0, 0x1B, 0x04}); })},
        {"WMF record past the end",
         wmf([](WmfBuilder& b) { b.raw(std::vector<uint8_t>{0xFF, 0xFF, 0, 0, 0x1B, 0x04}); })},
        {"WMF rectangle without its parameters", wmf([](WmfBuilder& b) { b.record(0x041B, {1, 2}); })},
        {"WMF polygon counting more points than it holds", wmf([](WmfBuilder& b) { b.record(0x0324, {5, 0, 0, 1, 1}); })},
        {"WMF polygon of negative count", wmf([](WmfBuilder& b) { b.record(0x0324, {-1, 0, 0}); })},
        {"WMF poly-polygon counts past the record", wmf([](WmfBuilder& b) { b.record(0x0538, {2, 1, 9, 0, 0, 0, 0}); })},
        {"WMF text longer than its record", wmf([](WmfBuilder& b) { b.record(0x0521, {40, 0x4141, 0, 0}); })},
        {"EMF record of length zero", emf([](EmfBuilder& b) { b.raw(le({43, 0})); })},
        {"EMF record of odd length", emf([](EmfBuilder& b) { b.raw(le({43, 26, 0, 0, 0, 0, 0})); })},
        {"EMF record past the end", emf([](EmfBuilder& b) { b.raw(le({43, 0x10000, 0, 0})); })},
        {"EMF rectangle without its corners", emf([](EmfBuilder& b) { b.record(43, {1, 2}); })},
        {"EMF polygon counting more points than it holds",
         emf([](EmfBuilder& b) { b.record(3, {0, 0, 0, 0, 1000, 1, 1}); })},
        {"EMF poly-polygon whose counts pass its total",
         emf([](EmfBuilder& b) { b.record(8, {0, 0, 0, 0, 1, 1, 3, 0, 0}); })},
        {"EMF text whose string lies outside",
         emf([](EmfBuilder& b) {
             // A 17-word body. The character count and string offset put the string far past the
             // end of the record.
             std::vector<uint32_t> p(17, 0);
             p[9] = 10;       // characters
             p[10] = 0x1000;  // string offset
             std::vector<uint8_t> bytes;
             for (uint32_t v : p)
                 for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
             b.record(84, bytes);
         })},
        {"EMF bitmap whose bits lie outside",
         emf([](EmfBuilder& b) {
             // Offsets and sizes inside the record, one of them 0x7FFFFFFF, point well past the
             // record's end.
             std::vector<uint32_t> p(18, 0);
             p[10] = 80, p[11] = 40, p[12] = 120, p[13] = 0x7FFFFFFF;
             std::vector<uint8_t> bytes;
             for (uint32_t v : p)
                 for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
             b.record(81, bytes);
         })},
    };
    // Playback stops at the broken record, so exactly one draw survives.
    for (const Case& c : cases) {
        auto canvas = played(c.bytes);
        ASSERT_EQ(canvas.draws.size(), 1u) << c.name;
        // The WMF rectangle of 10 units at 2.5 units per pixel is 4 pixels. The EMF rectangle of
        // 10 reference pixels is 10 * 40/96.
        EXPECT_TRUE(nearRect(boundsOf(canvas.draws[0].path), {0, 0, 4, 4}, 1e-3) ||
                    nearRect(boundsOf(canvas.draws[0].path), {0, 0, 10.0 * 40 / 96, 10.0 * 40 / 96}, 1e-3))
            << c.name;
    }
}

TEST(MetafileRecords, UnknownRecordsAreSkippedByTheirLength)
{
    // Records whose numbers are not handled are stepped over by their size fields, and the
    // rectangle after them is still drawn.
    auto wmf = WmfBuilder(0, 0, 100, 100, 100)
                   .record(0x0999, {1, 2, 3, 4, 5})
                   .record(0x0035, {})  // palette realisation
                   .rectangle(0, 0, 10, 10)
                   .build();
    auto emf = EmfBuilder(0, 0, 2540, 2540)
                   .record(70, {4, 0x2B464D45, 0})  // a comment
                   .record(250, {1, 2, 3})
                   .rectangle(0, 0, 10, 10)
                   .build();
    EXPECT_EQ(played(wmf).draws.size(), 1u);
    EXPECT_EQ(played(emf).draws.size(), 1u);
}

TEST(MetafileRecords, RecordsNotDrawnAreCountedByTheirNames)
{
    // recordName must return the known name where there is one, and otherwise a fallback that
    // shows the format and the number.
    const std::pair<std::pair<formats::RecordFormat, uint32_t>, const char*> names[] = {
        {{formats::RecordFormat::Emf, 20}, "EMR_SETROP2"},
        {{formats::RecordFormat::Emf, 118}, "EMR_GRADIENTFILL"},
        {{formats::RecordFormat::Emf, 69}, "EMF record 69"},
        {{formats::RecordFormat::Emf, 500}, "EMF record 500"},
        {{formats::RecordFormat::EmfPlus, 0x4036}, "EmfPlusDrawDriverString"},
        {{formats::RecordFormat::EmfPlus, 0x4100}, "EMF+ record 0x4100"},
        {{formats::RecordFormat::Wmf, 0x0626}, "META_ESCAPE"},
        {{formats::RecordFormat::Wmf, 0x1234}, "WMF record 0x1234"},
    };
    for (const auto& [key, name] : names) EXPECT_EQ(formats::recordName(key.first, key.second), name);

    // Record 250 appears twice and record 115 once. Neither is played, and the rectangle is drawn.
    auto emf = EmfBuilder(0, 0, 2540, 2540).record(250, {1}).record(115, {0}).record(250, {2}).rectangle(0, 0, 1, 1).build();
    formats::PlaybackStats stats;
    RecordingCanvas canvas;
    formats::playMetafile(parsed(emf), canvas, RectF{0, 0, 40, 40}, &stats);
    // notPlayed counts each name. The two record-250 records add up to 2.
    EXPECT_EQ(stats.notPlayed, (std::map<std::string, uint64_t>{{"EMF record 250", 2}, {"EMR_SETLAYOUT", 1}}));
}

TEST(MetafileRecords, PlaybackStopsAtTheEndRecord)
{
    // Record 0x0000 in WMF and record 14 in EMF end playback. The rectangles after them must not
    // be drawn.
    auto wmf = WmfBuilder(0, 0, 100, 100, 100).rectangle(0, 0, 10, 10).record(0x0000, {}).rectangle(0, 0, 1, 1).build();
    auto emf = EmfBuilder(0, 0, 2540, 2540).rectangle(0, 0, 10, 10).record(14, {0, 16, 20}).rectangle(0, 0, 1, 1).build();
    EXPECT_EQ(played(wmf).draws.size(), 1u);
    EXPECT_EQ(played(emf).draws.size(), 1u);
}

TEST(MetafileRecords, HugeObjectCountsInATinyFileAreHarmless)
{
    // The header claims 65535 objects, but the file is tiny. Selecting and deleting the empty slot
    // 65534 must draw nothing.
    auto wmf = WmfBuilder(0, 0, 100, 100, 100).objectCount(65535).select(65534).deleteObject(65534).build();
    // A brush at index 65534 is valid when the handle count is 65535, and must be used for the
    // fill.
    auto emf = EmfBuilder(0, 0, 2540, 2540).handles(65535).createBrush(65534, 0xFF0000).select(65534).rectangle(0, 0, 1, 1).build();
    EXPECT_TRUE(played(wmf).draws.empty());
    auto canvas = played(emf);
    ASSERT_EQ(canvas.draws.size(), 1u);
    // fillOf would give 0xDEAD if the brush had been refused and the default null brush kept.
    EXPECT_EQ(fillOf(canvas.draws[0]), 0xFF0000u);
}

}  // namespace
