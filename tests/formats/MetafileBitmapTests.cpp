// Metafile bitmaps: DIBs stretched, cut and placed by their scan lines.
#include "formats/Metafile.h"
#include "formats/WmfRecords.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/BitmapBuilder.h"
#include "tests/support/MetafileBuilder.h"
#include "tests/support/RecordingCanvas.h"

namespace {

using namespace testsupport;

TEST(MetafileBitmaps, StretchedDibLandsOnItsRectangle)
{
    // Two rows: red on top, blue below, stored bottom-up.
    BmpSpec spec = solidBmp(1, 2, 0x0000FF);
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
    for (const Case& c : cases) {
        auto canvas = played(c.bytes);
        ASSERT_EQ(canvas.pictures.size(), 1u) << c.name;
        const auto& p = canvas.pictures[0];
        EXPECT_EQ(p.width, 1) << c.name;
        EXPECT_EQ(p.height, 2) << c.name;
        EXPECT_EQ(p.topLeft & 0xFFFFFF, 0xFF0000u) << c.name;
        EXPECT_TRUE(nearRect(p.source, {0, 1, 1, 2})) << c.name;
        EXPECT_TRUE(nearRect(p.dest, {0, 20, 40, 40}, 1e-3)) << c.name;
    }
}

TEST(MetafileBitmaps, SourceOutsideThePictureIsCut)
{
    auto packed = makePackedDib(solidBmp(4, 4, 0x00FF00));
    // Source 8 x 4 from x = -4: only its right half exists.
    auto canvas = played(WmfBuilder(0, 0, 100, 100, 100).stretchDib(0, 0, 100, 100, -4, 0, 8, 4, packed).build());
    ASSERT_EQ(canvas.pictures.size(), 1u);
    EXPECT_TRUE(nearRect(canvas.pictures[0].source, {0, 0, 4, 4}));
    EXPECT_TRUE(nearRect(canvas.pictures[0].dest, {20, 0, 40, 40}));
}

TEST(MetafileBitmaps, SetDibToDevicePlacesTheScanLinesItHolds)
{
    // A four-row DIB of which the record holds rows 1 and 2 from the bottom.
    BmpSpec spec = solidBmp(1, 2, 0x0000FF);
    spec.set(0, 0, 0xFF0000);
    auto dib = makePackedDib(spec);
    dib[8] = 4;  // the height the header claims
    std::vector<uint8_t> params = {0, 0, 2, 0, 1, 0, 0, 0, 0, 0, 4, 0, 1, 0, 0, 0, 0, 0};
    params.insert(params.end(), dib.begin(), dib.end());
    auto canvas = played(WmfBuilder(0, 0, 4, 4, 96).record(formats::META_SETDIBTODEV, params).build());
    ASSERT_EQ(canvas.pictures.size(), 1u);
    const auto& p = canvas.pictures[0];
    EXPECT_EQ(p.height, 2);
    EXPECT_TRUE(nearRect(p.source, {0, 0, 1, 2}));
    EXPECT_TRUE(nearRect(p.dest, {0, 10, 10, 30}));
}

}  // namespace
