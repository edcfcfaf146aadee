// Records of an enhanced metafile that draw bitmaps: blits with raster
// operations, alpha and colour keys, DIBs set onto the device, and blits
// through a mask or onto a parallelogram.
#include <algorithm>
#include <array>

#include "formats/metafile/EmfRecords.h"
#include "formats/metafile/emf/EmfPlayer.h"

namespace formats::detail {

Outcome EmfPlayer::bitmapRecord(uint32_t type, const Record& r)
{
    switch (type) {
    case EMR_BITBLT: case EMR_STRETCHBLT: case EMR_ALPHABLEND: case EMR_TRANSPARENTBLT: return bitBlt(type, r);
    case EMR_STRETCHDIBITS: case EMR_SETDIBITSTODEVICE: return dibBits(type, r);
    case EMR_MASKBLT: case EMR_PLGBLT: return maskBlt(type, r);
    default: return Outcome::NotPlayed;
    }
}

Outcome EmfPlayer::bitBlt(uint32_t type, const Record& r)
{
    size_t minimum = type == EMR_BITBLT ? 100 : 108;
    if (r.size() < minimum) return Outcome::Broken;
    RectF dest{double(r.i(24)), double(r.i(28)), double(r.i(24)) + r.i(32), double(r.i(28)) + r.i(36)};
    uint32_t rop = r.u(40);
    if (r.u(88) == 0) {  // no source bitmap: a pattern operation
        dc_.patBlt(dest, rop);
        return Outcome::Played;
    }
    std::span<const uint8_t> info, bits;
    if (!dib(r, 84, info, bits)) return Outcome::Broken;
    double sx = r.i(44), sy = r.i(48);
    double sw = type == EMR_BITBLT ? dest.width() : r.i(100), sh = type == EMR_BITBLT ? dest.height() : r.i(104);
    RectF source{sx, sy, sx + sw, sy + sh};

    if (type == EMR_BITBLT || type == EMR_STRETCHBLT) {
        dc_.drawDib(info, bits, r.u(80), source, false, dest, rop);
        return Outcome::Played;
    }
    // ALPHABLEND carries a blend function, TRANSPARENTBLT a colour key.
    uint32_t constant = (rop >> 16) & 0xFF;
    bool perPixel = (rop >> 24) & 1;
    // The source's alpha comes as the fourth byte of 32-bit pixels.
    bool hasAlpha = type == EMR_ALPHABLEND && perPixel && info.size() >= 40 && le16(info.data() + 14) == 32;
    Image image;
    bool bottomUp = false;
    if (!dc_.decodeDib(info, bits, r.u(80), image, bottomUp, hasAlpha)) return Outcome::Played;
    size_t n = size_t(image.width) * size_t(image.height);
    if (type == EMR_ALPHABLEND) {
        for (size_t k = 0; k < n; ++k) {
            uint32_t px = image.pixels[k];
            uint32_t a = hasAlpha ? px >> 24 : 255;
            uint32_t rr = (px >> 16) & 0xFF, gg = (px >> 8) & 0xFF, bb = px & 0xFF;
            if (hasAlpha && a > 0 && a < 255) {  // premultiplied in the file
                rr = std::min<uint32_t>(255, rr * 255 / a);
                gg = std::min<uint32_t>(255, gg * 255 / a);
                bb = std::min<uint32_t>(255, bb * 255 / a);
            }
            a = a * constant / 255;
            image.pixels[k] = (a << 24) | (rr << 16) | (gg << 8) | bb;
        }
    } else {
        uint32_t key = colorFromRef(rop);
        for (size_t k = 0; k < n; ++k)
            if ((image.pixels[k] & 0xFFFFFF) == key) image.pixels[k] = 0;
    }
    image.hasAlpha = true;
    dc_.drawBitmap(image, source, dest, SRCCOPY);
    return Outcome::Played;
}

// A 1-bit mask over the source, from (maskX, maskY) in the mask for the
// source's corner: the pixels whose mask bit is not `drawn` become
// transparent, and leave the destination as it is. Mask pixels beyond the
// mask count as 0.
bool EmfPlayer::masked(const Record& r, size_t at, RectF source, bool drawn, Image& image)
{
    std::span<const uint8_t> info, bits;
    if (!dib(r, at + 12, info, bits)) return false;
    Image mask;
    if (!dc_.decodeMonochrome(info, bits, mask)) return false;
    const int64_t dx = int64_t(r.i(at)) - int64_t(source.left), dy = int64_t(r.i(at + 4)) - int64_t(source.top);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const int64_t mx = x + dx, my = y + dy;
            bool one = mx >= 0 && my >= 0 && mx < mask.width && my < mask.height &&
                       (mask.pixel(int(mx), int(my)) & 0xFFFFFF) != 0;
            uint32_t& px = image.pixels[size_t(y) * size_t(image.width) + size_t(x)];
            if (one != drawn) px = 0;
            else if (!image.hasAlpha) px |= 0xFF000000u;
        }
    }
    image.hasAlpha = true;
    return true;
}

// MaskBlt: the foreground operation where the mask has 1 bits, the
// background one where it has 0 bits; PlgBlt: the source onto a
// parallelogram where the mask has 1 bits.
Outcome EmfPlayer::maskBlt(uint32_t type, const Record& r)
{
    const bool plg = type == EMR_PLGBLT;
    if (r.size() < (plg ? 140u : 128u)) return Outcome::Broken;
    const size_t dibAt = plg ? 96 : 84, maskAt = plg ? 112 : 100;
    // PlgBlt copies where the mask has 1 bits and leaves the destination elsewhere.
    const uint32_t rop = plg ? 0xAACC0020u : r.u(40);
    const uint32_t fore = rop & 0xFFFFFF, back = ((rop >> 8) & 0xFF0000) | (rop & 0xFFFF);
    const bool hasMask = r.u(maskAt + 16) != 0;
    RectF source;
    std::array<PointF, 3> corners;
    if (plg) {
        source = {double(r.i(48)), double(r.i(52)), double(r.i(48)) + r.i(56), double(r.i(52)) + r.i(60)};
        corners = {r.point(24), r.point(32), r.point(40)};
    } else {
        const double x = r.i(24), y = r.i(28), w = r.i(32), h = r.i(36);
        source = {double(r.i(44)), double(r.i(48)), double(r.i(44)) + w, double(r.i(48)) + h};
        corners = {PointF{x, y}, PointF{x + w, y}, PointF{x, y + h}};
    }
    if (r.u(dibAt + 4) == 0) {  // no source: the operation alone, with or without a mask
        if (!plg) dc_.patBlt({corners[0].x, corners[0].y, corners[1].x, corners[2].y}, fore);
        return Outcome::Played;
    }
    std::span<const uint8_t> info, bits;
    if (!dib(r, dibAt, info, bits)) return Outcome::Broken;
    Image image;
    bool bottomUp = false;
    if (!dc_.decodeDib(info, bits, r.u(dibAt - 4), image, bottomUp)) return Outcome::Played;
    // Without a mask every pixel is foreground; a background that leaves the
    // destination (0xAA) draws nothing.
    const bool split = hasMask && back != fore;
    for (bool drawn : {true, false}) {
        if (!drawn && !split) break;
        const uint32_t op = drawn ? fore : back;
        if (((op >> 16) & 0xFF) == 0xAA) continue;
        if (!split) {
            dc_.drawBitmapOnto(image, source, corners, op);
            continue;
        }
        Image part = makeImage(image.width, image.height);
        part.hasAlpha = image.hasAlpha;
        std::copy_n(image.pixels.get(), size_t(image.width) * size_t(image.height), part.pixels.get());
        if (masked(r, maskAt, source, drawn, part)) dc_.drawBitmapOnto(part, source, corners, op, true);
    }
    return Outcome::Played;
}

Outcome EmfPlayer::dibBits(uint32_t type, const Record& r)
{
    size_t minimum = type == EMR_STRETCHDIBITS ? 80 : 76;
    if (r.size() < minimum) return Outcome::Broken;
    std::span<const uint8_t> info, bits;
    if (!dib(r, 48, info, bits)) return Outcome::Broken;
    double sx = r.i(32), sy = r.i(36), sw = r.i(40), sh = r.i(44);
    RectF source{sx, sy, sx + sw, sy + sh};
    PointF at{double(r.i(24)), double(r.i(28))};
    if (type == EMR_STRETCHDIBITS) {
        RectF dest{at.x, at.y, at.x + r.i(72), at.y + r.i(76)};
        dc_.drawDib(info, bits, r.u(64), source, true, dest, r.u(68));
    } else {
        dc_.drawDibScans(info, bits, r.u(64), r.u(68), r.u(72), source, at);
    }
    return Outcome::Played;
}

}  // namespace formats::detail
