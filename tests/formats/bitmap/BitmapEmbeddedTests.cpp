// BI_PNG and BI_JPEG: pictures of other formats in the bits.
#include "formats/bitmap/Bitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "tests/formats/bitmap/BitmapChecks.h"
#include "tests/support/AllocationProbe.h"
#include "tests/support/BitmapBuilder.h"

namespace {

using namespace bitmaptests;
using namespace testsupport;
using formats::decodeBitmap;

uint32_t be(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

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
    putBe32(out, 13);
    out.insert(out.end(), {'I', 'H', 'D', 'R'});
    putBe32(out, claimedW);
    putBe32(out, claimedH);
    out.insert(out.end(), {8, colourType, 0, 0, 0, 0, 0, 0, 0});
    if (trns) {
        putBe32(out, 2);
        out.insert(out.end(), {'t', 'R', 'N', 'S', 0, 0, 0, 0, 0, 0});
    }
    putBe32(out, uint32_t(8 + 4 * w * h));
    out.insert(out.end(), {'r', 'a', 'W', 'p'});
    putBe32(out, uint32_t(w));
    putBe32(out, uint32_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) putBe32(out, px(x, y));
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
    bool operator()(const formats::EmbeddedPicture& p, Image& out)
    {
        ++calls;
        last = p;
        const uint8_t* raw = nullptr;
        for (size_t at = 8; at + 8 <= p.bytes.size(); at += 12 + be(p.bytes.data() + at))
            if (std::memcmp(p.bytes.data() + at + 4, "raWp", 4) == 0) raw = p.bytes.data() + at + 8;
        if (!raw) return false;
        const int w = int(be(raw)), h = int(be(raw + 4));
        const int ow = reduce ? p.keepWidth : w, oh = reduce ? p.keepHeight : h;
        out = formats::makeImage(ow, oh);
        for (int y = 0; y < oh; ++y)
            for (int x = 0; x < ow; ++x) {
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
    s.bitCount = 0;
    s.compression = compression;
    s.bits = std::move(bits);
    return s;
}

TEST(BitmapEmbedded, PngAndJpegBitsGoThroughTheCallersDecoder)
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
        const formats::EmbeddedDecoder call = std::ref(decoder);
        auto r = decodeBitmap(makeBmp(s), call);
        ASSERT_TRUE(r.ok()) << errorOf(r);
        EXPECT_TRUE(samePixels(r.value(), 9, 7, want)) << "top row first, as PNG stores it";
        EXPECT_FALSE(r.value().hasAlpha);
        EXPECT_EQ(decoder.last.compression, kBiPng);
        EXPECT_EQ(decoder.last.bytes.size(), png.size());
        EXPECT_EQ(decoder.last.maxPixels, uint64_t(1) << 28);
        EXPECT_EQ(errorOf(decodeBitmap(makeBmp(s))), formats::kInvalidBitmap) << "no decoder, no picture";

        // Through decodeDib with the options' decoder, bits after junk cut by biSizeImage.
        DibParts parts = makeDibParts(s);
        formats::DibOptions options;
        options.embedded = call;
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
            out = formats::makeImage(p.width, p.height);
            std::fill_n(out.pixels.get(), size_t(p.width) * size_t(p.height), 0xFF123456u);
            return true;
        }
    } solid;
    auto r = decodeBitmap(makeBmp(embeddedSpec(kBiJpeg, jpeg, 3, 5)), std::ref(solid));
    ASSERT_TRUE(r.ok()) << errorOf(r);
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
        EXPECT_EQ(errorOf(decodeBitmap(makeBmp(embeddedSpec(b.compression, b.bits, 9, 7)), std::ref(decoder))),
                  formats::kInvalidBitmap);
    }
}

TEST(BitmapEmbedded, AnEmbeddedPictureIsKeptAsTheSinkKeepsIt)
{
    // 300 x 200 shrunk to 40 x 40: decoded whole or reduced by the decoder,
    // the sink keeps the same pixels.
    auto colour = [](int x, int y) { return 0xFF000000u | uint32_t(x) << 16 | uint32_t(y) << 8 | uint32_t(x ^ y); };
    const std::vector<uint8_t> file = makeBmp(embeddedSpec(kBiPng, fakePng(300, 200, 2, 300, 200, colour), 300, 200));
    StandIn whole;
    formats::ShrinkSink shrunk(40, 40);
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
    EXPECT_EQ(whole.last.keepWidth, 300) << "a sink that keeps pixels in place wants them all";
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) ASSERT_EQ(regions.parts[0].pixel(x, y), colour(10 + x, 20 + y));

    // A header that claims 100000 x 100000: refused whole before the decoder
    // is asked; shrunk, the decoder is asked for the kept size only.
    const std::vector<uint8_t> huge = makeBmp(embeddedSpec(kBiPng, fakePng(100000, 100000, 2, 4, 4, colour), 4, 4));
    StandIn asked;
    resetLargestAllocation();
    EXPECT_EQ(errorOf(decodeBitmap(huge, std::ref(asked))), formats::kInvalidBitmap);
    EXPECT_EQ(asked.calls, 0);
    EXPECT_LT(largestAllocation(), size_t(1) << 20);
    asked.reduce = true;
    formats::ShrinkSink cell(40, 40);
    ASSERT_TRUE(formats::decodeBitmap(huge, cell, std::ref(asked)).ok());
    EXPECT_EQ(asked.last.keepWidth, 40);
    EXPECT_EQ(asked.last.width, 100000);
    EXPECT_LT(largestAllocation(), size_t(1) << 20);
    EXPECT_EQ(cell.sourceWidth, 100000);
}

}  // namespace
