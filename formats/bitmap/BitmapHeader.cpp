// Bitmaps: the info header in its forms, and the colour table after it.
#include <algorithm>
#include <cstdint>

#include "formats/bitmap/BitmapDecode.h"
#include "formats/ByteReader.h"

namespace formats::bitmap {
namespace {

// The Windows headers. The OS/2 2.x header has 64 bytes, or fewer down to 16
// when a writer leaves out the fields after the last one it sets (what it
// leaves out is 0); of those, 40 is read as the Windows header it equals.
bool windowsHeader(uint32_t size)
{
    return size == kInfoHeaderBytes || size == kV2HeaderBytes || size == kV3HeaderBytes || size == kV4HeaderBytes ||
           size == kV5HeaderBytes;
}

bool os2Header(uint32_t size)
{
    if (size < kOs2ShortHeaderBytes || size > kOs2HeaderBytes || windowsHeader(size)) return false;
    // It ends where one of its fields ends: 4-byte fields up to 40, then
    // four 2-byte ones, then 4-byte ones again.
    return size <= 40 ? size % 4 == 0 : size <= 48 ? size % 2 == 0 : size % 4 == 0;
}

// An icon's images are Windows DIBs: of the OS/2 2.x sizes only the two that
// writers of both kinds use, 16 and 64, as before.
bool knownHeaderSize(uint32_t size, const DibOptions& options)
{
    if (size == kCoreHeaderBytes || windowsHeader(size)) return true;
    return options.iconHeight ? size == kOs2ShortHeaderBytes || size == kOs2HeaderBytes : os2Header(size);
}

bool knownBitCount(int bits)
{
    switch (bits) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32: case 64: return true;
    default: return false;
    }
}

bool compressionFits(const Header& h)
{
    switch (h.compression) {
    case kBiRgb:
        return knownBitCount(h.bitCount);
    case kBiRle8:
        return h.bitCount == 8;
    case kBiRle4:
        return h.bitCount == 4;
    case kBiBitfields:
    case kBiAlphaBitfields:
        return h.bitCount == 16 || h.bitCount == 32;
    case kBiJpeg:
    case kBiPng:
        // The picture says its own depth; 0 is what the header should hold.
        return h.bitCount == 0 || knownBitCount(h.bitCount);
    case kDibHuffman1D:
        return h.bitCount == 1;
    case kDibRle24:
        return h.bitCount == 24;
    default:
        return false;
    }
}

// The header's compression number as the reader tells them apart: an OS/2
// header's 3 and 4 are Huffman and RLE24. A 40-byte header is read as the
// Windows one, where 4 is JPEG; but its 3 at 1 bit, which bit fields cannot
// mean, is Huffman as OS/2 writers use it.
uint32_t compressionOf(uint32_t size, uint32_t raw, int bitCount)
{
    if (os2Header(size) && raw == kOs2Huffman1D) return kDibHuffman1D;
    if (os2Header(size) && raw == kOs2Rle24) return kDibRle24;
    if (size == kInfoHeaderBytes && raw == kOs2Huffman1D && bitCount == 1) return kDibHuffman1D;
    return raw;
}

}  // namespace

Result<Header> parseHeader(std::span<const uint8_t> info, const DibOptions& options)
{
    ByteReader r(info);
    Header h;
    if (!r.u32(h.size)) return fail(ErrorKind::StreamRead);
    if (!knownHeaderSize(h.size, options)) return fail(ErrorKind::InvalidBitmap);
    const bool indices = options.paletteIndices;
    if (info.size() < h.size) return fail(ErrorKind::StreamRead);

    int64_t width = 0, height = 0;
    uint16_t planes = 0, bitCount = 0;
    uint32_t clrUsed = 0, compression = kBiRgb;
    if (h.size == kCoreHeaderBytes) {
        uint16_t w = 0, hh = 0;
        r.u16(w);
        r.u16(hh);
        width = w;
        height = hh;
        r.u16(planes);
        r.u16(bitCount);
        h.entrySize = indices ? 2 : 3;
    } else {
        int32_t w = 0, hh = 0;
        r.i32(w);
        r.i32(hh);
        width = w;
        height = hh;
        r.u16(planes);
        r.u16(bitCount);
        // A short OS/2 header holds the fields up to its size; the rest are 0.
        uint32_t xPels = 0, yPels = 0, clrImportant = 0;
        for (uint32_t* field : {&compression, &h.sizeImage, &xPels, &yPels, &clrUsed, &clrImportant})
            if (r.offset() + 4 <= h.size) r.u32(*field);
        // The OS/2 64-byte header has other fields where V2+ keep the masks.
        if (windowsHeader(h.size) && h.size >= kV2HeaderBytes) {
            r.u32(h.masks[0]);
            r.u32(h.masks[1]);
            r.u32(h.masks[2]);
            if (h.size >= kV3HeaderBytes) r.u32(h.masks[3]);
        }
        // The colour space follows the V3 fields, the profile the V4 ones.
        if (h.size >= kV5HeaderBytes) {
            r.seek(kV3HeaderBytes);
            r.u32(h.csType);
            r.seek(kV4HeaderBytes);
            r.u32(h.intent);
            r.u32(h.profileData);
            r.u32(h.profileSize);
        }
    }
    h.bitCount = bitCount;
    h.compression = compressionOf(h.size, compression, bitCount);

    if (planes != 1) return fail(ErrorKind::InvalidBitmap);
    if (!compressionFits(h)) return fail(ErrorKind::InvalidBitmap);
    if (width <= 0 || height == 0) return fail(ErrorKind::InvalidBitmap);
    h.topDown = height < 0;
    // Streams are stored bottom row first.
    if (h.topDown && (h.runLength() || h.compression == kDibHuffman1D)) return fail(ErrorKind::InvalidBitmap);
    uint64_t rows = uint64_t(height < 0 ? -height : height);
    if (options.iconHeight) rows /= 2;
    if (rows == 0) return fail(ErrorKind::InvalidBitmap);
    if (uint64_t(width) > kMaxRowPixels || rows >= kMaxRows) return fail(ErrorKind::InvalidBitmap);
    h.width = int(width);
    h.rows = int(rows);
    h.stride = (uint64_t(width) * bitCount + 31) / 32 * 4;

    r.seek(h.size);
    if (h.size == kInfoHeaderBytes && (h.compression == kBiBitfields || h.compression == kBiAlphaBitfields)) {
        if (!r.u32(h.masks[0]) || !r.u32(h.masks[1]) || !r.u32(h.masks[2])) return fail(ErrorKind::StreamRead);
        if (h.compression == kBiAlphaBitfields && !r.u32(h.masks[3])) return fail(ErrorKind::StreamRead);
    }
    if (bitCount == 16)
        for (auto& m : h.masks) m &= 0xFFFFu;
    h.tableOffset = r.offset();

    if (bitCount >= 1 && bitCount <= 8) {
        if (indices) h.entrySize = 2;
        const uint32_t full = 1u << bitCount;
        h.tableEntries = (h.size == kCoreHeaderBytes || clrUsed == 0 || clrUsed > full) ? full : clrUsed;
    } else {
        // Optional table of colours to favour on palette devices; we skip it.
        h.tableEntries = h.size == kCoreHeaderBytes ? 0 : clrUsed;
    }
    return h;
}

void readPalette(const Header& h, std::span<const uint8_t> info, Palette& pal)
{
    pal.fill(kBlack);  // indexes past the table are black
    const size_t room = info.size() > h.tableOffset ? info.size() - h.tableOffset : 0;
    const size_t n = size_t(std::min<uint64_t>({h.tableEntries, room / h.entrySize, 256}));
    const uint8_t* p = info.data() + h.tableOffset;
    for (size_t i = 0; i < n; ++i, p += h.entrySize) {
        if (h.entrySize == 2) {
            const uint16_t index = le16(p);
            pal[i] = kOpaque | (index < 16 ? kStandardPalette[index] : (index & 0xFFu) * 0x010101u);
        } else {
            pal[i] = kOpaque | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
    }
    if (n == 0 && h.tableEntries > 0 && h.bitCount >= 1 && h.bitCount <= 8) {
        // No table at all: greys evenly from black to white (at 2 bits 00,
        // 55, AA, FF), so that the picture's shapes show.
        const uint32_t last = (1u << h.bitCount) - 1;
        for (uint32_t i = 0; i <= last; ++i) pal[i] = kOpaque | (i * 255 / last) * 0x010101u;
    }
    if (h.profile) h.profile->apply(pal.data(), pal.size());
}

}  // namespace formats::bitmap
