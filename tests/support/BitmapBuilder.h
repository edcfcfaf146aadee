#pragma once
// Small Windows bitmaps made by code, for tests and benchmarks.
//
//   writeFile(dir / "a.bmp", makeBmp(solidBmp(32, 16, 0xFF0000).set(3, 4, 0x00FF00)));
//
// Colours are 0xRRGGBB (the top byte is alpha where a format keeps one);
// at 1, 4 and 8 bits per pixel the pixels are palette indexes instead.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "formats/bitmap/BitmapFormat.h"

namespace testsupport {

// The format's numbers, as the reader names them.
using formats::kBiAlphaBitfields;
using formats::kBiBitfields;
using formats::kBiJpeg;
using formats::kBiPng;
using formats::kBiRgb;
using formats::kBiRle4;
using formats::kBiRle8;
using formats::kOs2Huffman1D;
using formats::kOs2Rle24;

enum class BmpHeader {
    Core,      // 12 bytes, 3-byte palette entries
    Os2Short,  // 16 bytes
    Info,      // 40 bytes, bit masks after it
    V2,        // 52 bytes, RGB masks inside
    V3,        // 56 bytes, RGBA masks inside
    Os2,       // 64 bytes, or `headerSize` bytes of it
    V4,        // 108 bytes
    V5,        // 124 bytes
};

int headerBytes(BmpHeader kind);

struct BmpSpec {
    int width = 1;
    int height = 1;
    int bitCount = 24;
    // RLE8, RLE4 and, in an OS/2 header (or a 40-byte one at 1 bit for
    // Huffman), RLE24 and Huffman encode `pixels` unless `bits` is given.
    uint32_t compression = kBiRgb;
    BmpHeader header = BmpHeader::Info;
    std::optional<int> headerSize;  // an OS/2 header cut to this size, 16 to 64
    bool endOfLines = false;        // Huffman: an end-of-line code before each row
    bool topDown = false;           // stored with a negative height
    std::vector<uint32_t> palette;  // colour table, 0xRRGGBB
    std::optional<uint32_t> clrUsed;  // unset: the palette size when shorter than 2^bitCount, else 0
    // Red, green, blue, alpha. Unset: 5-6-5 or 8-8-8 with bitfields, zeros
    // in a V2+ header otherwise.
    std::optional<std::array<uint32_t, 4>> masks;
    std::vector<uint32_t> pixels;   // width * height, top row first; empty: all 0
    std::vector<uint8_t> bits;      // raw pixel bits or RLE stream, written instead of `pixels`
    std::optional<uint16_t> planes;   // unset: 1
    std::optional<uint32_t> offBits;  // unset: where the bits really start
    uint32_t gap = 0;                 // zero bytes between colour table and bits
    // V5: an embedded ICC profile, stored after the bits, and the intent.
    std::vector<uint8_t> profile;
    uint32_t intent = 4;

    BmpSpec& fill(uint32_t value);
    BmpSpec& set(int x, int y, uint32_t value);
    BmpSpec& paint(const std::function<uint32_t(int x, int y)>& f);
    uint32_t at(int x, int y) const;
};

// Pixels at 64 bits are 0xAARRGGBB widened to 16-bit fixed point (8192 is
// 1.0) as they are, with no change of gamma. At 2 bits they are indexes.

// A picture of one colour. At 1, 4 and 8 bits it gets a palette whose entry 0
// is that colour; set() then takes indexes.
BmpSpec solidBmp(int width, int height, uint32_t colour, int bitCount = 24);

// The colour table with the 16 colours of the standard palette.
std::vector<uint32_t> vgaPalette();

// A .bmp file.
std::vector<uint8_t> makeBmp(const BmpSpec& spec);
// Header, masks, colour table and bits in one run.
std::vector<uint8_t> makePackedDib(const BmpSpec& spec);
// The same, as header part (header, masks, colour table) and bits part.
struct DibParts {
    std::vector<uint8_t> info;
    std::vector<uint8_t> bits;
};
DibParts makeDibParts(const BmpSpec& spec);
// An 8 x 8 DIB of one bit a pixel, its left half index 0 and right half
// index 1, its colour table grey and silver: the brush that shows which
// colours a monochrome pattern takes.
DibParts halvesDib();

// The pixel bits alone, as the spec stores them (RLE streams included).
std::vector<uint8_t> encodeBits(const BmpSpec& spec);

// ICC profiles made with lcms2: RGB with the sRGB curves and white point,
// and its primaries as named; a grey one.
enum class IccProfile { Srgb, RedGreenSwapped, Grey };
std::vector<uint8_t> iccProfile(IccProfile kind);

// Bits as a string of 0s and 1s (spaces ignored), packed from the top of
// each byte, the last byte padded with 0s.
std::vector<uint8_t> packBits(const char* bits);

void writeFile(const std::filesystem::path& path, std::span<const uint8_t> bytes);

}  // namespace testsupport
