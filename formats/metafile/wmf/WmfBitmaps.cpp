// Records of a standard Windows metafile that draw bitmaps: pattern blits,
// blits of DIBs and of device-dependent bitmaps, and the pattern brush of a
// device-dependent bitmap.
#include <algorithm>

#include "formats/metafile/WmfRecords.h"
#include "formats/metafile/wmf/WmfPlayer.h"

namespace formats::detail {

namespace {

// The colour of index i in the palette of 256 colours a device of eight
// bits starts with: the 16 standard colours at both ends (eight and eight),
// a 6 x 6 x 6 cube of colours between them, then greys.
uint32_t halftoneColour(uint8_t i)
{
    if (i < 8) return kStandardPalette[i];
    if (i >= 248) return kStandardPalette[i - 240];
    if (i < 8 + 216) {
        const uint32_t k = i - 8u, step = 51;
        return (k / 36 * step) << 16 | (k / 6 % 6 * step) << 8 | (k % 6 * step);
    }
    const uint32_t g = (uint32_t(i) - 224u) * 255u / 23u;
    return g << 16 | g << 8 | g;
}

// The rectangle of x, y, width and height in the words from `at` down: the
// blits store them last to first.
RectF boxAt(const WmfPlayer::Params& p, size_t at)
{
    return {double(p.s(at)), double(p.s(at - 1)), double(p.s(at)) + p.s(at - 2), double(p.s(at - 1)) + p.s(at - 3)};
}

}  // namespace

Outcome WmfPlayer::bitmapRecord(uint16_t function, const Params& p)
{
    DeviceContext& d = dc_;
    switch (function) {
    case META_PATBLT:
        if (!p.has(6)) return Outcome::Broken;
        d.patBlt(boxAt(p, 5), p.u32(0));
        return Outcome::Played;
    case META_BITBLT:
    case META_DIBBITBLT: {
        if (p.words() == 9) {  // no bitmap: a pattern operation
            d.patBlt(boxAt(p, 8), p.u32(0));
            return Outcome::Played;
        }
        if (!p.has(8)) return Outcome::Broken;
        double w = p.s(5), h = p.s(4);
        RectF source{double(p.s(3)), double(p.s(2)), p.s(3) + w, p.s(2) + h};
        RectF dest{double(p.s(7)), double(p.s(6)), p.s(7) + w, p.s(6) + h};
        if (function == META_BITBLT) return bitmap16(p, 8, source, dest, p.u32(0));
        return dibBlt(p, 8, 0, source, false, dest, p.u32(0));
    }
    case META_STRETCHBLT:
    case META_DIBSTRETCHBLT: {
        if (p.words() == 11) {
            d.patBlt(boxAt(p, 10), p.u32(0));
            return Outcome::Played;
        }
        if (!p.has(10)) return Outcome::Broken;
        RectF source = boxAt(p, 5), dest = boxAt(p, 9);
        if (function == META_STRETCHBLT) return bitmap16(p, 10, source, dest, p.u32(0));
        return dibBlt(p, 10, 0, source, false, dest, p.u32(0));
    }
    case META_STRETCHDIB:
        if (!p.has(11)) return Outcome::Broken;
        return dibBlt(p, 11, p.u(2), boxAt(p, 6), true, boxAt(p, 10), p.u32(0));
    case META_SETDIBTODEV: {
        if (!p.has(9)) return Outcome::Broken;
        double w = p.s(6), h = p.s(5);
        RectF source{double(p.s(4)), double(p.s(3)), p.s(4) + w, p.s(3) + h};
        std::span<const uint8_t> info, bits;
        if (splitRecordDib(p.from(9), p.u(0), info, bits))
            d.drawDibScans(info, bits, p.u(0), p.u(2), p.u(1), source, {double(p.s(8)), double(p.s(7))});
        return Outcome::Played;
    }
    default: return Outcome::NotPlayed;
    }
}

Outcome WmfPlayer::dibBlt(const Params& p, size_t dibWord, uint32_t usage, RectF source, bool fromBottom, RectF dest,
                          uint32_t rop)
{
    std::span<const uint8_t> info, bits;
    if (splitRecordDib(p.from(dibWord), usage, info, bits)) dc_.drawDib(info, bits, usage, source, fromBottom, dest, rop);
    return Outcome::Played;
}

// A device-dependent bitmap (BITMAP16: a 10-byte header, then its rows of
// widthBytes each): one bit a pixel in the text and background colours, as
// the platform turns a monochrome source into colour; four and eight bits in
// the palette the device starts with, as the file holds none; 16, 24 and 32
// bits as colours. Only the pixels the bytes hold are decoded: the rows the
// file cuts short end early, the rest of the bitmap is left undrawn.
std::optional<Image> WmfPlayer::bitmap16Pixels(std::span<const uint8_t> b, size_t bitsAt)
{
    if (b.size() < 10) return std::nullopt;
    const int width = int16_t(le16(b.data() + 2)), height = int16_t(le16(b.data() + 4));
    const size_t widthBytes = le16(b.data() + 6);
    const uint8_t planes = b[8], bitsPixel = b[9];
    const bool known = bitsPixel == 1 || bitsPixel == 4 || bitsPixel == 8 || bitsPixel == 16 || bitsPixel == 24 ||
                       bitsPixel == 32;
    if (width <= 0 || height <= 0 || planes != 1 || !known || widthBytes == 0 || bitsAt > b.size())
        return std::nullopt;
    std::span<const uint8_t> data = b.subspan(bitsAt);
    // Pixels past a row's bytes, or rows past the bytes there are, are none of the picture.
    const int columns = int(std::min<uint64_t>(uint64_t(width), widthBytes * 8 / bitsPixel));
    const int rows = int(std::min<uint64_t>(uint64_t(height), (data.size() + widthBytes - 1) / widthBytes));
    if (columns <= 0 || rows <= 0 || !dc_.takePixels(uint64_t(columns) * uint64_t(rows))) return std::nullopt;
    Image image = makeImage(columns, rows);
    const uint32_t zero = dc_.state.textColor, one = dc_.state.bkColor;
    const size_t bytesPerPixel = bitsPixel / 8;
    for (int y = 0; y < rows; ++y) {
        const size_t rowAt = size_t(y) * widthBytes;
        const std::span<const uint8_t> row = data.subspan(rowAt, std::min(widthBytes, data.size() - rowAt));
        uint32_t* out = &image.pixels[size_t(y) * size_t(columns)];
        for (int x = 0; x < columns; ++x) {
            // The bytes a pixel needs, or black when the row ends before them.
            const size_t need = bitsPixel < 8 ? size_t(x) * bitsPixel / 8 + 1 : (size_t(x) + 1) * bytesPerPixel;
            uint32_t c = 0;
            if (need > row.size()) {
                c = bitsPixel == 1 ? zero : 0;
            } else {
                switch (bitsPixel) {
                case 1: c = (row[size_t(x) / 8] >> (7 - x % 8)) & 1 ? one : zero; break;
                case 4: c = kStandardPalette[(row[size_t(x) / 2] >> (x % 2 ? 0 : 4)) & 0xF]; break;
                case 8: c = halftoneColour(row[size_t(x)]); break;
                case 16: c = rgbOf555(le16(row.data() + 2 * size_t(x))); break;
                default: {
                    const uint8_t* px = row.data() + size_t(x) * bytesPerPixel;
                    c = uint32_t(px[2]) << 16 | uint32_t(px[1]) << 8 | px[0];
                }
                }
            }
            out[x] = 0xFF000000u | c;
        }
    }
    return image;
}

Outcome WmfPlayer::bitmap16(const Params& p, size_t word, RectF source, RectF dest, uint32_t rop)
{
    std::span<const uint8_t> b = p.from(word);
    if (b.size() < 10) return Outcome::Broken;
    auto image = bitmap16Pixels(b, 10);
    if (!image) return Outcome::NotPlayed;
    dc_.drawBitmap(*image, source, dest, rop);
    return Outcome::Played;
}

// A device-dependent bitmap: its header, four bytes where its bits were, 18
// reserved bytes, then the bits. One that cannot be shown is a grey brush. A
// monochrome one fills in the text and background colours of the fill, so it
// is kept black and white.
GdiObject WmfPlayer::createPatternBrush16(const Params& p)
{
    GdiObject o(GdiObject::BrushObject);
    o.brush = LogBrush{BS_SOLID, 0x808080, 0, nullptr};
    const bool mono = p.bytes.size() >= 10 && p.bytes[9] == 1;
    const uint32_t text = dc_.state.textColor, bk = dc_.state.bkColor;
    dc_.state.textColor = 0;
    dc_.state.bkColor = 0xFFFFFF;
    auto image = bitmap16Pixels(p.bytes, 32);
    dc_.state.textColor = text;
    dc_.state.bkColor = bk;
    if (image) {
        if (auto kept = dc_.keepPattern(std::move(*image))) {
            o.brush = LogBrush{BS_PATTERN, 0x808080, 0, std::move(kept)};
            o.brush.monochrome = mono;
        }
    }
    return o;
}

}  // namespace formats::detail
