// The info header in its forms, the colour table, where the bits start, the
// entry points and their errors.
#include "formats/bitmap/Bitmap.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "tests/formats/bitmap/BitmapChecks.h"
#include "tests/support/AllocationProbe.h"
#include "tests/support/BitmapBuilder.h"

namespace {

using namespace bitmaptests;
using namespace testsupport;
using formats::decodeBitmap;

// ---- one picture in every variant ----

// Eleven columns: partial bytes at 1 and 4 bits, row padding at every depth,
// runs and odd-length literal stretches for the RLE encoders.
const char* const kPicture[] = {
    "00001234555",
    "76543210765",
    "22222222222",
    "12121330004",
    "70700000001",
};
constexpr int kPicW = 11, kPicH = 5;

// Colours every depth holds exactly: each channel 0 or 255.
constexpr uint32_t kColours[8] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF, 0xFFFFFF};

// Each digit becomes its number, folded modulo the variant's colour count, so the fewer-colour
// depths reuse the same picture: '5' gives 1 at 1 bit and 1 at 2 bits, and '7' gives 3 at 2 bits.
// y counts rows of kPicture from the first string.
int pictureIndex(int x, int y, int colours) { return (kPicture[y][x] - '0') % colours; }

// The colours a variant's picture uses: all eight, or as many as its indexes hold.
int coloursOf(int bitCount) { return bitCount == 1 ? 2 : bitCount == 2 ? 4 : 8; }

// One encoding of the shared picture. `name` labels the SCOPED_TRACE, and `alpha` is the hasAlpha
// the decode must report, not a property of the painted pixels.
struct VariantCase {
    const char* name;
    int bitCount;
    uint32_t compression;
    BmpHeader header;
    bool topDown;
    bool alpha;  // decoded with hasAlpha
};

// At 8 bits or fewer the spec gets the first coloursOf entries of kColours as its table, and the
// pixels are indexes into it. Deeper variants get the colour itself with its top byte set to 0xFF.
// Explicit masks are written only for alpha bitfields, or for bitfields in a V3 or later header;
// those masks have an alpha channel, which is why such rows expect hasAlpha. Other bitfields rows
// leave `masks` unset.
BmpSpec pictureSpec(const VariantCase& c)
{
    BmpSpec s;
    s.width = kPicW;
    s.height = kPicH;
    s.bitCount = c.bitCount;
    s.compression = c.compression;
    s.header = c.header;
    s.topDown = c.topDown;
    const int colours = coloursOf(c.bitCount);
    if (c.bitCount <= 8) {
        s.palette.assign(kColours, kColours + colours);
        s.paint([&](int x, int y) { return uint32_t(pictureIndex(x, y, colours)); });
    } else {
        s.paint([&](int x, int y) { return 0xFF000000 | kColours[pictureIndex(x, y, colours)]; });
    }
    // Relies on BmpHeader comparing in header order, so V3, V4 and V5 all take this branch. The
    // 16-bit masks are 5-5-5 with the top bit as alpha; the 32-bit masks are 8-8-8-8.
    if (c.compression == kBiAlphaBitfields || (c.compression == kBiBitfields && c.header >= BmpHeader::V3))
        s.masks = c.bitCount == 16 ? std::array<uint32_t, 4>{0x7C00, 0x03E0, 0x001F, 0x8000}
                                   : std::array<uint32_t, 4>{0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    return s;
}

// The expected result is the same for every variant of one depth: kColours entries ORed with
// kBlack, in kPicture's row order. The top-down flag and the header form do not change it.
// Variants that carry alpha were painted with a full top byte, so they still match.
std::vector<uint32_t> expectedPicture(int bitCount)
{
    std::vector<uint32_t> px;
    for (int y = 0; y < kPicH; ++y)
        for (int x = 0; x < kPicW; ++x) px.push_back(kBlack | kColours[pictureIndex(x, y, coloursOf(bitCount))]);
    return px;
}

// Covers every depth from 1 to 64 bits, each with several header forms, both row orders, and the
// RLE, Huffman, bitfields and alpha-bitfields codings where the depth allows them. The last column
// is true only where masks carry alpha or the depth is 64.
const VariantCase kVariants[] = {
    {"1 bit", 1, kBiRgb, BmpHeader::Info, false, false},
    {"1 bit top-down", 1, kBiRgb, BmpHeader::Info, true, false},
    {"1 bit core header", 1, kBiRgb, BmpHeader::Core, false, false},
    {"1 bit V5 header", 1, kBiRgb, BmpHeader::V5, false, false},
    {"1 bit Huffman OS/2 2.x header", 1, kOs2Huffman1D, BmpHeader::Os2, false, false},
    {"1 bit Huffman 40-byte header", 1, kOs2Huffman1D, BmpHeader::Info, false, false},
    {"2 bit", 2, kBiRgb, BmpHeader::Info, false, false},
    {"2 bit top-down", 2, kBiRgb, BmpHeader::Info, true, false},
    {"2 bit core header", 2, kBiRgb, BmpHeader::Core, false, false},
    {"2 bit OS/2 2.x header", 2, kBiRgb, BmpHeader::Os2, false, false},
    {"4 bit", 4, kBiRgb, BmpHeader::Info, false, false},
    {"4 bit top-down", 4, kBiRgb, BmpHeader::Info, true, false},
    {"4 bit core header", 4, kBiRgb, BmpHeader::Core, false, false},
    {"4 bit OS/2 short header", 4, kBiRgb, BmpHeader::Os2Short, false, false},
    {"4 bit OS/2 2.x header", 4, kBiRgb, BmpHeader::Os2, false, false},
    {"4 bit RLE", 4, kBiRle4, BmpHeader::Info, false, false},
    {"4 bit RLE V4 header", 4, kBiRle4, BmpHeader::V4, false, false},
    {"8 bit", 8, kBiRgb, BmpHeader::Info, false, false},
    {"8 bit top-down", 8, kBiRgb, BmpHeader::Info, true, false},
    {"8 bit core header", 8, kBiRgb, BmpHeader::Core, false, false},
    {"8 bit OS/2 2.x header", 8, kBiRgb, BmpHeader::Os2, false, false},
    {"8 bit V4 header", 8, kBiRgb, BmpHeader::V4, false, false},
    {"8 bit RLE", 8, kBiRle8, BmpHeader::Info, false, false},
    {"8 bit RLE OS/2 2.x header", 8, kBiRle8, BmpHeader::Os2, false, false},
    {"16 bit 5-5-5", 16, kBiRgb, BmpHeader::Info, false, false},
    {"16 bit 5-5-5 top-down", 16, kBiRgb, BmpHeader::Info, true, false},
    {"16 bit 5-6-5 masks after the header", 16, kBiBitfields, BmpHeader::Info, false, false},
    {"16 bit 5-6-5 masks in a V2 header", 16, kBiBitfields, BmpHeader::V2, false, false},
    {"16 bit 1-5-5-5 masks in a V3 header", 16, kBiBitfields, BmpHeader::V3, false, true},
    {"16 bit 1-5-5-5 alpha bitfields", 16, kBiAlphaBitfields, BmpHeader::Info, false, true},
    {"16 bit bitfields V5 top-down", 16, kBiBitfields, BmpHeader::V5, true, true},
    {"24 bit", 24, kBiRgb, BmpHeader::Info, false, false},
    {"24 bit top-down", 24, kBiRgb, BmpHeader::Info, true, false},
    {"24 bit core header", 24, kBiRgb, BmpHeader::Core, false, false},
    {"24 bit OS/2 2.x header", 24, kBiRgb, BmpHeader::Os2, false, false},
    {"24 bit V4 header", 24, kBiRgb, BmpHeader::V4, false, false},
    {"24 bit V5 header top-down", 24, kBiRgb, BmpHeader::V5, true, false},
    {"24 bit RLE24 OS/2 2.x header", 24, kOs2Rle24, BmpHeader::Os2, false, false},
    {"32 bit", 32, kBiRgb, BmpHeader::Info, false, false},
    {"32 bit top-down", 32, kBiRgb, BmpHeader::Info, true, false},
    {"32 bit bitfields after the header", 32, kBiBitfields, BmpHeader::Info, false, false},
    {"32 bit bitfields V4 header", 32, kBiBitfields, BmpHeader::V4, false, true},
    {"32 bit alpha bitfields", 32, kBiAlphaBitfields, BmpHeader::Info, false, true},
    {"64 bit", 64, kBiRgb, BmpHeader::Info, false, true},
    {"64 bit V5 header top-down", 64, kBiRgb, BmpHeader::V5, true, true},
};

// The same spec goes through the whole-file reader, the packed-DIB reader and decodeDib with info
// and bits apart. All three must give identical pixels, so a header or stride quirk handled in
// only one entry point fails here.
TEST(BitmapHeader, EveryVariantDecodesTheSamePicture)
{
    for (const VariantCase& c : kVariants) {
        SCOPED_TRACE(c.name);
        const BmpSpec spec = pictureSpec(c);
        const std::vector<uint32_t> want = expectedPicture(c.bitCount);

        auto file = decodeBitmap(makeBmp(spec));
        ASSERT_TRUE(file.ok()) << errorOf(file);
        EXPECT_TRUE(samePixels(file.value(), kPicW, kPicH, want));
        EXPECT_EQ(file.value().hasAlpha, c.alpha);

        auto packed = formats::decodePackedDib(makePackedDib(spec));
        ASSERT_TRUE(packed.ok()) << errorOf(packed);
        EXPECT_TRUE(samePixels(packed.value(), kPicW, kPicH, want));

        const DibParts parts = makeDibParts(spec);
        auto split = formats::decodeDib(parts.info, parts.bits);
        ASSERT_TRUE(split.ok()) << errorOf(split);
        EXPECT_TRUE(samePixels(split.value(), kPicW, kPicH, want));
    }
}

// Only the two leading signature bytes decide. A two-byte 'B','M' buffer already passes, while
// reversed bytes, a single byte or nothing fail.
TEST(BitmapHeader, SniffLooksForTheSignature)
{
    const std::vector<uint8_t> bm = {'B', 'M'}, mb = {'M', 'B'}, b = {'B'}, none;
    EXPECT_TRUE(formats::sniffBitmap(bm));
    EXPECT_TRUE(formats::sniffBitmap(makeBmp(solidBmp(2, 2, 0x123456))));
    EXPECT_FALSE(formats::sniffBitmap(mb));
    EXPECT_FALSE(formats::sniffBitmap(b));
    EXPECT_FALSE(formats::sniffBitmap(none));
}

// set returns the spec, which allows the chained call. In the row-major result (4, 0) is index 4,
// the last pixel of the first row.
TEST(BitmapHeader, BuilderHelpersMakeTheirPicture)
{
    // What the GUI tests rely on: a solid colour with one odd pixel.
    auto r = decodeBitmap(makeBmp(solidBmp(5, 3, 0x336699).set(4, 0, 0xFF0000)));
    ASSERT_TRUE(r.ok()) << errorOf(r);
    std::vector<uint32_t> want(15, 0xFF336699);
    want[4] = 0xFFFF0000;
    EXPECT_TRUE(samePixels(r.value(), 5, 3, want));
}

// Any index at or past the end of the table decodes as black. Row 0 counts up from 0 and row 1
// counts down from the top index. With the width capped at 16, an 8-bit row 1 holds indexes 255 to
// 240, all past a three-entry table.
TEST(BitmapHeader, ShortPalettesGiveBlackPastTheirEnd)
{
    struct Case {
        const char* name;
        int bitCount;
        int paletteSize;
        std::optional<uint32_t> clrUsed;
    };
    const Case cases[] = {
        {"8 bit, three colours", 8, 3, std::nullopt},
        {"4 bit, five colours", 4, 5, std::nullopt},
        {"1 bit, one colour", 1, 1, std::nullopt},
        {"4 bit, clrUsed 0 means all sixteen", 4, 16, 0u},
        {"8 bit, clrUsed above 256 is taken as 256", 8, 256, 1000u},
    };
    const std::vector<uint32_t> vga = vgaPalette();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 1 << bitCount is 2, 16 or 256 here, so only the 1- and 4-bit cases get a width equal to
        // the whole index range.
        const int colours = 1 << c.bitCount;
        BmpSpec s;
        s.width = std::min(colours, 16);
        s.height = 2;
        s.bitCount = c.bitCount;
        s.clrUsed = c.clrUsed;
        // XOR with the entry's index keeps entries distinct when i % 16 repeats a VGA colour, so a
        // wrong index cannot pass by luck.
        for (int i = 0; i < c.paletteSize; ++i) s.palette.push_back(vga[size_t(i % 16)] ^ uint32_t(i));
        s.paint([&](int x, int y) { return uint32_t(y == 0 ? x : colours - 1 - x); });
        std::vector<uint32_t> want;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < s.width; ++x) {
                const int index = int(s.at(x, y));
                // An index below paletteSize takes its table colour, otherwise black. For the 1000
                // case the table holds 256 entries, so every index is in range.
                want.push_back(index < c.paletteSize ? kBlack | s.palette[size_t(index)] : kBlack);
            }
        // Without bfOffBits the bits must be found right after the short table.
        for (uint32_t offBits : {uint32_t(0), uint32_t(14 + 40 + 4 * c.paletteSize)}) {
            s.offBits = offBits;
            auto r = decodeBitmap(makeBmp(s));
            ASSERT_TRUE(r.ok()) << errorOf(r);
            EXPECT_TRUE(samePixels(r.value(), s.width, 2, want)) << "bfOffBits " << offBits;
        }
    }
}

// Forty header bytes plus two four-byte entries: entries 2 and 3 fall outside the info part.
// Indexes 2 and 3 therefore decode black rather than reading into the bits.
TEST(BitmapHeader, InfoPartShorterThanItsTableLeavesTheRestBlack)
{
    BmpSpec s;
    s.width = 4;
    s.bitCount = 8;
    s.palette = {0x111111, 0x222222, 0x333333, 0x444444};
    s.pixels = {0, 1, 2, 3};
    DibParts parts = makeDibParts(s);
    parts.info.resize(40 + 2 * 4);
    auto r = formats::decodeDib(parts.info, parts.bits);
    ASSERT_TRUE(r.ok()) << errorOf(r);
    EXPECT_TRUE(samePixels(r.value(), 4, 1, {0xFF111111, 0xFF222222, kBlack, kBlack}));
}

// An absent table gives grey index * 255 / last. At 1 bit that is 00 and FF; at 4 bits index 15
// gives FF. At 8 bits the pixels step by 17, so 16 pixels span 00 to FF.
TEST(BitmapHeader, APictureWithoutColourTableIsDrawnInGreys)
{
    // No entry at all: greys from black to white, at 2 bits 00, 55, AA, FF.
    // A table cut short keeps black past its end (ShortPalettesGiveBlackPastTheirEnd).
    for (int bitCount : {1, 2, 4, 8}) {
        SCOPED_TRACE(bitCount);
        const uint32_t last = (1u << bitCount) - 1;
        BmpSpec s;
        // Width is 2, 4, 16 and 16 for 1, 2, 4 and 8 bits, keeping every 8-bit row short while
        // still reaching index 255.
        s.width = int(std::min(last + 1, 16u));
        s.height = 1;
        s.bitCount = bitCount;
        s.paint([&](int x, int) { return bitCount == 8 ? uint32_t(x * 17) : uint32_t(x); });
        std::vector<uint32_t> want;
        for (int x = 0; x < s.width; ++x) want.push_back(kBlack | (s.at(x, 0) * 255 / last) * 0x010101u);
        auto file = decodeBitmap(makeBmp(s));
        ASSERT_TRUE(file.ok()) << errorOf(file);
        EXPECT_TRUE(samePixels(file.value(), s.width, 1, want));
        const DibParts parts = makeDibParts(s);
        auto dib = formats::decodeDib(parts.info, parts.bits);
        ASSERT_TRUE(dib.ok()) << errorOf(dib);
        EXPECT_TRUE(samePixels(dib.value(), s.width, 1, want));
    }
    // The 2-bit greys spelt out as literals, so the formula above is not the only check.
    BmpSpec four;
    four.width = 4;
    four.bitCount = 2;
    four.pixels = {0, 1, 2, 3};
    auto r = decodeBitmap(makeBmp(four));
    ASSERT_TRUE(r.ok()) << errorOf(r);
    EXPECT_TRUE(samePixels(r.value(), 4, 1, {0xFF000000, 0xFF555555, 0xFFAAAAAA, 0xFFFFFFFF}));
}

// trueOffset is 62 (file header, info header and two four-byte entries). An offset that points at
// real bits, even past a gap, is followed. Zero, an offset inside the headers, and offsets beyond
// the file are all replaced, and these cases have no gap, so they still decode the same pixels.
TEST(BitmapHeader, BitsOffsetIsHonouredOrReplaced)
{
    struct Case {
        const char* name;
        uint32_t gap;
        std::optional<uint32_t> offBits;  // unset: the true offset
    };
    const uint32_t trueOffset = 14 + 40 + 8;  // 1-bit, two colours
    const Case cases[] = {
        {"true offset", 0, std::nullopt},
        {"true offset after a gap", 10, std::nullopt},
        {"zero", 0, 0u},
        {"inside the header", 0, 20u},
        {"past the end of the file", 0, 100000u},
        {"far beyond", 0, 0xFFFFFFF0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpSpec s;
        s.width = 3;
        s.height = 2;
        s.bitCount = 1;
        s.palette = {0x0000FF, 0xFFFF00};
        s.pixels = {1, 0, 1, 0, 1, 1};
        s.gap = c.gap;
        s.offBits = c.offBits;
        // Unset offBits become the offset past the gap, so the gap bytes are skipped rather than
        // read as pixels.
        if (!c.offBits) s.offBits = trueOffset + c.gap;
        auto r = decodeBitmap(makeBmp(s));
        ASSERT_TRUE(r.ok()) << errorOf(r);
        // Index 0 is blue and index 1 is yellow, so `want` mirrors s.pixels entry by entry.
        const uint32_t b = 0xFF0000FF, y = 0xFFFFFF00;
        EXPECT_TRUE(samePixels(r.value(), 3, 2, {y, b, y, b, y, y}));
    }
}

TEST(BitmapHeader, OsTwoHeadersOfEverySizeDecodeTheSamePicture)
{
    // The OS/2 2.x header cut after any of its fields: what it leaves out is
    // 0. Without a clrUsed field (under 36 bytes) the table is full.
    const VariantCase codings[] = {
        {"8 bit", 8, kBiRgb, BmpHeader::Os2, false, false},
        {"RLE8", 8, kBiRle8, BmpHeader::Os2, false, false},
        {"RLE24", 24, kOs2Rle24, BmpHeader::Os2, false, false},
        {"Huffman", 1, kOs2Huffman1D, BmpHeader::Os2, false, false},
    };
    for (const VariantCase& c : codings) {
        for (int size : {16, 20, 24, 28, 32, 36, 42, 44, 46, 48, 60, 64}) {
            // Sizes under 20 end before the compression field, so only uncompressed codings can be
            // described that short.
            if (size < 20 && c.compression != kBiRgb) continue;  // no compression field
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(size) + " bytes");
            BmpSpec spec = pictureSpec(c);
            spec.headerSize = size;
            auto r = decodeBitmap(makeBmp(spec));
            ASSERT_TRUE(r.ok()) << errorOf(r);
            EXPECT_TRUE(samePixels(r.value(), kPicW, kPicH, expectedPicture(c.bitCount)));
            auto packed = formats::decodePackedDib(makePackedDib(spec));
            ASSERT_TRUE(packed.ok()) << errorOf(packed);
            EXPECT_TRUE(samePixels(packed.value(), kPicW, kPicH, expectedPicture(c.bitCount)));
        }
    }
    // A Windows header's 3 and 4 keep their meaning: bit fields and JPEG.
    BmpSpec fields = solidBmp(2, 1, 0x00FF00, 32);
    fields.compression = kBiBitfields;
    fields.header = BmpHeader::V3;
    fields.masks = std::array<uint32_t, 4>{0xFF0000, 0xFF00, 0xFF, 0};
    auto r = decodeBitmap(makeBmp(fields));
    ASSERT_TRUE(r.ok()) << errorOf(r);
    EXPECT_EQ(r.value().pixel(1, 0), 0xFF00FF00u);
}

// iconHeight halves the stored height of 4 to 2 colour rows, and rgb32Alpha keeps each pixel's top
// byte as alpha. The expected values therefore carry alpha bytes 05 to 08 unchanged.
TEST(BitmapHeader, IconOptionsHalveTheHeightAndKeepAlpha)
{
    BmpSpec s;
    s.width = 2;
    s.height = 4;  // two colour rows and two mask rows
    s.bitCount = 32;
    s.pixels = {0x01000001, 0x02000002, 0x03000003, 0x04000004, 0x05000005, 0x06000006, 0x07000007, 0x08000008};
    formats::DibOptions options;
    options.iconHeight = true;
    options.rgb32Alpha = true;
    auto r = formats::decodePackedDib(makePackedDib(s), options);
    ASSERT_TRUE(r.ok()) << errorOf(r);
    // Stored bottom-up, so the colour rows are the lower half of the spec.
    EXPECT_TRUE(r.value().hasAlpha);
    EXPECT_TRUE(samePixels(r.value(), 2, 2, {0x05000005, 0x06000006, 0x07000007, 0x08000008}));

    // readDibLayout reports the halved height. bitsBytes is 16: two rows of two 32-bit pixels. The
    // mask rows are not counted.
    auto layout = formats::readDibLayout(makePackedDib(s), options);
    ASSERT_TRUE(layout.ok());
    EXPECT_EQ(layout.value().height, 2);
    EXPECT_EQ(layout.value().infoBytes, 40u);
    EXPECT_EQ(layout.value().bitsBytes, 16u);

    // A height of 1 halves to 0 rows, which is refused as invalid rather than decoded empty.
    s.height = 1;  // nothing left after halving
    EXPECT_EQ(errorOf(formats::decodePackedDib(makePackedDib(s), options)), formats::kInvalidBitmap);
}

// A zero-length input succeeds with an empty 0 x 0 image, unlike the 1- to 13-byte inputs below,
// which are read errors.
TEST(BitmapHeader, EmptyFileIsAnEmptyPicture)
{
    auto r = decodeBitmap({});
    ASSERT_TRUE(r.ok()) << errorOf(r);
    EXPECT_EQ(r.value().width, 0);
    EXPECT_EQ(r.value().height, 0);
    EXPECT_TRUE(r.value().empty());
}

// Both a true prefix and 'x' junk give kStreamRead for every length below the 14-byte file header.
// A short read is therefore reported before the signature is judged.
TEST(BitmapHeader, FilesShorterThanTheFileHeaderFailToRead)
{
    const std::vector<uint8_t> good = makeBmp(solidBmp(2, 2, 0x00FF00));
    std::vector<uint8_t> junk(13, 'x');
    for (size_t n = 1; n < 14; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(errorOf(decodeBitmap(bytesOf(good).first(n))), formats::kStreamRead);
        EXPECT_EQ(errorOf(decodeBitmap(bytesOf(junk).first(n))), formats::kStreamRead);
    }
}

TEST(BitmapHeader, BrokenFilesGiveTheirMessage)
{
    using formats::kInvalidBitmap;
    using formats::kStreamRead;
    // Three 24-bit pixels take 9 bytes, padded to 12 a row.
    const std::vector<uint8_t> rgb24 = makeBmp(solidBmp(3, 2, 0x808080));  // 14 + 40 + 2 * 12
    BmpSpec pal8 = solidBmp(3, 2, 0x808080, 8);
    pal8.palette.resize(4);
    // The table is cut to four entries, 16 bytes. Each row is 3 index bytes padded to 4.
    const std::vector<uint8_t> indexed = makeBmp(pal8);  // 14 + 40 + 16 + 2 * 4
    BmpSpec fields = solidBmp(3, 2, 0x808080, 16);
    fields.compression = kBiBitfields;
    const std::vector<uint8_t> bitfields = makeBmp(fields);  // masks at 54..65
    // 40 pixels at 1 bit are 5 bytes, padded to 8.
    const std::vector<uint8_t> mono = makeBmp(solidBmp(40, 3, 0, 1));  // rows of 5 bytes padded to 8

    // Offsets in the info header, which starts at 14.
    constexpr size_t kWidth = 18, kHeight = 22, kPlanes = 26, kBitCount = 28, kCompression = 30;
    auto cut = [](std::vector<uint8_t> v, size_t n) {
        v.resize(n);
        return v;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        const char* message;
    };
    // Header contents that are impossible give kInvalidBitmap; data that ends early gives
    // kStreamRead. JPEG and PNG compression are invalid here because no decoder is passed.
    const Case cases[] = {
        {"signature BA", patched(rgb24, {{1, 1, 'A'}}), kInvalidBitmap},
        {"signature MB", patched(rgb24, {{0, 2, 'M' | 'B' << 8}}), kInvalidBitmap},
        {"text named like a bitmap", std::vector<uint8_t>(60, 'a'), kInvalidBitmap},
        {"planes 2", patched(rgb24, {{kPlanes, 2, 2}}), kInvalidBitmap},
        {"planes 0", patched(rgb24, {{kPlanes, 2, 0}}), kInvalidBitmap},
        {"bit count 0", patched(rgb24, {{kBitCount, 2, 0}}), kInvalidBitmap},
        {"bit count 3", patched(rgb24, {{kBitCount, 2, 3}}), kInvalidBitmap},
        {"bit count 48", patched(rgb24, {{kBitCount, 2, 48}}), kInvalidBitmap},
        {"bit count 64 with bit fields", patched(bitfields, {{kBitCount, 2, 64}}), kInvalidBitmap},
        {"header size 18, inside a field", patched(rgb24, {{14, 4, 18}}), kInvalidBitmap},
        {"header size 0", patched(rgb24, {{14, 4, 0}}), kInvalidBitmap},
        {"header size 41", patched(rgb24, {{14, 4, 41}}), kInvalidBitmap},
        {"header size 4096", patched(rgb24, {{14, 4, 4096}}), kInvalidBitmap},
        {"JPEG compression", patched(rgb24, {{kCompression, 4, 4}}), kInvalidBitmap},
        {"PNG compression", patched(rgb24, {{kCompression, 4, 5}}), kInvalidBitmap},
        {"compression 7", patched(rgb24, {{kCompression, 4, 7}}), kInvalidBitmap},
        {"RLE8 at 24 bits", patched(rgb24, {{kCompression, 4, 1}}), kInvalidBitmap},
        {"RLE4 at 8 bits", patched(indexed, {{kCompression, 4, 2}}), kInvalidBitmap},
        {"RLE8 at 4 bits", patched(indexed, {{kBitCount, 2, 4}, {kCompression, 4, 1}}), kInvalidBitmap},
        {"bitfields at 8 bits", patched(indexed, {{kCompression, 4, 3}}), kInvalidBitmap},
        {"bitfields at 24 bits", patched(bitfields, {{kBitCount, 2, 24}}), kInvalidBitmap},
        {"top-down RLE", patched(indexed, {{kCompression, 4, 1}, {kHeight, 4, uint32_t(-2)}}), kInvalidBitmap},
        {"width 0", patched(rgb24, {{kWidth, 4, 0}}), kInvalidBitmap},
        {"width -3", patched(rgb24, {{kWidth, 4, uint32_t(-3)}}), kInvalidBitmap},
        {"height 0", patched(rgb24, {{kHeight, 4, 0}}), kInvalidBitmap},
        {"height INT_MIN", patched(rgb24, {{kHeight, 4, uint32_t(INT_MIN)}}), kInvalidBitmap},
        {"2^31-1 x 2^31-1", patched(rgb24, {{kWidth, 4, INT_MAX}, {kHeight, 4, INT_MAX}}), kInvalidBitmap},
        {"header size alone", cut(rgb24, 18), kStreamRead},
        {"header size cut", cut(rgb24, 16), kStreamRead},
        {"info header cut", cut(rgb24, 14 + 20), kStreamRead},
        {"core header cut", cut(makeBmp([] {
                                    BmpSpec s = solidBmp(2, 2, 0);
                                    s.header = BmpHeader::Core;
                                    return s;
                                }()),
                                14 + 11),
         kStreamRead},
        {"V5 header cut", cut(makeBmp([] {
                                  BmpSpec s = solidBmp(2, 2, 0);
                                  s.header = BmpHeader::V5;
                                  return s;
                              }()),
                              14 + 123),
         kStreamRead},
        {"masks after the header cut", cut(bitfields, 14 + 40 + 10), kStreamRead},
        {"colour table cut", patched(cut(indexed, 14 + 40 + 10), {{10, 4, 0}}), kStreamRead},
        // Shorter than the header says: a short file, not a bad header.
        {"pixels cut", cut(rgb24, rgb24.size() - 12), kStreamRead},
        {"pixels cut into the last row", cut(rgb24, rgb24.size() - 4), kStreamRead},
        {"1-bit pixels cut", cut(mono, mono.size() - 4), kStreamRead},
        {"no pixels at all", cut(rgb24, 54), kStreamRead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf(decodeBitmap(c.file)), c.message);
    }

    // Two bits a pixel are drawn: 0x80 is pixels 2, 0 and 0 of the greys a
    // picture without colour table gets.
    auto twoBits = decodeBitmap(patched(rgb24, {{kBitCount, 2, 2}}));
    ASSERT_TRUE(twoBits.ok()) << errorOf(twoBits);
    EXPECT_TRUE(samePixels(twoBits.value(), 3, 2, {0xFFAAAAAA, kBlack, kBlack, 0xFFAAAAAA, kBlack, kBlack}));

    // The last row may go without its padding.
    for (const std::vector<uint8_t>* file : {&rgb24, &mono}) {
        auto r = decodeBitmap(cut(*file, file->size() - 3));
        ASSERT_TRUE(r.ok()) << errorOf(r);
        EXPECT_EQ(r.value().pixel(0, 0), file == &rgb24 ? 0xFF808080 : kBlack);
    }
}

// Each file is cut to at most 60 bytes, and the largest allocation must stay under 1 MiB. The
// header's size must therefore be judged before any pixel buffer is made.
TEST(BitmapHeader, AbsurdSizesAreRefusedBeforeAllocating)
{
    struct Case {
        const char* name;
        int bitCount;
        int width, height;
        const char* message;
    };
    using formats::kInvalidBitmap;
    using formats::kStreamRead;
    const Case cases[] = {
        // A header whose pixels the file does not hold is a short file...
        {"100000 x 100000 at 24 bits", 24, 100000, 100000, kStreamRead},
        {"100000 x 100000 at 1 bit", 1, 100000, 100000, kStreamRead},
        {"16000 x 16000 at 8 bits", 8, 16000, 16000, kStreamRead},
        {"16000 x -16000 at 32 bits", 32, 16000, -16000, kStreamRead},
        // ...but a row wider than any decode may hold is refused outright.
        {"one row of 2^27 pixels at 16 bits", 16, 1 << 27, 1, kInvalidBitmap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpSpec s = solidBmp(1, 1, 0, c.bitCount);
        // Offsets 18 and 22 are the info header's width and height fields. A negative height is
        // written as its 32-bit pattern.
        std::vector<uint8_t> file = patched(makeBmp(s), {{18, 4, uint32_t(c.width)}, {22, 4, uint32_t(c.height)}});
        file.resize(std::min<size_t>(file.size(), 60));
        resetLargestAllocation();
        EXPECT_EQ(errorOf(decodeBitmap(file)), c.message);
        EXPECT_LT(largestAllocation(), size_t(1) << 20);
    }
}

// Each cut lands inside a different part: the empty info, an info cut at 30 bytes within its 40,
// the bits cut to 4 bytes (one of two padded 4-bit rows), and a packed DIB ending 2 bytes past the
// header. All must report kStreamRead. The whole parts still decode the solid colour at (1, 1).
TEST(BitmapHeader, DibEntryPointsReportTruncation)
{
    const DibParts parts = makeDibParts(solidBmp(2, 2, 0xABCDEF, 4));
    EXPECT_EQ(errorOf(formats::decodeDib({}, parts.bits)), formats::kStreamRead);
    EXPECT_EQ(errorOf(formats::decodeDib(bytesOf(parts.info).first(30), parts.bits)), formats::kStreamRead);
    EXPECT_EQ(errorOf(formats::decodeDib(parts.info, bytesOf(parts.bits).first(4))), formats::kStreamRead);
    EXPECT_EQ(errorOf(formats::decodePackedDib(bytesOf(parts.info).first(40 + 2))), formats::kStreamRead);
    auto ok = formats::decodeDib(parts.info, parts.bits);
    ASSERT_TRUE(ok.ok()) << errorOf(ok);
    EXPECT_EQ(ok.value().pixel(1, 1), 0xFFABCDEF);
}

}  // namespace
