/*
 * Exercises the bitmap decoder through three entry points: whole files, packed DIBs, and info and
 * bits passed apart. It also goes through row sinks that shrink a picture or keep regions of it.
 * Each test builds files with the BmpSpec builder, decodes them, and compares the pixels with
 * values worked out in the test, or with a whole decode of the same file when a sink is used.
 * Allocation probes, counting byte sources and counting sinks bound the memory, bytes and rows a
 * decode may use, so headers that claim huge sizes are refused or cost only what their stream
 * holds. Embedded PNG and JPEG bits go through a decoder the caller passes in, and ICC profiles
 * either convert colours to sRGB or are ignored.
 */
#include "formats/bitmap/Bitmap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <array>
#include <string>
#include <vector>

#include "tests/support/AllocationProbe.h"
#include "tests/support/BitmapBuilder.h"

namespace {

using namespace testsupport;
using formats::decodeBitmap;
using formats::Image;

// Opaque black: alpha byte 0xFF and no colour. Expected pixels of pictures without alpha are this
// ORed with their colour, and pixels nothing writes decode to it.
constexpr uint32_t kBlack = 0xFF000000;

// Turns a vector into a span so tests can cut it with first(n) without building a shorter copy.
std::span<const uint8_t> bytesOf(const std::vector<uint8_t>& v) { return v; }

// Compares a decoded image with the expected pixels, top row first, and names
// the first pixel that differs.
::testing::AssertionResult samePixels(const Image& img, int width, int height, const std::vector<uint32_t>& want)
{
    // The size is checked first, so indexing want below stays inside width * height entries.
    if (img.width != width || img.height != height)
        return ::testing::AssertionFailure() << "size " << img.width << "x" << img.height << ", want " << width << "x"
                                             << height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // want is row-major with the top row first, the same order decoded images are read in.
            const uint32_t got = img.pixel(x, y), exp = want[size_t(y) * size_t(width) + size_t(x)];
            if (got != exp)
                return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is " << std::hex << got
                                                     << ", want " << exp;
        }
    return ::testing::AssertionSuccess();
}

// Gives text both for assertion messages and for comparing with the error constants. A success
// reads as "(no error)", so comparing it with an error constant fails.
std::string errorOf(const formats::Result<Image>& r) { return r.ok() ? "(no error)" : r.error().message(); }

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
// Must agree with kPicture: five strings of eleven digits each.
constexpr int kPicW = 11, kPicH = 5;

// Colours every depth holds exactly: each channel 0 or 255.
constexpr uint32_t kColours[8] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF, 0xFFFFFF};

// The digit at (x, y), top row first, reduced modulo the colours the depth can index. The digit 7
// becomes 1 at 1 bit and 3 at 2 bits.
int pictureIndex(int x, int y, int colours) { return (kPicture[y][x] - '0') % colours; }

// The colours a variant's picture uses: all eight, or as many as its indexes hold.
int coloursOf(int bitCount) { return bitCount == 1 ? 2 : bitCount == 2 ? 4 : 8; }

// One row of the variant table. Depth, coding and header kind select how the builder writes the
// picture, topDown flips the stored row order, and alpha is the hasAlpha the decode must report.
struct VariantCase {
    const char* name;
    int bitCount;
    uint32_t compression;
    BmpHeader header;
    bool topDown;
    bool alpha;  // decoded with hasAlpha
};

// Indexed depths get the first coloursOf entries of kColours as their table and store indexes.
// Deeper depths store the opaque colours directly, so both decode to expectedPicture. Bit-field
// cases that do not take the branch below leave masks unset, for the builder to choose.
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
    // The >= takes every header at or after V3 in BmpHeader's order. The 16-bit masks are 1-5-5-5
    // and the others 8-8-8-8, each with an alpha part that the alpha column then expects.
    if (c.compression == kBiAlphaBitfields || (c.compression == kBiBitfields && c.header >= BmpHeader::V3))
        s.masks = c.bitCount == 16 ? std::array<uint32_t, 4>{0x7C00, 0x03E0, 0x001F, 0x8000}
                                   : std::array<uint32_t, 4>{0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    return s;
}

// The one result for every variant of a depth: opaque colours in row-major order, top row first,
// whatever the header, coding or stored row order. Alpha variants also come out opaque, because
// the picture paints alpha 0xFF.
std::vector<uint32_t> expectedPicture(int bitCount)
{
    std::vector<uint32_t> px;
    for (int y = 0; y < kPicH; ++y)
        for (int x = 0; x < kPicW; ++x) px.push_back(kBlack | kColours[pictureIndex(x, y, coloursOf(bitCount))]);
    return px;
}

// Every supported depth crossed with the headers and codings that can carry it. The alpha column
// is true only for bit fields with a V3 or later header, for the alpha bit-field coding, and at 64
// bits.
const VariantCase kVariants[] = {
    {"1 bit", 1, kBiRgb, BmpHeader::Info, false, false},
    {"1 bit top-down", 1, kBiRgb, BmpHeader::Info, true, false},
    {"1 bit core header", 1, kBiRgb, BmpHeader::Core, false, false},
    {"1 bit V5 header", 1, kBiRgb, BmpHeader::V5, false, false},
    {"1 bit Huffman OS/2 2.x header", 1, kOs2Huffman, BmpHeader::Os2, false, false},
    {"1 bit Huffman 40-byte header", 1, kOs2Huffman, BmpHeader::Info, false, false},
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

// Decodes each variant three ways: as a file, as a packed DIB, and as info and bits passed apart.
// All three must give the same pixels; hasAlpha is checked on the file decode only.
TEST(Bitmap, EveryVariantDecodesTheSamePicture)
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

// Only the first two bytes matter. A bare "BM" passes though it is no whole file, while "MB", a
// lone "B" and no bytes at all fail.
TEST(Bitmap, SniffLooksForTheSignature)
{
    const std::vector<uint8_t> bm = {'B', 'M'}, mb = {'M', 'B'}, b = {'B'}, none;
    EXPECT_TRUE(formats::sniffBitmap(bm));
    EXPECT_TRUE(formats::sniffBitmap(makeBmp(solidBmp(2, 2, 0x123456))));
    EXPECT_FALSE(formats::sniffBitmap(mb));
    EXPECT_FALSE(formats::sniffBitmap(b));
    EXPECT_FALSE(formats::sniffBitmap(none));
}

TEST(Bitmap, BuilderHelpersMakeTheirPicture)
{
    // What the GUI tests rely on: a solid colour with one odd pixel.
    auto r = decodeBitmap(makeBmp(solidBmp(5, 3, 0x336699).set(4, 0, 0xFF0000)));
    ASSERT_TRUE(r.ok()) << errorOf(r);
    std::vector<uint32_t> want(15, 0xFF336699);
    // Index 4 in row-major order over a width of 5 is pixel (4, 0), the last column of the top
    // row.
    want[4] = 0xFFFF0000;
    EXPECT_TRUE(samePixels(r.value(), 5, 3, want));
}

// ---- palettes ----

TEST(Bitmap, ShortPalettesGiveBlackPastTheirEnd)
{
    // paletteSize is how many entries are written. clrUsed, when set, is written as the header's
    // used-colour count, either 0 for a full table or a count above 256.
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
        const int colours = 1 << c.bitCount;
        BmpSpec s;
        // One pixel per index, up to 16: at 1 bit the rows hold 2 pixels, at 4 and 8 bits 16.
        s.width = std::min(colours, 16);
        s.height = 2;
        s.bitCount = c.bitCount;
        s.clrUsed = c.clrUsed;
        // Each entry is XORed with its index, so entries past 16 that repeat the VGA table still
        // differ; entry 16 is vga[0] ^ 16.
        for (int i = 0; i < c.paletteSize; ++i) s.palette.push_back(vga[size_t(i % 16)] ^ uint32_t(i));
        // Row 0 counts up from index 0 and row 1 down from the highest index. At 8 bits row 1
        // holds 255 down to 240, all past a three-entry table.
        s.paint([&](int x, int y) { return uint32_t(y == 0 ? x : colours - 1 - x); });
        std::vector<uint32_t> want;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < s.width; ++x) {
                const int index = int(s.at(x, y));
                // An index at or past the written table gives opaque black, never a colour read
                // from the bytes after the table.
                want.push_back(index < c.paletteSize ? kBlack | s.palette[size_t(index)] : kBlack);
            }
        // Without bfOffBits the bits must be found right after the short table.
        for (uint32_t offBits : {uint32_t(0), uint32_t(14 + 40 + 4 * c.paletteSize)}) {
            // With 0 the decoder must find the bits itself. The other value is the true offset: 14
            // file-header bytes, 40 info-header bytes and 4 per entry, such as 14 + 40 + 12 = 66
            // for three colours.
            s.offBits = offBits;
            auto r = decodeBitmap(makeBmp(s));
            ASSERT_TRUE(r.ok()) << errorOf(r);
            EXPECT_TRUE(samePixels(r.value(), s.width, 2, want)) << "bfOffBits " << offBits;
        }
    }
}

// The info part is cut to its 40-byte header plus two of its four 4-byte entries. The pixels come
// from their own span, so indexes 2 and 3 fall past the shortened table and read as black instead
// of failing.
TEST(Bitmap, InfoPartShorterThanItsTableLeavesTheRestBlack)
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

// ---- where the bits start ----

TEST(Bitmap, BitsOffsetIsHonouredOrReplaced)
{
    // gap is how many bytes are put between the colour table and the pixels.
    struct Case {
        const char* name;
        uint32_t gap;
        std::optional<uint32_t> offBits;  // unset: the true offset
    };
    // 14 + 40 + 2 * 4 = 62: the pixels of this two-colour picture start right after its table when
    // there is no gap.
    const uint32_t trueOffset = 14 + 40 + 8;  // 1-bit, two colours
    // Only the first two cases give a right offset. Zero, an offset inside the headers and offsets
    // past the end of the file must all be replaced by the place right after the colour table,
    // where the bits lie when there is no gap.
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
        if (!c.offBits) s.offBits = trueOffset + c.gap;
        auto r = decodeBitmap(makeBmp(s));
        ASSERT_TRUE(r.ok()) << errorOf(r);
        // The opaque forms of entries 0 and 1, so the expected list is the index list mapped
        // through them.
        const uint32_t b = 0xFF0000FF, y = 0xFFFFFF00;
        EXPECT_TRUE(samePixels(r.value(), 3, 2, {y, b, y, b, y, y}));
    }
}

// ---- bit fields ----

TEST(Bitmap, BitFieldsOfAnyWidthScaleToEightBits)
{
    struct Case {
        const char* name;
        int bitCount;
        std::array<uint32_t, 4> masks;
        uint32_t raw;
        uint32_t want;
        bool alpha;
    };
    // Each field is scaled from its own width to eight bits. In "5-6-5 middle values" red 16 of 31
    // becomes 0x84, green 32 of 63 becomes 0x82 and blue 1 of 31 becomes 0x08. A missing or zero
    // mask gives 0 for its colour channel, and at 16 bits the mask bits above the pixel read
    // nothing.
    const Case cases[] = {
        {"5-6-5 full", 16, {0xF800, 0x07E0, 0x001F, 0}, 0xFFFF, 0xFFFFFFFF, false},
        {"5-6-5 middle values", 16, {0xF800, 0x07E0, 0x001F, 0}, (16u << 11) | (32u << 5) | 1u, 0xFF848208, false},
        {"4-4-4-4", 16, {0x0F00, 0x00F0, 0x000F, 0xF000}, 0x8F37, 0x88FF3377, true},
        {"1-5-5-5 alpha bit clear", 16, {0x7C00, 0x03E0, 0x001F, 0x8000}, 0x7FFF, 0x00FFFFFF, true},
        {"3-bit field", 16, {0x0007, 0, 0, 0}, 5, 0xFFB60000, false},
        {"bits above 16 are ignored", 16, {0x1F0000, 0x07E0, 0x001F, 0}, 0xFFFF, 0xFF00FFFF, false},
        {"10-10-10-2", 32, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}, (2u << 30) | (1023u << 20) | (512u << 10),
         0xAAFF8000, true},
        {"8-8-8 in another order", 32, {0x000000FF, 0x0000FF00, 0x00FF0000, 0}, 0x00112233, 0xFF332211, false},
        {"24-bit wide field", 32, {0xFFFFFF00, 0, 0x000000FF, 0}, 0x80000001, 0xFF800001, false},
        {"no masks at all", 32, {0, 0, 0, 0}, 0xFFFFFFFF, 0xFF000000, false},
        {"overlapping fields", 32, {0x0000FF00, 0x0000FF00, 0x0000FF00, 0}, 0x00004000, 0xFF404040, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpSpec s;
        s.bitCount = c.bitCount;
        // Cases that expect alpha use the alpha bit-field coding, because plain bit fields after
        // the default header give no alpha (see AlphaComesOnlyFromAnAlphaMask).
        s.compression = c.alpha ? kBiAlphaBitfields : kBiBitfields;
        s.masks = c.masks;
        // The raw value as four little-endian bytes; at 16 bits the pixel is the low two.
        for (int i = 0; i < 4; ++i) s.bits.push_back(uint8_t(c.raw >> (8 * i)));
        auto r = decodeBitmap(makeBmp(s));
        ASSERT_TRUE(r.ok()) << errorOf(r);
        EXPECT_EQ(r.value().pixel(0, 0), c.want) << std::hex << r.value().pixel(0, 0);
        EXPECT_EQ(r.value().hasAlpha, c.alpha);
    }
}

TEST(Bitmap, BigSixteenBitPicturesDecodeLikeSmallOnes)
{
    // 256 x 256 pixels holding every 16-bit value once: big enough for the
    // whole-value table. The same rows cut into pictures too small for it
    // must come out alike.
    struct Case {
        const char* name;
        uint32_t compression;
        BmpHeader header;
        std::optional<std::array<uint32_t, 4>> masks;
    };
    const Case cases[] = {
        {"5-5-5", kBiRgb, BmpHeader::Info, std::nullopt},
        {"5-6-5", kBiBitfields, BmpHeader::Info, std::array<uint32_t, 4>{0xF800, 0x07E0, 0x001F, 0}},
        {"4-4-4-4", kBiBitfields, BmpHeader::V3, std::array<uint32_t, 4>{0x0F00, 0x00F0, 0x000F, 0xF000}},
    };
    // Pixel (x, y) stores x in its low byte and y in its high byte. Row y holds the values 256y to
    // 256y + 255, and the full 256 rows hold every 16-bit value once.
    auto rawRows = [](int firstRow, int rows) {
        std::vector<uint8_t> bits;  // bottom-up: the last row first
        for (int y = firstRow + rows - 1; y >= firstRow; --y)
            for (int x = 0; x < 256; ++x) {
                bits.push_back(uint8_t(x));
                bits.push_back(uint8_t(y));
            }
        return bits;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpSpec s;
        s.width = 256;
        s.bitCount = 16;
        s.compression = c.compression;
        s.header = c.header;
        s.masks = c.masks;
        s.height = 256;
        s.bits = rawRows(0, 256);
        auto big = decodeBitmap(makeBmp(s));
        ASSERT_TRUE(big.ok()) << errorOf(big);
        // Each slice stores the same values as the big picture's rows first and on, so rows
        // compare one to one. Row 255 alone carries 0xFF00 to 0xFFFF.
        for (int first : {0, 128, 255}) {
            s.height = first == 255 ? 1 : 128;
            s.bits = rawRows(first, s.height);
            auto small = decodeBitmap(makeBmp(s));
            ASSERT_TRUE(small.ok()) << errorOf(small);
            EXPECT_EQ(small.value().hasAlpha, big.value().hasAlpha);
            for (int y = 0; y < s.height; ++y)
                for (int x = 0; x < 256; ++x)
                    ASSERT_EQ(big.value().pixel(x, first + y), small.value().pixel(x, y)) << "value " << (first + y) * 256 + x;
        }
    }
}

TEST(Bitmap, AlphaComesOnlyFromAnAlphaMask)
{
    struct Case {
        const char* name;
        BmpHeader header;
        uint32_t compression;
        std::array<uint32_t, 4> masks;
        bool alpha;
    };
    // The same three colour masks with and without an alpha byte, so only the fourth mask differs
    // between the cases that use them.
    const std::array<uint32_t, 4> argb = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    const std::array<uint32_t, 4> rgb = {0xFF0000, 0xFF00, 0xFF, 0};
    // BI_RGB never takes alpha, not even from a V5 header's mask. Bit fields take it only from a
    // nonzero fourth mask in a V3 or later header, or with the alpha bit-field coding.
    const Case cases[] = {
        {"BI_RGB ignores the fourth byte", BmpHeader::Info, kBiRgb, {}, false},
        {"BI_RGB ignores an alpha mask in a V5 header", BmpHeader::V5, kBiRgb, argb, false},
        {"bitfields after a 40-byte header have no alpha", BmpHeader::Info, kBiBitfields, rgb, false},
        {"V3 header with an alpha mask", BmpHeader::V3, kBiBitfields, argb, true},
        {"V3 header with a zero alpha mask", BmpHeader::V3, kBiBitfields, rgb, false},
        {"V5 header with an alpha mask", BmpHeader::V5, kBiBitfields, argb, true},
        {"alpha bitfields after a 40-byte header", BmpHeader::Info, kBiAlphaBitfields, argb, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpSpec s;
        s.width = 3;
        s.bitCount = 32;
        s.header = c.header;
        s.compression = c.compression;
        s.masks = c.masks;
        // Alpha bytes 0x40, 0x00 and 0xFF. With alpha kept they pass through unchanged, even 0x00;
        // without it each becomes 0xFF.
        s.pixels = {0x40112233, 0x00445566, 0xFF778899};
        auto r = decodeBitmap(makeBmp(s));
        ASSERT_TRUE(r.ok()) << errorOf(r);
        EXPECT_EQ(r.value().hasAlpha, c.alpha);
        const std::vector<uint32_t> want = c.alpha ? s.pixels
                                                   : std::vector<uint32_t>{0xFF112233, 0xFF445566, 0xFF778899};
        EXPECT_TRUE(samePixels(r.value(), 3, 1, want));
    }
}

TEST(Bitmap, IconOptionsHalveTheHeightAndKeepAlpha)
{
    BmpSpec s;
    s.width = 2;
    s.height = 4;  // two colour rows and two mask rows
    s.bitCount = 32;
    s.pixels = {0x01000001, 0x02000002, 0x03000003, 0x04000004, 0x05000005, 0x06000006, 0x07000007, 0x08000008};
    // iconHeight halves the stored height, keeping the colour rows and dropping the mask rows.
    // rgb32Alpha keeps the fourth byte of BI_RGB pixels as alpha, which plain decoding drops.
    formats::DibOptions options;
    options.iconHeight = true;
    options.rgb32Alpha = true;
    auto r = formats::decodePackedDib(makePackedDib(s), options);
    ASSERT_TRUE(r.ok()) << errorOf(r);
    // Stored bottom-up, so the colour rows are the lower half of the spec.
    EXPECT_TRUE(r.value().hasAlpha);
    EXPECT_TRUE(samePixels(r.value(), 2, 2, {0x05000005, 0x06000006, 0x07000007, 0x08000008}));

    // The layout reports the halved height and the byte counts without decoding: a 40-byte header
    // and 2 rows of 2 pixels at 4 bytes, 16.
    auto layout = formats::readDibLayout(makePackedDib(s), options);
    ASSERT_TRUE(layout.ok());
    EXPECT_EQ(layout.value().height, 2);
    EXPECT_EQ(layout.value().infoBytes, 40u);
    EXPECT_EQ(layout.value().bitsBytes, 16u);

    // 1 / 2 leaves 0 rows, and a picture of no rows is refused as invalid, not returned empty.
    s.height = 1;  // nothing left after halving
    EXPECT_EQ(errorOf(formats::decodePackedDib(makePackedDib(s), options)), formats::kInvalidBitmap);
}

// ---- RLE ----

std::vector<uint32_t> rleExpect(const std::vector<std::string>& rows, const std::vector<uint32_t>& pal)
{
    // '.' is a pixel the stream leaves unwritten, which decodes as opaque black; each digit is
    // that palette entry made opaque.
    std::vector<uint32_t> px;
    for (const std::string& row : rows)
        for (char ch : row) px.push_back(ch == '.' ? kBlack : kBlack | pal[size_t(ch - '0')]);
    return px;
}

TEST(Bitmap, RleEscapesAndOverruns)
{
    // Index 0 is not black, so pixels the stream never writes stand out as '.'.
    const std::vector<uint32_t> pal = {0x102030, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF};
    struct Case {
        const char* name;
        uint32_t compression;
        std::vector<uint8_t> stream;
        std::vector<std::string> rows;  // top row first; the stream starts at the bottom
    };
    // Streams fill rows bottom-up. In the first case, 4,1 fills the bottom row with entry 1 and
    // 0,0 ends the line; 2,2 and 2,3 fill the middle row; 4,0 fills the top row; 0,1 ends the
    // bitmap. An odd literal run such as 0,3,1,2,3 carries a pad byte, here 0xEE, that is skipped
    // rather than drawn.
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
        // Every case is 4 x 3; the depth follows the coding, 8 bits for RLE8 and 4 for RLE4.
        s.bitCount = c.compression == kBiRle8 ? 8 : 4;
        s.compression = c.compression;
        s.palette = pal;
        s.bits = c.stream;
        auto r = decodeBitmap(makeBmp(s));
        ASSERT_TRUE(r.ok()) << errorOf(r);
        // RLE pictures never report alpha, whatever their stream holds.
        EXPECT_FALSE(r.value().hasAlpha);
        EXPECT_TRUE(samePixels(r.value(), 4, 3, rleExpect(c.rows, pal)));
    }
}

TEST(Bitmap, RlePictureSizeIsBoundedByItsStream)
{
    struct Case {
        const char* name;
        int width, height;
        bool ok;
    };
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
        // Nothing but the end-of-bitmap code, so any picture that is taken must be black
        // throughout.
        s.bits = {0, 1};
        resetLargestAllocation();
        auto r = decodeBitmap(makeBmp(s));
        EXPECT_EQ(r.ok(), c.ok) << errorOf(r);
        if (r.ok()) {
            EXPECT_TRUE(samePixels(r.value(), c.width, c.height, std::vector<uint32_t>(size_t(c.width) * c.height, kBlack)));
        } else {
            EXPECT_EQ(errorOf(r), formats::kInvalidBitmap);
            // A refusal has to come before any buffer of a megabyte or more is allocated, so the
            // claimed size costs no memory.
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
    big.paint([](int x, int y) { return uint32_t((x / 300 + y) % 16); });
    auto r = decodeBitmap(makeBmp(big));
    ASSERT_TRUE(r.ok()) << errorOf(r);
    // Pixel (1023, 0) was painted (1023 / 300 + 0) % 16 = 3, and (0, 511) was painted 511 % 16 =
    // 15: the stream reached both ends of the picture.
    EXPECT_EQ(r.value().pixel(1023, 0), kBlack | big.palette[3]);
    EXPECT_EQ(r.value().pixel(0, 511), kBlack | big.palette[511 % 16]);
}

// ---- errors ----

TEST(Bitmap, EmptyFileIsAnEmptyPicture)
{
    // Zero bytes are no error: they give a 0 x 0 picture, unlike the 1 to 13 bytes of the next
    // test.
    auto r = decodeBitmap({});
    ASSERT_TRUE(r.ok()) << errorOf(r);
    EXPECT_EQ(r.value().width, 0);
    EXPECT_EQ(r.value().height, 0);
    EXPECT_TRUE(r.value().empty());
}

// Every length from 1 to 13, cut from a real file or from junk, fails as a short read and never as
// a bad signature. The 14-byte file header has to be there in full before its content is judged.
TEST(Bitmap, FilesShorterThanTheFileHeaderFailToRead)
{
    const std::vector<uint8_t> good = makeBmp(solidBmp(2, 2, 0x00FF00));
    std::vector<uint8_t> junk(13, 'x');
    for (size_t n = 1; n < 14; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(errorOf(decodeBitmap(bytesOf(good).first(n))), formats::kStreamRead);
        EXPECT_EQ(errorOf(decodeBitmap(bytesOf(junk).first(n))), formats::kStreamRead);
    }
}

// A header field patched into a valid file.
struct Patch {
    // Offset from the start of the file. The value is written over bytes bytes, low byte first.
    size_t offset;
    int bytes;
    uint32_t value;
};

// Works on its own copy of the file; vector::at throws if a patch reaches past the end.
std::vector<uint8_t> patched(std::vector<uint8_t> file, std::initializer_list<Patch> patches)
{
    for (const Patch& p : patches)
        for (int i = 0; i < p.bytes; ++i) file.at(p.offset + size_t(i)) = uint8_t(p.value >> (8 * i));
    return file;
}

TEST(Bitmap, BrokenFilesGiveTheirMessage)
{
    using formats::kInvalidBitmap;
    using formats::kStreamRead;
    const std::vector<uint8_t> rgb24 = makeBmp(solidBmp(3, 2, 0x808080));  // 14 + 40 + 2 * 12
    BmpSpec pal8 = solidBmp(3, 2, 0x808080, 8);
    // Four entries, so the table is 16 bytes, matching the size noted on the next line.
    pal8.palette.resize(4);
    const std::vector<uint8_t> indexed = makeBmp(pal8);  // 14 + 40 + 16 + 2 * 4
    BmpSpec fields = solidBmp(3, 2, 0x808080, 16);
    fields.compression = kBiBitfields;
    const std::vector<uint8_t> bitfields = makeBmp(fields);  // masks at 54..65
    const std::vector<uint8_t> mono = makeBmp(solidBmp(40, 3, 0, 1));  // rows of 5 bytes padded to 8

    // Offsets in the info header, which starts at 14.
    constexpr size_t kWidth = 18, kHeight = 22, kPlanes = 26, kBitCount = 28, kCompression = 30;
    // The first n bytes of a copy.
    auto cut = [](std::vector<uint8_t> v, size_t n) {
        v.resize(n);
        return v;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        const char* message;
    };
    // Impossible fields are invalid: a bad signature, planes other than 1, bit counts 0, 3 and 48,
    // header sizes 0, 18, 41 and 4096, a coding the depth cannot carry, top-down RLE, a zero or
    // negative width, a zero or INT_MIN height, and a size that overflows. A file that ends before
    // what its header promises is a short read instead.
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
                                    // A 2 x 2 picture with the 12-byte core header, cut 11 bytes
                                    // into it so the header itself is short.
                                    BmpSpec s = solidBmp(2, 2, 0);
                                    s.header = BmpHeader::Core;
                                    return s;
                                }()),
                                14 + 11),
         kStreamRead},
        {"V5 header cut", cut(makeBmp([] {
                                  // The V5 header is 124 bytes; cutting at 123 leaves one byte
                                  // missing.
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
    // Each broken file must give exactly its own message.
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
        // Three bytes is exactly the last row's padding in both files: 9 bytes padded to 12 at 24
        // bits, and 5 padded to 8 at 1 bit.
        auto r = decodeBitmap(cut(*file, file->size() - 3));
        ASSERT_TRUE(r.ok()) << errorOf(r);
        // The mono picture is solid index 0 with no table, which draws as the darkest grey, black.
        EXPECT_EQ(r.value().pixel(0, 0), file == &rgb24 ? 0xFF808080 : kBlack);
    }
}

TEST(Bitmap, AbsurdSizesAreRefusedBeforeAllocating)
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
        // Width at offset 18 and height at 22 overwrite the 1 x 1 picture's header. The file is
        // then cut to 60 bytes, so its bits cannot hold the rows claimed.
        std::vector<uint8_t> file = patched(makeBmp(s), {{18, 4, uint32_t(c.width)}, {22, 4, uint32_t(c.height)}});
        file.resize(std::min<size_t>(file.size(), 60));
        resetLargestAllocation();
        EXPECT_EQ(errorOf(decodeBitmap(file)), c.message);
        // Neither a short read nor a refusal may first allocate a megabyte for the claimed
        // picture.
        EXPECT_LT(largestAllocation(), size_t(1) << 20);
    }
}

// Each entry point reports a short read: for an empty info part, for info cut to 30 bytes inside
// its header, for bits cut to 4 of the 8 that two padded rows need, and for a packed DIB cut 2
// bytes past its header.
TEST(Bitmap, DibEntryPointsReportTruncation)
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

TEST(Bitmap, SinksKeepExactlyWhatTheWholePictureHoldsThere)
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
    skipping.bits = {5, 9, 0, 2, 3, 4, 2, 12, 0, 0, 4, 7, 0, 1};
    const std::pair<const char*, BmpSpec> cases[] = {
        {"8 bits", indexed}, {"RLE8", rle8}, {"RLE4", rle4}, {"24 bits", rgb}, {"top-down", topDown}, {"skipping RLE", skipping},
    };
    for (const auto& [name, spec] : cases) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> file = makeBmp(spec);
        auto full = decodeBitmap(file);
        ASSERT_TRUE(full.ok()) << errorOf(full);
        const Image& whole = full.value();

        formats::ShrinkSink shrink(5, 40);
        auto size = formats::decodeBitmap(file, shrink);
        ASSERT_TRUE(size.ok());
        EXPECT_EQ(size.value().width, 23);
        ASSERT_EQ(shrink.image.width, 5);
        ASSERT_EQ(shrink.image.height, 17) << "a side small enough is kept";
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 5; ++x)
                ASSERT_EQ(shrink.image.pixel(x, y), whole.pixel((2 * x + 1) * 23 / 10, y)) << x << "," << y;

        formats::RegionSink regions({{3, 2, 6, 5}, {20, 15, 10, 10}, {0, 16, 1, 1}});
        ASSERT_TRUE(formats::decodeBitmap(file, regions).ok());
        // One part per rectangle, in the order the rectangles were given.
        ASSERT_EQ(regions.parts.size(), 3u);
        const int expect[3][4] = {{3, 2, 6, 5}, {20, 15, 3, 2}, {0, 16, 1, 1}};  // clipped
        for (size_t i = 0; i < 3; ++i) {
            const formats::PixelRect& r = regions.regions[i];
            // Each rectangle is compared after clipping; the second has been cut to the picture's
            // edge.
            EXPECT_EQ((std::array{r.left, r.top, r.width, r.height}), (std::array{expect[i][0], expect[i][1], expect[i][2], expect[i][3]}));
            for (int y = 0; y < r.height; ++y)
                for (int x = 0; x < r.width; ++x)
                    ASSERT_EQ(regions.parts[i].pixel(x, y), whole.pixel(r.left + x, r.top + y));
        }
    }
}

TEST(Bitmap, AHugeRlePictureShrinksWithinASmallBuffer)
{
    // 16384 x 15600 in about a megabyte: its bottom half painted by runs.
    BmpSpec s;
    s.width = 16384;
    s.height = 15600;
    s.bitCount = 8;
    s.palette = vgaPalette();
    s.compression = kBiRle8;
    s.bits.reserve(998400);
    // Each of the 7800 rows is 64 runs of 255 plus one of 64 index 9 pixels, 16384 in all, then an
    // end of line: 132 bytes a row. No end-of-bitmap code follows, so the stream just runs out.
    for (int row = 0; row < 7800; ++row) {
        for (int i = 0; i < 64; ++i) s.bits.insert(s.bits.end(), {255, 9});
        s.bits.insert(s.bits.end(), {64, 9, 0, 0});
    }
    const std::vector<uint8_t> file = makeBmp(s);
    resetLargestAllocation();
    formats::ShrinkSink shrink(40, 40);
    // Shrinking to 40 x 40 means only a row's worth of scratch should be held, whatever the
    // picture's size.
    ASSERT_TRUE(formats::decodeBitmap(file, shrink).ok());
    EXPECT_LT(largestAllocation(), size_t(256) << 10) << "a row, not the picture";
    // Shrunk row 39 samples the bottom half the runs cover, and row 0 samples the top half left
    // black.
    EXPECT_EQ(shrink.image.pixel(0, 39), 0xFFFF0000u) << "the bottom rows are painted";
    EXPECT_EQ(shrink.image.pixel(39, 0), kBlack) << "the top ones the stream never reached";
}

TEST(Bitmap, RleRowsLeftBlankReachEverySinkAsTheWholePictureHoldsThem)
{
    // A sink that takes no run of blank rows: the decoder writes them one by one.
    struct RowByRow : formats::ImageSink {
        // Returning false is the whole override. The decoder must then hand each blank row to
        // row() and leave it black, as the whole decode does.
        bool blankRows(int, int) override { return false; }
    };
    BmpSpec s = solidBmp(37, 300, 0, 8);
    s.palette = vgaPalette();
    s.compression = kBiRle8;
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
        auto full = decodeBitmap(file);
        ASSERT_TRUE(full.ok()) << errorOf(full);
        const Image& whole = full.value();

        // The image the base sink fills row by row must equal the whole decode pixel for pixel.
        RowByRow oneByOne;
        ASSERT_TRUE(formats::decodeBitmap(file, oneByOne).ok());
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 37; ++x) ASSERT_EQ(oneByOne.image.pixel(x, y), whole.pixel(x, y)) << x << "," << y;

        for (const int shrunkWidth : {7, 37}) {  // through a scratch row, and straight into the picture
            formats::ShrinkSink shrink(shrunkWidth, 13);
            ASSERT_TRUE(formats::decodeBitmap(file, shrink).ok());
            ASSERT_EQ(shrink.image.height, 13);
            for (int y = 0; y < 13; ++y)
                for (int x = 0; x < shrunkWidth; ++x)
                    ASSERT_EQ(shrink.image.pixel(x, y),
                              whole.pixel((2 * x + 1) * 37 / (2 * shrunkWidth), (2 * y + 1) * 300 / 26))
                        << shrunkWidth << ": " << x << "," << y;
        }

        // The whole picture, a tall strip, and a rectangle at the bottom-right corner that clips
        // to 7 x 3.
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

TEST(Bitmap, AnRleStreamsWorkIsItsBytesNotTheRowsItsHeaderClaims)
{
    // 2^31 - 1 rows of one pixel: a stream must have 8 MiB for the reader to
    // take it. It paints the bottom row, then skips or ends; before, every
    // row the header claims was visited (20 s and more).
    constexpr int kRows = INT_MAX;
    const std::vector<uint32_t> vga = vgaPalette();
    std::vector<uint8_t> ended = {1, 9, 0, 1};
    // One pixel of index 9, then the end of the bitmap, with zeros after it to make up the
    // stream's length.
    ended.resize(size_t(8) << 20);
    std::vector<uint8_t> deltas = {1, 9};
    while (deltas.size() < (size_t(8) << 20) + 16) deltas.insert(deltas.end(), {0, 2, 0, 255});
    // A run of one pixel takes the first nibble, index 1, then the end of the bitmap.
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
    struct CountingShrink : formats::ShrinkSink {
        // A 40 x 40 shrink that counts each row() call and otherwise behaves as ShrinkSink.
        CountingShrink() : ShrinkSink(40, 40) {}
        uint32_t* row(int y) override
        {
            ++rows;
            return ShrinkSink::row(y);
        }
        uint64_t rows = 0;
    };
    struct CountingRegions : formats::RegionSink {
        // The bottom picture row (the stored first row), the top row, and three rows in the
        // middle.
        CountingRegions() : RegionSink({{0, kRows - 1, 1, 1}, {0, 0, 1, 1}, {0, kRows / 2, 1, 3}}) {}
        uint32_t* row(int y) override
        {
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
        EXPECT_LE(shrink.rows, c.bits.size() / 2) << "at most a row for each two bytes of stream";
        ASSERT_EQ(shrink.image.width, 1);
        ASSERT_EQ(shrink.image.height, 40);
        // The 40 sampled rows all lie above the one painted row, so each is black.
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

TEST(Bitmap, APictureKeptInPartVisitsOnlyTheRowsItKeeps)
{
    // 2^31 - 1 rows of one pixel at 24 bits, 8 GiB of bits made up as they
    // are read: each stored row's pixel is its number. Before, a shrunk
    // picture asked for all of them (20 s and more).
    constexpr int kRows = INT_MAX;
    BmpSpec s;
    s.width = 1;
    s.height = kRows;
    s.bits = {0};  // the header only; the source makes up the rest
    const std::vector<uint8_t> head = makeBmp(s);
    // s.bits holds one byte, so the bits begin at the file's last byte; the source supplies
    // everything from there.
    const uint64_t bitsAt = head.size() - 1;
    class MadeUp : public formats::ByteSource {
    public:
        MadeUp(const std::vector<uint8_t>& head, uint64_t bitsAt) : head_(head), bitsAt_(bitsAt) {}
        // 2^31 - 1 rows of one 24-bit pixel, each padded to 4 bytes: about 8 GiB.
        uint64_t size() const override { return bitsAt_ + uint64_t(kRows) * 4; }
        const uint8_t* read(uint64_t offset, size_t n) override
        {
            // Refuses reads past the end. Comparing n with the room left avoids overflowing offset
            // + n.
            if (offset > size() || n > size() - offset) return nullptr;
            buffer_.resize(n);
            for (size_t i = 0; i < n; ++i) {
                const uint64_t at = offset + i;
                // Past the header, byte k of the bits is byte k % 4 of row number k / 4,
                // little-endian. A pixel reads the low three bytes; the fourth is padding.
                buffer_[i] = at < bitsAt_ ? head_[at] : uint8_t(((at - bitsAt_) / 4) >> (8 * ((at - bitsAt_) % 4)));
            }
            return buffer_.data();
        }

    private:
        const std::vector<uint8_t>& head_;
        uint64_t bitsAt_;
        std::vector<uint8_t> buffer_;
    };
    // The stored row a picture row comes from, bottom-up, as its pixel.
    auto pixelOf = [](int y) { return 0xFF000000u | (uint32_t(kRows - 1 - y) & 0xFFFFFFu); };

    struct CountingShrink : formats::ShrinkSink {
        CountingShrink() : ShrinkSink(40, 40) {}
        uint32_t* row(int y) override
        {
            ++rows;
            return ShrinkSink::row(y);
        }
        uint64_t rows = 0;
    } shrink;
    MadeUp source(head, bitsAt);
    ASSERT_TRUE(formats::decodeBitmap(source, shrink).ok());
    EXPECT_EQ(shrink.rows, 40u) << "the rows the picture samples";
    ASSERT_EQ(shrink.image.height, 40);
    // Picture row y samples (2y + 1) * (2^31 - 1) / 80, worked in 64 bits because the product
    // passes INT_MAX.
    for (int y = 0; y < 40; ++y) EXPECT_EQ(shrink.image.pixel(0, y), pixelOf(int((2 * int64_t(y) + 1) * kRows / 80))) << y;

    struct CountingRegions : formats::RegionSink {
        // The rows needed are 1 + 2 + 2. The third rectangle starts at column 1 of a
        // one-pixel-wide picture and clips to nothing.
        CountingRegions() : RegionSink({{0, kRows - 1, 1, 1}, {0, 5, 1, 2}, {1, 9, 1, 9}, {0, kRows / 3, 1, 2}}) {}
        uint32_t* row(int y) override
        {
            ++rows;
            return RegionSink::row(y);
        }
        uint64_t rows = 0;
    } regions;
    ASSERT_TRUE(formats::decodeBitmap(source, regions).ok());
    EXPECT_EQ(regions.rows, 5u) << "the rows of the regions, the one clipped away to nothing left out";
    ASSERT_EQ(regions.parts.size(), 4u);
    EXPECT_EQ(regions.parts[0].pixel(0, 0), pixelOf(kRows - 1));
    EXPECT_EQ(regions.parts[1].pixel(0, 0), pixelOf(5));
    EXPECT_EQ(regions.parts[1].pixel(0, 1), pixelOf(6));
    // A rectangle clipped to nothing still has its part, empty.
    EXPECT_TRUE(regions.parts[2].empty());
    EXPECT_EQ(regions.parts[3].pixel(0, 1), pixelOf(kRows / 3 + 1));
}

TEST(Bitmap, AShrunkPictureReadsOnlyThePixelsItSamples)
{
    // Every depth and layout, 37 pixels wide so that sampled pixels start
    // inside bytes: the shrunk picture, read at its sampled pixels only, holds
    // what the whole one holds there.
    struct Case {
        const char* name;
        int bitCount;
        uint32_t compression;
        std::optional<std::array<uint32_t, 4>> masks;
        bool topDown;
    };
    const Case cases[] = {
        {"1 bit", 1, kBiRgb, {}, false},
        {"4 bits", 4, kBiRgb, {}, false},
        {"8 bits top-down", 8, kBiRgb, {}, true},
        {"16 bits", 16, kBiRgb, {}, false},
        {"16-bit fields", 16, kBiBitfields, std::array<uint32_t, 4>{0xF800, 0x07E0, 0x001F, 0}, false},
        {"24 bits", 24, kBiRgb, {}, false},
        {"32 bits", 32, kBiRgb, {}, false},
        {"32-bit fields with alpha", 32, kBiAlphaBitfields,
         std::array<uint32_t, 4>{0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, false},
        {"32-bit fields of 10 bits", 32, kBiBitfields, std::array<uint32_t, 4>{0x3FF00000, 0x000FFC00, 0x000003FF, 0},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpSpec s = solidBmp(37, 9, 0, c.bitCount);
        s.compression = c.compression;
        s.masks = c.masks;
        s.topDown = c.topDown;
        if (c.bitCount <= 8) {
            s.palette = vgaPalette();
            // The table has exactly one entry per index the depth can hold.
            s.palette.resize(size_t(1) << c.bitCount);
            const uint32_t n = 1u << c.bitCount;
            // x * 5 + y wraps at the table size, so neighbouring pixels differ at every depth.
            s.paint([n](int x, int y) { return uint32_t(x * 5 + y) % n; });
        } else {
            // Every channel changes with x and y, and x << 27 sets the top bits as well, which the
            // alpha-keeping coding passes on.
            s.paint([](int x, int y) { return uint32_t(x * 0x0B0D07 + y * 0x203040) ^ uint32_t(x) << 27; });
        }
        const std::vector<uint8_t> file = makeBmp(s);
        auto full = decodeBitmap(file);
        ASSERT_TRUE(full.ok()) << errorOf(full);
        // 37 columns shrink to 6, and the 9 rows stay.
        formats::ShrinkSink shrink(6, 9);
        ASSERT_TRUE(formats::decodeBitmap(file, shrink).ok());
        ASSERT_EQ(shrink.image.width, 6);
        // Reading only sampled pixels must not change whether the picture reports alpha.
        EXPECT_EQ(shrink.image.hasAlpha, full.value().hasAlpha);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 6; ++x)
                ASSERT_EQ(shrink.image.pixel(x, y), full.value().pixel((2 * x + 1) * 37 / 12, y)) << x << "," << y;
    }

    // Rows of 2^26 pixels at 24 bits, made up as they are read (each byte
    // the low byte of its offset): before, each row was read whole into a
    // buffer of 256 MiB.
    constexpr int kWidth = 1 << 26;
    BmpSpec wide;
    wide.width = kWidth;
    wide.height = 3;
    wide.bits = {0};
    const std::vector<uint8_t> head = makeBmp(wide);
    // 2^26 pixels of 3 bytes is a multiple of 4, so rows carry no padding and the stride is the
    // row's bytes.
    const uint64_t bitsAt = head.size() - 1, stride = uint64_t(kWidth) * 3;
    class MadeUp : public formats::ByteSource {
    public:
        MadeUp(const std::vector<uint8_t>& head, uint64_t size) : head_(head), size_(size) {}
        uint64_t size() const override { return size_; }
        const uint8_t* read(uint64_t offset, size_t n) override
        {
            if (offset > size_ || n > size_ - offset) return nullptr;
            // The total bytes asked for, checked against the head plus the sampled pixels.
            requested += n;
            buffer_.resize(n);
            for (size_t i = 0; i < n; ++i)
                buffer_[i] = offset + i < head_.size() - 1 ? head_[offset + i] : uint8_t(offset + i);
            return buffer_.data();
        }
        uint64_t requested = 0;

    private:
        const std::vector<uint8_t>& head_;
        uint64_t size_;
        std::vector<uint8_t> buffer_;
    };
    // The head followed by exactly three rows.
    MadeUp source(head, bitsAt + 3 * stride);
    resetLargestAllocation();
    formats::ShrinkSink shrink(40, 40);
    ASSERT_TRUE(formats::decodeBitmap(source, shrink).ok());
    // Far below one 192 MiB row: pixels must be read where they are sampled.
    EXPECT_LT(largestAllocation(), size_t(64) << 10);
    EXPECT_LE(source.requested, formats::kFileHeadBytes + 40 * 3 * 3) << "the head and three bytes a pixel kept";
    ASSERT_EQ(shrink.image.width, 40);
    ASSERT_EQ(shrink.image.height, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 40; ++x) {
            // Picture row y is stored row 2 - y, since rows are stored bottom-up. Sampled column
            // (2x + 1) * 2^26 / 80 starts at its 3-byte pixel, whose bytes at, at + 1 and at + 2
            // are blue, green and red.
            const uint64_t at = bitsAt + uint64_t(2 - y) * stride + uint64_t((2 * x + 1) * int64_t(kWidth) / 80) * 3;
            const uint32_t want = 0xFF000000u | uint32_t(uint8_t(at + 2)) << 16 | uint32_t(uint8_t(at + 1)) << 8 | uint8_t(at);
            ASSERT_EQ(shrink.image.pixel(x, y), want) << x << "," << y;
        }
}

TEST(Bitmap, ASourceIsReadOnlyForTheRowsTheSinkWants)
{
    // The bytes a decode asks a source for.
    class Counting : public formats::ByteSource {
    public:
        // Passes every read to a SpanSource over the file, adding up the bytes asked for.
        explicit Counting(const std::vector<uint8_t>& bytes) : inner(bytes) {}
        uint64_t size() const override { return inner.size(); }
        const uint8_t* read(uint64_t offset, size_t n) override
        {
            requested += n;
            return inner.read(offset, n);
        }
        formats::SpanSource inner;
        uint64_t requested = 0;
    };
    // 2000 x 2000 at 24 bits: 6000 bytes a row, a multiple of 4, so 40 sampled rows need 240,000
    // bytes.
    const BmpSpec spec = solidBmp(2000, 2000, 0).paint([](int x, int y) { return uint32_t(x ^ y); });
    const std::vector<uint8_t> file = makeBmp(spec);
    Counting source(file);
    formats::ShrinkSink shrink(40, 40);
    ASSERT_TRUE(formats::decodeBitmap(source, shrink).ok());
    EXPECT_LE(source.requested, formats::kFileHeadBytes + 40 * 6000) << "40 rows of 6,000 bytes and the head";
    auto whole = decodeBitmap(file);
    ASSERT_TRUE(whole.ok());
    // Pixel (7, 9) samples source column and row 15 * 2000 / 80 = 375 and 19 * 2000 / 80 = 475.
    EXPECT_EQ(shrink.image.pixel(7, 9), whole.value().pixel((2 * 7 + 1) * 2000 / 80, (2 * 9 + 1) * 2000 / 80));
}

// ---- depths, headers and codings beyond the common ones ----

namespace {

TEST(Bitmap, APictureWithoutColourTableIsDrawnInGreys)
{
    // No entry at all: greys from black to white, at 2 bits 00, 55, AA, FF.
    // A table cut short keeps black past its end (ShortPalettesGiveBlackPastTheirEnd).
    for (int bitCount : {1, 2, 4, 8}) {
        SCOPED_TRACE(bitCount);
        // The highest index, which is white.
        const uint32_t last = (1u << bitCount) - 1;
        BmpSpec s;
        s.width = int(std::min(last + 1, 16u));
        s.height = 1;
        s.bitCount = bitCount;
        // At 8 bits, x * 17 spreads 16 pixels over 0 to 255, ending at 255.
        s.paint([&](int x, int) { return bitCount == 8 ? uint32_t(x * 17) : uint32_t(x); });
        std::vector<uint32_t> want;
        // Index i draws grey i * 255 / last in each channel: at 4 bits index 5 is 85, 0x55.
        for (int x = 0; x < s.width; ++x) want.push_back(kBlack | (s.at(x, 0) * 255 / last) * 0x010101u);
        auto file = decodeBitmap(makeBmp(s));
        ASSERT_TRUE(file.ok()) << errorOf(file);
        EXPECT_TRUE(samePixels(file.value(), s.width, 1, want));
        const DibParts parts = makeDibParts(s);
        auto dib = formats::decodeDib(parts.info, parts.bits);
        ASSERT_TRUE(dib.ok()) << errorOf(dib);
        EXPECT_TRUE(samePixels(dib.value(), s.width, 1, want));
    }
    BmpSpec four;
    four.width = 4;
    four.bitCount = 2;
    four.pixels = {0, 1, 2, 3};
    auto r = decodeBitmap(makeBmp(four));
    ASSERT_TRUE(r.ok()) << errorOf(r);
    EXPECT_TRUE(samePixels(r.value(), 4, 1, {0xFF000000, 0xFF555555, 0xFFAAAAAA, 0xFFFFFFFF}));
}

TEST(Bitmap, SixtyFourBitPixelsAreLinearLightEncodedToSrgb)
{
    struct Case {
        const char* name;
        std::array<int, 4> bgra;  // s2.13: 8192 is 1.0
        uint32_t want;
    };
    // Colours are clamped to 0 to 1 and encoded with the sRGB curve, and alpha is scaled without
    // the curve. In the fourth case blue 1024 (0.125) gives 0x63, green 100 gives 0x1D, red 20,
    // under the curve's linear part, gives 0x08, and alpha 2048 (0.25) gives 0x40.
    const Case cases[] = {
        {"zero", {0, 0, 0, 0}, 0x00000000},
        {"one", {8192, 8192, 8192, 8192}, 0xFFFFFFFF},
        {"half light is sRGB BC, half alpha 80", {4096, 4096, 4096, 4096}, 0x80BCBCBC},
        {"each channel its own", {1024, 100, 20, 2048}, 0x40081D63},
        {"negative and over one are clamped", {-5, 0x7FFF, -32768, 9000}, 0xFF00FF00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpSpec s;
        s.bitCount = 64;
        // Each value is a little-endian 16-bit two's complement word, in blue, green, red, alpha
        // order.
        for (int v : c.bgra) {
            s.bits.push_back(uint8_t(v));
            s.bits.push_back(uint8_t(uint32_t(v) >> 8));
        }
        auto r = decodeBitmap(makeBmp(s));
        ASSERT_TRUE(r.ok()) << errorOf(r);
        // 64-bit pixels always report alpha, even when it is 0.
        EXPECT_TRUE(r.value().hasAlpha);
        EXPECT_EQ(r.value().pixel(0, 0), c.want) << std::hex << r.value().pixel(0, 0);
    }
}

TEST(Bitmap, OsTwoHeadersOfEverySizeDecodeTheSamePicture)
{
    // The OS/2 2.x header cut after any of its fields: what it leaves out is
    // 0. Without a clrUsed field (under 36 bytes) the table is full.
    const VariantCase codings[] = {
        {"8 bit", 8, kBiRgb, BmpHeader::Os2, false, false},
        {"RLE8", 8, kBiRle8, BmpHeader::Os2, false, false},
        {"RLE24", 24, kOs2Rle24, BmpHeader::Os2, false, false},
        {"Huffman", 1, kOs2Huffman, BmpHeader::Os2, false, false},
    };
    for (const VariantCase& c : codings) {
        // Header sizes from the shortest, 16, to the full 64.
        for (int size : {16, 20, 24, 28, 32, 36, 42, 44, 46, 48, 60, 64}) {
            if (size < 20 && c.compression != kBiRgb) continue;  // no compression field
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(size) + " bytes");
            BmpSpec spec = pictureSpec(c);
            // headerSize overrides the header kind's own size, so only the fields before the cut
            // are written.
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
    // Compression 3 under a V3 header reads as bit fields: the green solid colour comes through
    // its masks unchanged.
    EXPECT_EQ(r.value().pixel(1, 0), 0xFF00FF00u);
}

TEST(Bitmap, Rle24EscapesAndOverruns)
{
    // Colours as the stream stores them, blue first; '.' is a pixel no run wrote.
    const std::vector<uint32_t> pal = {0x102030, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF};
    // The three bytes for colours[i], low byte first. The table repeats pal, so each digit in the
    // rows stands for the same colour.
    auto c = [](int i) {
        const uint32_t colours[] = {0x102030, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF};
        return std::vector<uint8_t>{uint8_t(colours[i]), uint8_t(colours[i] >> 8), uint8_t(colours[i] >> 16)};
    };
    // Joins the pieces of a stream in order.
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
    // Codes work as at 8 bits, but every pixel in a run or literal is three bytes. Literal runs
    // pad to an even byte count, so three pixels (nine bytes) take a pad and four (twelve) do not.
    // A run whose colour is cut short, as in 3,0x10, draws nothing.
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
        s.header = BmpHeader::Os2;
        s.compression = kOs2Rle24;
        s.bits = k.stream;
        auto r = decodeBitmap(makeBmp(s));
        ASSERT_TRUE(r.ok()) << errorOf(r);
        EXPECT_TRUE(samePixels(r.value(), 4, 3, rleExpect(k.rows, pal)));
    }
}

TEST(Bitmap, HuffmanRowsRunsAndEndsOfLine)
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
        s.compression = kOs2Huffman;
        s.palette = {pal[2], pal[3]};
        // The bit strings are written most significant bit first; the spaces only separate the
        // codes.
        s.bits = packBits(c.bits);
        auto r = decodeBitmap(makeBmp(s));
        ASSERT_TRUE(r.ok()) << errorOf(r);
        EXPECT_FALSE(r.value().hasAlpha);
        // An unwritten pixel draws black, not the white entry.
        EXPECT_TRUE(samePixels(r.value(), c.width, 3, rleExpect(c.rows, pal)));
    }

    // Long runs through the encoder: extended make-up codes, chains of 2560,
    // ends of line, runs of every length from 1 to 109 one after another.
    BmpSpec wide;
    wide.width = 6000;
    wide.height = 3;
    wide.bitCount = 1;
    wide.header = BmpHeader::Os2;
    wide.compression = kOs2Huffman;
    wide.palette = {0xFFFFFF, 0x000080};
    wide.paint([](int x, int y) {
        // Inverting x = k(k + 1) / 2: x 0 gives run 0, x 1 and 2 give run 1, x 3 to 5 give run 2.
        const int run = int((std::sqrt(8.0 * x + 1) - 1) / 2);  // x in the run-th run, runs of 1, 2, 3, ...
        // Row 0 is entry 1 from x 5900 on, row 1 alternates runs of growing length, and row 2 is
        // entry 1 for its first 1800 pixels.
        return uint32_t(y == 0 ? x >= 5900 : y == 1 ? run % 2 : x < 1800);
    });
    for (bool eols : {false, true}) {
        SCOPED_TRACE(eols ? "with ends of line" : "rows back to back");
        // The same rows encoded with and without ends of line must decode alike.
        wide.endOfLines = eols;
        auto r = decodeBitmap(makeBmp(wide));
        ASSERT_TRUE(r.ok()) << errorOf(r);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 6000; ++x)
                ASSERT_EQ(r.value().pixel(x, y), kBlack | wide.palette[wide.at(x, y)]) << x << "," << y;
    }
}

TEST(Bitmap, HostileStreamsEndFastWithinTheirBytes)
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
    // Two codes for short rows, then zeros for the rest of 512 KiB.
    std::vector<uint8_t> huffmanThenZeros = packBits("1011 1011");  // two rows, then zeros
    huffmanThenZeros.resize(size_t(1) << 19);
    std::vector<uint8_t> huffmanGarbage(size_t(1) << 19, 0x5A);
    std::vector<uint8_t> rle24Deltas;
    while (rle24Deltas.size() < (size_t(8) << 20) + 16) rle24Deltas.insert(rle24Deltas.end(), {0, 2, 0, 255});
    const Case cases[] = {
        {"Huffman in 100 bytes", kOs2Huffman, 1, std::vector<uint8_t>(100, 0x5A), false},
        {"RLE24 in 100 bytes", kOs2Rle24, 24, std::vector<uint8_t>(100, 0x01), false},
        {"Huffman of two rows, then zeros", kOs2Huffman, 1, huffmanThenZeros, true},
        {"Huffman of any bits", kOs2Huffman, 1, huffmanGarbage, true},
        {"RLE24 of deltas", kOs2Rle24, 24, rle24Deltas, true},
    };
    struct CountingShrink : formats::ShrinkSink {
        CountingShrink() : ShrinkSink(40, 40) {}
        uint32_t* row(int y) override
        {
            ++rows;
            return ShrinkSink::row(y);
        }
        uint64_t rows = 0;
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
        // Memory may follow the stream's length, but not the 2^30 rows the header claims.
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

// ---- pictures in other formats ----

uint32_t be(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Writes v big-endian, the byte order PNG chunks use.
void putBe32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 3; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

// A PNG of a real signature and IHDR whose pixels follow in a chunk of its
// own, raw: what the stand-in decoder below reads. Its header may claim any
// size; the pixels are those of `w` x `h`.
std::vector<uint8_t> fakePng(uint32_t claimedW, uint32_t claimedH, uint8_t colourType, int w, int h,
                             const std::function<uint32_t(int, int)>& px, bool trns = false)
{
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // IHDR always carries 13 bytes of data.
    putBe32(out, 13);
    out.insert(out.end(), {'I', 'H', 'D', 'R'});
    putBe32(out, claimedW);
    putBe32(out, claimedH);
    // Bit depth 8 and the colour type, then compression, filter and interlace as 0, then a CRC
    // left as zeros.
    out.insert(out.end(), {8, colourType, 0, 0, 0, 0, 0, 0, 0});
    // A tRNS chunk of two zero bytes with a zero CRC, present only to mark transparency.
    if (trns) {
        putBe32(out, 2);
        out.insert(out.end(), {'t', 'R', 'N', 'S', 0, 0, 0, 0, 0, 0});
    }
    // The raw chunk's length: 8 bytes of width and height plus 4 a pixel, each pixel written
    // big-endian.
    putBe32(out, uint32_t(8 + 4 * w * h));
    out.insert(out.end(), {'r', 'a', 'W', 'p'});
    putBe32(out, uint32_t(w));
    putBe32(out, uint32_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) putBe32(out, px(x, y));
    // The raw chunk's CRC, zeros, then an empty IEND.
    out.insert(out.end(), 4, 0);
    putBe32(out, 0);
    out.insert(out.end(), {'I', 'E', 'N', 'D', 0, 0, 0, 0});
    return out;
}

// The caller's decoder as the reader sees it: reads the raw chunk, and when
// the request lets it reduce and it is told to, samples it down to the kept
// size (as a JPEG reader scales while decoding). Records what it was asked.
struct StandIn {
    bool reduce = false;
    int calls = 0;
    formats::EmbeddedPicture last;
    // Walks the chunks from offset 8, each 12 bytes plus its length, and takes the last raw chunk
    // it finds. It returns false when there is none, so its failure can be tested.
    bool operator()(const formats::EmbeddedPicture& p, Image& out)
    {
        ++calls;
        last = p;
        const uint8_t* raw = nullptr;
        for (size_t at = 8; at + 8 <= p.bytes.size(); at += 12 + be(p.bytes.data() + at))
            if (std::memcmp(p.bytes.data() + at + 4, "raWp", 4) == 0) raw = p.bytes.data() + at + 8;
        if (!raw) return false;
        const int w = int(be(raw)), h = int(be(raw + 4));
        // Without reduce the output is the raw size; with it, the size the reader asks to keep.
        const int ow = reduce ? p.keepWidth : w, oh = reduce ? p.keepHeight : h;
        out = formats::makeImage(ow, oh);
        for (int y = 0; y < oh; ++y)
            for (int x = 0; x < ow; ++x) {
                // Uses the sink's own mapping, so a reduced picture holds exactly the pixels a
                // ShrinkSink would keep from the whole one.
                const int sx = formats::ShrinkSink::sourceOf(x, ow, w), sy = formats::ShrinkSink::sourceOf(y, oh, h);
                out.pixels[size_t(y) * size_t(ow) + size_t(x)] = be(raw + 8 + 4 * (size_t(sy) * size_t(w) + size_t(sx)));
            }
        return true;
    }
};

BmpSpec embeddedSpec(uint32_t compression, std::vector<uint8_t> bits, int w, int h)
{
    BmpSpec s;
    s.width = w;
    s.height = h;
    // Bits coded as PNG or JPEG carry no bit count of their own, so it is 0.
    s.bitCount = 0;
    s.compression = compression;
    s.bits = std::move(bits);
    return s;
}

TEST(Bitmap, PngAndJpegBitsGoThroughTheCallersDecoder)
{
    auto colour = [](int x, int y) { return 0xFF000000u | uint32_t(x * 20) << 16 | uint32_t(y * 30) << 8 | 0x40; };
    const std::vector<uint8_t> png = fakePng(9, 7, 2, 9, 7, colour);
    std::vector<uint32_t> want;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) want.push_back(colour(x, y));

    for (BmpHeader header : {BmpHeader::Info, BmpHeader::V5}) {
        BmpSpec s = embeddedSpec(kBiPng, png, 9, 7);
        s.header = header;
        StandIn decoder;
        // std::ref keeps the decoder itself behind the function, so its record of calls can be
        // read after the decode.
        const formats::EmbeddedDecoder call = std::ref(decoder);
        auto r = decodeBitmap(makeBmp(s), call);
        ASSERT_TRUE(r.ok()) << errorOf(r);
        EXPECT_TRUE(samePixels(r.value(), 9, 7, want)) << "top row first, as PNG stores it";
        // Colour type 2 has no alpha channel and there is no tRNS, so the picture reports none.
        EXPECT_FALSE(r.value().hasAlpha);
        EXPECT_EQ(decoder.last.compression, kBiPng);
        EXPECT_EQ(decoder.last.bytes.size(), png.size());
        // The pixel limit handed to the decoder, 2^28.
        EXPECT_EQ(decoder.last.maxPixels, uint64_t(1) << 28);
        EXPECT_EQ(errorOf(decodeBitmap(makeBmp(s))), formats::kInvalidBitmap) << "no decoder, no picture";

        // Through decodeDib with the options' decoder, bits after junk cut by biSizeImage.
        DibParts parts = makeDibParts(s);
        formats::DibOptions options;
        options.embedded = call;
        // Fifty junk bytes after the picture, left out by the header's image size.
        parts.bits.insert(parts.bits.end(), 50, 0xEE);
        auto dib = formats::decodeDib(parts.info, parts.bits, options);
        ASSERT_TRUE(dib.ok()) << errorOf(dib);
        EXPECT_TRUE(samePixels(dib.value(), 9, 7, want));
        EXPECT_EQ(decoder.last.bytes.size(), png.size()) << "biSizeImage bounds the picture";
    }

    // Alpha as the PNG header says it: an alpha colour type, or tRNS.
    for (auto [type, trns] : {std::pair{uint8_t(6), false}, std::pair{uint8_t(3), true}}) {
        StandIn decoder;
        auto r = decodeBitmap(makeBmp(embeddedSpec(kBiPng, fakePng(2, 1, type, 2, 1, [](int x, int) {
                                                                 return x ? 0x80FFFFFFu : 0x00000000u;
                                                             }, trns), 2, 1)),
                              std::ref(decoder));
        ASSERT_TRUE(r.ok()) << errorOf(r);
        // Alpha comes from the PNG header: colour type 6, or type 3 with tRNS.
        EXPECT_TRUE(r.value().hasAlpha);
        EXPECT_TRUE(samePixels(r.value(), 2, 1, {0x00000000, 0x80FFFFFF}));
    }

    // A JPEG's size from its frame header, past other segments and fill bytes.
    std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0,
                                 0xFF, 0xFF, 0xC2, 0, 11, 8, 0, 5, 0, 3, 1, 1, 0x11, 0};
    struct Solid {
        formats::EmbeddedPicture last;
        bool operator()(const formats::EmbeddedPicture& p, Image& out)
        {
            last = p;
            // Fills the size the reader got from the JPEG frame header, so the picture's size
            // tells whether that was found.
            out = formats::makeImage(p.width, p.height);
            std::fill_n(out.pixels.get(), size_t(p.width) * size_t(p.height), 0xFF123456u);
            return true;
        }
    } solid;
    auto r = decodeBitmap(makeBmp(embeddedSpec(kBiJpeg, jpeg, 3, 5)), std::ref(solid));
    ASSERT_TRUE(r.ok()) << errorOf(r);
    // The frame header, not the bitmap header's own 3 x 5, is what these values are checked
    // against; here both agree.
    EXPECT_EQ(solid.last.width, 3);
    EXPECT_EQ(solid.last.height, 5);
    EXPECT_TRUE(samePixels(r.value(), 3, 5, std::vector<uint32_t>(15, 0xFF123456u)));

    // Broken: no frame header, not a PNG, a decoder that fails, a size of 0.
    struct Broken {
        const char* name;
        uint32_t compression;
        std::vector<uint8_t> bits;
    };
    const Broken broken[] = {
        {"JPEG cut before its frame header", kBiJpeg, std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 24)},
        {"JPEG scan before any frame", kBiJpeg, {0xFF, 0xD8, 0xFF, 0xDA, 0, 2, 1, 2, 3}},
        {"PNG bits that are a JPEG", kBiPng, jpeg},
        {"PNG of width 0", kBiPng, fakePng(0, 7, 2, 0, 0, colour)},
        {"PNG the decoder cannot read", kBiPng, std::vector<uint8_t>(png.begin(), png.begin() + 40)},
    };
    for (const Broken& b : broken) {
        SCOPED_TRACE(b.name);
        StandIn decoder;
        // Each case fails as invalid, whether it is the reader or the decoder that gives up.
        EXPECT_EQ(errorOf(decodeBitmap(makeBmp(embeddedSpec(b.compression, b.bits, 9, 7)), std::ref(decoder))),
                  formats::kInvalidBitmap);
    }
}

TEST(Bitmap, AnEmbeddedPictureIsKeptAsTheSinkKeepsIt)
{
    // 300 x 200 shrunk to 40 x 40: decoded whole or reduced by the decoder,
    // the sink keeps the same pixels.
    auto colour = [](int x, int y) { return 0xFF000000u | uint32_t(x) << 16 | uint32_t(y) << 8 | uint32_t(x ^ y); };
    const std::vector<uint8_t> file = makeBmp(embeddedSpec(kBiPng, fakePng(300, 200, 2, 300, 200, colour), 300, 200));
    StandIn whole;
    formats::ShrinkSink shrunk(40, 40);
    // This decoder ignores keepWidth and decodes all 300 x 200; the sink then samples from it.
    ASSERT_TRUE(formats::decodeBitmap(file, shrunk, std::ref(whole)).ok());
    EXPECT_EQ(whole.last.keepWidth, 40);
    EXPECT_EQ(whole.last.keepHeight, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(shrunk.image.pixel(x, y), colour((2 * x + 1) * 300 / 80, (2 * y + 1) * 200 / 80)) << x << "," << y;
    StandIn reducing;
    reducing.reduce = true;
    formats::ShrinkSink fromReduced(40, 40);
    ASSERT_TRUE(formats::decodeBitmap(file, fromReduced, std::ref(reducing)).ok());
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(fromReduced.image.pixel(x, y), shrunk.image.pixel(x, y)) << x << "," << y;

    formats::RegionSink regions({{10, 20, 5, 3}});
    ASSERT_TRUE(formats::decodeBitmap(file, regions, std::ref(whole)).ok());
    // A region sink asks for the full width, since its pixels keep their places.
    EXPECT_EQ(whole.last.keepWidth, 300) << "a sink that keeps pixels in place wants them all";
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) ASSERT_EQ(regions.parts[0].pixel(x, y), colour(10 + x, 20 + y));

    // A header that claims 100000 x 100000: refused whole before the decoder
    // is asked; shrunk, the decoder is asked for the kept size only.
    const std::vector<uint8_t> huge = makeBmp(embeddedSpec(kBiPng, fakePng(100000, 100000, 2, 4, 4, colour), 4, 4));
    StandIn asked;
    resetLargestAllocation();
    EXPECT_EQ(errorOf(decodeBitmap(huge, std::ref(asked))), formats::kInvalidBitmap);
    // The claim is refused before the decoder is called.
    EXPECT_EQ(asked.calls, 0);
    EXPECT_LT(largestAllocation(), size_t(1) << 20);
    asked.reduce = true;
    formats::ShrinkSink cell(40, 40);
    ASSERT_TRUE(formats::decodeBitmap(huge, cell, std::ref(asked)).ok());
    EXPECT_EQ(asked.last.keepWidth, 40);
    // The decoder still learns the claimed width even when asked for 40 columns only.
    EXPECT_EQ(asked.last.width, 100000);
    EXPECT_LT(largestAllocation(), size_t(1) << 20);
    // The sink records the width the picture claims, not the 4 pixels the chunk holds.
    EXPECT_EQ(cell.sourceWidth, 100000);
}

// ---- colour profiles ----

// Channels within 2 of each other.
bool nearColour(uint32_t a, uint32_t b)
{
    // All four bytes are compared, alpha included.
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 2) return false;
    return true;
}

TEST(Bitmap, AnEmbeddedProfileConvertsToSrgb)
{
    // The profile's primaries are sRGB's with red and green swapped: the
    // stored red is shown green.
    const std::vector<uint8_t> swapped = iccProfile(IccProfile::RedGreenSwapped);
    auto picture = [&](int bitCount, uint32_t compression) {
        BmpSpec s = solidBmp(5, 3, 0, bitCount);
        s.header = BmpHeader::V5;
        s.compression = compression;
        if (bitCount <= 8) {
            s.palette = {0xFF0000, 0x0000FF, 0x808080};
            s.paint([](int x, int y) { return uint32_t((x + y) % 3); });
        } else {
            s.paint([](int x, int y) { return std::array<uint32_t, 3>{0xFF0000, 0x0000FF, 0x808080}[size_t((x + y) % 3)]; });
        }
        s.profile = swapped;
        return s;
    };
    // The stored red is shown green, while blue and grey come through unchanged.
    const uint32_t shown[3] = {0xFF00FF00, 0xFF0000FF, 0xFF808080};
    struct Case {
        const char* name;
        int bitCount;
        uint32_t compression;
    };
    const Case cases[] = {
        {"24 bit", 24, kBiRgb}, {"32 bit", 32, kBiRgb}, {"8 bit, its colour table", 8, kBiRgb}, {"RLE8", 8, kBiRle8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BmpSpec s = picture(c.bitCount, c.compression);
        // Each entry point must convert every pixel to within 2 of its shown colour.
        auto check = [&](const formats::Result<Image>& r) {
            ASSERT_TRUE(r.ok()) << errorOf(r);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 5; ++x)
                    EXPECT_TRUE(nearColour(r.value().pixel(x, y), shown[(x + y) % 3]))
                        << x << "," << y << ": " << std::hex << r.value().pixel(x, y);
        };
        check(decodeBitmap(makeBmp(s)));
        check(formats::decodePackedDib(makePackedDib(s)));
        const DibParts parts = makeDibParts(s);
        check(formats::decodeDib(parts.info, parts.bits));
        // Shrunk, the kept pixels are converted alike.
        auto whole = decodeBitmap(makeBmp(s));
        formats::ShrinkSink shrink(2, 3);
        ASSERT_TRUE(formats::decodeBitmap(makeBmp(s), shrink).ok());
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 2; ++x) EXPECT_EQ(shrink.image.pixel(x, y), whole.value().pixel((2 * x + 1) * 5 / 4, y));
    }

    // An sRGB profile changes nothing.
    BmpSpec same = picture(24, kBiRgb);
    same.profile = iccProfile(IccProfile::Srgb);
    auto r = decodeBitmap(makeBmp(same));
    ASSERT_TRUE(r.ok()) << errorOf(r);
    EXPECT_TRUE(nearColour(r.value().pixel(0, 0), 0xFFFF0000));
    EXPECT_TRUE(nearColour(r.value().pixel(2, 0), 0xFF808080));
}

TEST(Bitmap, ABrokenOrLyingProfileIsIgnored)
{
    BmpSpec s = solidBmp(3, 1, 0);
    s.header = BmpHeader::V5;
    s.pixels = {0xFF0000, 0x00FF00, 0x123456};
    const std::vector<uint32_t> plain = {0xFFFF0000, 0xFF00FF00, 0xFF123456};
    std::vector<uint8_t> junk(600);
    // A repeating byte pattern with no profile header in it.
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = uint8_t(i * 37 + 11);
    std::vector<uint8_t> lyingTags = iccProfile(IccProfile::RedGreenSwapped);
    lyingTags[131] = 0xFF;  // a tag count of thousands, their entries past the end
    lyingTags[130] = 0xFF;
    // Half a profile, its tag data cut off.
    std::vector<uint8_t> cut = iccProfile(IccProfile::RedGreenSwapped);
    cut.resize(cut.size() / 2);
    // Header offsets (from the file's start): bV5CSType 70, bV5ProfileData 126, bV5ProfileSize 130.
    struct Case {
        const char* name;
        std::vector<uint8_t> profile;
        std::vector<Patch> patches;
    };
    const Case cases[] = {
        {"bytes that are no profile", junk, {}},
        {"tags past its end", lyingTags, {}},
        {"cut in half", cut, {}},
        {"grey, for an RGB picture", iccProfile(IccProfile::Grey), {}},
        {"linked, not embedded", iccProfile(IccProfile::RedGreenSwapped), {{70, 4, 0x4C494E4B}}},
        {"size past the end of the file", iccProfile(IccProfile::RedGreenSwapped), {{130, 4, 0x7FFFFFF0}}},
        {"offset past the end of the file", iccProfile(IccProfile::RedGreenSwapped), {{126, 4, 0xFFFFFF00}}},
        {"size 0", iccProfile(IccProfile::RedGreenSwapped), {{130, 4, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.profile = c.profile;
        std::vector<uint8_t> file = makeBmp(s);
        // Patches are applied after the file is built, so the header points elsewhere than the
        // builder wrote.
        for (const Patch& p : c.patches) file = patched(file, {p});
        auto r = decodeBitmap(file);
        ASSERT_TRUE(r.ok()) << errorOf(r);
        // Every case decodes as if there were no profile, with the colours unchanged.
        EXPECT_TRUE(samePixels(r.value(), 3, 1, plain));
    }
}

}  // namespace
