// RLE8, RLE4 and RLE24 streams: escapes, overruns, and work bounded by the stream.
#include "formats/bitmap/Bitmap.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "tests/formats/bitmap/BitmapChecks.h"
#include "tests/support/AllocationProbe.h"
#include "tests/support/BitmapBuilder.h"

namespace {

using namespace bitmaptests;
using namespace testsupport;
using formats::decodeBitmap;

TEST(BitmapRle, RleEscapesAndOverruns)
{
    // Index 0 is not black, so pixels the stream never writes stand out as '.'.
    const std::vector<uint32_t> pal = {0x102030, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF};
    struct Case {
        const char* name;
        uint32_t compression;
        std::vector<uint8_t> stream;
        std::vector<std::string> rows;  // top row first; the stream starts at the bottom
    };
    // In RLE8 a pair (n, i) paints n pixels of index i. After a 0, a 0 ends the line, a 1 ends the
    // bitmap, a 2 dx dy moves, and n >= 3 starts an absolute run of n indexes padded to an even
    // byte count. In the first case, 4 of 1 fill the bottom row, end of line, 2 of 2 and 2 of 3
    // fill the middle row, 4 of 0 the top, then end of bitmap.
    const Case cases[] = {
        {"runs with end of line and end of bitmap", kBiRle8,
         {4, 1, 0, 0, 2, 2, 2, 3, 0, 0, 4, 0, 0, 1}, {"0000", "2233", "1111"}},
        {"end of line leaves the rest of the row", kBiRle8, {1, 1, 0, 0, 2, 2, 0, 1}, {"....", "22..", "1..."}},
        {"end of bitmap leaves the rest", kBiRle8, {4, 1, 1, 2, 0, 1, 4, 3}, {"....", "....", "1111"}},
        {"stream ending early leaves the rest", kBiRle8, {4, 1, 0, 0, 2, 2}, {"....", "22..", "1111"}},
        {"a lone last byte is ignored", kBiRle8, {4, 1, 2}, {"....", "....", "1111"}},
        {"delta moves right and up", kBiRle8, {1, 1, 0, 2, 2, 1, 1, 3, 0, 1}, {"....", "...3", "1..."}},
        {"delta at the end of the data", kBiRle8, {1, 1, 0, 2, 2}, {"....", "....", "1..."}},
        {"delta past the top row stops", kBiRle8, {2, 4, 0, 2, 0, 9, 4, 5}, {"....", "....", "44.."}},
        {"delta past the row end clips", kBiRle8, {0, 2, 200, 0, 2, 1, 0, 0, 1, 2}, {"....", "2...", "...."}},
        {"absolute run of odd length is padded", kBiRle8,
         {0, 3, 1, 2, 3, 0xEE, 1, 4, 0, 0, 0, 4, 5, 4, 5, 4, 0, 1}, {"....", "5454", "1234"}},
        {"absolute run of even length has no pad", kBiRle8, {0, 4, 1, 2, 3, 4, 0, 1}, {"....", "....", "1234"}},
        {"absolute run cut by the end of the data", kBiRle8, {0, 5, 1, 2}, {"....", "....", "12.."}},
        {"run past the row end does not wrap", kBiRle8, {6, 1, 2, 2, 0, 0, 1, 3, 0, 1}, {"....", "3...", "1111"}},
        {"absolute run past the row end does not wrap", kBiRle8,
         {0, 6, 1, 2, 3, 4, 5, 1, 0, 0, 1, 3}, {"....", "3...", "1234"}},
        {"rows past the top are ignored", kBiRle8,
         {4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 0, 4, 4, 0, 0, 4, 5}, {"3333", "2222", "1111"}},
        {"index 0 is palette entry 0", kBiRle8, {4, 0, 0, 1}, {"....", "....", "0000"}},
        {"indexes past the palette are black", kBiRle8, {2, 200, 0, 3, 9, 1, 250, 0, 0, 1}, {"....", "....", "...1"}},
        {"4-bit run alternates its two nibbles", kBiRle4, {3, 0x12, 0, 0, 4, 0x34, 0, 1}, {"....", "3434", "121."}},
        {"4-bit absolute run of three has no pad", kBiRle4, {0, 3, 0x12, 0x30, 1, 0x55, 0, 1}, {"....", "....", "1235"}},
        {"4-bit absolute run of five is padded", kBiRle4,
         {0, 5, 0x12, 0x34, 0x50, 0xEE, 0, 0, 2, 0x44, 0, 1}, {"....", "44..", "1234"}},
        {"4-bit delta and end of bitmap", kBiRle4, {0, 2, 3, 2, 1, 0x50, 0, 1}, {"...5", "....", "...."}},
        {"4-bit absolute run cut by the end of the data", kBiRle4, {0, 6, 0x12, 0x30}, {"....", "....", "1230"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpSpec s;
        s.width = 4;
        s.height = 3;
        // The depth must match the coding. RLE4 packs two indexes in each byte, so its run and
        // absolute counts count pixels, not bytes.
        s.bitCount = c.compression == kBiRle8 ? 8 : 4;
        s.compression = c.compression;
        s.palette = pal;
        s.bits = c.stream;
        auto r = decodeBitmap(makeBmp(s));
        ASSERT_TRUE(r.ok()) << errorOf(r);
        EXPECT_FALSE(r.value().hasAlpha);
        // Row strings are listed top first, while the stream paints from the bottom. Digits index
        // pal and '.' marks a pixel nothing wrote.
        EXPECT_TRUE(samePixels(r.value(), 4, 3, rleExpect(c.rows, pal)));
    }
}

TEST(BitmapRle, Rle24EscapesAndOverruns)
{
    // Colours as the stream stores them, blue first; '.' is a pixel no run wrote.
    const std::vector<uint32_t> pal = {0x102030, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF};
    // Gives colour i as the three bytes the stream stores, low byte first. For example, c(1),
    // 0xFF0000, becomes 00 00 FF.
    auto c = [](int i) {
        const uint32_t colours[] = {0x102030, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF};
        return std::vector<uint8_t>{uint8_t(colours[i]), uint8_t(colours[i] >> 8), uint8_t(colours[i] >> 16)};
    };
    // Joins counts, escapes and colours into one stream, so each case reads in the order of the
    // coding.
    auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    using V = std::vector<uint8_t>;
    struct Case {
        const char* name;
        std::vector<uint8_t> stream;
        std::vector<std::string> rows;
    };
    // Escapes are as in RLE8, but a run is a count then one 3-byte colour. An absolute run's
    // colours are padded to an even byte count: three colours take 9 bytes plus one pad, four take
    // 12 and none. In the sixth case the count 3 is followed by one colour byte only, so nothing
    // more is painted.
    const Case cases[] = {
        {"runs, end of line, end of bitmap", cat({V{4}, c(1), V{0, 0, 2}, c(2), V{2}, c(3), V{0, 1}}), {"....", "2233", "1111"}},
        {"absolute run of three is padded", cat({V{0, 3}, c(1), c(2), c(3), V{0xEE}, V{1}, c(4), V{0, 1}}), {"....", "....", "1234"}},
        {"absolute run of four has no pad", cat({V{0, 4}, c(1), c(2), c(3), c(4), V{0, 1}}), {"....", "....", "1234"}},
        {"delta", cat({V{1}, c(1), V{0, 2, 2, 1}, V{1}, c(3), V{0, 1}}), {"....", "...3", "1..."}},
        {"run past the row end does not wrap", cat({V{6}, c(1), V{0, 0, 1}, c(5)}), {"....", "5...", "1111"}},
        {"run cut inside its colour", cat({V{2}, c(2), V{3, 0x10}}), {"....", "....", "22.."}},
        {"absolute run cut by the end of the data", cat({V{0, 4}, c(1), c(2), V{0x30}}), {"....", "....", "12.."}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        BmpSpec s;
        s.width = 4;
        s.height = 3;
        // No palette is set, since colours come from the stream; pal only builds the expected
        // pixels.
        s.header = BmpHeader::Os2;
        s.compression = kOs2Rle24;
        s.bits = k.stream;
        auto r = decodeBitmap(makeBmp(s));
        ASSERT_TRUE(r.ok()) << errorOf(r);
        EXPECT_TRUE(samePixels(r.value(), 4, 3, rleExpect(k.rows, pal)));
    }
}

TEST(BitmapRle, RlePictureSizeIsBoundedByItsStream)
{
    struct Case {
        const char* name;
        int width, height;
        bool ok;
    };
    // With the same 2-byte stream, 256 x 256 is accepted and 300 x 300 or more refused. The pixels
    // these 2 bytes may claim therefore lie between 65,536 and 90,000.
    const Case cases[] = {
        {"256 x 256 from a bare end of bitmap", 256, 256, true},
        {"300 x 300 from a bare end of bitmap", 300, 300, false},
        {"100000 x 100000 from a bare end of bitmap", 100000, 100000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpSpec s;
        s.width = c.width;
        s.height = c.height;
        s.bitCount = 8;
        s.compression = kBiRle8;
        s.palette = {0xFFFFFF};
        // 0 1 is a bare end of bitmap, so no pixel is painted and an accepted picture is all
        // kBlack.
        s.bits = {0, 1};
        resetLargestAllocation();
        auto r = decodeBitmap(makeBmp(s));
        EXPECT_EQ(r.ok(), c.ok) << errorOf(r);
        if (r.ok()) {
            EXPECT_TRUE(samePixels(r.value(), c.width, c.height, std::vector<uint32_t>(size_t(c.width) * c.height, kBlack)));
        } else {
            EXPECT_EQ(errorOf(r), formats::kInvalidBitmap);
            // The refusal must come before any buffer for the claimed size: 100000 x 100000 at
            // four bytes a pixel is 40 GB, against a limit of 1 MiB.
            EXPECT_LT(largestAllocation(), size_t(1) << 20);
        }
    }

    // A big picture is fine when its stream really paints it.
    BmpSpec big;
    big.width = 1024;
    big.height = 512;
    big.bitCount = 8;
    big.compression = kBiRle8;
    big.palette = vgaPalette();
    // The index changes every 300 columns and every row, so runs are long but every pixel is
    // written. (1023, 0) is 1023 / 300 = 3, so index 3; (0, 511) is 511 % 16.
    big.paint([](int x, int y) { return uint32_t((x / 300 + y) % 16); });
    auto r = decodeBitmap(makeBmp(big));
    ASSERT_TRUE(r.ok()) << errorOf(r);
    EXPECT_EQ(r.value().pixel(1023, 0), kBlack | big.palette[3]);
    EXPECT_EQ(r.value().pixel(0, 511), kBlack | big.palette[511 % 16]);
}

TEST(BitmapRle, AHugeRlePictureShrinksWithinASmallBuffer)
{
    // 16384 x 15600 in about a megabyte: its bottom half painted by runs.
    BmpSpec s;
    s.width = 16384;
    s.height = 15600;
    s.bitCount = 8;
    s.palette = vgaPalette();
    s.compression = kBiRle8;
    // Each painted row is 64 runs of 255 plus one of 64, 64 * 255 + 64 = 16384, the full width,
    // then an end of line. The 7800 rows above are never reached.
    s.bits.reserve(998400);
    for (int row = 0; row < 7800; ++row) {
        for (int i = 0; i < 64; ++i) s.bits.insert(s.bits.end(), {255, 9});
        s.bits.insert(s.bits.end(), {64, 9, 0, 0});
    }
    const std::vector<uint8_t> file = makeBmp(s);
    resetLargestAllocation();
    formats::ShrinkSink shrink(40, 40);
    ASSERT_TRUE(formats::decodeBitmap(file, shrink).ok());
    // 256 KiB is far below the picture, 16384 * 15600 * 4 bytes, about 1 GB, but holds one row of
    // 16384 pixels at four bytes, 64 KiB.
    EXPECT_LT(largestAllocation(), size_t(256) << 10) << "a row, not the picture";
    EXPECT_EQ(shrink.image.pixel(0, 39), 0xFFFF0000u) << "the bottom rows are painted";
    EXPECT_EQ(shrink.image.pixel(39, 0), kBlack) << "the top ones the stream never reached";
}

TEST(BitmapRle, RleRowsLeftBlankReachEverySinkAsTheWholePictureHoldsThem)
{
    // A sink that takes no run of blank rows: the decoder writes them one by one.
    struct RowByRow : formats::ImageSink {
        // False for every range, so no blank row reaches this sink as a range; each one must still
        // come out as in the full decode.
        bool blankRows(int, int) override { return false; }
    };
    BmpSpec s = solidBmp(37, 300, 0, 8);
    s.palette = vgaPalette();
    s.compression = kBiRle8;
    // The 300 rows leave room for deltas of up to 255 rows. In the second stream, 2 of 3 are
    // followed by a move up 255 rows, where 9 of 5 are painted; the next delta aims at row 510,
    // past the picture's 300.
    const std::pair<const char*, std::vector<uint8_t>> streams[] = {
        // Runs, a delta of 200 rows into the middle of a row, runs, the end of the bitmap.
        {"delta and end", {5, 9, 0, 0, 3, 4, 0, 2, 7, 200, 4, 12, 0, 0, 30, 2, 0, 1}},
        // Deltas of the most rows, the last past the top.
        {"deltas past the top", {2, 3, 0, 2, 0, 255, 9, 5, 0, 2, 1, 255, 1, 1}},
        // Runs on three rows, then the stream stops.
        {"stream cut", {37, 1, 0, 0, 1, 2, 10, 3, 0, 0, 36, 4}},
        {"bare end", {0, 1}},
    };
    for (const auto& [name, bits] : streams) {
        SCOPED_TRACE(name);
        s.bits = bits;
        const std::vector<uint8_t> file = makeBmp(s);
        // The full decode is the reference that every sink below must match pixel for pixel.
        auto full = decodeBitmap(file);
        ASSERT_TRUE(full.ok()) << errorOf(full);
        const Image& whole = full.value();

        RowByRow oneByOne;
        ASSERT_TRUE(formats::decodeBitmap(file, oneByOne).ok());
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 37; ++x) ASSERT_EQ(oneByOne.image.pixel(x, y), whole.pixel(x, y)) << x << "," << y;

        for (const int shrunkWidth : {7, 37}) {  // through a scratch row, and straight into the picture
            formats::ShrinkSink shrink(shrunkWidth, 13);
            ASSERT_TRUE(formats::decodeBitmap(file, shrink).ok());
            ASSERT_EQ(shrink.image.height, 13);
            // Sampled points are centres. For 37 columns shrunk to 7, x = 3 reads column 7 * 37 /
            // 14 = 18; for 300 rows shrunk to 13, y = 0 reads row 300 / 26 = 11.
            for (int y = 0; y < 13; ++y)
                for (int x = 0; x < shrunkWidth; ++x)
                    ASSERT_EQ(shrink.image.pixel(x, y),
                              whole.pixel((2 * x + 1) * 37 / (2 * shrunkWidth), (2 * y + 1) * 300 / 26))
                        << shrunkWidth << ": " << x << "," << y;
        }

        // The whole picture, a block inside it, and a 10 x 10 rect at (30, 297) that reaches past
        // the 37th column and the 300th row. The check walks regions.regions, the rects the sink
        // holds, not the literals given here.
        formats::RegionSink regions({{0, 0, 37, 300}, {2, 40, 5, 250}, {30, 297, 10, 10}});
        ASSERT_TRUE(formats::decodeBitmap(file, regions).ok());
        for (size_t i = 0; i < regions.parts.size(); ++i) {
            const formats::PixelRect& r = regions.regions[i];
            for (int y = 0; y < r.height; ++y)
                for (int x = 0; x < r.width; ++x)
                    ASSERT_EQ(regions.parts[i].pixel(x, y), whole.pixel(r.left + x, r.top + y)) << i;
        }
    }
}

TEST(BitmapRle, AnRleStreamsWorkIsItsBytesNotTheRowsItsHeaderClaims)
{
    // 2^31 - 1 rows of one pixel: a stream must have 8 MiB for the reader to
    // take it. It paints the bottom row, then skips or ends; before, every
    // row the header claims was visited (20 s and more).
    constexpr int kRows = INT_MAX;
    const std::vector<uint32_t> vga = vgaPalette();
    // One pixel of index 9 on the bottom row, then end of bitmap, then zero bytes up to 8 MiB.
    std::vector<uint8_t> ended = {1, 9, 0, 1};
    ended.resize(size_t(8) << 20);
    std::vector<uint8_t> deltas = {1, 9};
    while (deltas.size() < (size_t(8) << 20) + 16) deltas.insert(deltas.end(), {0, 2, 0, 255});
    // One pixel from the high nibble of 0x12, index 1, then end of bitmap.
    std::vector<uint8_t> ended4 = {1, 0x12, 0, 1};
    ended4.resize(size_t(8) << 20);
    struct Case {
        const char* name;
        uint32_t compression;
        const std::vector<uint8_t>& bits;
        uint32_t bottom;
    };
    const Case cases[] = {
        {"RLE8, the end of the bitmap", kBiRle8, ended, 0xFF000000u | vga[9]},
        {"RLE8, deltas to the end of the stream", kBiRle8, deltas, 0xFF000000u | vga[9]},
        {"RLE4, the end of the bitmap", kBiRle4, ended4, 0xFF000000u | vga[1]},
    };
    // The rows a decode visits one by one.
    struct CountingRegions : formats::RegionSink {
        // The bottom row, the only one a stream paints, then the top row and three middle rows,
        // which no stream reaches.
        CountingRegions() : RegionSink({{0, kRows - 1, 1, 1}, {0, 0, 1, 1}, {0, kRows / 2, 1, 3}}) {}
        uint32_t* row(int y) override
        {
            // Counts every row the decode asks for, so the bound below shows that unreached rows
            // were not visited one by one.
            ++rows;
            return RegionSink::row(y);
        }
        uint64_t rows = 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpSpec s;
        s.width = 1;
        s.height = kRows;
        s.bitCount = c.compression == kBiRle8 ? 8 : 4;
        s.palette = vga;
        s.compression = c.compression;
        s.bits = c.bits;
        const std::vector<uint8_t> file = makeBmp(s);

        CountingShrink shrink;
        auto size = formats::decodeBitmap(file, shrink);
        ASSERT_TRUE(size.ok()) << size.error().message();
        EXPECT_EQ(size.value().height, kRows);
        // At most a row for every two stream bytes: 8 MiB allows 4,194,304 rows against 2^31 - 1
        // claimed.
        EXPECT_LE(shrink.rows, c.bits.size() / 2) << "at most a row for each two bytes of stream";
        ASSERT_EQ(shrink.image.width, 1);
        ASSERT_EQ(shrink.image.height, 40);
        // All 40 samples are kBlack: the one painted row is the last of 2^31 - 1, and no sample
        // centre falls on it.
        for (int y = 0; y < 40; ++y) EXPECT_EQ(shrink.image.pixel(0, y), kBlack) << y;

        CountingRegions regions;
        ASSERT_TRUE(formats::decodeBitmap(file, regions).ok());
        EXPECT_LE(regions.rows, c.bits.size() / 2);
        ASSERT_EQ(regions.parts.size(), 3u);
        EXPECT_EQ(regions.parts[0].pixel(0, 0), c.bottom) << "the row the stream paints";
        EXPECT_EQ(regions.parts[1].pixel(0, 0), kBlack);
        for (int y = 0; y < 3; ++y) EXPECT_EQ(regions.parts[2].pixel(0, y), kBlack) << y;
    }
}

}  // namespace
