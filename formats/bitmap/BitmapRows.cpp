// Bitmaps: rows of uncompressed bits, of every depth and of bit fields.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <memory>
#include <vector>

#include "formats/bitmap/BitmapDecode.h"
#include "formats/ByteReader.h"

namespace formats::bitmap {
namespace {

void row1(const uint8_t* src, uint32_t* dst, int w, const Palette& pal)
{
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        const unsigned b = *src++;
        dst[x + 0] = pal[(b >> 7) & 1];
        dst[x + 1] = pal[(b >> 6) & 1];
        dst[x + 2] = pal[(b >> 5) & 1];
        dst[x + 3] = pal[(b >> 4) & 1];
        dst[x + 4] = pal[(b >> 3) & 1];
        dst[x + 5] = pal[(b >> 2) & 1];
        dst[x + 6] = pal[(b >> 1) & 1];
        dst[x + 7] = pal[b & 1];
    }
    for (int bit = 7; x < w; ++x, --bit) dst[x] = pal[(*src >> bit) & 1];
}

void row2(const uint8_t* src, uint32_t* dst, int w, const Palette& pal)
{
    int x = 0;
    for (; x + 4 <= w; x += 4) {
        const unsigned b = *src++;
        dst[x] = pal[b >> 6];
        dst[x + 1] = pal[(b >> 4) & 3];
        dst[x + 2] = pal[(b >> 2) & 3];
        dst[x + 3] = pal[b & 3];
    }
    for (int shift = 6; x < w; ++x, shift -= 2) dst[x] = pal[(*src >> shift) & 3];
}

void row4(const uint8_t* src, uint32_t* dst, int w, const Palette& pal)
{
    int x = 0;
    for (; x + 2 <= w; x += 2) {
        const unsigned b = *src++;
        dst[x] = pal[b >> 4];
        dst[x + 1] = pal[b & 15];
    }
    if (x < w) dst[x] = pal[*src >> 4];
}

void row8(const uint8_t* src, uint32_t* dst, int w, const Palette& pal)
{
    for (int x = 0; x < w; ++x) dst[x] = pal[src[x]];
}

void row24(const uint8_t* src, uint32_t* dst, int w)
{
    // Four pixels from three little-endian words: B G R B | G R B G | R B G R.
    int x = 0;
    for (; x + 4 <= w; x += 4, src += 12) {
        const uint32_t a = le32(src), b = le32(src + 4), c = le32(src + 8);
        dst[x] = kOpaque | a;
        dst[x + 1] = kOpaque | a >> 24 | b << 8;
        dst[x + 2] = kOpaque | b >> 16 | c << 16;
        dst[x + 3] = kOpaque | c >> 8;
    }
    for (; x < w; ++x, src += 3) dst[x] = kOpaque | uint32_t(src[2]) << 16 | uint32_t(src[1]) << 8 | src[0];
}

// 64-bit pixels: blue, green, red and alpha of 16 bits each, fixed point with
// 13 fraction bits (8192 is 1.0) in linear light. The colours are encoded
// to sRGB, alpha is scaled; values outside 0..1 are clamped.
struct Linear64 {
    std::array<uint8_t, 8193> srgb;
    Linear64()
    {
        for (size_t v = 0; v < srgb.size(); ++v) {
            const double l = double(v) / 8192.0;
            const double e = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
            srgb[v] = uint8_t(std::lround(std::clamp(e, 0.0, 1.0) * 255));
        }
    }
    static unsigned clamped(const uint8_t* p)
    {
        const int v = int16_t(le16(p));
        return unsigned(std::clamp(v, 0, 8192));
    }
};

const Linear64& linear64()
{
    static const Linear64 table;
    return table;
}

void row64(const uint8_t* src, uint32_t* dst, int w)
{
    const Linear64& t = linear64();
    for (int x = 0; x < w; ++x, src += 8) {
        const uint32_t a = (Linear64::clamped(src + 6) * 255 + 4096) / 8192;
        dst[x] = a << 24 | uint32_t(t.srgb[Linear64::clamped(src + 4)]) << 16 |
                 uint32_t(t.srgb[Linear64::clamped(src + 2)]) << 8 | t.srgb[Linear64::clamped(src)];
    }
}

void row32Opaque(const uint8_t* src, uint32_t* dst, int w)
{
    for (int x = 0; x < w; ++x, src += 4) dst[x] = le32(src) | kOpaque;
}

void row32Raw(const uint8_t* src, uint32_t* dst, int w)
{
    for (int x = 0; x < w; ++x, src += 4) dst[x] = le32(src);
}

// One bit field scaled to 8 bits: value * 255 / max, rounded, where max is
// the field with all its bits set. Fields of up to 16 bits go through a table.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;
    std::vector<uint8_t> table;

    explicit Channel(uint32_t m) : mask(m)
    {
        if (mask == 0) {
            table.assign(1, 0);
            return;
        }
        shift = std::countr_zero(mask);
        max = mask >> shift;
        if (max <= 0xFFFF) {
            table.resize(size_t(max) + 1);
            for (uint32_t v = 0; v <= max; ++v) table[v] = uint8_t((uint64_t(v) * 255 + max / 2) / max);
        }
    }
    uint32_t scale(uint32_t px) const
    {
        const uint32_t v = (px & mask) >> shift;
        if (!table.empty()) return table[v];
        return uint32_t((uint64_t(v) * 255 + max / 2) / max);
    }
};

template <int Bytes, bool Alpha>
void rowFieldsTable(const uint8_t* src, uint32_t* dst, int w, const Channel* c)
{
    const uint8_t* tr = c[0].table.data();
    const uint8_t* tg = c[1].table.data();
    const uint8_t* tb = c[2].table.data();
    const uint8_t* ta = c[3].table.data();
    const uint32_t mr = c[0].mask, mg = c[1].mask, mb = c[2].mask, ma = c[3].mask;
    const int sr = c[0].shift, sg = c[1].shift, sb = c[2].shift, sa = c[3].shift;
    for (int x = 0; x < w; ++x, src += Bytes) {
        const uint32_t p = Bytes == 2 ? le16(src) : le32(src);
        const uint32_t a = Alpha ? uint32_t(ta[(p & ma) >> sa]) << 24 : kOpaque;
        dst[x] = a | uint32_t(tr[(p & mr) >> sr]) << 16 | uint32_t(tg[(p & mg) >> sg]) << 8 | tb[(p & mb) >> sb];
    }
}

void rowFieldsExact(const uint8_t* src, uint32_t* dst, int w, int bytes, bool alpha, const Channel* c)
{
    for (int x = 0; x < w; ++x, src += bytes) {
        const uint32_t p = bytes == 2 ? le16(src) : le32(src);
        const uint32_t a = alpha ? c[3].scale(p) << 24 : kOpaque;
        dst[x] = a | c[0].scale(p) << 16 | c[1].scale(p) << 8 | c[2].scale(p);
    }
}

// The stored rows of uncompressed bits, read from their source as needed.
struct StoredRows {
    ByteSource& source;
    uint64_t at;     // where the bits begin
    size_t length;   // what a row's pixels take, without the padding
    bool failed = false;
};

// A row up to this long is read whole for its samples: one read a row, not
// one a pixel, which costs a file source a window each time it turns back.
constexpr size_t kWholeSampledRow = size_t(1) << 20;

// The pixels of a stored row at the given columns, each decoded alone by fn
// from the bytes that hold it. A pixel of fewer than 8 bits is moved to the
// top of its byte first, where a row of it starts.
template <class RowFn>
bool sampleRow(const Header& h, StoredRows& bits, uint64_t rowAt, const std::vector<int>& columns, uint32_t* d,
               RowFn& fn)
{
    const size_t bytes = size_t(std::max(1, h.bitCount / 8));
    const uint8_t* row = bits.length <= kWholeSampledRow ? bits.source.read(rowAt, bits.length) : nullptr;
    if (bits.length <= kWholeSampledRow && !row) return false;
    for (size_t k = 0; k < columns.size(); ++k) {
        const uint64_t bit = uint64_t(columns[k]) * uint64_t(h.bitCount);
        const uint8_t* src = row ? row + bit / 8 : bits.source.read(rowAt + bit / 8, bytes);
        if (!src) return false;
        if (h.bitCount < 8) {
            // As wide as any pixel fn may read, though one of these reads a byte.
            const uint8_t moved[4] = {uint8_t(src[0] << (bit % 8)), 0, 0, 0};
            fn(moved, d + k, 1);
        } else {
            fn(src, d + k, 1);
        }
    }
    return true;
}

// Each row the sink wants, decoded by fn(source bits, destination pixels,
// count); of a sink that keeps some columns only, only those pixels are read.
template <class RowFn>
void forEachRow(const Header& h, StoredRows& bits, RowSink& sink, RowFn&& fn)
{
    const std::vector<int>* columns = sink.columns();
    // Only the rows the sink may want are visited.
    for (int y = sink.nextRow(0); y < h.rows && !bits.failed; y = std::max(y + 1, sink.nextRow(y + 1))) {
        const uint64_t srcRow = h.topDown ? uint64_t(y) : uint64_t(h.rows - 1 - y);
        const uint64_t rowAt = bits.at + srcRow * h.stride;
        if (columns) {
            uint32_t* d = sink.sampledRow(y);
            if (d && !sampleRow(h, bits, rowAt, *columns, d, fn)) bits.failed = true;
            continue;
        }
        uint32_t* d = sink.row(y);
        if (!d) continue;
        const uint8_t* src = bits.source.read(rowAt, bits.length);
        if (!src) {
            bits.failed = true;
            break;
        }
        fn(src, d, h.width);
        sink.rowDone(y);
    }
}

// Whether the pixels keep an alpha channel, as decodeUncompressed decides it.
bool keepsAlpha(const Header& h, const DibOptions& options)
{
    if (h.bitCount == 64) return true;
    if (h.bitCount <= 8 || h.bitCount == 24) return false;
    if (h.compression == kBiRgb) return h.bitCount == 32 && options.rgb32Alpha;
    return h.masks[3] != 0;
}

}  // namespace

Result<PictureSize> decodeUncompressed(const Header& h, std::span<const uint8_t> info, ByteSource& source,
                                       uint64_t bitsAt, const DibOptions& options, RowSink& img)
{
    // The last row may go without its padding. Fewer bits than the header
    // says is a file shorter than its headers require.
    const uint64_t lastRow = (uint64_t(h.width) * h.bitCount + 7) / 8;
    const uint64_t need = h.stride * uint64_t(h.rows - 1) + lastRow;
    if (bitsAt > source.size() || need > source.size() - bitsAt) return fail(ErrorKind::StreamRead);
    StoredRows bits{source, bitsAt, size_t(lastRow)};

    const PictureSize size{h.width, h.rows};
    if (!img.begin(h.width, h.rows, keepsAlpha(h, options))) return fail(ErrorKind::InvalidBitmap);
    if (h.bitCount <= 8) {
        Palette pal;
        readPalette(h, info, pal);
        switch (h.bitCount) {
        case 1: forEachRow(h, bits, img, [&](const uint8_t* s, uint32_t* d, int w) { row1(s, d, w, pal); }); break;
        case 2: forEachRow(h, bits, img, [&](const uint8_t* s, uint32_t* d, int w) { row2(s, d, w, pal); }); break;
        case 4: forEachRow(h, bits, img, [&](const uint8_t* s, uint32_t* d, int w) { row4(s, d, w, pal); }); break;
        default: forEachRow(h, bits, img, [&](const uint8_t* s, uint32_t* d, int w) { row8(s, d, w, pal); }); break;
        }
        return bits.failed ? Result<PictureSize>(fail(ErrorKind::StreamRead)) : size;
    }
    if (h.bitCount == 24) {
        forEachRow(h, bits, img, [&](const uint8_t* s, uint32_t* d, int w) { row24(s, d, w); });
        return bits.failed ? Result<PictureSize>(fail(ErrorKind::StreamRead)) : size;
    }
    if (h.bitCount == 64) {
        forEachRow(h, bits, img, [&](const uint8_t* s, uint32_t* d, int w) { row64(s, d, w); });
        return bits.failed ? Result<PictureSize>(fail(ErrorKind::StreamRead)) : size;
    }

    std::array<uint32_t, 4> masks = h.masks;
    if (h.compression == kBiRgb) {
        if (h.bitCount == 32) {
            if (options.rgb32Alpha)
                forEachRow(h, bits, img, [&](const uint8_t* s, uint32_t* d, int w) { row32Raw(s, d, w); });
            else
                forEachRow(h, bits, img, [&](const uint8_t* s, uint32_t* d, int w) { row32Opaque(s, d, w); });
            return bits.failed ? Result<PictureSize>(fail(ErrorKind::StreamRead)) : size;
        }
        masks = {0x7C00, 0x03E0, 0x001F, 0};  // 16-bit BI_RGB is 5-5-5
    }

    const bool alpha = masks[3] != 0;
    if (h.bitCount == 32 && masks[0] == 0x00FF0000 && masks[1] == 0x0000FF00 && masks[2] == 0x000000FF &&
        (masks[3] == 0 || masks[3] == 0xFF000000)) {
        if (alpha)
            forEachRow(h, bits, img, [&](const uint8_t* s, uint32_t* d, int w) { row32Raw(s, d, w); });
        else
            forEachRow(h, bits, img, [&](const uint8_t* s, uint32_t* d, int w) { row32Opaque(s, d, w); });
        return bits.failed ? Result<PictureSize>(fail(ErrorKind::StreamRead)) : size;
    }

    const Channel c[4] = {Channel(masks[0]), Channel(masks[1]), Channel(masks[2]), Channel(masks[3])};
    const bool tables = !c[0].table.empty() && !c[1].table.empty() && !c[2].table.empty() && !c[3].table.empty();
    if (!tables) {
        forEachRow(h, bits, img, [&](const uint8_t* s, uint32_t* d, int w) { rowFieldsExact(s, d, w, h.bitCount / 8, alpha, c); });
    } else if (h.bitCount == 16 && uint64_t(h.width) * uint64_t(h.rows) >= 0x10000) {
        // Big pictures pay for a table of all 2^16 pixel values.
        auto lut = std::make_unique_for_overwrite<uint32_t[]>(0x10000);
        uint8_t raw[2];
        for (uint32_t v = 0; v < 0x10000; ++v) {
            raw[0] = uint8_t(v);
            raw[1] = uint8_t(v >> 8);
            if (alpha)
                rowFieldsTable<2, true>(raw, &lut[v], 1, c);
            else
                rowFieldsTable<2, false>(raw, &lut[v], 1, c);
        }
        const uint32_t* table = lut.get();
        forEachRow(h, bits, img, [&](const uint8_t* s, uint32_t* d, int w) {
            for (int x = 0; x < w; ++x) d[x] = table[le16(s + 2 * x)];
        });
    } else if (h.bitCount == 16) {
        if (alpha)
            forEachRow(h, bits, img, [&](const uint8_t* s, uint32_t* d, int w) { rowFieldsTable<2, true>(s, d, w, c); });
        else
            forEachRow(h, bits, img, [&](const uint8_t* s, uint32_t* d, int w) { rowFieldsTable<2, false>(s, d, w, c); });
    } else {
        if (alpha)
            forEachRow(h, bits, img, [&](const uint8_t* s, uint32_t* d, int w) { rowFieldsTable<4, true>(s, d, w, c); });
        else
            forEachRow(h, bits, img, [&](const uint8_t* s, uint32_t* d, int w) { rowFieldsTable<4, false>(s, d, w, c); });
    }
    return bits.failed ? Result<PictureSize>(fail(ErrorKind::StreamRead)) : size;
}

}  // namespace formats::bitmap
