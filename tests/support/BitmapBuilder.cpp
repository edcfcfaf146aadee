#include "tests/support/BitmapBuilder.h"

#include "tests/support/Bytes.h"

#include "formats/Image.h"

#include <bit>
#include <fstream>
#include <stdexcept>

namespace testsupport {
namespace {

bool isBitfields(const BmpSpec& s)
{
    return s.compression == kBiBitfields || s.compression == kBiAlphaBitfields;
}

std::array<uint32_t, 4> masksOf(const BmpSpec& s)
{
    if (s.masks) return *s.masks;
    if (!isBitfields(s)) return {};
    if (s.bitCount == 16) return {0xF800, 0x07E0, 0x001F, 0};
    return {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
}

// An 8-bit channel put into a bit field, rounded.
uint32_t toField(uint32_t c8, uint32_t mask)
{
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const uint64_t max = mask >> shift;
    return uint32_t((uint64_t(c8) * max + 127) / 255) << shift & mask;
}

uint32_t packPixel(const BmpSpec& s, uint32_t c)
{
    std::array<uint32_t, 4> m = masksOf(s);
    if (s.bitCount == 16 && !isBitfields(s)) m = {0x7C00, 0x03E0, 0x001F, 0};
    return toField((c >> 16) & 0xFF, m[0]) | toField((c >> 8) & 0xFF, m[1]) | toField(c & 0xFF, m[2]) |
           toField(c >> 24, m[3]);
}

uint64_t strideOf(const BmpSpec& s)
{
    return (uint64_t(s.width) * s.bitCount + 31) / 32 * 4;
}

std::vector<uint8_t> rawBits(const BmpSpec& s)
{
    const size_t stride = size_t(strideOf(s));
    std::vector<uint8_t> out(stride * size_t(s.height), 0);
    for (int y = 0; y < s.height; ++y) {
        uint8_t* row = out.data() + stride * size_t(s.topDown ? y : s.height - 1 - y);
        for (int x = 0; x < s.width; ++x) {
            const uint32_t v = s.at(x, y);
            switch (s.bitCount) {
            case 1: row[x / 8] |= uint8_t((v & 1) << (7 - x % 8)); break;
            case 4: row[x / 2] |= uint8_t((v & 15) << (x % 2 ? 0 : 4)); break;
            case 8: row[x] = uint8_t(v); break;
            case 16: {
                const uint32_t p = packPixel(s, v);
                row[2 * x] = uint8_t(p);
                row[2 * x + 1] = uint8_t(p >> 8);
                break;
            }
            case 24:
                row[3 * x] = uint8_t(v);
                row[3 * x + 1] = uint8_t(v >> 8);
                row[3 * x + 2] = uint8_t(v >> 16);
                break;
            case 32: {
                const uint32_t p = s.compression == kBiRgb ? v : packPixel(s, v);
                for (int i = 0; i < 4; ++i) row[4 * x + i] = uint8_t(p >> (8 * i));
                break;
            }
            default: break;  // a bit count under test: leave the bits zero
            }
        }
    }
    return out;
}

// RLE streams, bottom row first: equal neighbours as encoded runs, other
// stretches of three or more as absolute runs.
std::vector<uint8_t> rleBits(const BmpSpec& s)
{
    const bool four = s.compression == kBiRle4;
    const uint32_t limit = four ? 15 : 255;
    std::vector<uint8_t> out;
    for (int row = 0; row < s.height; ++row) {
        const int y = s.height - 1 - row;
        auto px = [&](int x) { return s.at(x, y) & limit; };
        int x = 0;
        while (x < s.width) {
            int run = 1;
            while (x + run < s.width && run < 255 && px(x + run) == px(x)) ++run;
            if (run >= 2) {
                out.push_back(uint8_t(run));
                out.push_back(uint8_t(four ? px(x) << 4 | px(x) : px(x)));
                x += run;
                continue;
            }
            int lit = 1;
            while (x + lit < s.width && lit < 255 && (x + lit + 1 >= s.width || px(x + lit) != px(x + lit + 1))) ++lit;
            if (lit < 3) {
                for (int i = 0; i < lit; ++i) {
                    out.push_back(1);
                    out.push_back(uint8_t(four ? px(x + i) << 4 : px(x + i)));
                }
            } else {
                out.push_back(0);
                out.push_back(uint8_t(lit));
                std::vector<uint8_t> data;
                for (int i = 0; i < lit; ++i) {
                    if (!four)
                        data.push_back(uint8_t(px(x + i)));
                    else if (i % 2 == 0)
                        data.push_back(uint8_t(px(x + i) << 4));
                    else
                        data.back() |= uint8_t(px(x + i));
                }
                if (data.size() % 2) data.push_back(0);
                out.insert(out.end(), data.begin(), data.end());
            }
            x += lit;
        }
        out.push_back(0);
        out.push_back(row + 1 == s.height ? 1 : 0);
    }
    return out;
}

std::vector<uint8_t> infoPart(const BmpSpec& s, size_t bitsSize)
{
    std::vector<uint8_t> out;
    const int size = headerBytes(s.header);
    const uint16_t planes = s.planes.value_or(1);
    const std::array<uint32_t, 4> masks = masksOf(s);
    const uint32_t full = s.bitCount <= 8 ? 1u << s.bitCount : 0;
    const uint32_t clrUsed =
        s.clrUsed.value_or(s.palette.size() < full || full == 0 ? uint32_t(s.palette.size()) : 0);

    put32(out, uint32_t(size));
    if (s.header == BmpHeader::Core) {
        put16(out, uint32_t(s.width));
        put16(out, uint32_t(s.height));
        put16(out, planes);
        put16(out, uint32_t(s.bitCount));
    } else {
        put32(out, uint32_t(s.width));
        put32(out, uint32_t(s.topDown ? -s.height : s.height));
        put16(out, planes);
        put16(out, uint32_t(s.bitCount));
        if (size >= 40) {
            put32(out, s.compression);
            put32(out, uint32_t(bitsSize));
            put32(out, 2835);
            put32(out, 2835);
            put32(out, clrUsed);
            put32(out, 0);
        }
        if (size >= 52 && s.header != BmpHeader::Os2) {
            for (int i = 0; i < (size >= 56 ? 4 : 3); ++i) put32(out, masks[size_t(i)]);
        }
        out.resize(size_t(size), 0);
        if (s.header == BmpHeader::V4 || s.header == BmpHeader::V5) out[56] = 's', out[57] = 'R', out[58] = 'G', out[59] = 'B';
        if (s.header == BmpHeader::Info && isBitfields(s)) {
            for (int i = 0; i < (s.compression == kBiAlphaBitfields ? 4 : 3); ++i) put32(out, masks[size_t(i)]);
        }
    }
    std::vector<uint32_t> palette = s.palette;
    const bool noClrUsed = s.header == BmpHeader::Core || s.header == BmpHeader::Os2Short;
    if (noClrUsed && palette.size() < full) palette.resize(full, 0);  // no field to say fewer
    for (uint32_t c : palette) {
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
        out.push_back(uint8_t(c >> 16));
        if (s.header != BmpHeader::Core) out.push_back(0);
    }
    return out;
}

}  // namespace

int headerBytes(BmpHeader kind)
{
    switch (kind) {
    case BmpHeader::Core: return 12;
    case BmpHeader::Os2Short: return 16;
    case BmpHeader::Info: return 40;
    case BmpHeader::V2: return 52;
    case BmpHeader::V3: return 56;
    case BmpHeader::Os2: return 64;
    case BmpHeader::V4: return 108;
    case BmpHeader::V5: return 124;
    }
    return 40;
}

BmpSpec& BmpSpec::fill(uint32_t value)
{
    pixels.assign(size_t(width) * size_t(height), value);
    return *this;
}

BmpSpec& BmpSpec::set(int x, int y, uint32_t value)
{
    if (pixels.empty()) pixels.assign(size_t(width) * size_t(height), 0);
    pixels.at(size_t(y) * size_t(width) + size_t(x)) = value;
    return *this;
}

BmpSpec& BmpSpec::paint(const std::function<uint32_t(int x, int y)>& f)
{
    pixels.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[size_t(y) * size_t(width) + size_t(x)] = f(x, y);
    return *this;
}

uint32_t BmpSpec::at(int x, int y) const
{
    return pixels.empty() ? 0 : pixels.at(size_t(y) * size_t(width) + size_t(x));
}

BmpSpec solidBmp(int width, int height, uint32_t colour, int bitCount)
{
    BmpSpec s;
    s.width = width;
    s.height = height;
    s.bitCount = bitCount;
    if (bitCount <= 8) {
        s.palette = {colour};
        s.fill(0);
    } else {
        s.fill(colour);
    }
    return s;
}

std::vector<uint32_t> vgaPalette()
{
    return {std::begin(formats::kStandardPalette), std::end(formats::kStandardPalette)};
}

std::vector<uint8_t> encodeBits(const BmpSpec& spec)
{
    if (!spec.bits.empty()) return spec.bits;
    if (spec.compression == kBiRle8 || spec.compression == kBiRle4) return rleBits(spec);
    return rawBits(spec);
}

DibParts makeDibParts(const BmpSpec& spec)
{
    DibParts parts;
    parts.bits = encodeBits(spec);
    parts.info = infoPart(spec, parts.bits.size());
    return parts;
}

std::vector<uint8_t> makePackedDib(const BmpSpec& spec)
{
    DibParts parts = makeDibParts(spec);
    parts.info.insert(parts.info.end(), parts.bits.begin(), parts.bits.end());
    return parts.info;
}

std::vector<uint8_t> makeBmp(const BmpSpec& spec)
{
    const DibParts parts = makeDibParts(spec);
    const uint32_t bitsAt = uint32_t(14 + parts.info.size() + spec.gap);
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    put32(out, uint32_t(bitsAt + parts.bits.size()));
    put32(out, 0);
    put32(out, spec.offBits.value_or(bitsAt));
    out.insert(out.end(), parts.info.begin(), parts.info.end());
    out.resize(out.size() + spec.gap, 0);
    out.insert(out.end(), parts.bits.begin(), parts.bits.end());
    return out;
}

void writeFile(const std::filesystem::path& path, std::span<const uint8_t> bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace testsupport
