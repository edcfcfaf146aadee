// ICC profiles embedded in V5 headers.
#include "formats/bitmap/Bitmap.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "tests/formats/bitmap/BitmapChecks.h"
#include "tests/support/AllocationProbe.h"
#include "tests/support/BitmapBuilder.h"

namespace {

using namespace bitmaptests;
using namespace testsupport;
using formats::decodeBitmap;

// Channels within 2 of each other.
bool nearColour(uint32_t a, uint32_t b)
{
    // Walks the four bytes at shifts 0, 8, 16 and 24, alpha included, and fails on the first byte
    // that differs by more than 2. So 0xFF00FF00 against 0xFF02FD00 passes, while 0xFF00FF03 does
    // not.
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 2) return false;
    return true;
}

TEST(BitmapProfile, AnEmbeddedProfileConvertsToSrgb)
{
    // The profile's primaries are sRGB's with red and green swapped: the
    // stored red is shown green.
    const std::vector<uint8_t> swapped = iccProfile(IccProfile::RedGreenSwapped);
    // Builds one 5 x 3 pattern at every depth: pixel (x, y) gets colour (x + y) % 3 of red, blue
    // and grey. At 8 bits or less the colour comes through the colour table, above that as a
    // direct value, so a single table of expected colours serves all cases.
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
    // Stored red is expected as green, while blue and grey stay as they are, with full alpha. For
    // example, (1, 0) holds colour 1, blue, and is expected as 0xFF0000FF.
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
        // Used for a whole file, a packed DIB, and separate info and bits, so the profile must be
        // applied whichever way the header reaches the decoder.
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
        // 2 x 3 keeps every row and two of the five columns. Column x is expected from source
        // column (2x + 1) * 5 / 4, so x = 0 reads 1 and x = 1 reads 3.
        formats::ShrinkSink shrink(2, 3);
        ASSERT_TRUE(formats::decodeBitmap(makeBmp(s), shrink).ok());
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 2; ++x) EXPECT_EQ(shrink.image.pixel(x, y), whole.value().pixel((2 * x + 1) * 5 / 4, y));
    }

    // An sRGB profile changes nothing.
    BmpSpec same = picture(24, kBiRgb);
    // Pixel (0, 0) holds colour 0, red, and pixel (2, 0) holds colour 2, grey; both must come out
    // as stored.
    same.profile = iccProfile(IccProfile::Srgb);
    auto r = decodeBitmap(makeBmp(same));
    ASSERT_TRUE(r.ok()) << errorOf(r);
    EXPECT_TRUE(nearColour(r.value().pixel(0, 0), 0xFFFF0000));
    EXPECT_TRUE(nearColour(r.value().pixel(2, 0), 0xFF808080));
}

TEST(BitmapProfile, ABrokenOrLyingProfileIsIgnored)
{
    // Three direct colours. Every case below must decode them unchanged, as if no profile were
    // there.
    BmpSpec s = solidBmp(3, 1, 0);
    s.header = BmpHeader::V5;
    s.pixels = {0xFF0000, 0x00FF00, 0x123456};
    const std::vector<uint32_t> plain = {0xFFFF0000, 0xFF00FF00, 0xFF123456};
    std::vector<uint8_t> junk(600);
    // A fixed pattern, i * 37 + 11 taken modulo 256, so the case repeats exactly.
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = uint8_t(i * 37 + 11);
    std::vector<uint8_t> lyingTags = iccProfile(IccProfile::RedGreenSwapped);
    lyingTags[131] = 0xFF;  // a tag count of thousands, their entries past the end
    lyingTags[130] = 0xFF;
    // Half of a real profile, so data its header points to may lie past the cut.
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
        // Patches go on the built file at the file offsets listed above, overwriting values that
        // makeBmp wrote consistently.
        for (const Patch& p : c.patches) file = patched(file, {p});
        auto r = decodeBitmap(file);
        ASSERT_TRUE(r.ok()) << errorOf(r);
        // A refused profile must not fail the decode; the colours stay unconverted.
        EXPECT_TRUE(samePixels(r.value(), 3, 1, plain));
    }
}

}  // namespace
