/*
 * Builds icon files in memory for tests. makeIcon writes a six-byte header, one sixteen-byte
 * directory entry per image, and then each image body in the same order. A body is either the
 * caller's PNG bytes or a DIB that iconDib makes from the image's BmpSpec. Directory fields are
 * computed from the images unless the spec overrides them, so a test can set any field to a value
 * the images do not match. makePng writes a complete PNG by hand: raw rows in stored deflate
 * blocks, an Adler-32 trailer, and chunks each closed by a CRC.
 */
#include "tests/support/IconBuilder.h"

#include "tests/support/Bytes.h"

#include <algorithm>
#include <array>

namespace testsupport {
namespace {

void putBe32(std::vector<uint8_t>& out, uint32_t v)
{
    // Most significant byte first, the order PNG uses for its integers.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

uint32_t crc32(const uint8_t* p, size_t n)
{
    // A table-driven CRC-32 with the reflected polynomial, built once on the first call. The value
    // is inverted before and after, so an empty input gives 0.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// The length field counts only the data. The CRC covers the four type bytes and the data but not
// the length, which is why start is taken after the length is written.
void putChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data)
{
    putBe32(out, uint32_t(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putBe32(out, crc32(out.data() + start, out.size() - start));
}

// The DIB of an icon image: header with doubled height, colour bits, AND mask.
std::vector<uint8_t> iconDib(const IconImageSpec& img)
{
    const BmpSpec& s = img.bmp;
    BmpSpec doubled = s;
    doubled.height = s.height * 2;
    doubled.pixels.clear();
    DibParts parts = makeDibParts(doubled);  // header only; the bits come next
    const std::vector<uint8_t> colour = encodeBits(s);
    // Mask rows hold one bit a pixel, padded to 32 bits: a width of 20 gives (20 + 31) / 32 * 4 =
    // 4 bytes.
    const size_t stride = (size_t(s.width) + 31) / 32 * 4;
    std::vector<uint8_t> mask(img.omitMask ? 0 : stride * size_t(s.height), 0);
    if (!img.omitMask && !img.mask.empty())
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
                if (img.mask.at(size_t(y) * size_t(s.width) + size_t(x)))
                    mask[stride * size_t(s.topDown ? y : s.height - 1 - y) + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));

    std::vector<uint8_t> out = parts.info;
    const uint32_t sizeImage = uint32_t(colour.size() + mask.size());
    // The size counts colour bits and mask together. Headers smaller than the info header have no
    // such field and are left alone.
    if (headerBytes(s.header) >= int(formats::kInfoHeaderBytes))  // biSizeImage at 20
        for (int i = 0; i < 4; ++i) out.at(20 + size_t(i)) = uint8_t(sizeImage >> (8 * i));
    out.insert(out.end(), colour.begin(), colour.end());
    out.insert(out.end(), mask.begin(), mask.end());
    return out;
}

}  // namespace

IconImageSpec iconImage(int width, int height, int bitCount, uint32_t colour)
{
    IconImageSpec img;
    img.bmp = solidBmp(width, height, colour, bitCount);
    return img;
}

IconImageSpec pngIconImage(int width, int height, uint32_t argb)
{
    IconImageSpec img;
    img.bmp.width = width;
    img.bmp.height = height;
    img.bmp.bitCount = 32;
    img.png = makePng(width, height, argb);
    return img;
}

std::vector<uint8_t> makeIcon(const IconSpec& spec)
{
    std::vector<std::vector<uint8_t>> bodies;
    for (const IconImageSpec& img : spec.images) bodies.push_back(img.png.empty() ? iconDib(img) : img.png);

    std::vector<uint8_t> out;
    put16(out, spec.reserved);
    put16(out, spec.type);
    put16(out, spec.count.value_or(uint16_t(spec.images.size())));
    // Bodies follow the 6-byte header and 16 directory bytes per image, so with two images the
    // first body sits at 38.
    uint32_t offset = uint32_t(6 + 16 * spec.images.size());
    for (size_t i = 0; i < spec.images.size(); ++i) {
        const IconImageSpec& img = spec.images[i];
        const BmpSpec& s = img.bmp;
        // 256 and anything larger is stored as 0.
        out.push_back(img.dirWidth.value_or(uint8_t(s.width >= 256 ? 0 : s.width)));
        out.push_back(img.dirHeight.value_or(uint8_t(s.height >= 256 ? 0 : s.height)));
        // Colour count is 1 << bitCount below 8 bits (4 bits gives 16), otherwise 0.
        out.push_back(uint8_t(s.bitCount < 8 ? 1 << s.bitCount : 0));
        out.push_back(0);
        put16(out, 1);
        put16(out, img.dirBitCount.value_or(uint16_t(s.bitCount)));
        put32(out, img.dirBytes.value_or(uint32_t(bodies[i].size())));
        put32(out, img.dirOffset.value_or(offset));
        offset += uint32_t(bodies[i].size());
    }
    for (const auto& body : bodies) out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> makeIcon(const std::vector<IconImageSpec>& images)
{
    IconSpec spec;
    spec.images = images;
    return makeIcon(spec);
}

std::vector<uint8_t> makePng(int width, int height, uint32_t argb)
{
    std::vector<uint8_t> raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < width; ++x) {
            // 0xAARRGGBB is reordered to R, G, B, A, the byte order of colour type 6.
            raw.push_back(uint8_t(argb >> 16));
            raw.push_back(uint8_t(argb >> 8));
            raw.push_back(uint8_t(argb));
            raw.push_back(uint8_t(argb >> 24));
        }
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t pos = 0;
    // Stored blocks hold at most 65535 bytes each. The do-while writes one final block even for
    // empty data. Each block has a header byte with bit 0 set on the last block, then LEN and its
    // complement NLEN.
    do {
        const size_t n = std::min<size_t>(raw.size() - pos, 65535);
        z.push_back(pos + n == raw.size() ? 1 : 0);
        put16(z, uint32_t(n));
        put16(z, uint32_t(~n & 0xFFFF));
        z.insert(z.end(), raw.begin() + std::ptrdiff_t(pos), raw.begin() + std::ptrdiff_t(pos + n));
        pos += n;
    } while (pos < raw.size());
    // Adler-32 of the uncompressed rows, b in the high half, written big-endian after the last
    // block.
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    putBe32(z, b << 16 | a);

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    putBe32(ihdr, uint32_t(width));
    putBe32(ihdr, uint32_t(height));
    // Bit depth 8 and colour type 6, then compression, filter and interlace methods all 0.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    putChunk(out, "IHDR", ihdr);
    putChunk(out, "IDAT", z);
    putChunk(out, "IEND", {});
    return out;
}

}  // namespace testsupport
