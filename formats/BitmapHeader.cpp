// Bitmaps: the info header in its forms, and the colour table after it.
#include <algorithm>
#include <cstdint>

#include "formats/BitmapDecode.h"
#include "formats/ByteReader.h"

namespace formats::bitmap {
namespace {

// Only the sizes listed pass. parseHeader refuses any other size before reading a field, so a size
// that falls between two forms is never read as the smaller one.
bool knownHeaderSize(uint32_t size)
{
    switch (size) {
    case 12:   // OS/2 1.x core header
    case 16:   // OS/2 2.x header, short form
    case 40:   // info header
    case 52:   // V2: RGB masks inside
    case 56:   // V3: RGBA masks inside
    case 64:   // OS/2 2.x header, full form
    case 108:  // V4
    case 124:  // V5
        return true;
    default:
        return false;
    }
}

// Reads h.size, h.compression and h.bitCount, so it may run only after bitCount is copied into h.
// Plain RGB fits any depth, RLE8 and RLE4 fit only their own depth, and an unknown code never
// fits.
bool compressionFits(const Header& h)
{
    const bool os2 = h.size == 12 || h.size == 16 || h.size == 64;
    switch (h.compression) {
    case kBiRgb:
        return true;
    case kBiRle8:
        return h.bitCount == 8;
    case kBiRle4:
        return h.bitCount == 4;
    case kBiBitfields:
    case kBiAlphaBitfields:
        // For the OS/2 headers 3 and 4 mean Huffman and RLE24, which we don't read.
        return !os2 && (h.bitCount == 16 || h.bitCount == 32);
    default:
        return false;
    }
}

}  // namespace

Result<Header> parseHeader(std::span<const uint8_t> info, const DibOptions& options)
{
    ByteReader r(info);
    Header h;
    if (!r.u32(h.size)) return fail(ErrorKind::StreamRead);
    if (!knownHeaderSize(h.size)) return fail(ErrorKind::InvalidBitmap);
    const bool indices = options.paletteIndices;
    // Once info holds h.size bytes, the field reads below cannot run short, so their results go
    // unchecked.
    if (info.size() < h.size) return fail(ErrorKind::StreamRead);

    int64_t width = 0, height = 0;
    uint16_t planes = 0, bitCount = 0;
    uint32_t clrUsed = 0;
    if (h.size == 12) {
        uint16_t w = 0, hh = 0;
        r.u16(w);
        r.u16(hh);
        width = w;
        height = hh;
        r.u16(planes);
        r.u16(bitCount);
        // The 12-byte form stores 3-byte colour entries; with palette indices, each entry is a
        // 16-bit index instead.
        h.entrySize = indices ? 2 : 3;
    } else {
        int32_t w = 0, hh = 0;
        r.i32(w);
        r.i32(hh);
        width = w;
        height = hh;
        r.u16(planes);
        r.u16(bitCount);
        if (h.size >= 40) {
            uint32_t sizeImage, xPels, yPels, clrImportant;
            r.u32(h.compression);
            r.u32(sizeImage);
            r.u32(xPels);
            r.u32(yPels);
            r.u32(clrUsed);
            r.u32(clrImportant);
        }
        // The OS/2 64-byte header has other fields where V2+ keep the masks.
        if (h.size >= 52 && h.size != 64) {
            r.u32(h.masks[0]);
            r.u32(h.masks[1]);
            r.u32(h.masks[2]);
            if (h.size >= 56) r.u32(h.masks[3]);
        }
    }
    h.bitCount = bitCount;

    if (planes != 1) return fail(ErrorKind::InvalidBitmap);
    switch (bitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return fail(ErrorKind::InvalidBitmap);
    }
    if (!compressionFits(h)) return fail(ErrorKind::InvalidBitmap);
    // A negative height marks rows stored top first, and the width must be positive.
    if (width <= 0 || height == 0) return fail(ErrorKind::InvalidBitmap);
    h.topDown = height < 0;
    const bool rle = h.compression == kBiRle8 || h.compression == kBiRle4;
    if (h.topDown && rle) return fail(ErrorKind::InvalidBitmap);
    uint64_t rows = uint64_t(height < 0 ? -height : height);
    // With iconHeight the stored height covers twice the picture, so a height of 32 gives 16 rows,
    // while a height of 1 gives 0 and is refused below.
    if (options.iconHeight) rows /= 2;
    if (rows == 0) return fail(ErrorKind::InvalidBitmap);
    if (uint64_t(width) > kMaxRowPixels || rows >= kMaxRows) return fail(ErrorKind::InvalidBitmap);
    h.width = int(width);
    h.rows = int(rows);
    // Each row is padded to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32
    // = 4 words, so the stride is 16 bytes.
    h.stride = (uint64_t(width) * bitCount + 31) / 32 * 4;

    r.seek(h.size);
    // Only the 40-byte form keeps its masks after itself. There they push the colour table 12
    // bytes further, or 16 bytes with alpha bit fields.
    if (h.size == 40 && (h.compression == kBiBitfields || h.compression == kBiAlphaBitfields)) {
        if (!r.u32(h.masks[0]) || !r.u32(h.masks[1]) || !r.u32(h.masks[2])) return fail(ErrorKind::StreamRead);
        if (h.compression == kBiAlphaBitfields && !r.u32(h.masks[3])) return fail(ErrorKind::StreamRead);
    }
    if (bitCount == 16)
        for (auto& m : h.masks) m &= 0xFFFFu;
    h.tableOffset = r.offset();

    if (bitCount <= 8) {
        if (indices) h.entrySize = 2;
        const uint32_t full = 1u << bitCount;
        // A table of 1, 4 or 8 bits holds clrUsed entries when that is from 1 to the full count,
        // and the full count otherwise: at 4 bits, clrUsed 0 or 20 gives 16 and clrUsed 5 gives 5.
        h.tableEntries = (h.size == 12 || clrUsed == 0 || clrUsed > full) ? full : clrUsed;
    } else {
        // Optional table of colours to favour on palette devices; we skip it.
        h.tableEntries = h.size == 12 ? 0 : clrUsed;
    }
    return h;
}

void readPalette(const Header& h, std::span<const uint8_t> info, Palette& pal)
{
    pal.fill(kBlack);  // indexes past the table are black
    const size_t room = info.size() > h.tableOffset ? info.size() - h.tableOffset : 0;
    // Reads only entries that are both declared and present in info, at most 256: 10 bytes of room
    // with 4-byte entries give 2 entries.
    const size_t n = size_t(std::min<uint64_t>({h.tableEntries, room / h.entrySize, 256}));
    const uint8_t* p = info.data() + h.tableOffset;
    for (size_t i = 0; i < n; ++i, p += h.entrySize) {
        if (h.entrySize == 2) {
            const uint16_t index = le16(p);
            // Index entries below 16 take the standard palette; larger ones become a grey of their
            // low byte, so 0x0180 gives 0x808080.
            pal[i] = kOpaque | (index < 16 ? kStandardPalette[index] : (index & 0xFFu) * 0x010101u);
        } else {
            pal[i] = kOpaque | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
    }
}

}  // namespace formats::bitmap
