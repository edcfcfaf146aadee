// Records of an enhanced metafile.
#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>

#include "formats/bitmap/Bitmap.h"
#include "formats/ByteReader.h"
#include "formats/metafile/gdi/DeviceContext.h"
#include "formats/metafile/emfplus/EmfPlusPlayer.h"
#include "formats/metafile/EmfRecords.h"
#include "formats/metafile/RecordOutcome.h"

namespace formats::detail {

namespace {

// One record, header included; offsets count from its start.
struct Record {
    // The whole record, header included. The accessors below read at their offset without checking
    // it, so each caller first checks the record size with need or rangeFits.
    std::span<const uint8_t> bytes;
    size_t size() const { return bytes.size(); }
    // Little-endian 32-bit field; i and s reinterpret the same bytes as signed 32-bit and signed
    // 16-bit values.
    uint32_t u(size_t at) const { return le32(bytes.data() + at); }
    int32_t i(size_t at) const { return int32_t(le32(bytes.data() + at)); }
    int16_t s(size_t at) const { return int16_t(le16(bytes.data() + at)); }
    // The 32 bits are reinterpreted as an IEEE single and widened, so the bits 0x3F800000 give
    // 1.0.
    double f(size_t at) const { return double(std::bit_cast<float>(u(at))); }
    // Two consecutive signed 32-bit values, x then y; rect reads four of them as left, top, right,
    // bottom.
    PointF point(size_t at) const { return {double(i(at)), double(i(at + 4))}; }
    RectF rect(size_t at) const { return {double(i(at)), double(i(at + 4)), double(i(at + 8)), double(i(at + 12))}; }
    // A part named by offset and size inside the record; false when it does not fit.
    bool part(uint32_t offset, uint64_t length, std::span<const uint8_t>& out) const
    {
        // The length is 64-bit, so a count times an element size taken from the record cannot wrap
        // before this check.
        if (!rangeFits(size(), offset, length)) return false;
        out = bytes.subspan(offset, size_t(length));
        return true;
    }
};

// Plays one GDI record at a time into dc_, keeping the object table that create, select and delete
// records share. The vectors are scratch buffers reused from record to record.
class EmfPlayer {
public:
    // The object table is sized from the header's object count.
    EmfPlayer(const Metafile& metafile, Canvas& canvas, const RectF& dest, PlaybackStats* stats)
        : dc_(metafile, canvas, dest, stats), objects_(metafile.header().objectCount)
    {
    }

    Outcome play(uint32_t type, const Record& r);
    DeviceContext& dc() { return dc_; }

private:
    // `count` points from `at`, 32-bit or 16-bit coordinates.
    bool points(const Record& r, size_t at, uint64_t count, bool small)
    {
        // Each point takes 4 bytes as two 16-bit values or 8 bytes as two 32-bit values, so 3
        // small points need 12 bytes from `at`.
        uint64_t size = small ? 4 : 8;
        if (!rangeFits(r.size(), at, count * size)) return false;
        // points_ is reused; resize plus the loop below overwrite every entry, so nothing is left
        // over from an earlier record.
        points_.resize(size_t(count));
        for (size_t k = 0; k < count; ++k) {
            size_t p = at + k * size;
            points_[k] = small ? PointF{double(r.s(p)), double(r.s(p + 2))} : r.point(p);
        }
        return true;
    }
    Outcome poly(uint32_t type, const Record& r, bool small);
    Outcome polyPoly(const Record& r, bool small, bool closed);
    bool region(const Record& r, size_t at, uint64_t length);
    // The EMRTEXT at `at`: 36 in EMR_EXTTEXTOUT, one of an array in EMR_POLYTEXTOUT.
    Outcome text(const Record& r, bool wide, size_t at = 36);
    Outcome smallText(const Record& r);
    Outcome bitBlt(uint32_t type, const Record& r);
    Outcome dibBits(uint32_t type, const Record& r);
    Outcome maskBlt(uint32_t type, const Record& r);
    bool masked(const Record& r, size_t at, RectF source, bool drawn, Image& image);
    Outcome createDibBrush(const Record& r, bool mono);
    bool dib(const Record& r, size_t at, std::span<const uint8_t>& info, std::span<const uint8_t>& bits)
    {
        // Four 32-bit fields from `at`: the offset and size of the bitmap header, then the offset
        // and size of the bits, both counted from the record start. Both parts must fit.
        return r.part(r.u(at), r.u(at + 4), info) && r.part(r.u(at + 8), r.u(at + 12), bits);
    }

    DeviceContext dc_;
    EmfObjectTable objects_;
    // Filled by points, polyPoly and region and handed to dc_ within the same record; their
    // contents are only meaningful until the next record refills them.
    std::vector<PointF> points_;
    std::vector<uint32_t> counts_;
    std::vector<RectF> rects_;
};

Outcome EmfPlayer::poly(uint32_t type, const Record& r, bool small)
{
    // The point count is at 24 and the points start at 28; a count whose points do not fit breaks
    // playback.
    if (r.size() < 28 || !points(r, 28, r.u(24), small)) return Outcome::Broken;
    DeviceContext& d = dc_;
    // A 16-bit type is turned into its 32-bit counterpart by a fixed difference, which holds only
    // while the five 16-bit types keep the same spacing as the five 32-bit ones.
    switch (small ? type - (EMR_POLYBEZIER16 - EMR_POLYBEZIER) : type) {
    case EMR_POLYBEZIER: d.polyBezier(points_); break;
    case EMR_POLYGON: d.polygon(points_); break;
    case EMR_POLYLINE: d.polyline(points_); break;
    case EMR_POLYBEZIERTO: d.polyBezierTo(points_); break;
    case EMR_POLYLINETO: d.polylineTo(points_); break;
    // Any other type draws nothing but still counts as played.
    default: break;
    }
    return Outcome::Played;
}

Outcome EmfPlayer::polyPoly(const Record& r, bool small, bool closed)
{
    // The figure count is at 24, the total point count at 28, and the per-figure counts start at
    // 32.
    if (r.size() < 32) return Outcome::Broken;
    uint64_t figures = r.u(24), total = r.u(28);
    if (!rangeFits(r.size(), 32, figures * 4)) return Outcome::Broken;
    counts_.resize(size_t(figures));
    uint64_t sum = 0;
    // Summed in 64 bits, so many large 32-bit counts cannot wrap.
    for (size_t k = 0; k < figures; ++k) sum += counts_[k] = r.u(32 + 4 * k);
    // The points follow the counts array. With 2 figures of 3 and 4 points and a total of 7, the
    // counts fill 32..40 and 7 32-bit points fill 40..96. A sum below the total is accepted.
    if (sum > total || !points(r, size_t(32 + figures * 4), total, small)) return Outcome::Broken;
    // `closed` is what separates a poly-polygon from a poly-polyline.
    dc_.polyPolygon(points_, counts_, closed);
    return Outcome::Played;
}

// RGNDATA: a 32-byte header with the rectangle count, then the rectangles.
bool EmfPlayer::region(const Record& r, size_t at, uint64_t length)
{
    if (!rangeFits(r.size(), at, length)) return false;
    // Cleared first so that an empty region leaves no rectangles from an earlier record.
    rects_.clear();
    // A zero length is a valid empty region; EMR_EXTSELECTCLIPRGN reads it as a request to reset
    // the clip.
    if (length == 0) return true;
    if (length < 32) return false;
    // The rectangle count sits 8 bytes into the RGNDATA header.
    uint64_t count = r.u(at + 8);
    // Dividing rather than multiplying keeps this free of overflow: a 64-byte region allows at
    // most 2 rectangles after its 32-byte header.
    if (count > (length - 32) / 16) return false;
    rects_.reserve(size_t(count));
    for (size_t k = 0; k < count; ++k) rects_.push_back(r.rect(at + 32 + 16 * k));
    return true;
}

// EMRTEXT layout from `at`: reference point at 0, character count at 8, string offset at 12,
// options at 16, clip rectangle at 20, advance array offset at 36. The two offsets are counted
// from the record start.
Outcome EmfPlayer::text(const Record& r, bool wide, size_t at)
{
    // The whole 40-byte EMRTEXT must lie inside the record.
    if (r.size() < at + 40) return Outcome::Broken;
    DeviceContext::TextOut t;
    // The graphics mode is read at 24 even when `at` points into an EMR_POLYTEXTOUT array.
    t.advancedMode = r.u(24) == 2;
    t.reference = r.point(at);
    uint64_t chars = r.u(at + 8);
    t.options = r.u(at + 16);
    t.rect = r.rect(at + 20);
    std::span<const uint8_t> string;
    // Two bytes a character for wide records and one otherwise, multiplied in 64 bits; a string
    // that does not fit breaks playback.
    if (!r.part(r.u(at + 12), chars * (wide ? 2 : 1), string)) return Outcome::Broken;
    // `codes` is the number of advances to read. For wide text it shrinks to the length left after
    // trailing zeros are trimmed.
    size_t codes = size_t(chars);
    // Glyph numbers of the selected face instead of characters; one byte a
    // code names no glyph, and is read as a character.
    if (!wide) t.options &= ~ETO_GLYPH_INDEX;
    if (t.options & ETO_GLYPH_INDEX) {
        // Glyph numbers go to textOut as raw 16-bit values, without passing through textOf.
        for (size_t k = 0; k < chars; ++k) t.text.push_back(char16_t(le16(string.data() + 2 * k)));
    } else if (wide) {
        std::u16string units;
        units.reserve(size_t(chars));
        for (size_t k = 0; k < chars; ++k) units.push_back(char16_t(le16(string.data() + 2 * k)));
        while (!units.empty() && units.back() == 0) units.pop_back();
        codes = units.size();
        t.text = dc_.textOf(std::move(units));
    }
    // One advance a code; advances that do not fit are dropped, the text is still shown.
    uint64_t step = (t.options & ETO_PDY) ? 8 : 4;
    std::span<const uint8_t> dx;
    // An offset of 0 means no advances. If the array does not fit, dx stays empty and the text is
    // drawn anyway.
    if (r.u(at + 36) != 0 && codes > 0 && r.part(r.u(at + 36), codes * step, dx))
        for (size_t k = 0; k < codes; ++k) t.dx.push_back(int32_t(le32(dx.data() + k * step)));
    if (!wide) t.text = dc_.textOf(string.first(size_t(chars)), t.dx);  // the advances of a byte each, to a character each
    // A failed textOut is reported as not played, which is counted and does not end playback.
    return dc_.textOut(t) ? Outcome::Played : Outcome::NotPlayed;
}

Outcome EmfPlayer::smallText(const Record& r)
{
    // Option bits used only by this record.
    enum : uint32_t { ETO_NO_RECT = 0x100, ETO_SMALL_CHARS = 0x200 };
    // Reference point at 8, character count at 16, options at 20, graphics mode at 24; the
    // optional rectangle or the string starts at 36.
    if (r.size() < 36) return Outcome::Broken;
    DeviceContext::TextOut t;
    t.reference = r.point(8);
    uint64_t chars = r.u(16);
    t.options = r.u(20);
    t.advancedMode = r.u(24) == 2;
    size_t at = 36;
    // A clip rectangle is present only when the no-rect bit is clear, and it moves the string from
    // 36 to 52.
    if (!(t.options & ETO_NO_RECT)) {
        if (r.size() < 52) return Outcome::Broken;
        t.rect = r.rect(36);
        at = 52;
    }
    bool narrow = t.options & ETO_SMALL_CHARS;
    std::span<const uint8_t> string;
    // The string follows directly, one byte a character when the small-chars bit is set and two
    // otherwise.
    if (!r.part(uint32_t(at), chars * (narrow ? 1 : 2), string)) return Outcome::Broken;
    if (narrow) {
        // One-byte strings are never read as glyph numbers.
        t.options &= ~ETO_GLYPH_INDEX;
        t.text = dc_.textOf(string);
    } else {
        std::u16string units;
        for (size_t k = 0; k < chars; ++k) units.push_back(char16_t(le16(string.data() + 2 * k)));
        // Glyph numbers are kept raw; characters are converted by textOf. No advances are passed
        // for this record.
        t.text = (t.options & ETO_GLYPH_INDEX) ? std::move(units) : dc_.textOf(std::move(units));
    }
    return dc_.textOut(t) ? Outcome::Played : Outcome::NotPlayed;
}

Outcome EmfPlayer::bitBlt(uint32_t type, const Record& r)
{
    // 100 bytes for EMR_BITBLT; the other three records also carry a source width and height at
    // 100 and 104.
    size_t minimum = type == EMR_BITBLT ? 100 : 108;
    if (r.size() < minimum) return Outcome::Broken;
    // The destination x, y, width and height at 24..36 are turned into left, top, right, bottom.
    RectF dest{double(r.i(24)), double(r.i(28)), double(r.i(24)) + r.i(32), double(r.i(28)) + r.i(36)};
    // For EMR_ALPHABLEND and EMR_TRANSPARENTBLT this field holds the blend function or the colour
    // key instead of a raster operation.
    uint32_t rop = r.u(40);
    // The bitmap header size at 88 is 0 when there is no source.
    if (r.u(88) == 0) {  // no source bitmap: a pattern operation
        dc_.patBlt(dest, rop);
        return Outcome::Played;
    }
    std::span<const uint8_t> info, bits;
    // The bitmap fields start at 84, and the colour usage at 80 is passed on with them.
    if (!dib(r, 84, info, bits)) return Outcome::Broken;
    double sx = r.i(44), sy = r.i(48);
    // EMR_BITBLT has no source size and copies unscaled, so the source takes the destination's
    // width and height.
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
    // A bitmap that cannot be decoded draws nothing, yet the record counts as played and playback
    // goes on.
    if (!dc_.decodeDib(info, bits, r.u(80), image, bottomUp, hasAlpha)) return Outcome::Played;
    // The pixel count is computed in size_t so that width times height does not overflow int.
    size_t n = size_t(image.width) * size_t(image.height);
    if (type == EMR_ALPHABLEND) {
        for (size_t k = 0; k < n; ++k) {
            uint32_t px = image.pixels[k];
            uint32_t a = hasAlpha ? px >> 24 : 255;
            uint32_t rr = (px >> 16) & 0xFF, gg = (px >> 8) & 0xFF, bb = px & 0xFF;
            // The file's colours are premultiplied, so each channel is divided back by alpha:
            // a=128 and r=64 give 127. The clamp catches channels above alpha, where r=200 and
            // a=100 would give 510 and become 255.
            if (hasAlpha && a > 0 && a < 255) {  // premultiplied in the file
                rr = std::min<uint32_t>(255, rr * 255 / a);
                gg = std::min<uint32_t>(255, gg * 255 / a);
                bb = std::min<uint32_t>(255, bb * 255 / a);
            }
            // The constant alpha scales every pixel's alpha: 255 with a constant of 128 gives 128.
            a = a * constant / 255;
            image.pixels[k] = (a << 24) | (rr << 16) | (gg << 8) | bb;
        }
    } else {
        // Pixels whose low 24 bits equal the key become fully transparent; their top byte is
        // ignored in the comparison.
        uint32_t key = colorFromRef(rop);
        for (size_t k = 0; k < n; ++k)
            if ((image.pixels[k] & 0xFFFFFF) == key) image.pixels[k] = 0;
    }
    // Alpha now carries the whole effect, so the image is drawn with a plain copy.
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
    // The mask's bitmap fields start 12 bytes into the mask block, after its origin at `at` and
    // `at + 4`.
    if (!dib(r, at + 12, info, bits)) return false;
    Image mask;
    // If the mask cannot be decoded as a monochrome bitmap, the caller draws nothing for this
    // pass.
    if (!dc_.decodeMonochrome(info, bits, mask)) return false;
    // This maps an image pixel to its mask pixel: with maskX 5 and source.left 2, image x 2 reads
    // mask x 5. The arithmetic is 64-bit, so extreme record values do not overflow.
    const int64_t dx = int64_t(r.i(at)) - int64_t(source.left), dy = int64_t(r.i(at + 4)) - int64_t(source.top);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const int64_t mx = x + dx, my = y + dy;
            bool one = mx >= 0 && my >= 0 && mx < mask.width && my < mask.height &&
                       (mask.pixel(int(mx), int(my)) & 0xFFFFFF) != 0;
            uint32_t& px = image.pixels[size_t(y) * size_t(image.width) + size_t(x)];
            // Kept pixels of an image without alpha are made opaque, because hasAlpha is set below
            // and a zero alpha byte would otherwise hide them.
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
    // 128 bytes for EMR_MASKBLT. EMR_PLGBLT needs 140 because its three destination points take 24
    // bytes, which also moves its bitmap fields from 84 to 96 and its mask fields from 100 to 112.
    if (r.size() < (plg ? 140u : 128u)) return Outcome::Broken;
    const size_t dibAt = plg ? 96 : 84, maskAt = plg ? 112 : 100;
    // PlgBlt copies where the mask has 1 bits and leaves the destination elsewhere.
    const uint32_t rop = plg ? 0xAACC0020u : r.u(40);
    // The low 24 bits are the foreground operation. The background's code byte, bits 24..31, moves
    // into bits 16..23 over the same low 16 bits. For 0xAACC0020 this gives a foreground of
    // 0xCC0020 and a background of 0xAA0020.
    const uint32_t fore = rop & 0xFFFFFF, back = ((rop >> 8) & 0xFF0000) | (rop & 0xFFFF);
    // The mask counts as present when its bitmap header size, 16 bytes into the mask block, is
    // nonzero.
    const bool hasMask = r.u(maskAt + 16) != 0;
    RectF source;
    std::array<PointF, 3> corners;
    if (plg) {
        // The source x, y, width and height are at 48..60; the three destination points at 24, 32
        // and 40 are the corner, the end along x and the end along y.
        source = {double(r.i(48)), double(r.i(52)), double(r.i(48)) + r.i(56), double(r.i(52)) + r.i(60)};
        corners = {r.point(24), r.point(32), r.point(40)};
    } else {
        // The destination x, y, width and height are at 24..36. The source origin is at 44 and 48,
        // and the source has the destination's size.
        const double x = r.i(24), y = r.i(28), w = r.i(32), h = r.i(36);
        source = {double(r.i(44)), double(r.i(48)), double(r.i(44)) + w, double(r.i(48)) + h};
        corners = {PointF{x, y}, PointF{x + w, y}, PointF{x, y + h}};
    }
    if (r.u(dibAt + 4) == 0) {  // no source: the operation alone, with or without a mask
        // For EMR_MASKBLT the foreground operation runs over the rectangle spanned by the corners;
        // EMR_PLGBLT without a source draws nothing.
        if (!plg) dc_.patBlt({corners[0].x, corners[0].y, corners[1].x, corners[2].y}, fore);
        return Outcome::Played;
    }
    std::span<const uint8_t> info, bits;
    if (!dib(r, dibAt, info, bits)) return Outcome::Broken;
    Image image;
    bool bottomUp = false;
    // The colour usage sits just before the bitmap fields, at 80 or 92.
    if (!dc_.decodeDib(info, bits, r.u(dibAt - 4), image, bottomUp)) return Outcome::Played;
    // Without a mask every pixel is foreground; a background that leaves the
    // destination (0xAA) draws nothing.
    const bool split = hasMask && back != fore;
    // The foreground pass draws where the mask bit is 1 and the background pass where it is 0.
    for (bool drawn : {true, false}) {
        if (!drawn && !split) break;
        const uint32_t op = drawn ? fore : back;
        // A code byte of 0xAA leaves the destination unchanged, so that pass is skipped.
        if (((op >> 16) & 0xFF) == 0xAA) continue;
        if (!split) {
            dc_.drawBitmapOnto(image, source, corners, op);
            continue;
        }
        // Each pass masks its own copy, because masked clears pixels in place and the second pass
        // still needs the whole source.
        Image part = makeImage(image.width, image.height);
        part.hasAlpha = image.hasAlpha;
        std::copy_n(image.pixels.get(), size_t(image.width) * size_t(image.height), part.pixels.get());
        if (masked(r, maskAt, source, drawn, part)) dc_.drawBitmapOnto(part, source, corners, op, true);
    }
    return Outcome::Played;
}

Outcome EmfPlayer::dibBits(uint32_t type, const Record& r)
{
    // Both records share the layout up to 64. EMR_STRETCHDIBITS reads its destination size at 72
    // and 76, so it needs 80 bytes.
    size_t minimum = type == EMR_STRETCHDIBITS ? 80 : 76;
    if (r.size() < minimum) return Outcome::Broken;
    std::span<const uint8_t> info, bits;
    // The bitmap fields start at 48; the destination origin is at 24 and 28, and the source x, y,
    // width and height at 32..44.
    if (!dib(r, 48, info, bits)) return Outcome::Broken;
    double sx = r.i(32), sy = r.i(36), sw = r.i(40), sh = r.i(44);
    RectF source{sx, sy, sx + sw, sy + sh};
    PointF at{double(r.i(24)), double(r.i(28))};
    if (type == EMR_STRETCHDIBITS) {
        RectF dest{at.x, at.y, at.x + r.i(72), at.y + r.i(76)};
        // The colour usage is at 64 and the raster operation at 68.
        dc_.drawDib(info, bits, r.u(64), source, true, dest, r.u(68));
    } else {
        // The colour usage is at 64, the first scan line at 68 and the number of scan lines at 72;
        // the bitmap is drawn unscaled at the destination origin.
        dc_.drawDibScans(info, bits, r.u(64), r.u(68), r.u(72), source, at);
    }
    return Outcome::Played;
}

Outcome EmfPlayer::createDibBrush(const Record& r, bool mono)
{
    // The object index is at 8, the colour usage at 12, and the bitmap fields start at 16.
    if (r.size() < 32) return Outcome::Broken;
    std::span<const uint8_t> info, bits;
    if (!dib(r, 16, info, bits)) return Outcome::Broken;
    GdiObject o(GdiObject::BrushObject);
    // A mono brush fills in the text and background colours; a DIB pattern
    // brush, of one bit a pixel too, in its own colour table.
    o.brush = dc_.patternBrush(info, bits, r.u(12), mono);
    objects_.create(r.u(8), std::move(o));
    return Outcome::Played;
}

Outcome EmfPlayer::play(uint32_t type, const Record& r)
{
    // Checks that the record is long enough for the fixed fields a case reads before any accessor
    // touches them.
    auto need = [&](size_t bytes) { return r.size() >= bytes; };
    DeviceContext& d = dc_;

    switch (type) {
    case EMR_POLYBEZIER:
    case EMR_POLYGON:
    case EMR_POLYLINE:
    case EMR_POLYBEZIERTO:
    case EMR_POLYLINETO: return poly(type, r, false);
    case EMR_POLYBEZIER16:
    case EMR_POLYGON16:
    case EMR_POLYLINE16:
    case EMR_POLYBEZIERTO16:
    case EMR_POLYLINETO16: return poly(type, r, true);
    case EMR_POLYPOLYLINE: return polyPoly(r, false, false);
    case EMR_POLYPOLYGON: return polyPoly(r, false, true);
    case EMR_POLYPOLYLINE16: return polyPoly(r, true, false);
    case EMR_POLYPOLYGON16: return polyPoly(r, true, true);
    case EMR_POLYDRAW:
    case EMR_POLYDRAW16: {
        if (!need(28)) return Outcome::Broken;
        bool small = type == EMR_POLYDRAW16;
        uint64_t count = r.u(24);
        // The point count is at 24 and the points start at 28.
        if (!points(r, 28, count, small)) return Outcome::Broken;
        std::span<const uint8_t> types;
        // One type byte per point follows the points: 3 32-bit points fill 28..52, and their types
        // fill 52..55.
        if (!r.part(uint32_t(28 + count * (small ? 4 : 8)), count, types)) return Outcome::Broken;
        d.polyDraw(points_, types);
        return Outcome::Played;
    }

    case EMR_SETWINDOWEXTEX:
        if (!need(16)) return Outcome::Broken;
        d.setWindowExt(r.point(8));
        return Outcome::Played;
    case EMR_SETWINDOWORGEX:
        if (!need(16)) return Outcome::Broken;
        d.setWindowOrg(r.point(8));
        return Outcome::Played;
    case EMR_SETVIEWPORTEXTEX:
        if (!need(16)) return Outcome::Broken;
        d.setViewportExt(r.point(8));
        return Outcome::Played;
    case EMR_SETVIEWPORTORGEX:
        if (!need(16)) return Outcome::Broken;
        d.setViewportOrg(r.point(8));
        return Outcome::Played;
    case EMR_SCALEVIEWPORTEXTEX:
    case EMR_SCALEWINDOWEXTEX: {
        if (!need(24)) return Outcome::Broken;
        // Numerators and denominators are passed as read, a zero denominator included.
        double xn = r.i(8), xd = r.i(12), yn = r.i(16), yd = r.i(20);
        if (type == EMR_SCALEWINDOWEXTEX)
            d.scaleWindowExt(xn, xd, yn, yd);
        else
            d.scaleViewportExt(xn, xd, yn, yd);
        return Outcome::Played;
    }
    case EMR_SETMAPMODE:
        if (!need(12)) return Outcome::Broken;
        d.setMapMode(int(r.u(8)));
        return Outcome::Played;
    case EMR_SETWORLDTRANSFORM:
    case EMR_MODIFYWORLDTRANSFORM: {
        if (!need(type == EMR_SETWORLDTRANSFORM ? 32 : 36)) return Outcome::Broken;
        // Six floats from 8: the four matrix terms, then the x and y offsets.
        // EMR_MODIFYWORLDTRANSFORM adds a mode at 32, which is why it needs 36 bytes.
        Affine x{r.f(8), r.f(12), r.f(16), r.f(20), r.f(24), r.f(28)};
        if (type == EMR_SETWORLDTRANSFORM)
            d.setWorldTransform(x);
        else
            d.modifyWorldTransform(x, r.u(32));
        return Outcome::Played;
    }

    case EMR_SETBKMODE:
        if (!need(12)) return Outcome::Broken;
        d.state.bkMode = r.u(8);
        return Outcome::Played;
    case EMR_SETPOLYFILLMODE:
        if (!need(12)) return Outcome::Broken;
        // Only 2 selects winding; every other value, unknown ones included, selects alternate.
        d.state.fillRule = r.u(8) == 2 ? FillRule::Winding : FillRule::Alternate;
        return Outcome::Played;
    case EMR_SETROP2:
        if (!need(12)) return Outcome::Broken;
        // Values outside 1..16 are ignored, and the record still counts as played.
        if (r.u(8) >= 1 && r.u(8) <= 16) d.state.rop2 = r.u(8);
        return Outcome::Played;
    case EMR_SETSTRETCHBLTMODE:
        if (!need(12)) return Outcome::Broken;
        d.state.stretchMode = r.u(8);
        return Outcome::Played;
    case EMR_SETTEXTALIGN:
        if (!need(12)) return Outcome::Broken;
        d.state.textAlign = r.u(8);
        return Outcome::Played;
    case EMR_SETTEXTCOLOR:
        if (!need(12)) return Outcome::Broken;
        d.state.textColor = colorFromRef(r.u(8));
        return Outcome::Played;
    case EMR_SETBKCOLOR:
        if (!need(12)) return Outcome::Broken;
        d.state.bkColor = colorFromRef(r.u(8));
        return Outcome::Played;
    case EMR_SETARCDIRECTION:
        if (!need(12)) return Outcome::Broken;
        d.state.arcClockwise = r.u(8) == 2;
        return Outcome::Played;

    case EMR_SAVEDC: d.saveDc(); return Outcome::Played;
    case EMR_RESTOREDC:
        if (!need(12)) return Outcome::Broken;
        // The level is read as signed and passed on unchanged.
        d.restoreDc(r.i(8));
        return Outcome::Played;

    case EMR_SELECTOBJECT: {
        if (!need(12)) return Outcome::Broken;
        uint32_t index = r.u(8);
        // A set high bit marks a stock object numbered by the low 31 bits. An index with no object
        // in the table is ignored.
        if (index & 0x80000000u)
            d.selectStock(index & 0x7FFFFFFFu);
        else if (const GdiObject* o = objects_.get(index))
            d.select(*o);
        return Outcome::Played;
    }
    case EMR_DELETEOBJECT:
        if (!need(12)) return Outcome::Broken;
        objects_.remove(r.u(8));
        return Outcome::Played;
    case EMR_CREATEPEN: {
        if (!need(28)) return Outcome::Broken;
        GdiObject o(GdiObject::PenObject);
        // Style at 12, width at 16 and colour at 24; the width is taken as its absolute value, so
        // -3 and 3 give the same pen.
        o.pen = LogPen{r.u(12), std::abs(double(r.i(16))), colorFromRef(r.u(24)), false, nullptr, nullptr};
        objects_.create(r.u(8), std::move(o));
        return Outcome::Played;
    }
    case EMR_EXTCREATEPEN: {
        // The fixed part ends with the style entry count at 48. Style is at 28, width at 32, brush
        // style at 36, colour at 40 and hatch at 44.
        if (!need(52)) return Outcome::Broken;
        GdiObject o(GdiObject::PenObject);
        uint32_t style = r.u(28), brushStyle = r.u(36);
        // A pen drawn with the null brush draws nothing.
        if (brushStyle == BS_NULL) style = (style & ~0xFu) | PS_NULL;
        o.pen = LogPen{style, double(r.u(32)), colorFromRef(r.u(40)), true, nullptr, nullptr};
        if (brushStyle == BS_HATCHED) {
            // A hatched pen uses the hatch at 44 in the pen's own colour.
            o.pen.brush = std::make_shared<const LogBrush>(LogBrush{BS_HATCHED, o.pen.color, r.u(44), nullptr});
        } else if (brushStyle == BS_DIBPATTERN || brushStyle == BS_DIBPATTERNPT) {
            std::span<const uint8_t> info, bits;
            // The colour field says how the DIB's table is read.
            if (r.u(16) != 0 && dib(r, 12, info, bits))
                o.pen.brush = std::make_shared<const LogBrush>(
                    LogBrush{BS_DIBPATTERNPT, o.pen.color, 0, dc_.pattern(info, bits, r.u(40))});
        }
        uint64_t entries = r.u(48);
        // A user style with 1 to 16 dash lengths, all inside the record, is kept; any other count
        // leaves the pen without dash lengths.
        if ((style & 0xF) == PS_USERSTYLE && entries > 0 && entries <= 16 && rangeFits(r.size(), 52, entries * 4)) {
            auto lengths = std::make_shared<std::vector<double>>();
            for (size_t k = 0; k < entries; ++k) lengths->push_back(double(r.u(52 + 4 * k)));
            o.pen.styleEntries = std::move(lengths);
        }
        objects_.create(r.u(8), std::move(o));
        return Outcome::Played;
    }
    case EMR_CREATEBRUSHINDIRECT: {
        if (!need(24)) return Outcome::Broken;
        GdiObject o(GdiObject::BrushObject);
        // Brush style at 12, colour at 16, hatch at 20.
        o.brush = LogBrush{r.u(12), colorFromRef(r.u(16)), r.u(20), nullptr};
        objects_.create(r.u(8), std::move(o));
        return Outcome::Played;
    }
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT: return createDibBrush(r, type == EMR_CREATEMONOBRUSH);
    case EMR_EXTCREATEFONTINDIRECTW: {
        // The object index is at 8 and the font starts at 12; its face name holds 32 UTF-16 units
        // at 40..104.
        if (!need(104)) return Outcome::Broken;
        GdiObject o(GdiObject::FontObject);
        LogFont& f = o.font;
        f.height = r.i(12);
        f.width = r.i(16);
        f.escapement = r.i(20);
        f.weight = r.i(28);
        // Single bytes from 32: italic, underline, strike-out and character set; bytes 36..38 are
        // not read, and pitch and family is at 39.
        f.italic = r.bytes[32] != 0;
        f.underline = r.bytes[33] != 0;
        f.strikeOut = r.bytes[34] != 0;
        f.charset = r.bytes[35];
        f.pitchAndFamily = r.bytes[39];
        std::u16string face;
        // Reading stops at the first zero or after 32 units, so a name without a terminator stays
        // inside the 104 bytes checked above.
        for (size_t k = 0; k < 32; ++k) {
            char16_t c = char16_t(le16(r.bytes.data() + 40 + 2 * k));
            if (c == 0) break;
            face.push_back(c);
        }
        f.face = utf16ToUtf8(face);
        objects_.create(r.u(8), std::move(o));
        return Outcome::Played;
    }
    case EMR_CREATEPALETTE:
        if (!need(12)) return Outcome::Broken;
        // The palette takes a table slot so that later select and delete records for that index
        // find an object.
        objects_.create(r.u(8), GdiObject(GdiObject::Other));
        return Outcome::Played;

    case EMR_OFFSETCLIPRGN:
        if (!need(16)) return Outcome::Broken;
        d.offsetClip(r.point(8));
        return Outcome::Played;
    case EMR_EXCLUDECLIPRECT:
    case EMR_INTERSECTCLIPRECT:
        if (!need(24)) return Outcome::Broken;
        if (type == EMR_EXCLUDECLIPRECT)
            d.excludeClip(r.rect(8));
        else
            d.intersectClip(r.rect(8));
        return Outcome::Played;
    case EMR_EXTSELECTCLIPRGN: {
        if (!need(16)) return Outcome::Broken;
        uint32_t mode = r.u(12);
        // The region data size is at 8, the combine mode at 12, and the region starts at 16.
        if (!region(r, 16, r.u(8))) return Outcome::Broken;
        if (r.u(8) == 0) {
            if (mode == RGN_COPY) d.resetClip();  // only a copy may name no region
            return Outcome::Played;
        }
        d.selectClipRegion(rects_, mode);
        return Outcome::Played;
    }
    case EMR_FILLRGN:
    case EMR_FRAMERGN:
    case EMR_PAINTRGN:
    case EMR_INVERTRGN: {
        // The region's size is at 24 in all four records. FILLRGN keeps a brush index at 28,
        // FRAMERGN a brush index plus a frame width and height at 28..40, so the region data
        // starts at 32, 40 or 28.
        size_t at = type == EMR_FILLRGN ? 32 : type == EMR_FRAMERGN ? 40 : 28;
        if (!need(at) || !region(r, at, r.u(24))) return Outcome::Broken;
        if (type == EMR_PAINTRGN) {
            d.fillRects(rects_, d.state.brush);
            return Outcome::Played;
        }
        if (type == EMR_INVERTRGN) {
            d.invertRects(rects_);
            return Outcome::Played;
        }
        LogBrush brush;
        if (uint32_t index = r.u(28); index & 0x80000000u) {
            // A stock brush is selected only to learn its value; the current brush is restored at
            // once.
            LogBrush keep = d.state.brush;
            d.selectStock(index & 0x7FFFFFFFu);
            brush = d.state.brush;
            d.state.brush = keep;
        } else if (const GdiObject* o = objects_.get(index); o && o->kind == GdiObject::BrushObject) {
            brush = o->brush;
        } else {
            // An index that names no brush draws nothing, and the record still counts as played.
            return Outcome::Played;
        }
        if (type == EMR_FILLRGN)
            d.fillRects(rects_, brush);
        else
            d.frameRects(rects_, brush, r.i(32), r.i(36));
        return Outcome::Played;
    }
    case EMR_GRADIENTFILL: {
        if (!need(36)) return Outcome::Broken;
        // Vertex count at 24, shape count at 28, mode at 32. Each vertex takes 16 bytes from 36: a
        // point, then 16-bit red, green, blue and alpha.
        uint64_t vertices = r.u(24), shapes = r.u(28);
        uint32_t mode = r.u(32);
        // A triangle names three 32-bit vertex indices and a rectangle names two.
        uint64_t each = mode == 2 ? 12 : 8;
        // Both arrays must fit, with sizes computed in 64 bits.
        if (!rangeFits(r.size(), 36, vertices * 16) || !rangeFits(r.size(), 36 + vertices * 16, shapes * each))
            return Outcome::Broken;
        auto vertex = [&](uint32_t k) {
            size_t at = 36 + size_t(k) * 16;
            // Keeps the high byte of a 16-bit channel, so 0xFF00 becomes 0xFF.
            auto c = [&](size_t o) { return uint32_t(le16(r.bytes.data() + at + o) >> 8); };
            return DeviceContext::Vertex{r.point(at), c(8) << 16 | c(10) << 8 | c(12), uint8_t(c(14))};
        };
        for (uint64_t k = 0; k < shapes; ++k) {
            size_t at = size_t(36 + vertices * 16 + k * each);
            uint32_t i0 = r.u(at), i1 = r.u(at + 4), i2 = mode == 2 ? r.u(at + 8) : 0;
            // A shape with an index beyond the vertices is skipped alone; the rest are still
            // drawn.
            if (i0 >= vertices || i1 >= vertices || i2 >= vertices) continue;
            // The platform's gradient fills draw opaque: alpha counts only in AlphaBlend.
            DeviceContext::Vertex a = vertex(i0), b = vertex(i1), c = vertex(i2);
            a.alpha = b.alpha = c.alpha = 255;
            // Mode 1 passes true to gradientRect; modes above 2 draw nothing.
            if (mode == 2)
                d.gradientTriangle(a, b, c);
            else if (mode <= 1)
                d.gradientRect(a, b, mode == 1);
        }
        return Outcome::Played;
    }

    case EMR_MOVETOEX:
        if (!need(16)) return Outcome::Broken;
        d.moveTo(r.point(8));
        return Outcome::Played;
    case EMR_LINETO:
        if (!need(16)) return Outcome::Broken;
        d.lineTo(r.point(8));
        return Outcome::Played;
    case EMR_SETPIXELV:
        if (!need(20)) return Outcome::Broken;
        d.setPixel(r.point(8), colorFromRef(r.u(16)));
        return Outcome::Played;
    case EMR_RECTANGLE:
    case EMR_ELLIPSE:
        if (!need(24)) return Outcome::Broken;
        if (type == EMR_RECTANGLE)
            d.rectangle(r.rect(8));
        else
            d.ellipse(r.rect(8));
        return Outcome::Played;
    case EMR_ROUNDRECT:
        if (!need(32)) return Outcome::Broken;
        // The corner ellipse's width and height are at 24 and 28.
        d.roundRect(r.rect(8), r.i(24), r.i(28));
        return Outcome::Played;
    case EMR_ARC:
    case EMR_CHORD:
    case EMR_PIE:
    case EMR_ARCTO: {
        if (!need(40)) return Outcome::Broken;
        auto kind = type == EMR_ARC     ? DeviceContext::ArcKind::Arc
                    : type == EMR_CHORD ? DeviceContext::ArcKind::Chord
                    : type == EMR_PIE   ? DeviceContext::ArcKind::Pie
                                        : DeviceContext::ArcKind::ArcTo;
        // Bounding box at 8, start point at 24, end point at 32.
        d.arc(r.rect(8), r.point(24), r.point(32), kind);
        return Outcome::Played;
    }
    case EMR_ANGLEARC:
        if (!need(28)) return Outcome::Broken;
        // Centre at 8, an unsigned radius at 16, and start and sweep angles as floats at 20 and
        // 24.
        d.angleArc(r.point(8), double(r.u(16)), r.f(20), r.f(24));
        return Outcome::Played;

    case EMR_BEGINPATH: d.beginPath(); return Outcome::Played;
    case EMR_ENDPATH: d.endPath(); return Outcome::Played;
    case EMR_ABORTPATH: d.abortPath(); return Outcome::Played;
    case EMR_CLOSEFIGURE: d.closeFigure(); return Outcome::Played;
    // The two flags are fill, then stroke.
    case EMR_FILLPATH: d.fillPath(true, false); return Outcome::Played;
    case EMR_STROKEPATH: d.fillPath(false, true); return Outcome::Played;
    case EMR_STROKEANDFILLPATH: d.fillPath(true, true); return Outcome::Played;
    case EMR_SELECTCLIPPATH:
        if (!need(12)) return Outcome::Broken;
        d.selectClipPath(r.u(8));
        return Outcome::Played;

    case EMR_EXTTEXTOUTA: return text(r, false);
    case EMR_EXTTEXTOUTW: return text(r, true);
    case EMR_POLYTEXTOUTA:
    case EMR_POLYTEXTOUTW: {
        // A count, then an EMRTEXT of 40 bytes a string, as many as the record holds.
        if (!need(40) || r.u(36) > (r.size() - 40) / 40) return Outcome::Broken;
        for (size_t k = 0; k < r.u(36); ++k)
            if (Outcome o = text(r, type == EMR_POLYTEXTOUTW, 40 + 40 * k); o != Outcome::Played) return o;
        return Outcome::Played;
    }
    case EMR_SMALLTEXTOUT: return smallText(r);

    case EMR_BITBLT:
    case EMR_STRETCHBLT:
    case EMR_ALPHABLEND:
    case EMR_TRANSPARENTBLT: return bitBlt(type, r);
    case EMR_STRETCHDIBITS:
    case EMR_SETDIBITSTODEVICE: return dibBits(type, r);
    case EMR_EXTFLOODFILL:
        if (!need(24)) return Outcome::Broken;
        // The start point is at 8, the colour at 16, and a mode of 1 is passed as true; a fill
        // that fails is counted as not played.
        return d.floodFill(r.point(8), colorFromRef(r.u(16)), r.u(20) == 1) ? Outcome::Played : Outcome::NotPlayed;
    case EMR_MASKBLT:
    case EMR_PLGBLT: return maskBlt(type, r);

    case EMR_COMMENT: return Outcome::Played;  // none draws but EMF+, which is not played here
    default:
        // Palettes, colour management and the rest are skipped by their
        // length, and counted.
        return Outcome::NotPlayed;
    }
}

}  // namespace

void playEmf(const Metafile& metafile, Canvas& canvas, const RectF& dest, PlaybackStats* stats)
{
    // The records are walked from the header's records offset to the end of the data.
    std::span<const uint8_t> data = metafile.bytes();
    EmfPlayer player(metafile, canvas, dest, stats);
    // A file with EMF+ is drawn from its EMF+ records, as the platform draws
    // it; its GDI records only where a GetDC record hands the drawing back.
    // A dual file whose EMF+ part cannot be read is drawn from its GDI records.
    EmfPlusScan scan = scanEmfPlus(data, metafile.header().recordsOffset);
    std::unique_ptr<EmfPlusPlayer> plus;
    // The EMF+ player works on the same device context as the GDI player, and is told the data
    // size.
    if (scan.present && (scan.sound || !scan.dual)) plus = std::make_unique<EmfPlusPlayer>(player.dc(), data.size());
    // Once EMF+ playback stops, later EMF+ comment records are skipped but still never reach the
    // GDI player.
    bool plusEnded = false;
    EmfRecordWalk walk(data, metafile.header().recordsOffset);
    for (EmfRecordWalk::Record r; walk.next(r);) {
        if (plus) {
            // A comment carrying EMF+ records goes only to the EMF+ player.
            if (auto records = emfPlusRecords(r.bytes)) {
                if (!plusEnded && !plus->play(*records)) plusEnded = true;
                continue;
            }
            // GDI records are skipped unless the EMF+ player currently allows them.
            if (!plus->gdiAllowed()) continue;
        }
        // A record not played is counted; a broken one ends playback, what was drawn staying.
        Outcome outcome = player.play(r.type, Record{r.bytes});
        if (outcome == Outcome::Broken) return;
        // The record type is kept so that unplayed records can be reported by type.
        if (outcome == Outcome::NotPlayed) player.dc().notPlayed(RecordFormat::Emf, r.type);
    }
}

}  // namespace formats::detail
