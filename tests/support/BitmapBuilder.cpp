/*
 * Builds BMP files and DIBs in memory from a BmpSpec. encodeBits chooses the pixel stream:
 * explicit bits, RLE4, RLE8 or RLE24 runs, 1-D Huffman codes, or raw rows padded to four bytes.
 * infoPart then writes a header of the size its kind asks for, with masks and a colour table.
 * makeDibParts joins the two and, for a V5 header with a profile, appends the profile after the
 * bits and patches its offset into the header. makeBmp puts the 14-byte file header in front;
 * makePackedDib simply concatenates the parts. Pixels are read through BmpSpec::at, which gives 0
 * when no pixels are set.
 */
#include "tests/support/BitmapBuilder.h"

#include "tests/support/Bytes.h"

#include "formats/Image.h"

#include <lcms2.h>

#include <bit>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace testsupport {
namespace {

bool isBitfields(const BmpSpec& s)
{
    return s.compression == kBiBitfields || s.compression == kBiAlphaBitfields;
}

std::array<uint32_t, 4> masksOf(const BmpSpec& s)
{
    // Explicit masks win even when the compression is not bitfields; otherwise a non-bitfield spec
    // has all-zero masks.
    if (s.masks) return *s.masks;
    if (!isBitfields(s)) return {};
    if (s.bitCount == 16) return {0xF800, 0x07E0, 0x001F, 0};
    return {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
}

// An 8-bit channel put into a bit field, rounded.
uint32_t toField(uint32_t c8, uint32_t mask)
{
    if (mask == 0) return 0;
    // mask 0x07E0 gives shift 5 and max 63; c8 255 gives (16065+127)/255 = 63, stored as 0x7E0,
    // and c8 128 gives 8191/255 = 32.
    const int shift = std::countr_zero(mask);
    const uint64_t max = mask >> shift;
    // Adding 127 before dividing by 255 rounds to the nearest step rather than down.
    return uint32_t((uint64_t(c8) * max + 127) / 255) << shift & mask;
}

uint32_t packPixel(const BmpSpec& s, uint32_t c)
{
    std::array<uint32_t, 4> m = masksOf(s);
    // Plain 16-bit pixels always pack as 5-5-5, whatever s.masks holds.
    if (s.bitCount == 16 && !isBitfields(s)) m = {0x7C00, 0x03E0, 0x001F, 0};
    return toField((c >> 16) & 0xFF, m[0]) | toField((c >> 8) & 0xFF, m[1]) | toField(c & 0xFF, m[2]) |
           toField(c >> 24, m[3]);
}

uint64_t strideOf(const BmpSpec& s)
{
    // Rows round up to whole 32-bit words: width 3 at 24 bits is 72 bits, (72+31)/32 = 3 words, so
    // 12 bytes.
    return (uint64_t(s.width) * s.bitCount + 31) / 32 * 4;
}

std::vector<uint8_t> rawBits(const BmpSpec& s)
{
    const size_t stride = size_t(strideOf(s));
    // Zero-filled, so the sub-byte cases can OR their bits in and the row padding stays zero.
    std::vector<uint8_t> out(stride * size_t(s.height), 0);
    for (int y = 0; y < s.height; ++y) {
        // Pixels are stored top row first; unless topDown, row y is written to stored row
        // height-1-y.
        uint8_t* row = out.data() + stride * size_t(s.topDown ? y : s.height - 1 - y);
        for (int x = 0; x < s.width; ++x) {
            const uint32_t v = s.at(x, y);
            switch (s.bitCount) {
            // The leftmost pixel takes the high bits: at 1 bit, x = 3 lands in bit 4.
            case 1: row[x / 8] |= uint8_t((v & 1) << (7 - x % 8)); break;
            case 2: row[x / 4] |= uint8_t((v & 3) << (6 - 2 * (x % 4))); break;
            case 4: row[x / 2] |= uint8_t((v & 15) << (x % 2 ? 0 : 4)); break;
            case 8: row[x] = uint8_t(v); break;
            case 16: {
                const uint32_t p = packPixel(s, v);
                row[2 * x] = uint8_t(p);
                row[2 * x + 1] = uint8_t(p >> 8);
                break;
            }
            case 24:
                // 0xRRGGBB becomes the bytes B, G, R.
                row[3 * x] = uint8_t(v);
                row[3 * x + 1] = uint8_t(v >> 8);
                row[3 * x + 2] = uint8_t(v >> 16);
                break;
            case 32: {
                // BI_RGB writes the value as it is, top byte included; other compressions pack it
                // through the masks.
                const uint32_t p = s.compression == kBiRgb ? v : packPixel(s, v);
                for (int i = 0; i < 4; ++i) row[4 * x + i] = uint8_t(p >> (8 * i));
                break;
            }
            case 64: {
                const uint32_t channel[4] = {v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24};  // B, G, R, A
                for (int i = 0; i < 4; ++i) {
                    // 8192 is 1.0: a channel of 255 gives 8192, and 128 gives (1048576+127)/255 =
                    // 4112.
                    const uint32_t fixed = (channel[i] * 8192 + 127) / 255;
                    row[8 * x + 2 * i] = uint8_t(fixed);
                    row[8 * x + 2 * i + 1] = uint8_t(fixed >> 8);
                }
                break;
            }
            default: break;  // a bit count under test: leave the bits zero
            }
        }
    }
    return out;
}

// RLE24 exists only in an OS/2 header; the same compression number in another header is written
// raw.
bool isRle24(const BmpSpec& s) { return s.compression == kOs2Rle24 && s.header == BmpHeader::Os2; }

bool isHuffman(const BmpSpec& s)
{
    // A 40-byte header is taken as Huffman only at 1 bit per pixel.
    return s.compression == kOs2Huffman1D && (s.header == BmpHeader::Os2 || (s.header == BmpHeader::Info && s.bitCount == 1));
}

void putPixel24(std::vector<uint8_t>& out, uint32_t c)
{
    out.push_back(uint8_t(c));
    out.push_back(uint8_t(c >> 8));
    out.push_back(uint8_t(c >> 16));
}

// RLE streams, bottom row first: equal neighbours as encoded runs, other
// stretches of three or more as absolute runs.
std::vector<uint8_t> rleBits(const BmpSpec& s)
{
    const bool four = s.compression == kBiRle4;
    const bool rgb = isRle24(s);
    // Pixel values are cut to what the stream can hold: 4-bit and 8-bit indexes, 24-bit colours.
    const uint32_t limit = four ? 15 : rgb ? 0xFFFFFF : 255;
    std::vector<uint8_t> out;
    for (int row = 0; row < s.height; ++row) {
        const int y = s.height - 1 - row;
        auto px = [&](int x) { return s.at(x, y) & limit; };
        int x = 0;
        while (x < s.width) {
            // An encoded run covers at most 255 equal pixels, since its count is one byte.
            int run = 1;
            while (x + run < s.width && run < 255 && px(x + run) == px(x)) ++run;
            if (run >= 2) {
                out.push_back(uint8_t(run));
                if (rgb)
                    putPixel24(out, px(x));
                else
                    out.push_back(uint8_t(four ? px(x) << 4 | px(x) : px(x)));
                x += run;
                continue;
            }
            // The literal stretch stops before a pair of equal neighbours so that the pair can
            // become a run: for 1, 2, 3, 3 it stops at lit 2, and the 3, 3 is then written as a
            // run of two.
            int lit = 1;
            while (x + lit < s.width && lit < 255 && (x + lit + 1 >= s.width || px(x + lit) != px(x + lit + 1))) ++lit;
            // An absolute run needs at least 3 pixels, because 0 followed by 0, 1 or 2 is an
            // escape; shorter stretches go out as runs of one.
            if (lit < 3) {
                for (int i = 0; i < lit; ++i) {
                    out.push_back(1);
                    if (rgb)
                        putPixel24(out, px(x + i));
                    else
                        out.push_back(uint8_t(four ? px(x + i) << 4 : px(x + i)));
                }
            } else {
                out.push_back(0);
                out.push_back(uint8_t(lit));
                std::vector<uint8_t> data;
                for (int i = 0; i < lit; ++i) {
                    if (rgb)
                        putPixel24(data, px(x + i));
                    else if (!four)
                        data.push_back(uint8_t(px(x + i)));
                    else if (i % 2 == 0)
                        data.push_back(uint8_t(px(x + i) << 4));
                    else
                        data.back() |= uint8_t(px(x + i));
                }
                // Absolute data is padded to an even number of bytes.
                if (data.size() % 2) data.push_back(0);
                out.insert(out.end(), data.begin(), data.end());
            }
            x += lit;
        }
        out.push_back(0);
        // Each row ends with 0,0; the last row ends with 0,1 instead.
        out.push_back(row + 1 == s.height ? 1 : 0);
    }
    return out;
}

// The modified Huffman codes, in order of their runs, as the encoder writes them.
const char* const kWhiteCodes =
    "00110101 000111 0111 1000 1011 1100 1110 1111 10011 10100 00111 01000 001000 000011 110100 110101 "
    "101010 101011 0100111 0001100 0001000 0010111 0000011 0000100 0101000 0101011 0010011 0100100 0011000 "
    "00000010 00000011 00011010 00011011 00010010 00010011 00010100 00010101 00010110 00010111 00101000 "
    "00101001 00101010 00101011 00101100 00101101 00000100 00000101 00001010 00001011 01010010 01010011 "
    "01010100 01010101 00100100 00100101 01011000 01011001 01011010 01011011 01001010 01001011 00110010 "
    "00110011 00110100";
const char* const kWhiteMakeUps =
    "11011 10010 010111 0110111 00110110 00110111 01100100 01100101 01101000 01100111 011001100 011001101 "
    "011010010 011010011 011010100 011010101 011010110 011010111 011011000 011011001 011011010 011011011 "
    "010011000 010011001 010011010 011000 010011011";
const char* const kBlackCodes =
    "0000110111 010 11 10 011 0011 0010 00011 000101 000100 0000100 0000101 0000111 00000100 00000111 "
    "000011000 0000010111 0000011000 0000001000 00001100111 00001101000 00001101100 00000110111 00000101000 "
    "00000010111 00000011000 000011001010 000011001011 000011001100 000011001101 000001101000 000001101001 "
    "000001101010 000001101011 000011010010 000011010011 000011010100 000011010101 000011010110 000011010111 "
    "000001101100 000001101101 000011011010 000011011011 000001010100 000001010101 000001010110 000001010111 "
    "000001100100 000001100101 000001010010 000001010011 000000100100 000000110111 000000111000 000000100111 "
    "000000101000 000001011000 000001011001 000000101011 000000101100 000001011010 000001100110 000001100111";
const char* const kBlackMakeUps =
    "0000001111 000011001000 000011001001 000001011011 000000110011 000000110100 000000110101 0000001101100 "
    "0000001101101 0000001001010 0000001001011 0000001001100 0000001001101 0000001110010 0000001110011 "
    "0000001110100 0000001110101 0000001110110 0000001110111 0000001010010 0000001010011 0000001010100 "
    "0000001010101 0000001011010 0000001011011 0000001100100 0000001100101";
const char* const kExtendedMakeUps =
    "00000001000 00000001100 00000001101 000000010010 000000010011 000000010100 000000010101 000000010110 "
    "000000010111 000000011100 000000011101 000000011110 000000011111";

std::vector<std::string> words(const char* list)
{
    std::istringstream in(list);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// One run of a colour: make-up codes of 2560 while more is left, one
// make-up code, then the terminating code.
void huffmanRun(std::string& out, int run, bool white)
{
    // The tables are split once, on the first call, and then kept.
    static const std::vector<std::string> wt = words(kWhiteCodes), wm = words(kWhiteMakeUps), bt = words(kBlackCodes),
                                          bm = words(kBlackMakeUps), ex = words(kExtendedMakeUps);
    // run 3000: the last extended code takes 2560, leaving 440; that uses make-up index 440/64-1 =
    // 5, then terminating code 56.
    while (run >= 2624) {
        out += ex.back();
        run -= 2560;
    }
    if (run >= 1792) {
        // run 2000 uses extended index (2000-1792)/64 = 3, then terminating code 2000%64 = 16.
        out += ex[size_t((run - 1792) / 64)];
        run %= 64;
    } else if (run >= 64) {
        // run 100 uses make-up index 0, then terminating code 36.
        out += (white ? wm : bm)[size_t(run / 64 - 1)];
        run %= 64;
    }
    out += (white ? wt : bt)[size_t(run)];
}

// Bottom row first; pixel 0 is white, any other black.
std::vector<uint8_t> huffmanBits(const BmpSpec& s)
{
    std::string bits;
    for (int row = 0; row < s.height; ++row) {
        const int y = s.height - 1 - row;
        if (s.endOfLines) bits += "0000" "000000000001";  // fill, then the code
        // Each row starts with a white run, which has length 0 and is written as such when the
        // first pixel is black.
        bool white = true;
        for (int x = 0; x < s.width;) {
            int run = 0;
            while (x + run < s.width && (s.at(x + run, y) == 0) == white) ++run;
            huffmanRun(bits, run, white);
            x += run;
            white = !white;
        }
    }
    // Rows are not aligned to bytes; the whole stream is packed as one bit string and only its
    // last byte is padded.
    return packBits(bits.c_str());
}

std::vector<uint8_t> infoPart(const BmpSpec& s, size_t bitsSize)
{
    std::vector<uint8_t> out;
    // headerSize is honoured only for the Os2 kind.
    const int size = s.header == BmpHeader::Os2 && s.headerSize ? *s.headerSize : headerBytes(s.header);
    const uint16_t planes = s.planes.value_or(1);
    const std::array<uint32_t, 4> masks = masksOf(s);
    // full is the number of entries the bit count allows, or 0 above 8 bits.
    const uint32_t full = s.bitCount <= 8 ? 1u << s.bitCount : 0;
    // At 4 bits a palette of 16 gives 0 and a palette of 3 gives 3; above 8 bits the palette size
    // is always used.
    const uint32_t clrUsed =
        s.clrUsed.value_or(s.palette.size() < full || full == 0 ? uint32_t(s.palette.size()) : 0);

    put32(out, uint32_t(size));
    if (s.header == BmpHeader::Core) {
        // The core header has 16-bit width and height fields.
        put16(out, uint32_t(s.width));
        put16(out, uint32_t(s.height));
        put16(out, planes);
        put16(out, uint32_t(s.bitCount));
    } else {
        put32(out, uint32_t(s.width));
        // A top-down picture stores its height negated.
        put32(out, uint32_t(s.topDown ? -s.height : s.height));
        put16(out, planes);
        put16(out, uint32_t(s.bitCount));
        // A short OS/2 header keeps the fields that fit.
        for (uint32_t field : {s.compression, uint32_t(bitsSize), 2835u, 2835u, clrUsed, 0u})
            if (int(out.size()) + 4 <= size) put32(out, field);
        // V2 and larger headers carry their masks inside: three at 52 bytes, four from 56 on. The
        // OS/2 header, though 64 bytes, gets none.
        if (size >= int(formats::kV2HeaderBytes) && s.header != BmpHeader::Os2) {
            for (int i = 0; i < (size >= int(formats::kV3HeaderBytes) ? 4 : 3); ++i) put32(out, masks[size_t(i)]);
        }
        // Any fields not written yet are left as zeros up to the header's size.
        out.resize(size_t(size), 0);
        // The colour space follows the V3 fields, the profile the V4 ones.
        constexpr size_t kCsType = formats::kV3HeaderBytes, kIntent = formats::kV4HeaderBytes;
        // V4 and V5 headers say 'sRGB' in the colour-space field just past the V3 fields.
        if (s.header == BmpHeader::V4 || s.header == BmpHeader::V5)
            out[kCsType] = 's', out[kCsType + 1] = 'R', out[kCsType + 2] = 'G', out[kCsType + 3] = 'B';
        if (s.header == BmpHeader::V5 && !s.profile.empty()) {
            // The offset is set later.
            const uint32_t fields[4] = {formats::kProfileEmbedded, s.intent, 0, uint32_t(s.profile.size())};
            // Field 0 overwrites the colour-space type; the intent, a zero offset that is patched
            // later and the size go to the three fields from kIntent on.
            for (int i = 0; i < 4; ++i)
                for (int b = 0; b < 4; ++b)
                    out[(i == 0 ? kCsType : kIntent + 4 * size_t(i - 1)) + size_t(b)] = uint8_t(fields[i] >> (8 * b));
        }
        // The masks follow a 40-byte header, with the fourth only for alpha bitfields. A Huffman
        // spec skips them even when its compression also counts as bitfields.
        if (s.header == BmpHeader::Info && isBitfields(s) && !isHuffman(s)) {
            for (int i = 0; i < (s.compression == kBiAlphaBitfields ? 4 : 3); ++i) put32(out, masks[size_t(i)]);
        }
    }
    std::vector<uint32_t> palette = s.palette;
    // These headers have no colour-count field (it lies below byte 36), so a short palette is
    // padded to the full count.
    const bool noClrUsed = s.header == BmpHeader::Core || s.header == BmpHeader::Os2Short || size < 36;
    if (noClrUsed && palette.size() < full) palette.resize(full, 0);  // no field to say fewer
    for (uint32_t c : palette) {
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
        out.push_back(uint8_t(c >> 16));
        // Core entries are three bytes; all other headers add a zero fourth byte.
        if (s.header != BmpHeader::Core) out.push_back(0);
    }
    return out;
}

}  // namespace

int headerBytes(BmpHeader kind)
{
    switch (kind) {
    case BmpHeader::Core: return int(formats::kCoreHeaderBytes);
    case BmpHeader::Os2Short: return int(formats::kOs2ShortHeaderBytes);
    case BmpHeader::Info: return int(formats::kInfoHeaderBytes);
    case BmpHeader::V2: return int(formats::kV2HeaderBytes);
    case BmpHeader::V3: return int(formats::kV3HeaderBytes);
    case BmpHeader::Os2: return int(formats::kOs2HeaderBytes);
    case BmpHeader::V4: return int(formats::kV4HeaderBytes);
    case BmpHeader::V5: return int(formats::kV5HeaderBytes);
    }
    // Reached only for a value outside the enum.
    return int(formats::kInfoHeaderBytes);
}

BmpSpec& BmpSpec::fill(uint32_t value)
{
    pixels.assign(size_t(width) * size_t(height), value);
    return *this;
}

BmpSpec& BmpSpec::set(int x, int y, uint32_t value)
{
    // Pixels are allocated on first use, all 0; vector::at throws for a point outside the picture.
    if (pixels.empty()) pixels.assign(size_t(width) * size_t(height), 0);
    pixels.at(size_t(y) * size_t(width) + size_t(x)) = value;
    return *this;
}

BmpSpec& BmpSpec::paint(const std::function<uint32_t(int x, int y)>& f)
{
    // f is called for every pixel, top row first, overwriting any earlier values.
    pixels.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[size_t(y) * size_t(width) + size_t(x)] = f(x, y);
    return *this;
}

uint32_t BmpSpec::at(int x, int y) const
{
    // With no pixels set, every point reads 0 and no bounds are checked.
    return pixels.empty() ? 0 : pixels.at(size_t(y) * size_t(width) + size_t(x));
}

BmpSpec solidBmp(int width, int height, uint32_t colour, int bitCount)
{
    BmpSpec s;
    s.width = width;
    s.height = height;
    s.bitCount = bitCount;
    // Every palettized depth, 2 bits included, gets a one-entry palette and all pixels index 0.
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
    // Given bits are returned unchanged, so no compression or size check applies to them.
    if (!spec.bits.empty()) return spec.bits;
    if (spec.compression == kBiRle8 || spec.compression == kBiRle4 || isRle24(spec)) return rleBits(spec);
    if (isHuffman(spec)) return huffmanBits(spec);
    return rawBits(spec);
}

DibParts makeDibParts(const BmpSpec& spec)
{
    DibParts parts;
    parts.bits = encodeBits(spec);
    // The header is written after the bits because its image-size field needs their length.
    parts.info = infoPart(spec, parts.bits.size());
    if (spec.header == BmpHeader::V5 && !spec.profile.empty()) {
        // After the bits, as writers put it; the offset counts from the header.
        const uint32_t at = uint32_t(parts.info.size() + spec.gap + parts.bits.size());
        // The offset field follows the intent field, 4 bytes past kV4HeaderBytes.
        for (int b = 0; b < 4; ++b) parts.info[formats::kV4HeaderBytes + 4 + size_t(b)] = uint8_t(at >> (8 * b));
        parts.bits.resize(parts.bits.size() + spec.gap, 0);
        parts.bits.insert(parts.bits.end(), spec.profile.begin(), spec.profile.end());
    }
    return parts;
}

DibParts halvesDib()
{
    BmpSpec spec = solidBmp(8, 8, 0x808080, 1);
    spec.palette = {0x808080, 0xC0C0C0};
    // Column 0 to 3 is index 0 (grey) and column 4 to 7 is index 1 (silver).
    spec.paint([](int x, int) { return x < 4 ? 0u : 1u; });
    return makeDibParts(spec);
}

std::vector<uint8_t> makePackedDib(const BmpSpec& spec)
{
    DibParts parts = makeDibParts(spec);
    // Here the bits follow the header part directly, and spec.gap is not written.
    parts.info.insert(parts.info.end(), parts.bits.begin(), parts.bits.end());
    return parts.info;
}

std::vector<uint8_t> makeBmp(const BmpSpec& spec)
{
    const DibParts parts = makeDibParts(spec);
    // offBits changes only the written field and never where the bits are put.
    const uint32_t bitsAt = uint32_t(formats::kFileHeaderBytes + parts.info.size() + spec.gap);
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    // The size field counts the whole file.
    put32(out, uint32_t(bitsAt + parts.bits.size()));
    put32(out, 0);
    put32(out, spec.offBits.value_or(bitsAt));
    out.insert(out.end(), parts.info.begin(), parts.info.end());
    out.resize(out.size() + spec.gap, 0);
    out.insert(out.end(), parts.bits.begin(), parts.bits.end());
    return out;
}

std::vector<uint8_t> iccProfile(IccProfile kind)
{
    cmsContext context = cmsCreateContext(nullptr, nullptr);
    cmsHPROFILE profile = nullptr;
    // The sRGB curve: a parametric curve of type 4.
    const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(context, 4, srgb);
    cmsCIExyY white;
    // The white point is taken from a colour temperature.
    cmsWhitePointFromTemp(&white, 6504);
    if (kind == IccProfile::Grey) {
        profile = cmsCreateGrayProfileTHR(context, &white, curve);
    } else {
        cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
        // Swapping the xyY values swaps which primary the profile calls red.
        if (kind == IccProfile::RedGreenSwapped) std::swap(primaries.Red, primaries.Green);
        cmsToneCurve* curves[3] = {curve, curve, curve};
        profile = cmsCreateRGBProfileTHR(context, &white, &primaries, curves);
    }
    cmsUInt32Number n = 0;
    std::vector<uint8_t> out;
    // The first call with a null buffer only reports the size; the second writes the profile.
    if (profile && cmsSaveProfileToMem(profile, nullptr, &n)) {
        out.resize(n);
        cmsSaveProfileToMem(profile, out.data(), &n);
    }
    if (profile) cmsCloseProfile(profile);
    cmsFreeToneCurve(curve);
    cmsDeleteContext(context);
    // Every lcms2 object is released before the failure is reported.
    if (out.empty()) throw std::runtime_error("cannot make a profile");
    return out;
}

std::vector<uint8_t> packBits(const char* bits)
{
    std::vector<uint8_t> out;
    int n = 0;
    for (const char* b = bits; *b; ++b) {
        // Any character other than 0 or 1 is skipped, spaces included.
        if (*b != '0' && *b != '1') continue;
        // A new byte begins every eighth bit, filled from the top: "101" gives 0xA0.
        if (n % 8 == 0) out.push_back(0);
        if (*b == '1') out.back() |= uint8_t(0x80 >> (n % 8));
        ++n;
    }
    return out;
}

void writeFile(const std::filesystem::path& path, std::span<const uint8_t> bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // The stream state after the write catches a failed open as well as a failed write.
    if (!f) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace testsupport
