/*
 * Tests the icon reader against files built in memory by the test helpers: sniffing, error
 * messages for broken files, which directory entry `decodeIcon` picks for a standard size, how the
 * AND mask and 32-bit alpha combine, PNG entries handed back as views, and bounded memory when
 * shrinking huge bitmaps. Most tests build a good file with `makeIcon` and then overwrite single
 * fields with `patched` to hit one rule at a time. Allocation probes measure only the decode,
 * because their counters are reset just before each call. The last test covers `listIcon` and
 * `decodeIconImage`, which pick entries by index instead of by size.
 */
#include "formats/icon/Icon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/AllocationProbe.h"
#include "tests/support/IconBuilder.h"

namespace {

using namespace testsupport;
using formats::decodeIcon;
using formats::IconPicture;

// Success maps to a fixed text instead of throwing, so comparing against an expected message fails
// with a readable value when a broken file is wrongly accepted.
std::string errorOf(const formats::Result<IconPicture>& r) { return r.ok() ? "(no error)" : r.error().message(); }

// Takes the file by value and returns an edited copy, so one good file can seed many cases; for
// example `patched(v, 4, 2, 0x0102)` sets v[4] to 0x02 and v[5] to 0x01.
std::vector<uint8_t> patched(std::vector<uint8_t> file, size_t offset, int bytes, uint32_t value)
{
    // Writes little-endian, low byte first; `at` throws if the field runs past the end instead of
    // writing out of bounds.
    for (int i = 0; i < bytes; ++i) file.at(offset + size_t(i)) = uint8_t(value >> (8 * i));
    return file;
}

// Offsets in the first directory entry and in the first image's DIB header.
constexpr size_t kType = 2, kCount = 4, kEntryBytes = 6 + 8, kEntryOffset = 6 + 12;
// The first DIB starts right after the 6-byte header and one 16-byte entry, so `kDib` (and
// `kEntryBytes`/`kEntryOffset` as used here) only hold for single-image files.
constexpr size_t kDib = 6 + 16;

// A five-byte prefix is one byte short of the 6-byte directory header, so it must be refused.
TEST(Icon, SniffLooksForAnIconDirectory)
{
    const std::vector<uint8_t> icon = makeIcon({iconImage(16, 16, 4, 0xFF0000)});
    EXPECT_TRUE(formats::sniffIcon(icon));
    EXPECT_FALSE(formats::sniffIcon(patched(icon, kType, 2, 2)));   // a cursor
    EXPECT_FALSE(formats::sniffIcon(patched(icon, kCount, 2, 0)));
    EXPECT_FALSE(formats::sniffIcon(std::span(icon).first(5)));
}

// Truncation inside the header or directory is expected to report `kStreamRead`, while bad field
// values and image data that cannot fit report `kInvalidIcon`.
TEST(Icon, BrokenFilesGiveTheirMessage)
{
    using formats::kInvalidIcon;
    using formats::kStreamRead;
    const std::vector<uint8_t> good = makeIcon({iconImage(16, 16, 4, 0x00FF00)});
    // Truncates a copy to `n` bytes, keeping the leading bytes unchanged.
    auto cut = [](std::vector<uint8_t> v, size_t n) {
        v.resize(n);
        return v;
    };
    IconImageSpec rle = iconImage(16, 16, 8, 0x00FF00);
    // Compressed bitmaps are refused, so an RLE8 image must fail even though its header is
    // otherwise well formed.
    rle.bmp.compression = kBiRle8;

    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        const char* message;
    };
    // For "entry offset wrapping around", 0xFFFFFFF0 plus 0x20 overflows 32 bits to 0x10, which
    // would land inside the file if the sum were not range-checked. A count of 200 needs 6 + 200 *
    // 16 directory bytes, which is more than the file has, so it fails as a read.
    const Case cases[] = {
        {"empty file", {}, kStreamRead},
        {"one byte", cut(good, 1), kStreamRead},
        {"five bytes", cut(good, 5), kStreamRead},
        {"type 2", patched(good, kType, 2, 2), kInvalidIcon},
        {"type 0xFFFF", patched(good, kType, 2, 0xFFFF), kInvalidIcon},
        {"no images", patched(good, kCount, 2, 0), kInvalidIcon},
        {"directory header alone", cut(good, 6), kStreamRead},
        {"directory entry cut", cut(good, 6 + 15), kStreamRead},
        {"more entries than the directory holds", patched(good, kCount, 2, 200), kStreamRead},
        {"entry past the end of the file", patched(good, kEntryOffset, 4, uint32_t(good.size())), kInvalidIcon},
        {"entry size past the end of the file", patched(good, kEntryBytes, 4, uint32_t(good.size())), kInvalidIcon},
        {"entry offset wrapping around", patched(patched(good, kEntryOffset, 4, 0xFFFFFFF0), kEntryBytes, 4, 0x20),
         kInvalidIcon},
        {"file cut inside the image", cut(good, good.size() - 100), kInvalidIcon},
        {"image smaller than its header", patched(good, kEntryBytes, 4, 20), kInvalidIcon},
        {"image of no bytes", patched(good, kEntryBytes, 4, 0), kInvalidIcon},
        {"colour bits cut", patched(good, kEntryBytes, 4, 40 + 4 + 16 * 8 - 1), kInvalidIcon},
        {"planes 2", patched(good, kDib + 12, 2, 2), kInvalidIcon},
        {"bit count 3", patched(good, kDib + 14, 2, 3), kInvalidIcon},
        {"unknown header size", patched(good, kDib, 4, 44), kInvalidIcon},
        {"RLE image", makeIcon({rle}), kInvalidIcon},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case compares the full message text, so any change to `kStreamRead` or
        // `kInvalidIcon` wording is caught here.
        EXPECT_EQ(errorOf(decodeIcon(c.file)), c.message);
    }

    // Type 0 is not refused, and the AND mask may be missing (opaque).
    IconImageSpec noMask = iconImage(16, 16, 4, 0x00FF00);
    noMask.omitMask = true;
    // Both files must decode to an opaque pixel: alpha 0xFF over the painted colour.
    for (const std::vector<uint8_t>& file : {patched(good, kType, 2, 0), makeIcon({noMask})}) {
        auto r = decodeIcon(file);
        ASSERT_TRUE(r.ok()) << errorOf(r);
        EXPECT_EQ(r.value().image.pixel(15, 15), 0xFF00FF00);
    }
}

// The DIB header, not the directory entry, fixes the reported and decoded size.
TEST(Icon, EntrySizesTheImageContradictsGiveWayToTheImagesOwn)
{
    const std::vector<uint8_t> good = makeIcon({iconImage(16, 16, 4, 0x00FF00)});
    IconImageSpec low = iconImage(16, 16, 4, 0x00FF00);
    low.dirHeight = 8;
    IconImageSpec narrow = iconImage(16, 16, 4, 0x00FF00);
    narrow.dirWidth = 15;
    IconImageSpec zero = iconImage(32, 32, 4, 0x00FF00);
    // A directory byte of 0 means 256, which the 32-pixel DIB contradicts, so 32 wins.
    zero.dirWidth = zero.dirHeight = 0;  // 256 in the directory
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        int width, height;
    };
    const Case cases[] = {
        {"a directory height of half the image's", makeIcon({low}), 16, 16},
        {"a directory width one short", makeIcon({narrow}), 16, 16},
        {"a directory saying 256 of a 32-pixel image", makeIcon({zero}), 32, 32},
        // The DIB's height counts colour and mask rows: 16 of them is an image 8 high.
        {"a DIB height not doubled", patched(good, kDib + 8, 4, 16), 16, 8},
    };
    for (const Case& c : cases) {
        auto r = decodeIcon(c.file);
        ASSERT_TRUE(r.ok()) << c.name << ": " << errorOf(r);
        EXPECT_EQ(r.value().width, c.width) << c.name;
        EXPECT_EQ(r.value().height, c.height) << c.name;
        EXPECT_EQ(r.value().image.width, c.width) << c.name;
        EXPECT_EQ(r.value().image.height, c.height) << c.name;
        // Checking the last pixel confirms the whole stated area was decoded with the painted
        // colour.
        EXPECT_EQ(r.value().image.pixel(c.width - 1, c.height - 1), 0xFF00FF00u) << c.name;
    }
}

// Runs every supported depth through the same 1-bit AND mask, where a set bit gives a fully
// transparent pixel.
TEST(Icon, AndMaskMakesPixelsTransparent)
{
    // 33 columns: the mask's rows need two 32-bit words.
    constexpr int w = 33, h = 3;
    for (int bitCount : {1, 4, 8, 24, 32}) {
        SCOPED_TRACE(bitCount);
        IconImageSpec img;
        img.bmp.width = w;
        img.bmp.height = h;
        img.bmp.bitCount = bitCount;
        const uint32_t colours[2] = {0x204060, 0xC0A080};
        // Indexed depths paint palette indices 0 and 1; direct depths paint the colours themselves
        // with zero alpha, which leaves the mask in charge, as the next test shows.
        if (bitCount <= 8) {
            img.bmp.palette = {colours[0], colours[1]};
            img.bmp.paint([](int x, int y) { return uint32_t((x + y) % 2); });
        } else {
            img.bmp.paint([&](int x, int y) { return colours[(x + y) % 2]; });  // alpha bytes 0
        }
        // Column 32 is the only pixel in each row's second mask word, so it catches a reader that
        // ignores the padding word; `x % 3 == y` adds a diagonal in the first word.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) img.mask.push_back(x == 32 || x % 3 == y ? 1 : 0);

        auto r = decodeIcon(makeIcon({img}), 32);
        ASSERT_TRUE(r.ok()) << errorOf(r);
        const formats::Image& px = r.value().image;
        ASSERT_EQ(px.width, w);
        ASSERT_EQ(px.height, h);
        EXPECT_TRUE(px.hasAlpha);
        // A bitmap entry leaves `png` empty; only PNG entries fill it.
        EXPECT_TRUE(r.value().png.empty());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool clear = img.mask[size_t(y * w + x)];
                // Transparent pixels are all zero, colour included, not just alpha cleared.
                const uint32_t want = clear ? 0 : 0xFF000000 | colours[(x + y) % 2];
                ASSERT_EQ(px.pixel(x, y), want) << "at " << x << "," << y;
            }
    }
}

// An entry with 32 bits per pixel uses its own alpha unless every alpha byte is zero; only then
// does the AND mask apply.
TEST(Icon, ThirtyTwoBitImagesUseTheirOwnAlpha)
{
    struct Case {
        const char* name;
        uint32_t first, second;  // the two pixels, alpha in the top byte
        bool omitMask;
        uint32_t wantFirst, wantSecond;
    };
    // The mask marks the first pixel transparent.
    const Case cases[] = {
        {"alpha present: the mask is ignored", 0x00112233, 0x80445566, false, 0x00112233, 0x80445566},
        {"alpha all zero: the mask decides", 0x00112233, 0x00445566, false, 0x00000000, 0xFF445566},
        {"alpha all zero and no mask: opaque", 0x00112233, 0x00445566, true, 0xFF112233, 0xFF445566},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A 2 x 1 image, so the mask is exactly the two bits {1, 0} given below.
        IconImageSpec img = iconImage(2, 1, 32, 0);
        img.bmp.pixels = {c.first, c.second};
        img.mask = {1, 0};
        img.omitMask = c.omitMask;
        // A PNG follows (and is not chosen): a mask read past the image would
        // find the signature's set bits there.
        auto r = decodeIcon(makeIcon({img, pngIconImage(100, 100, 0)}));
        ASSERT_TRUE(r.ok()) << errorOf(r);
        EXPECT_TRUE(r.value().image.hasAlpha);
        EXPECT_EQ(r.value().image.pixel(0, 0), c.wantFirst);
        EXPECT_EQ(r.value().image.pixel(1, 0), c.wantSecond);
    }
}

TEST(Icon, PngImageIsHandedBackAsItsBytes)
{
    const std::vector<uint8_t> file =
        makeIcon({iconImage(16, 16, 8, 0xFF0000), pngIconImage(32, 32, 0x8000FF00)});
    const std::vector<uint8_t> png = makePng(32, 32, 0x8000FF00);
    auto r = decodeIcon(file);
    ASSERT_TRUE(r.ok()) << errorOf(r);
    // A PNG entry yields no decoded pixels; width and height still come from the PNG itself.
    EXPECT_TRUE(r.value().image.empty());
    EXPECT_EQ(r.value().width, 32);
    EXPECT_EQ(r.value().height, 32);
    const std::span<const uint8_t> got = r.value().png;
    ASSERT_EQ(got.size(), png.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), png.begin()));
    // The two bounds checks prove the span points inside the caller's buffer, so `file` must
    // outlive the result.
    EXPECT_GE(got.data(), file.data());  // a view into the file, not a copy
    EXPECT_LE(got.data() + got.size(), file.data() + file.size());

    // The directory's byte can only say 0 for sizes beyond 255; the PNG knows.
    IconImageSpec big = pngIconImage(300, 260, 0xFF0000FF);
    auto large = decodeIcon(makeIcon({big}));
    ASSERT_TRUE(large.ok()) << errorOf(large);
    EXPECT_EQ(large.value().width, 300);
    EXPECT_EQ(large.value().height, 260);
}

// Rules traced by the cases: an exact size match wins, then the most colours by the DIB's bit
// count, and ties go to the first in the file. With no exact match the nearest size wins, and an
// equal distance goes to the larger one (16 and 48 are both 16 from 32, so 48). For a standard
// size of 200, 256 is 56 away and 48 is 152 away.
TEST(Icon, ChoosesTheImageThatFitsTheStandardSize)
{
    struct Entry {
        int size;
        int bitCount;
        bool png = false;
        std::optional<uint16_t> dirBitCount = std::nullopt;
    };
    struct Case {
        const char* name;
        int standardSize;
        std::vector<Entry> entries;
        size_t want;
    };
    const Case cases[] = {
        {"32 x 32 with the most colours", 32, {{16, 32}, {32, 4}, {32, 8}, {32, 32}, {48, 32}, {32, 24}}, 3},
        {"the deepest first in the file", 32, {{32, 32}, {32, 8}, {32, 1}}, 0},
        {"nearest size when there is no 32", 32, {{16, 32}, {24, 8}, {64, 32}}, 1},
        {"the larger of two as far off", 32, {{16, 32}, {48, 4}}, 1},
        {"other standard size", 16, {{32, 32}, {16, 4}, {48, 32}}, 1},
        {"256 stored as 0", 200, {{48, 32}, {256, 32}}, 1},
        {"the DIB's own bit count, not the directory's", 32, {{32, 8, false, 1}, {32, 4, false, 32}}, 0},
        {"directory bit count 0", 32, {{32, 4, false, 0}, {32, 24, false, 0}, {32, 8, false, 0}}, 1},
        {"a PNG among bitmaps", 32, {{32, 8}, {32, 32, true}, {16, 32}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IconSpec spec;
        for (size_t i = 0; i < c.entries.size(); ++i) {
            const Entry& e = c.entries[i];
            // Multiples of 0x102030 give each entry a different colour, so the first pixel shows
            // which one was decoded.
            const uint32_t colour = 0x102030u * uint32_t(i + 1);  // tells the entries apart
            IconImageSpec img = e.png ? pngIconImage(e.size, e.size, 0xFF000000 | colour)
                                      : iconImage(e.size, e.size, e.bitCount, colour);
            img.dirBitCount = e.dirBitCount;
            spec.images.push_back(img);
        }
        auto r = decodeIcon(makeIcon(spec), c.standardSize);
        ASSERT_TRUE(r.ok()) << errorOf(r);
        const Entry& want = c.entries[c.want];
        EXPECT_EQ(r.value().width, want.size);
        if (want.png) {
            EXPECT_EQ(r.value().png.size(), spec.images[c.want].png.size());
        } else {
            ASSERT_FALSE(r.value().image.empty());
            // The chosen image's pixel is its colour with alpha 0xFF.
            EXPECT_EQ(r.value().image.pixel(0, 0), 0xFF000000 | 0x102030u * uint32_t(c.want + 1));
        }
    }
}

// Planes set to 3 break only the 16 x 16 image: choosing 32 never reads it, while choosing 16
// reports it.
TEST(Icon, OnlyTheChosenImageIsDecoded)
{
    // A broken 16 x 16 image beside a good 32 x 32 one.
    IconImageSpec broken = iconImage(16, 16, 4, 0xFF0000);
    broken.bmp.planes = 3;
    const std::vector<uint8_t> file = makeIcon({broken, iconImage(32, 32, 4, 0x0000FF)});
    auto fine = decodeIcon(file, 32);
    ASSERT_TRUE(fine.ok()) << errorOf(fine);
    EXPECT_EQ(fine.value().image.pixel(5, 5), 0xFF0000FF);
    EXPECT_EQ(errorOf(decodeIcon(file, 16)), formats::kInvalidIcon);
}

TEST(Icon, AHugeImageIsDecodedNoLargerThanTheIconNeeds)
{
    // 16384 x 16384 at one bit (32 MiB of bits, no mask): blocks of 1,000
    // pixels in two colours. Decoded whole it took 1 GiB, and twice that drawn.
    constexpr int kSide = 16384;
    // 16384 is a multiple of 32, so a 1-bit row of 2048 bytes needs no padding.
    constexpr size_t kStride = kSide / 8;
    auto bit = [](int x, int y) { return (x / 1000 + y / 1000) & 1; };
    IconImageSpec huge;
    huge.bmp.width = huge.bmp.height = kSide;
    huge.bmp.bitCount = 1;
    huge.bmp.palette = {0x102030, 0xA0B0C0};
    huge.omitMask = true;
    huge.bmp.bits.resize(kStride * kSide);
    std::vector<uint8_t> rows[2] = {std::vector<uint8_t>(kStride), std::vector<uint8_t>(kStride)};
    // `rows[0]` serves block-rows where `y / 1000` is even and sets the bits of odd x-blocks;
    // `rows[1]` is its inverse. Bits fill each byte from its top bit first.
    for (int x = 0; x < kSide; ++x)
        for (int startsOdd = 0; startsOdd < 2; ++startsOdd)
            if (((x / 1000) & 1) != startsOdd) rows[startsOdd][size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
    for (int y = 0; y < kSide; ++y)  // stored bottom row first
        std::copy(rows[(y / 1000) & 1].begin(), rows[(y / 1000) & 1].end(),
                  huge.bmp.bits.begin() + std::ptrdiff_t(size_t(kSide - 1 - y) * kStride));
    const std::vector<uint8_t> file = makeIcon({huge});
    // Empties the spec's own copy of the bits, leaving only `file` holding them.
    huge.bmp.bits = {};

    const std::pair<int, int> sizes[] = {{32, 256}, {16, 256}, {300, 300}};  // standard size, side decoded
    for (const auto& [standard, side] : sizes) {
        SCOPED_TRACE(standard);
        resetLargestAllocation();
        // Resetting both counters right before the call limits the measurement to the decode
        // alone.
        resetAllocationCounts();
        auto r = decodeIcon(file, standard);
        ASSERT_TRUE(r.ok()) << errorOf(r);
        // Under 1 MiB per allocation and 2 MiB held at once, far below the 32 MiB of source bits,
        // so rows must be sampled rather than unpacked whole.
        EXPECT_LT(largestAllocation(), size_t(1) << 20);
        EXPECT_LT(peakHeldBytes(), size_t(2) << 20);
        // `width` and `height` report the stored image's size even though `image` is reduced.
        EXPECT_EQ(r.value().width, kSide) << "the image's own size";
        EXPECT_EQ(r.value().height, kSide);
        const formats::Image& img = r.value().image;
        ASSERT_EQ(img.width, side);
        ASSERT_EQ(img.height, side);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                // Each output pixel samples the source at the centre of its span: at side 256, x =
                // 0 gives 1 * 16384 / 512 = 32 and x = 1 gives 96.
                const int sx = (2 * x + 1) * kSide / (2 * side), sy = (2 * y + 1) * kSide / (2 * side);
                ASSERT_EQ(img.pixel(x, y), bit(sx, sy) ? 0xFFA0B0C0u : 0xFF102030u) << x << "," << y;
            }
    }
}

// When a large image is reduced, the mask must be sampled at the same source points as the colour.
TEST(Icon, AShrunkImageTakesItsMaskAtThePixelsItKeeps)
{
    struct Case {
        const char* name;
        int width, height;
        bool topDown;
        int side;  // of the image decoded, at the standard size of 32
    };
    const Case cases[] = {
        {"600 x 520", 600, 520, false, 256},
        {"600 x 520 top-down", 600, 520, true, 256},
        {"256 x 200, kept whole", 256, 200, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IconImageSpec spec = iconImage(c.width, c.height, 4, 0);
        spec.bmp.palette = vgaPalette();
        spec.bmp.topDown = c.topDown;
        auto index = [](int x, int y) { return uint32_t(x / 3 + y) % 16; };
        auto masked = [](int x, int y) { return (x * 7 + y * 3) % 5 == 0; };
        spec.bmp.paint(index);
        spec.mask.resize(size_t(c.width) * size_t(c.height));
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) spec.mask[size_t(y) * size_t(c.width) + size_t(x)] = masked(x, y);
        auto r = decodeIcon(makeIcon({spec}), 32);
        ASSERT_TRUE(r.ok()) << errorOf(r);
        const formats::Image& img = r.value().image;
        // A side of 0 means no reduction, so the expected size is the DIB's own; 600 x 520 is
        // reduced to 256 on both axes, not in proportion.
        const int w = c.side ? c.side : c.width, h = c.side ? c.side : c.height;
        ASSERT_EQ(img.width, w);
        ASSERT_EQ(img.height, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // For 600 wide reduced to 256, x = 0 samples source column 600 / 512 = 1 and x = 1
                // samples 1800 / 512 = 3.
                const int sx = (2 * x + 1) * c.width / (2 * w), sy = (2 * y + 1) * c.height / (2 * h);
                const uint32_t want = masked(sx, sy) ? 0u : 0xFF000000u | spec.bmp.palette[index(sx, sy)];
                ASSERT_EQ(img.pixel(x, y), want) << x << "," << y;
            }
    }
}

}  // namespace

// `listIcon` reports each entry's size and depth from its own data (DIB header or PNG), ignoring
// the directory's wrong width and bit count. `decodeIconImage` decodes exactly the entry at the
// given index.
TEST(Icon, EveryImageIsListedAndDecodedByItsIndex)
{
    IconImageSpec wrongDirectory = iconImage(48, 24, 8, 0x0000FF);
    wrongDirectory.dirWidth = 16;  // the DIB's own size and depth count
    wrongDirectory.dirBitCount = 1;
    const std::vector<uint8_t> file =
        makeIcon({iconImage(16, 16, 4, 0xFF0000), wrongDirectory, pngIconImage(300, 260, 0x8000FF00)});
    auto list = formats::listIcon(file);
    ASSERT_TRUE(list.ok()) << list.error().message();
    struct Want {
        int width, height, depth;
        bool png;
        uint32_t centre;  // 0 for the PNG, which the caller decodes
    };
    const Want want[] = {{16, 16, 4, false, 0xFFFF0000}, {48, 24, 8, false, 0xFF0000FF}, {300, 260, 32, true, 0}};
    ASSERT_EQ(list.value().size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        const formats::IconEntry& e = list.value()[i];
        EXPECT_EQ(e.width, want[i].width);
        EXPECT_EQ(e.height, want[i].height);
        EXPECT_EQ(e.depth, want[i].depth);
        EXPECT_EQ(e.png, want[i].png);
        auto image = formats::decodeIconImage(file, i);
        ASSERT_TRUE(image.ok()) << errorOf(image);
        EXPECT_EQ(image.value().width, want[i].width);
        if (want[i].png) {
            EXPECT_EQ(image.value().png.size(), makePng(300, 260, 0x8000FF00).size());
        } else {
            ASSERT_EQ(image.value().image.width, want[i].width);
            // The centre pixel separates the two bitmap entries by their painted colour.
            EXPECT_EQ(image.value().image.pixel(want[i].width / 2, want[i].height / 2), want[i].centre);
        }
    }
    // Index 3 is one past the three entries and is reported as an invalid icon.
    EXPECT_EQ(errorOf(formats::decodeIconImage(file, 3)), formats::kInvalidIcon);
    // A broken directory lists nothing, with decodeIcon's error.
    EXPECT_EQ(formats::listIcon(patched(file, kType, 2, 2)).error().message(), errorOf(decodeIcon(patched(file, kType, 2, 2))));
}
