// Uncompressed bits: every depth and bit field, and only the rows and pixels
// a sink keeps read.
#include "formats/bitmap/Bitmap.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <optional>
#include <vector>

#include "tests/formats/bitmap/BitmapChecks.h"
#include "tests/support/AllocationProbe.h"
#include "tests/support/BitmapBuilder.h"

namespace {

using namespace bitmaptests;
using namespace testsupport;
using formats::decodeBitmap;

TEST(BitmapRows, BitFieldsOfAnyWidthScaleToEightBits)
{
    struct Case {
        const char* name;
        int bitCount;
        std::array<uint32_t, 4> masks;
        uint32_t raw;
        uint32_t want;
        bool alpha;
    };
    // Each field is scaled to 8 bits by repeating its top bits into the low ones. A 5-bit 16
    // (10000) becomes 0x84, a 6-bit 32 becomes 0x82, a 3-bit 5 becomes 0xB6, and the 2-bit alpha 2
    // becomes 0xAA. A zero mask gives 0; an alpha-less picture gives 0xFF.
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
        s.compression = c.alpha ? kBiAlphaBitfields : kBiBitfields;
        s.masks = c.masks;
        // Four little-endian bytes: the whole pixel at 32 bits; at 16 bits the low two are the
        // pixel.
        for (int i = 0; i < 4; ++i) s.bits.push_back(uint8_t(c.raw >> (8 * i)));
        auto r = decodeBitmap(makeBmp(s));
        ASSERT_TRUE(r.ok()) << errorOf(r);
        EXPECT_EQ(r.value().pixel(0, 0), c.want) << std::hex << r.value().pixel(0, 0);
        EXPECT_EQ(r.value().hasAlpha, c.alpha);
    }
}

TEST(BitmapRows, BigSixteenBitPicturesDecodeLikeSmallOnes)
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
    // Pixel (x, y) stores y * 256 + x, low byte first, so 256 rows list every 16-bit value once. A
    // slice from firstRow carries the same values the big picture has at those rows.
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
        // Slices from the bottom half, the top half, and the last row alone. Small row y must
        // equal big row first + y.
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

TEST(BitmapRows, AlphaComesOnlyFromAnAlphaMask)
{
    struct Case {
        const char* name;
        BmpHeader header;
        uint32_t compression;
        std::array<uint32_t, 4> masks;
        bool alpha;
    };
    const std::array<uint32_t, 4> argb = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    const std::array<uint32_t, 4> rgb = {0xFF0000, 0xFF00, 0xFF, 0};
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
        // Alpha bytes 0x40, 0x00 and 0xFF. Keeping 0x00 as it stands shows alpha is used as
        // stored, not taken as absent.
        s.pixels = {0x40112233, 0x00445566, 0xFF778899};
        auto r = decodeBitmap(makeBmp(s));
        ASSERT_TRUE(r.ok()) << errorOf(r);
        EXPECT_EQ(r.value().hasAlpha, c.alpha);
        // Without an alpha mask, the fourth byte becomes 0xFF whatever it held.
        const std::vector<uint32_t> want = c.alpha ? s.pixels
                                                   : std::vector<uint32_t>{0xFF112233, 0xFF445566, 0xFF778899};
        EXPECT_TRUE(samePixels(r.value(), 3, 1, want));
    }
}

TEST(BitmapRows, SixtyFourBitPixelsAreLinearLightEncodedToSrgb)
{
    struct Case {
        const char* name;
        std::array<int, 4> bgra;  // s2.13: 8192 is 1.0
        uint32_t want;
    };
    // Channels are stored blue, green, red, alpha. Colour goes through the sRGB curve, while alpha
    // is scaled linearly: 4096 gives colour 0xBC but alpha 0x80, and alpha 2048 gives 0x40.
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
        // Two little-endian bytes a channel; a negative keeps its low 16 bits, so -5 becomes FB
        // FF.
        for (int v : c.bgra) {
            s.bits.push_back(uint8_t(v));
            s.bits.push_back(uint8_t(uint32_t(v) >> 8));
        }
        auto r = decodeBitmap(makeBmp(s));
        ASSERT_TRUE(r.ok()) << errorOf(r);
        EXPECT_TRUE(r.value().hasAlpha);
        EXPECT_EQ(r.value().pixel(0, 0), c.want) << std::hex << r.value().pixel(0, 0);
    }
}

TEST(BitmapRows, APictureKeptInPartVisitsOnlyTheRowsItKeeps)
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
    // bits = {0} makes the file's last byte the first byte of pixel data, so bitsAt is where the
    // rows begin.
    const uint64_t bitsAt = head.size() - 1;
    class MadeUp : public formats::ByteSource {
    public:
        MadeUp(const std::vector<uint8_t>& head, uint64_t bitsAt) : head_(head), bitsAt_(bitsAt) {}
        // One 24-bit pixel is 3 bytes, and a row is padded to 4.
        uint64_t size() const override { return bitsAt_ + uint64_t(kRows) * 4; }
        const uint8_t* read(uint64_t offset, size_t n) override
        {
            // Requests past the end return nullptr. Comparing n with size() - offset keeps offset
            // + n from overflowing.
            if (offset > size() || n > size() - offset) return nullptr;
            buffer_.resize(n);
            for (size_t i = 0; i < n; ++i) {
                const uint64_t at = offset + i;
                // Data byte k is byte k % 4 of row number k / 4, little-endian. So stored row 258
                // (0x102) reads 02 01 00 00: blue 2, green 1, red 0, then the pad.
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

    CountingShrink shrink;
    MadeUp source(head, bitsAt);
    ASSERT_TRUE(formats::decodeBitmap(source, shrink).ok());
    // Row y samples stored row (2y + 1) * kRows / 80. For example, y = 0 reads picture row
    // 26,843,545.
    EXPECT_EQ(shrink.rows, 40u) << "the rows the picture samples";
    ASSERT_EQ(shrink.image.height, 40);
    for (int y = 0; y < 40; ++y) EXPECT_EQ(shrink.image.pixel(0, y), pixelOf(int((2 * int64_t(y) + 1) * kRows / 80))) << y;

    struct CountingRegions : formats::RegionSink {
        // The last row; rows 5 and 6; a rect at column 1 of a 1-pixel-wide picture, which clips to
        // nothing; and two rows a third of the way down. That makes 1 + 2 + 0 + 2 = 5 rows.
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
    EXPECT_TRUE(regions.parts[2].empty());
    EXPECT_EQ(regions.parts[3].pixel(0, 1), pixelOf(kRows / 3 + 1));
}

TEST(BitmapRows, AShrunkPictureReadsOnlyThePixelsItSamples)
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
            s.palette.resize(size_t(1) << c.bitCount);
            const uint32_t n = 1u << c.bitCount;
            // (5x + y) mod the table size varies neighbouring indexes, and 37 columns make sampled
            // pixels start at different bit offsets in their bytes.
            s.paint([n](int x, int y) { return uint32_t(x * 5 + y) % n; });
        } else {
            // Varies every channel. x << 27 sets the top bits, so the alpha mask and the upper
            // bits of the 10-bit fields also see changing values.
            s.paint([](int x, int y) { return uint32_t(x * 0x0B0D07 + y * 0x203040) ^ uint32_t(x) << 27; });
        }
        const std::vector<uint8_t> file = makeBmp(s);
        auto full = decodeBitmap(file);
        ASSERT_TRUE(full.ok()) << errorOf(full);
        formats::ShrinkSink shrink(6, 9);
        ASSERT_TRUE(formats::decodeBitmap(file, shrink).ok());
        ASSERT_EQ(shrink.image.width, 6);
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
    // A row of 2^26 pixels at 3 bytes is 192 MiB, already a multiple of four, so it has no pad.
    const uint64_t bitsAt = head.size() - 1, stride = uint64_t(kWidth) * 3;
    class MadeUp : public formats::ByteSource {
    public:
        MadeUp(const std::vector<uint8_t>& head, uint64_t size) : head_(head), size_(size) {}
        uint64_t size() const override { return size_; }
        const uint8_t* read(uint64_t offset, size_t n) override
        {
            if (offset > size_ || n > size_ - offset) return nullptr;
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
    MadeUp source(head, bitsAt + 3 * stride);
    resetLargestAllocation();
    formats::ShrinkSink shrink(40, 40);
    ASSERT_TRUE(formats::decodeBitmap(source, shrink).ok());
    // 64 KiB is far below the 192 MiB of one row, so rows must not be read whole.
    EXPECT_LT(largestAllocation(), size_t(64) << 10);
    // 40 sampled pixels on each of 3 rows at 3 bytes each, 360 bytes, besides the head.
    EXPECT_LE(source.requested, formats::kFileHeadBytes + 40 * 3 * 3) << "the head and three bytes a pixel kept";
    ASSERT_EQ(shrink.image.width, 40);
    ASSERT_EQ(shrink.image.height, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 40; ++x) {
            // Picture row y is stored row 2 - y. Column x samples pixel (2x + 1) * 2^26 / 80,
            // whose blue, green and red are the bytes at at, at + 1 and at + 2.
            const uint64_t at = bitsAt + uint64_t(2 - y) * stride + uint64_t((2 * x + 1) * int64_t(kWidth) / 80) * 3;
            const uint32_t want = 0xFF000000u | uint32_t(uint8_t(at + 2)) << 16 | uint32_t(uint8_t(at + 1)) << 8 | uint8_t(at);
            ASSERT_EQ(shrink.image.pixel(x, y), want) << x << "," << y;
        }
}

TEST(BitmapRows, ASourceIsReadOnlyForTheRowsTheSinkWants)
{
    // The bytes a decode asks a source for.
    class Counting : public formats::ByteSource {
    public:
        explicit Counting(const std::vector<uint8_t>& bytes) : inner(bytes) {}
        uint64_t size() const override { return inner.size(); }
        const uint8_t* read(uint64_t offset, size_t n) override
        {
            // Counts each request before passing it on, whether or not the read succeeds.
            requested += n;
            return inner.read(offset, n);
        }
        formats::SpanSource inner;
        uint64_t requested = 0;
    };
    // Rows of 6,000 bytes, so the 40 sampled rows cost 240,000 bytes besides the head.
    const BmpSpec spec = solidBmp(2000, 2000, 0).paint([](int x, int y) { return uint32_t(x ^ y); });
    const std::vector<uint8_t> file = makeBmp(spec);
    Counting source(file);
    formats::ShrinkSink shrink(40, 40);
    ASSERT_TRUE(formats::decodeBitmap(source, shrink).ok());
    EXPECT_LE(source.requested, formats::kFileHeadBytes + 40 * 6000) << "40 rows of 6,000 bytes and the head";
    auto whole = decodeBitmap(file);
    ASSERT_TRUE(whole.ok());
    // Shrunk pixel (7, 9) comes from whole pixel (15 * 2000 / 80, 19 * 2000 / 80) = (375, 475).
    EXPECT_EQ(shrink.image.pixel(7, 9), whole.value().pixel((2 * 7 + 1) * 2000 / 80, (2 * 9 + 1) * 2000 / 80));
}

}  // namespace
