// The row sinks: what a shrunk picture and a picture kept in parts hold.
#include "formats/bitmap/Bitmap.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "tests/formats/bitmap/BitmapChecks.h"
#include "tests/support/AllocationProbe.h"
#include "tests/support/BitmapBuilder.h"

namespace {

using namespace bitmaptests;
using namespace testsupport;
using formats::decodeBitmap;

TEST(BitmapSinks, SinksKeepExactlyWhatTheWholePictureHoldsThere)
{
    BmpSpec indexed = solidBmp(23, 17, 0, 8);
    indexed.palette = vgaPalette();
    indexed.paint([](int x, int y) { return uint32_t((x * 3 + y) % 16); });
    BmpSpec rle8 = indexed;
    rle8.compression = kBiRle8;
    BmpSpec rle4 = solidBmp(23, 17, 0, 4);
    rle4.palette = vgaPalette();
    rle4.paint([](int x, int y) { return uint32_t((x + 2 * y) % 16); });
    rle4.compression = kBiRle4;
    BmpSpec rgb = solidBmp(23, 17, 0).paint([](int x, int y) { return uint32_t(x * 11) << 16 | uint32_t(y * 15); });
    BmpSpec topDown = rgb;
    topDown.topDown = true;
    // A stream that skips: a delta over rows and columns, then the end of the bitmap.
    BmpSpec skipping = indexed;
    skipping.compression = kBiRle8;
    // These bytes are the stream itself, so pixels it never writes must read the same through each
    // sink as in the whole decode.
    skipping.bits = {5, 9, 0, 2, 3, 4, 2, 12, 0, 0, 4, 7, 0, 1};
    const std::pair<const char*, BmpSpec> cases[] = {
        {"8 bits", indexed}, {"RLE8", rle8}, {"RLE4", rle4}, {"24 bits", rgb}, {"top-down", topDown}, {"skipping RLE", skipping},
    };
    for (const auto& [name, spec] : cases) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> file = makeBmp(spec);
        // The whole decode is the reference every sink's pixels are checked against.
        auto full = decodeBitmap(file);
        ASSERT_TRUE(full.ok()) << errorOf(full);
        const Image& whole = full.value();

        // Keeps at most 5 x 40: the 23 columns shrink to 5 and the 17 rows stay.
        formats::ShrinkSink shrink(5, 40);
        auto size = formats::decodeBitmap(file, shrink);
        ASSERT_TRUE(size.ok());
        // With a sink, the result still reports the source size, 23 wide, not the 5 kept.
        EXPECT_EQ(size.value().width, 23);
        ASSERT_EQ(shrink.image.width, 5);
        ASSERT_EQ(shrink.image.height, 17) << "a side small enough is kept";
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 5; ++x)
                ASSERT_EQ(shrink.image.pixel(x, y), whole.pixel((2 * x + 1) * 23 / 10, y)) << x << "," << y;

        // The second rectangle runs past the 23 x 17 picture and is clipped to 3 x 2; the third is
        // the first pixel of the last row.
        formats::RegionSink regions({{3, 2, 6, 5}, {20, 15, 10, 10}, {0, 16, 1, 1}});
        ASSERT_TRUE(formats::decodeBitmap(file, regions).ok());
        ASSERT_EQ(regions.parts.size(), 3u);
        const int expect[3][4] = {{3, 2, 6, 5}, {20, 15, 3, 2}, {0, 16, 1, 1}};  // clipped
        for (size_t i = 0; i < 3; ++i) {
            // regions holds the rectangles after clipping and parts their pixels, in the order
            // given.
            const formats::PixelRect& r = regions.regions[i];
            EXPECT_EQ((std::array{r.left, r.top, r.width, r.height}), (std::array{expect[i][0], expect[i][1], expect[i][2], expect[i][3]}));
            for (int y = 0; y < r.height; ++y)
                for (int x = 0; x < r.width; ++x)
                    ASSERT_EQ(regions.parts[i].pixel(x, y), whole.pixel(r.left + x, r.top + y));
        }
    }
}

}  // namespace
