// Metafile mapping: placeable boxes, windows, viewports, map modes and world
// transforms onto the destination.
#include "formats/metafile/Metafile.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/support/MetafileBuilder.h"
#include "tests/support/RecordingCanvas.h"

namespace {

using namespace testsupport;
using formats::RectF;

// Every file here is played by the played() helper into 40 × 40 pixels. A one-inch box of 1000
// units therefore maps at 0.04 pixels per unit, which turns the 500 × 250 rectangle into 20 × 10.
TEST(MetafileMapping, PlaceableBoxAndWindowMapOntoTheDestination)
{
    struct Case {
        const char* name;
        WmfBuilder file;
        RectF want;
    };
    // The box from −1000 to 1000 spans 2000 units, giving 0.02 per unit, so the rectangle starts
    // at (0 + 1000) × 0.02 = 20. A 500 × 250 window fills all 40 × 40. In the isotropic case, x
    // would scale by 40/1000 = 0.04 and y by 40/500 = 0.08; the smaller value, 0.04, is used for
    // both axes.
    std::vector<Case> cases = {
        {"the box alone", WmfBuilder(0, 0, 1000, 1000, 1000), {0, 0, 20, 10}},
        {"a box away from the origin", WmfBuilder(-1000, -1000, 1000, 1000, 1000), {20, 20, 30, 25}},
        {"a window replaces the box",
         std::move(WmfBuilder(0, 0, 1000, 1000, 1000).setWindowOrg(0, 0).setWindowExt(500, 250)), {0, 0, 40, 40}},
        {"an isotropic window keeps the aspect ratio",
         std::move(WmfBuilder(0, 0, 1000, 1000, 1000).setMapMode(7).setWindowOrg(0, 0).setWindowExt(1000, 500)),
         {0, 0, 20, 10}},
    };
    for (Case& c : cases) {
        // Each file gets the same red brush and the same 500 × 250 rectangle, so only the mapping
        // differs from case to case.
        c.file.createBrush(0xFF0000).select(0).rectangle(0, 0, 500, 250);
        auto canvas = played(c.file.build());
        ASSERT_EQ(canvas.draws.size(), 1u) << c.name;
        EXPECT_TRUE(nearRect(boundsOf(canvas.draws[0].path), c.want)) << c.name;
    }
}

TEST(MetafileMapping, PlaceableFileStretchesToAnyDestination)
{
    auto wmf = WmfBuilder(0, 0, 100, 100, 96).rectangle(0, 0, 100, 100).build();
    RecordingCanvas canvas;
    // A 100-unit square box is stretched onto an 80 × 20 destination, so the mapping does not keep
    // the aspect ratio.
    formats::playMetafile(parsed(wmf), canvas, RectF{10, 20, 90, 40});
    ASSERT_EQ(canvas.draws.size(), 1u);
    EXPECT_TRUE(nearRect(boundsOf(canvas.draws[0].path), {10, 20, 90, 40}));
}

// Without the placeable header, as RTF embeds metafiles: the window the
// records set up maps onto the destination, or else the size given.
TEST(MetafileMapping, StandardMetafileTakesItsWindowOrTheGivenSize)
{
    // Builds a placeable file and then erases its 22-byte placeable header, leaving the standard
    // header and records as RTF would embed them.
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
    // Through a 1000 × 500 window into 40 × 40, the rectangle scales by 0.04 across and 0.08 down,
    // giving 20 × 20. With the window origin at −500, the rectangle's left edge lands at (0 + 500)
    // × 0.04 = 20. Without any window, the given 1000 × 1000 size sets the scale at 0.04.
    const Case cases[] = {
        {"a window", bare(std::move(WmfBuilder(0, 0, 1, 1).setWindowOrg(0, 0).setWindowExt(1000, 500))), 7, 7,
         {0, 0, 20, 20}},
        {"a window away from the origin",
         bare(std::move(WmfBuilder(0, 0, 1, 1).setWindowOrg(-500, 0).setWindowExt(1000, 1000))), 7, 7,
         {20, 0, 40, 10}},
        {"no window: the given size", bare(WmfBuilder(0, 0, 1, 1)), 1000, 1000, {0, 0, 20, 10}},
    };
    for (const Case& c : cases) {
        // The width and height are used only when the records set no window. In the window cases,
        // 7 × 7 has no effect on the result.
        auto parsedBare = formats::parseStandardMetafile(c.wmf, c.width, c.height);
        ASSERT_TRUE(parsedBare.ok()) << c.name;
        RecordingCanvas canvas;
        formats::playMetafile(parsedBare.value(), canvas, 40, 40);
        ASSERT_EQ(canvas.draws.size(), 1u) << c.name;
        EXPECT_TRUE(nearRect(boundsOf(canvas.draws[0].path), c.want)) << c.name;
    }
    // Ten zero bytes are too short for a standard header, so parsing must fail rather than yield
    // an empty picture.
    const std::vector<uint8_t> cut(10, 0);
    EXPECT_FALSE(formats::parseStandardMetafile(cut, 10, 10).ok());
}

// The EMF frame is one inch (96 reference pixels), played into 40 x 40:
// a reference pixel is 40/96 of a device pixel.
TEST(MetafileMapping, EnhancedMapModesGiveTheDeviceCoordinates)
{
    struct Case {
        const char* name;
        EmfBuilder file;
        RectF logical;
        RectF want;
    };
    auto frame = [] { return EmfBuilder(0, 0, 2540, 2540); };
    // The mapping is logical to reference pixels and then × 40/96. For example, with the origins
    // set, x = 48 − 48 = 0 and y = 0 + 24 = 24, which gives 10. In low metric, 127 × 0.1 mm is
    // half an inch, or 48 reference pixels, which gives 20, and y grows upward. In the flipped
    // viewport, y = 5 maps to 96 − 5 × 9.6 = 48, which gives 20. In the isotropic case, 96/20 =
    // 4.8 is used for both axes. The world transform sends 0..12 to 24..48, which gives 10..20.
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
    for (Case& c : cases) {
        // Coordinates are truncated to int for the record, so each logical rectangle above must be
        // written in whole numbers.
        c.file.rectangle(int(c.logical.left), int(c.logical.top), int(c.logical.right), int(c.logical.bottom));
        auto canvas = played(c.file.build());
        ASSERT_EQ(canvas.draws.size(), 1u) << c.name;
        EXPECT_TRUE(nearRect(boundsOf(canvas.draws[0].path), c.want, 1e-3)) << c.name;
    }
}

TEST(MetafileMapping, WorldTransformsComposeInTheirOrder)
{
    // Scale by 2, and move by 24 reference pixels: which comes first decides
    // whether the move is doubled.
    struct Case {
        const char* name;
        uint32_t mode;
        double left;
    };
    // With scale 2 and a move of 24, left multiply gives 2 × (0 + 24) = 48 reference pixels, which
    // is 20 device pixels; right multiply gives 2 × 0 + 24 = 24, which is 10. Mode 1 discards the
    // scale and does not apply the move, so the left edge stays at 0.
    const Case cases[] = {
        {"left multiply: the new transform applies first", 2, 20},
        {"right multiply: the new transform applies last", 3, 10},
        {"identity resets", 1, 0},
    };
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
    // With eM21 = −1 and a move of 96, x′ = 96 − y and y′ = x. The rectangle 0..48 by 0..24
    // therefore becomes 72..96 by 0..48 reference pixels, which is 30..40 by 0..20 after × 40/96.
    auto canvas = played(emf);
    ASSERT_EQ(canvas.draws.size(), 1u);
    EXPECT_TRUE(nearRect(boundsOf(canvas.draws[0].path), {30, 0, 40, 20}, 1e-3));
}

}  // namespace
