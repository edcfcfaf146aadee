// Modified Huffman (one-dimensional fax) streams, and hostile streams of the
// OS/2 codings.
#include "formats/bitmap/Bitmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/formats/bitmap/BitmapChecks.h"
#include "tests/support/AllocationProbe.h"
#include "tests/support/BitmapBuilder.h"

namespace {

using namespace bitmaptests;
using namespace testsupport;
using formats::decodeBitmap;

TEST(BitmapHuffman, HuffmanRowsRunsAndEndsOfLine)
{
    // White is colour-table entry 0 (here '2'), black entry 1 ('3').
    const std::vector<uint32_t> pal = {0x102030, 0x405060, 0xFF0000, 0x00FF00};
    struct Case {
        const char* name;
        int width;
        const char* bits;
        std::vector<std::string> rows;  // top row first; the stream starts at the bottom
    };
    // White 4: 1011, white 1: 000111, black 2: 11, white 0: 00110101, black 4: 011,
    // black 1: 010, white 3: 1000, white 8: 10011; end of line 000000000001.
    const Case cases[] = {
        {"rows back to back", 4, "1011  000111 11 000111", {"....", "2332", "2222"}},
        {"a row that starts black", 4, "00110101 011  1011", {"....", "2222", "3333"}},
        {"ends of line before rows, with fill", 4, "000000000001 1011 0000000 000000000001 000111 11 000111",
         {"....", "2332", "2222"}},
        {"six ends of line close the stream", 4,
         "1011 000000000001 000000000001 000000000001 000000000001 000000000001 000000000001",
         {"....", "....", "2222"}},
        {"an end of line inside a row ends it", 4, "000111 010 000000000001 1011", {"....", "2222", "23.."}},
        {"a run past the row end is cut there", 4, "10011  1000 010", {"....", "2223", "2222"}},
        {"make-up codes add up", 70, "11011 1110", {std::string(70, '.'), std::string(70, '.'), std::string(70, '2')}},
        {"black make-up", 70, "00110101 0000001111 0010", {std::string(70, '.'), std::string(70, '.'), std::string(70, '3')}},
        {"a code no table has ends the row, the next end of line goes on", 4,
         "000111 00000000 1 1011 000000000001 1011", {"....", "2222", "2..."}},
        {"the stream ends inside a code", 4, "1011 000111 000011", {"....", "2...", "2222"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpSpec s;
        s.width = c.width;
        s.height = 3;
        s.bitCount = 1;
        s.header = BmpHeader::Os2;
        s.compression = kOs2Huffman1D;
        s.palette = {pal[2], pal[3]};
        s.bits = packBits(c.bits);
        auto r = decodeBitmap(makeBmp(s));
        ASSERT_TRUE(r.ok()) << errorOf(r);
        EXPECT_FALSE(r.value().hasAlpha);
        EXPECT_TRUE(samePixels(r.value(), c.width, 3, rleExpect(c.rows, pal)));
    }

    // Long runs through the encoder: extended make-up codes, chains of 2560,
    // ends of line, runs of every length from 1 to 109 one after another.
    BmpSpec wide;
    wide.width = 6000;
    wide.height = 3;
    wide.bitCount = 1;
    wide.header = BmpHeader::Os2;
    wide.compression = kOs2Huffman1D;
    wide.palette = {0xFFFFFF, 0x000080};
    wide.paint([](int x, int y) {
        const int run = int((std::sqrt(8.0 * x + 1) - 1) / 2);  // x in the run-th run, runs of 1, 2, 3, ...
        return uint32_t(y == 0 ? x >= 5900 : y == 1 ? run % 2 : x < 1800);
    });
    for (bool eols : {false, true}) {
        SCOPED_TRACE(eols ? "with ends of line" : "rows back to back");
        wide.endOfLines = eols;
        auto r = decodeBitmap(makeBmp(wide));
        ASSERT_TRUE(r.ok()) << errorOf(r);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 6000; ++x)
                ASSERT_EQ(r.value().pixel(x, y), kBlack | wide.palette[wide.at(x, y)]) << x << "," << y;
    }
}

TEST(BitmapHuffman, HostileStreamsEndFastWithinTheirBytes)
{
    // Headers that claim 2^30 rows. In 100 bytes of stream they are refused
    // before anything is allocated; with enough bytes to be taken, the work
    // is the stream's, the rows it never reaches one blank run.
    struct Case {
        const char* name;
        uint32_t compression;
        int bitCount;
        std::vector<uint8_t> bits;
        bool ok;
    };
    std::vector<uint8_t> huffmanThenZeros = packBits("1011 1011");  // two rows, then zeros
    huffmanThenZeros.resize(size_t(1) << 19);
    std::vector<uint8_t> huffmanGarbage(size_t(1) << 19, 0x5A);
    std::vector<uint8_t> rle24Deltas;
    while (rle24Deltas.size() < (size_t(8) << 20) + 16) rle24Deltas.insert(rle24Deltas.end(), {0, 2, 0, 255});
    const Case cases[] = {
        {"Huffman in 100 bytes", kOs2Huffman1D, 1, std::vector<uint8_t>(100, 0x5A), false},
        {"RLE24 in 100 bytes", kOs2Rle24, 24, std::vector<uint8_t>(100, 0x01), false},
        {"Huffman of two rows, then zeros", kOs2Huffman1D, 1, huffmanThenZeros, true},
        {"Huffman of any bits", kOs2Huffman1D, 1, huffmanGarbage, true},
        {"RLE24 of deltas", kOs2Rle24, 24, rle24Deltas, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpSpec s;
        s.width = 1;
        s.height = 1 << 30;
        s.bitCount = c.bitCount;
        s.header = BmpHeader::Os2;
        s.compression = c.compression;
        s.palette = {0xFFFFFF, 0x000000};
        s.bits = c.bits;
        const std::vector<uint8_t> file = makeBmp(s);
        resetLargestAllocation();
        CountingShrink shrink;
        auto r = formats::decodeBitmap(file, shrink);
        ASSERT_EQ(r.ok(), c.ok) << (r.ok() ? "" : r.error().message());
        EXPECT_LT(largestAllocation(), c.bits.size() + (size_t(1) << 20));
        if (!r.ok()) {
            EXPECT_EQ(r.error().message(), formats::kInvalidBitmap);
            continue;
        }
        EXPECT_LE(shrink.rows, c.bits.size() * 8 / 2) << "a row for every two bits at most";
        ASSERT_EQ(shrink.image.height, 40);
        EXPECT_EQ(shrink.image.pixel(0, 0), kBlack) << "the top rows no stream reaches";
    }
}

}  // namespace
