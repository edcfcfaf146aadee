#include "formats/Bitmap.h"

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <vector>

#include "formats/ByteReader.h"

namespace formats {
namespace {

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;

constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kBlack = 0xFF000000u;

constexpr size_t kFileHeaderSize = 14;

// A picture decoded whole holds at most 2^28 pixels (1 GiB); decoded into a
// reduced form (ShrinkSink, RegionSink) it may be larger, as long as one row
// of it fits kMaxRowPixels.
constexpr uint64_t kMaxPixels = uint64_t(1) << 28;
constexpr uint64_t kMaxRowPixels = uint64_t(1) << 26;
constexpr uint64_t kMaxRows = uint64_t(1) << 31;

// RLE streams can describe a big picture in few bytes, so a pixel count is not
// checked against the stream as for plain bits. One two-byte run paints at
// most 255 pixels, so a stream that really paints its picture has at least
// one byte per 128 pixels; we allow 256 per byte, leaving room for rows cut
// short by end-of-line and delta, plus any picture up to 256 x 256. A larger
// picture that is mostly skipped is refused instead of allocated.
constexpr uint64_t kRlePixelsPerByte = 256;
constexpr uint64_t kRleFreePixels = 256 * 256;

struct FileHeader {
    uint16_t type = 0;  // "BM"
    uint32_t size = 0;  // not trusted
    uint16_t reserved1 = 0;
    uint16_t reserved2 = 0;
    uint32_t offBits = 0;
};

// The info header in any of its forms, with what we derive from it.
struct Header {
    uint32_t size = 0;
    int width = 0;
    int rows = 0;               // rows to decode
    bool topDown = false;
    int bitCount = 0;
    uint32_t compression = kBiRgb;
    std::array<uint32_t, 4> masks{};  // red, green, blue, alpha; with bitfields only
    size_t tableOffset = 0;     // header plus the masks that follow a 40-byte header
    uint64_t tableEntries = 0;  // colour-table entries the DIB stores
    size_t entrySize = 4;
    uint64_t stride = 0;        // bytes per stored row, padded to 32 bits

    uint64_t tableEnd() const { return tableOffset + tableEntries * entrySize; }
};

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

Result<Header> parseHeader(std::span<const uint8_t> info, const DibOptions& options)
{
    ByteReader r(info);
    Header h;
    if (!r.u32(h.size)) return fail(ErrorKind::StreamRead);
    if (!knownHeaderSize(h.size)) return fail(ErrorKind::InvalidBitmap);
    const bool indices = options.paletteIndices;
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
    if (width <= 0 || height == 0) return fail(ErrorKind::InvalidBitmap);
    h.topDown = height < 0;
    const bool rle = h.compression == kBiRle8 || h.compression == kBiRle4;
    if (h.topDown && rle) return fail(ErrorKind::InvalidBitmap);
    uint64_t rows = uint64_t(height < 0 ? -height : height);
    if (options.iconHeight) rows /= 2;
    if (rows == 0) return fail(ErrorKind::InvalidBitmap);
    if (uint64_t(width) > kMaxRowPixels || rows >= kMaxRows) return fail(ErrorKind::InvalidBitmap);
    h.width = int(width);
    h.rows = int(rows);
    h.stride = (uint64_t(width) * bitCount + 31) / 32 * 4;

    r.seek(h.size);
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
        h.tableEntries = (h.size == 12 || clrUsed == 0 || clrUsed > full) ? full : clrUsed;
    } else {
        // Optional table of colours to favour on palette devices; we skip it.
        h.tableEntries = h.size == 12 ? 0 : clrUsed;
    }
    return h;
}

// ---- uncompressed rows ----

using Palette = std::array<uint32_t, 256>;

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
}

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

// Each row the sink wants, decoded by fn(source bits, destination pixels).
template <class RowFn>
void forEachRow(const Header& h, StoredRows& bits, RowSink& sink, RowFn&& fn)
{
    for (int y = 0; y < h.rows && !bits.failed; ++y) {
        uint32_t* d = sink.row(y);
        if (!d) continue;
        const uint64_t srcRow = h.topDown ? uint64_t(y) : uint64_t(h.rows - 1 - y);
        const uint8_t* src = bits.source.read(bits.at + srcRow * h.stride, bits.length);
        if (!src) {
            bits.failed = true;
            break;
        }
        fn(src, d);
        sink.rowDone(y);
    }
}

// Whether the pixels keep an alpha channel, as decodeUncompressed decides it.
bool keepsAlpha(const Header& h, const DibOptions& options)
{
    if (h.bitCount <= 8 || h.bitCount == 24) return false;
    if (h.compression == kBiRgb) return h.bitCount == 32 && options.rgb32Alpha;
    return h.masks[3] != 0;
}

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
    const int w = h.width;
    if (h.bitCount <= 8) {
        Palette pal;
        readPalette(h, info, pal);
        switch (h.bitCount) {
        case 1: forEachRow(h, bits, img, [&](const uint8_t* s, uint32_t* d) { row1(s, d, w, pal); }); break;
        case 4: forEachRow(h, bits, img, [&](const uint8_t* s, uint32_t* d) { row4(s, d, w, pal); }); break;
        default: forEachRow(h, bits, img, [&](const uint8_t* s, uint32_t* d) { row8(s, d, w, pal); }); break;
        }
        return bits.failed ? Result<PictureSize>(fail(ErrorKind::StreamRead)) : size;
    }
    if (h.bitCount == 24) {
        forEachRow(h, bits, img, [&](const uint8_t* s, uint32_t* d) { row24(s, d, w); });
        return bits.failed ? Result<PictureSize>(fail(ErrorKind::StreamRead)) : size;
    }

    std::array<uint32_t, 4> masks = h.masks;
    if (h.compression == kBiRgb) {
        if (h.bitCount == 32) {
            if (options.rgb32Alpha)
                forEachRow(h, bits, img, [&](const uint8_t* s, uint32_t* d) { row32Raw(s, d, w); });
            else
                forEachRow(h, bits, img, [&](const uint8_t* s, uint32_t* d) { row32Opaque(s, d, w); });
            return bits.failed ? Result<PictureSize>(fail(ErrorKind::StreamRead)) : size;
        }
        masks = {0x7C00, 0x03E0, 0x001F, 0};  // 16-bit BI_RGB is 5-5-5
    }

    const bool alpha = masks[3] != 0;
    if (h.bitCount == 32 && masks[0] == 0x00FF0000 && masks[1] == 0x0000FF00 && masks[2] == 0x000000FF &&
        (masks[3] == 0 || masks[3] == 0xFF000000)) {
        if (alpha)
            forEachRow(h, bits, img, [&](const uint8_t* s, uint32_t* d) { row32Raw(s, d, w); });
        else
            forEachRow(h, bits, img, [&](const uint8_t* s, uint32_t* d) { row32Opaque(s, d, w); });
        return bits.failed ? Result<PictureSize>(fail(ErrorKind::StreamRead)) : size;
    }

    const Channel c[4] = {Channel(masks[0]), Channel(masks[1]), Channel(masks[2]), Channel(masks[3])};
    const bool tables = !c[0].table.empty() && !c[1].table.empty() && !c[2].table.empty() && !c[3].table.empty();
    if (!tables) {
        forEachRow(h, bits, img, [&](const uint8_t* s, uint32_t* d) { rowFieldsExact(s, d, w, h.bitCount / 8, alpha, c); });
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
        forEachRow(h, bits, img, [&](const uint8_t* s, uint32_t* d) {
            for (int x = 0; x < w; ++x) d[x] = table[le16(s + 2 * x)];
        });
    } else if (h.bitCount == 16) {
        if (alpha)
            forEachRow(h, bits, img, [&](const uint8_t* s, uint32_t* d) { rowFieldsTable<2, true>(s, d, w, c); });
        else
            forEachRow(h, bits, img, [&](const uint8_t* s, uint32_t* d) { rowFieldsTable<2, false>(s, d, w, c); });
    } else {
        if (alpha)
            forEachRow(h, bits, img, [&](const uint8_t* s, uint32_t* d) { rowFieldsTable<4, true>(s, d, w, c); });
        else
            forEachRow(h, bits, img, [&](const uint8_t* s, uint32_t* d) { rowFieldsTable<4, false>(s, d, w, c); });
    }
    return bits.failed ? Result<PictureSize>(fail(ErrorKind::StreamRead)) : size;
}

// ---- RLE ----

// Writes an RLE picture in stream order (bottom row first) into a sink, a
// row at a time. The cursor only ever moves forward in that order, so pixels
// that the stream skips (delta, end of line, end of bitmap, or a stream that
// stops early) are black, and every row is handed over once.
class RleCanvas {
public:
    RleCanvas(RowSink& sink, int w, int h) : sink_(sink), scratch_(size_t(w)), w_(w), h_(h) {}

    bool done() const { return y_ >= h_; }

    // Room left in the current row; fills the row up to the cursor first.
    int room()
    {
        if (x_ >= w_ || y_ >= h_) return 0;
        open();
        fill(x_);
        return w_ - x_;
    }
    uint32_t* at() { return row_ + x_; }
    // Moves the cursor right by n after writing min(n, room) pixels at it.
    void advance(int n, int written)
    {
        filledTo_ = x_ + written;
        x_ = int(std::min<int64_t>(int64_t(x_) + n, w_));
    }
    void endOfLine()
    {
        close();
        x_ = 0;
        ++y_;
    }
    void delta(int dx, int dy)
    {
        const int x = int(std::min<int64_t>(int64_t(x_) + dx, w_));
        for (int i = 0; i < dy && y_ < h_; ++i) {
            close();
            ++y_;
        }
        x_ = x;
    }
    void finish()
    {
        while (y_ < h_) {
            close();
            ++y_;
        }
    }

private:
    void open()
    {
        if (open_) return;
        uint32_t* wanted = sink_.row(h_ - 1 - y_);
        wanted_ = wanted != nullptr;
        row_ = wanted ? wanted : scratch_.data();
        filledTo_ = 0;
        open_ = true;
    }
    void fill(int to)
    {
        if (wanted_ && filledTo_ < to) std::fill(row_ + filledTo_, row_ + to, kBlack);
        filledTo_ = std::max(filledTo_, to);
    }
    void close()
    {
        if (y_ >= h_) return;
        open();
        fill(w_);
        if (wanted_) sink_.rowDone(h_ - 1 - y_);
        open_ = false;
    }

    RowSink& sink_;
    std::vector<uint32_t> scratch_;  // rows the sink does not want
    uint32_t* row_ = nullptr;
    bool open_ = false, wanted_ = false;
    int w_, h_;
    int x_ = 0, y_ = 0;
    int filledTo_ = 0;  // pixels of the open row written or filled
};

// Both RLE forms: two-byte runs and the escapes for end of line, end of
// bitmap, delta and absolute runs. Counts are of 4-bit pixels (nibbles) in
// RLE4 and of 8-bit pixels in RLE8.
template <bool Nibbles>
void decodeRleStream(std::span<const uint8_t> data, const Palette& pal, RleCanvas& out)
{
    const uint8_t* p = data.data();
    const uint8_t* end = p + data.size();
    while (!out.done() && end - p >= 2) {
        const unsigned n = p[0], c = p[1];
        p += 2;
        if (n != 0) {  // encoded run; in RLE4 the two nibbles alternate
            const int m = std::min<int>(int(n), out.room());
            uint32_t* d = out.at();
            if constexpr (Nibbles) {
                const uint32_t even = pal[c >> 4], odd = pal[c & 15];
                for (int i = 0; i < m; ++i) d[i] = (i & 1) ? odd : even;
            } else {
                std::fill_n(d, m, pal[c]);
            }
            out.advance(int(n), m);
        } else if (c == 0) {
            out.endOfLine();
        } else if (c == 1) {
            break;
        } else if (c == 2) {
            if (end - p < 2) break;
            out.delta(p[0], p[1]);
            p += 2;
        } else {  // absolute run of c pixels, padded to a 16-bit boundary
            const ptrdiff_t bytes = Nibbles ? (c + 1) / 2 : c;
            const int have = int(std::min<ptrdiff_t>(c, Nibbles ? (end - p) * 2 : end - p));
            const int m = std::min(have, out.room());
            uint32_t* d = out.at();
            for (int i = 0; i < m; ++i)
                d[i] = pal[Nibbles ? ((i & 1) ? (p[i / 2] & 15) : (p[i / 2] >> 4)) : p[i]];
            out.advance(int(c), m);
            if (have < int(c)) break;
            p += std::min<ptrdiff_t>(bytes + (bytes & 1), end - p);
        }
    }
    out.finish();
}

Result<PictureSize> decodeRle(const Header& h, std::span<const uint8_t> info, std::span<const uint8_t> bits,
                              RowSink& sink)
{
    const uint64_t pixels = uint64_t(h.width) * uint64_t(h.rows);
    if (pixels > kRleFreePixels && pixels / kRlePixelsPerByte > bits.size()) return fail(ErrorKind::InvalidBitmap);
    Palette pal;
    readPalette(h, info, pal);
    if (!sink.begin(h.width, h.rows, false)) return fail(ErrorKind::InvalidBitmap);
    RleCanvas canvas(sink, h.width, h.rows);
    if (h.compression == kBiRle8)
        decodeRleStream<false>(bits, pal, canvas);
    else
        decodeRleStream<true>(bits, pal, canvas);
    return PictureSize{h.width, h.rows};
}

// The bits begin at `bitsAt` in the source.
Result<PictureSize> decodeParts(const Header& h, std::span<const uint8_t> info, ByteSource& source, uint64_t bitsAt,
                                const DibOptions& options, RowSink& sink)
{
    if (h.compression == kBiRle8 || h.compression == kBiRle4) {
        // A stream that paints every pixel by runs of one takes two bytes a
        // pixel and an end of line a row; nothing after that paints.
        const uint64_t rest = bitsAt < source.size() ? source.size() - bitsAt : 0;
        const uint64_t useful = 2 * uint64_t(h.width) * uint64_t(h.rows) + 2 * uint64_t(h.rows) + 2;
        const size_t n = size_t(std::min(rest, useful));
        const uint8_t* bits = n ? source.read(bitsAt, n) : nullptr;
        if (n && !bits) return fail(ErrorKind::StreamRead);
        return decodeRle(h, info, std::span<const uint8_t>(bits, bits ? n : 0), sink);
    }
    return decodeUncompressed(h, info, source, bitsAt, options, sink);
}

Result<PictureSize> decodeParts(const Header& h, std::span<const uint8_t> info, std::span<const uint8_t> bits,
                                const DibOptions& options, RowSink& sink)
{
    SpanSource source(bits);
    return decodeParts(h, info, source, 0, options, sink);
}

// The whole picture from a decode into an ImageSink.
Result<Image> whole(Result<PictureSize> decoded, ImageSink& sink)
{
    if (!decoded) return decoded.error();
    return std::move(sink.image);
}

}  // namespace

bool sniffBitmap(std::span<const uint8_t> data)
{
    return data.size() >= 2 && data[0] == 'B' && data[1] == 'M';
}

Result<Image> decodeBitmap(std::span<const uint8_t> file)
{
    ImageSink sink;
    return whole(decodeBitmap(file, sink), sink);
}

const uint8_t* SpanSource::read(uint64_t offset, size_t n)
{
    return offset <= bytes_.size() && n <= bytes_.size() - offset ? bytes_.data() + offset : nullptr;
}

Result<PictureSize> decodeBitmap(std::span<const uint8_t> file, RowSink& sink)
{
    SpanSource source(file);
    return decodeBitmap(source, sink);
}

Result<PictureSize> decodeBitmap(ByteSource& source, RowSink& sink)
{
    const uint64_t fileSize = source.size();
    if (fileSize == 0) {
        sink.begin(0, 0, false);
        return PictureSize{};
    }
    if (fileSize < kFileHeaderSize) return fail(ErrorKind::StreamRead);
    // The headers and colour table, from the first bytes.
    const size_t headBytes = size_t(std::min<uint64_t>(fileSize, kFileHeadBytes));
    const uint8_t* headData = source.read(0, headBytes);
    if (!headData) return fail(ErrorKind::StreamRead);
    const std::vector<uint8_t> headCopy(headData, headData + headBytes);
    const std::span<const uint8_t> file(headCopy);
    FileHeader fh;
    ByteReader r(file);
    r.u16(fh.type);
    r.u32(fh.size);
    r.u16(fh.reserved1);
    r.u16(fh.reserved2);
    r.u32(fh.offBits);
    if (fh.type != ('B' | 'M' << 8)) return fail(ErrorKind::InvalidBitmap);
    const uint32_t offBits = fh.offBits;

    auto header = parseHeader(file.subspan(kFileHeaderSize), {});
    if (!header) return header.error();
    const Header& h = header.value();

    // bfOffBits is honoured when it points past the header and its masks and
    // inside the file; a colour table it cuts short loses its last entries.
    // When it is 0 or points elsewhere, the bits follow the colour table.
    const uint64_t headerEnd = kFileHeaderSize + h.tableOffset;
    uint64_t bitsAt = offBits;
    if (offBits < headerEnd || offBits >= fileSize) {
        bitsAt = kFileHeaderSize + h.tableEnd();
        if (bitsAt > fileSize) return fail(ErrorKind::StreamRead);
    }
    // A colour table longer than the head holds is cut short there, as one
    // that bfOffBits cuts short.
    const size_t infoEnd = size_t(std::min<uint64_t>(bitsAt, file.size()));
    return decodeParts(h, file.subspan(kFileHeaderSize, infoEnd - kFileHeaderSize), source, bitsAt, {}, sink);
}

Result<Image> decodeDib(std::span<const uint8_t> info, std::span<const uint8_t> bits, const DibOptions& options)
{
    auto header = parseHeader(info, options);
    if (!header) return header.error();
    ImageSink sink;
    return whole(decodeParts(header.value(), info, bits, options, sink), sink);
}

Result<Image> decodePackedDib(std::span<const uint8_t> dib, const DibOptions& options)
{
    auto header = parseHeader(dib, options);
    if (!header) return header.error();
    const Header& h = header.value();
    if (h.tableEnd() > dib.size()) return fail(ErrorKind::StreamRead);
    const size_t infoBytes = size_t(h.tableEnd());
    ImageSink sink;
    return whole(decodeParts(h, dib.first(infoBytes), dib.subspan(infoBytes), options, sink), sink);
}

Result<DibParts> splitPackedDib(std::span<const uint8_t> dib, const DibOptions& options)
{
    auto layout = readDibLayout(dib, options);
    if (!layout) return layout.error();
    const size_t infoBytes = layout.value().infoBytes;
    return DibParts{dib.first(infoBytes), dib.subspan(infoBytes), layout.value()};
}

Result<DibLayout> readDibHeader(std::span<const uint8_t> info, const DibOptions& options)
{
    auto header = parseHeader(info, options);
    if (!header) return header.error();
    const Header& h = header.value();
    DibLayout layout;
    layout.width = h.width;
    layout.height = h.rows;
    layout.topDown = h.topDown;
    layout.bitCount = h.bitCount;
    layout.compression = h.compression;
    layout.infoBytes = size_t(std::min<uint64_t>(h.tableEnd(), SIZE_MAX));
    const bool rle = h.compression == kBiRle8 || h.compression == kBiRle4;
    layout.bitsBytes = rle ? 0 : size_t(h.stride * uint64_t(h.rows));
    return layout;
}

Result<DibLayout> readDibLayout(std::span<const uint8_t> dib, const DibOptions& options)
{
    auto layout = readDibHeader(dib, options);
    if (layout && layout.value().infoBytes > dib.size()) return fail(ErrorKind::StreamRead);
    return layout;
}

// ---- sinks ----

bool ImageSink::begin(int width, int height, bool hasAlpha)
{
    if (uint64_t(width) * uint64_t(height) > kMaxPixels) return false;
    image = makeImage(width, height);
    image.hasAlpha = hasAlpha;
    return true;
}

uint32_t* ImageSink::row(int y) { return image.pixels.get() + size_t(y) * size_t(image.width); }

ShrinkSink::ShrinkSink(int maxWidth, int maxHeight) : maxWidth_(std::max(1, maxWidth)), maxHeight_(std::max(1, maxHeight)) {}

bool ShrinkSink::begin(int width, int height, bool hasAlpha)
{
    sourceWidth = width;
    sourceHeight = height;
    if (width == 0 || height == 0) return true;
    image = makeImage(std::min(width, maxWidth_), std::min(height, maxHeight_));
    image.hasAlpha = hasAlpha;
    columns_.resize(size_t(image.width));
    for (int x = 0; x < image.width; ++x) columns_[size_t(x)] = sourceOf(x, image.width, width);
    scratch_.resize(size_t(width));
    return true;
}

int ShrinkSink::sourceOf(int i, int out, int in) { return int((2 * uint64_t(i) + 1) * uint64_t(in) / (2 * uint64_t(out))); }

int ShrinkSink::outputRow(int y) const
{
    // Output rows take distinct source rows; the one that may take y is near y * out / in.
    const int oh = image.height;
    const int guess = int(uint64_t(y) * uint64_t(oh) / uint64_t(sourceHeight));
    for (int oy = std::max(0, guess - 1); oy <= std::min(oh - 1, guess + 1); ++oy)
        if (sourceOf(oy, oh, sourceHeight) == y) return oy;
    return -1;
}

uint32_t* ShrinkSink::row(int y)
{
    if (image.empty() || outputRow(y) < 0) return nullptr;
    return image.width == sourceWidth ? image.pixels.get() + size_t(outputRow(y)) * size_t(image.width)
                                      : scratch_.data();
}

void ShrinkSink::rowDone(int y)
{
    if (image.width == sourceWidth) return;
    uint32_t* out = image.pixels.get() + size_t(outputRow(y)) * size_t(image.width);
    for (int x = 0; x < image.width; ++x) out[x] = scratch_[size_t(columns_[size_t(x)])];
}

RegionSink::RegionSink(std::vector<PixelRect> regions) : regions(std::move(regions)) {}

bool RegionSink::begin(int width, int height, bool hasAlpha)
{
    sourceWidth = width;
    sourceHeight = height;
    parts.clear();
    for (PixelRect& r : regions) {
        // Clipped to the picture.
        const int64_t left = std::clamp<int64_t>(r.left, 0, width), top = std::clamp<int64_t>(r.top, 0, height);
        const int64_t right = std::clamp<int64_t>(int64_t(r.left) + r.width, left, width);
        const int64_t bottom = std::clamp<int64_t>(int64_t(r.top) + r.height, top, height);
        r = {int(left), int(top), int(right - left), int(bottom - top)};
        Image part = makeImage(r.width, r.height);
        part.hasAlpha = hasAlpha;
        parts.push_back(std::move(part));
    }
    scratch_.resize(size_t(width));
    return true;
}

uint32_t* RegionSink::row(int y)
{
    for (const PixelRect& r : regions)
        if (r.width > 0 && y >= r.top && y < r.top + r.height) return scratch_.data();
    return nullptr;
}

void RegionSink::rowDone(int y)
{
    for (size_t i = 0; i < regions.size(); ++i) {
        const PixelRect& r = regions[i];
        if (r.width == 0 || y < r.top || y >= r.top + r.height) continue;
        std::copy_n(scratch_.data() + r.left, r.width, parts[i].pixels.get() + size_t(y - r.top) * size_t(r.width));
    }
}

}  // namespace formats
