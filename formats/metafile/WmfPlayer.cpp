// Records of a standard (16-bit) Windows metafile.
#include <algorithm>
#include <memory>
#include <optional>

#include "formats/ByteReader.h"
#include "formats/metafile/gdi/DeviceContext.h"
#include "formats/Image.h"
#include "formats/metafile/RecordOutcome.h"
#include "formats/metafile/WmfRecords.h"

namespace formats::detail {

namespace {

// The parameters of one record, 16-bit words.
struct Params {
    // words() counts whole words, so an odd trailing byte is not counted.
    std::span<const uint8_t> bytes;
    size_t words() const { return bytes.size() / 2; }
    // i is a word index, not a byte offset. Nothing here bounds it, so callers check words()
    // first.
    int16_t s(size_t i) const { return int16_t(le16(bytes.data() + 2 * i)); }
    uint16_t u(size_t i) const { return le16(bytes.data() + 2 * i); }
    // The low word comes first: words i and i+1 form one 32-bit value, as used for colours and
    // raster operations below.
    uint32_t u32(size_t i) const { return uint32_t(u(i)) | (uint32_t(u(i + 1)) << 16); }
    // Rectangles are stored bottom, right, top, left.
    RectF rect(size_t i) const { return {double(s(i + 3)), double(s(i + 2)), double(s(i + 1)), double(s(i))}; }
    // Clamped, so a word past the end gives an empty span instead of failing.
    std::span<const uint8_t> from(size_t word) const { return bytes.subspan(std::min(bytes.size(), 2 * word)); }
};

// Holds the device context, the object table and scratch buffers reused across records. play
// handles one record and reports an Outcome to the loop in playWmf, which counts it or stops.
class WmfPlayer {
public:
    // objects_ is given the object count from the file's header.
    WmfPlayer(const Metafile& metafile, Canvas& canvas, const RectF& dest, PlaybackStats* stats)
        : dc_(metafile, canvas, dest, stats), objects_(metafile.header().objectCount)
    {
    }

    Outcome play(uint16_t function, const Params& p);
    DeviceContext& dc() { return dc_; }

private:
    // Reads count pairs, x then y, starting at word first into points_. This order differs from
    // single points in a record, which are stored y then x. Dividing the remaining words by two
    // avoids overflowing count * 2. Example: 7 words with first = 1 leave 6, room for 3 points, so
    // a count of 4 fails.
    bool points(const Params& p, size_t first, size_t count)
    {
        if (p.words() < first || (p.words() - first) / 2 < count) return false;
        points_.resize(count);
        for (size_t i = 0; i < count; ++i)
            points_[i] = {double(p.s(first + 2 * i)), double(p.s(first + 2 * i + 1))};
        return true;
    }
    void textOut(PointF at, std::span<const uint8_t> chars, const int16_t* dx, size_t dxCount, uint32_t options,
                 std::optional<RectF> rect);
    Outcome dibBlt(const Params& p, size_t dibWord, uint32_t usage, RectF source, bool fromBottom, RectF dest,
                uint32_t rop);
    Outcome bitmap16(const Params& p, size_t word, RectF source, RectF dest, uint32_t rop);
    std::optional<Image> bitmap16Pixels(std::span<const uint8_t> bitmap, size_t bitsAt);

    DeviceContext dc_;
    WmfObjectTable objects_;
    // The pixels of the region object selected last as the clip, for the
    // transform they were made at: selecting it again costs nothing.
    struct ClipRegion {
        std::shared_ptr<const std::vector<RectF>> rects;  // held, so that no other object takes its place
        // The device transform the pixels were computed for. A different transform makes them
        // stale.
        Affine at;
        // Empty when deviceRegion gave no region; selecting that region then leaves the clip as it
        // was.
        std::optional<Region> pixels;
    };
    ClipRegion clipRegion_;
    // Scratch buffers for points and polygon counts, reused from record to record.
    std::vector<PointF> points_;
    std::vector<uint32_t> counts_;
};

// Builds one TextOut. The spacings are cut to the number of characters and passed, with the codes,
// to textOf.
void WmfPlayer::textOut(PointF at, std::span<const uint8_t> chars, const int16_t* dx, size_t dxCount,
                        uint32_t options, std::optional<RectF> rect)
{
    DeviceContext::TextOut t;
    t.reference = at;
    // Without dx, t.dx stays empty. Spacings beyond the character count are dropped.
    if (dx)
        for (size_t i = 0; i < std::min(dxCount, chars.size()); ++i) t.dx.push_back(dx[i]);
    t.text = dc_.textOf(chars, t.dx);
    // Its codes are read as characters whatever the options say.
    t.options = options & ~ETO_GLYPH_INDEX;
    t.rect = rect;
    dc_.textOut(t);
}

Outcome WmfPlayer::dibBlt(const Params& p, size_t dibWord, uint32_t usage, RectF source, bool fromBottom, RectF dest,
                       uint32_t rop)
{
    std::span<const uint8_t> info, bits;
    // Returns Played even when the DIB cannot be split, so a bad bitmap is skipped without ending
    // playback.
    if (splitRecordDib(p.from(dibWord), usage, info, bits))
        dc_.drawDib(info, bits, usage, source, fromBottom, dest, rop);
    return Outcome::Played;
}

// The colour of index i in the palette of 256 colours a device of eight
// bits starts with: the 16 standard colours at both ends (eight and eight),
// a 6 x 6 x 6 cube of colours between them, then greys.
uint32_t halftoneColour(uint8_t i)
{
    // Indices 0..7 are the first eight standard colours.
    if (i < 8) return kStandardPalette[i];
    // Indices 248..255 map to standard colours 8..15, since 248 - 240 = 8.
    if (i >= 248) return kStandardPalette[i - 240];
    if (i < 8 + 216) {
        // k runs over 0..215, and its base-6 digits give red, green and blue in steps of 51, so
        // digit 5 gives 255. Example: i = 191 gives k = 183: red 183/36 = 5 (255), green 30 % 6 =
        // 0, blue 3 (153).
        const uint32_t k = i - 8u, step = 51;
        return (k / 36 * step) << 16 | (k / 6 % 6 * step) << 8 | (k % 6 * step);
    }
    // The last 24 indices, 224..247, are greys from 0 to 255: 224 gives 0, and 247 gives 23 * 255
    // / 23 = 255.
    const uint32_t g = (uint32_t(i) - 224u) * 255u / 23u;
    return g << 16 | g << 8 | g;
}

// A device-dependent bitmap (BITMAP16: a 10-byte header, then its rows of
// widthBytes each): one bit a pixel in the text and background colours, as
// the platform turns a monochrome source into colour; four and eight bits in
// the palette the device starts with, as the file holds none; 16, 24 and 32
// bits as colours. Only the pixels the bytes hold are decoded: the rows the
// file cuts short end early, the rest of the bitmap is left undrawn.
std::optional<Image> WmfPlayer::bitmap16Pixels(std::span<const uint8_t> b, size_t bitsAt)
{
    // Width, height and widthBytes are words at bytes 2, 4 and 6; planes and bits per pixel are
    // single bytes at 8 and 9. Bytes 0 and 1 are not read.
    if (b.size() < 10) return std::nullopt;
    const int width = int16_t(le16(b.data() + 2)), height = int16_t(le16(b.data() + 4));
    const size_t widthBytes = le16(b.data() + 6);
    const uint8_t planes = b[8], bitsPixel = b[9];
    const bool known = bitsPixel == 1 || bitsPixel == 4 || bitsPixel == 8 || bitsPixel == 16 || bitsPixel == 24 ||
                       bitsPixel == 32;
    // A bitsAt past the end is refused. A bitsAt equal to the size leaves no data, so rows below
    // comes to 0 and nothing is returned.
    if (width <= 0 || height <= 0 || planes != 1 || !known || widthBytes == 0 || bitsAt > b.size())
        return std::nullopt;
    std::span<const uint8_t> data = b.subspan(bitsAt);
    // Pixels past a row's bytes, or rows past the bytes there are, are none of the picture.
    const int columns = int(std::min<uint64_t>(uint64_t(width), widthBytes * 8 / bitsPixel));
    // Rows are rounded up, so a partly present last row still counts. Example: 95 bytes at 40 a
    // row give (95 + 39) / 40 = 3 rows.
    const int rows = int(std::min<uint64_t>(uint64_t(height), (data.size() + widthBytes - 1) / widthBytes));
    // The pixel count is offered to takePixels before the image is made. When it returns false,
    // nothing is decoded.
    if (columns <= 0 || rows <= 0 || !dc_.takePixels(uint64_t(columns) * uint64_t(rows))) return std::nullopt;
    Image image = makeImage(columns, rows);
    // A clear bit takes the text colour and a set bit the background colour. The pattern-brush
    // case sets these to black and white before calling.
    const uint32_t zero = dc_.state.textColor, one = dc_.state.bkColor;
    // Zero for 1, 4 and 8 bits, whose cases index bytes from x directly.
    const size_t bytesPerPixel = bitsPixel / 8;
    for (int y = 0; y < rows; ++y) {
        const size_t rowAt = size_t(y) * widthBytes;
        // rowAt stays below data.size() because y < rows, so the subtraction cannot wrap. The last
        // row may be shorter than widthBytes.
        const std::span<const uint8_t> row = data.subspan(rowAt, std::min(widthBytes, data.size() - rowAt));
        uint32_t* out = &image.pixels[size_t(y) * size_t(columns)];
        for (int x = 0; x < columns; ++x) {
            // The bytes a pixel needs, or black when the row ends before them.
            const size_t need = bitsPixel < 8 ? size_t(x) * bitsPixel / 8 + 1 : (size_t(x) + 1) * bytesPerPixel;
            uint32_t c = 0;
            if (need > row.size()) {
                // A missing 1-bit pixel takes the text colour, the colour of a clear bit; missing
                // pixels of other depths are black.
                c = bitsPixel == 1 ? zero : 0;
            } else {
                switch (bitsPixel) {
                // Most significant bit first: pixel 0 is bit 7 of byte 0.
                case 1: c = (row[size_t(x) / 8] >> (7 - x % 8)) & 1 ? one : zero; break;
                // High nibble first: an even x takes the top four bits.
                case 4: c = kStandardPalette[(row[size_t(x) / 2] >> (x % 2 ? 0 : 4)) & 0xF]; break;
                case 8: c = halftoneColour(row[size_t(x)]); break;
                case 16: c = rgbOf555(le16(row.data() + 2 * size_t(x))); break;
                default: {
                    const uint8_t* px = row.data() + size_t(x) * bytesPerPixel;
                    // Bytes are blue, green, red. The fourth byte of a 32-bit pixel is not read.
                    c = uint32_t(px[2]) << 16 | uint32_t(px[1]) << 8 | px[0];
                }
                }
            }
            // Every decoded pixel is made opaque.
            out[x] = 0xFF000000u | c;
        }
    }
    return image;
}

Outcome WmfPlayer::bitmap16(const Params& p, size_t word, RectF source, RectF dest, uint32_t rop)
{
    std::span<const uint8_t> b = p.from(word);
    // A record too short for the 10-byte header is Broken. A header that cannot be decoded only
    // makes the record NotPlayed.
    if (b.size() < 10) return Outcome::Broken;
    // Here the bits start right after the header; in a pattern-brush record they start at byte 32.
    auto image = bitmap16Pixels(b, 10);
    if (!image) return Outcome::NotPlayed;
    dc_.drawBitmap(*image, source, dest, rop);
    return Outcome::Played;
}

Outcome WmfPlayer::play(uint16_t function, const Params& p)
{
    // The fixed parameters each record needs.
    auto need = [&](size_t words) { return p.words() >= words; };
    auto point = [&](size_t i) { return PointF{double(p.s(i + 1)), double(p.s(i))}; };  // stored y, x
    DeviceContext& d = dc_;

    // Each case checks that the words it reads are present before reading them. Too few makes the
    // record Broken, which ends playback.
    switch (function) {
    case META_SAVEDC: d.saveDc(); return Outcome::Played;
    case META_RESTOREDC:
        if (!need(1)) return Outcome::Broken;
        d.restoreDc(p.s(0));
        return Outcome::Played;
    case META_SETBKMODE:
        if (!need(1)) return Outcome::Broken;
        d.state.bkMode = p.u(0);
        return Outcome::Played;
    case META_SETMAPMODE:
        if (!need(1)) return Outcome::Broken;
        d.setMapMode(p.u(0));
        return Outcome::Played;
    case META_SETPOLYFILLMODE:
        if (!need(1)) return Outcome::Broken;
        // 2 means winding. Every other value, unknown ones included, means alternate.
        d.state.fillRule = p.u(0) == 2 ? FillRule::Winding : FillRule::Alternate;
        return Outcome::Played;
    case META_SETROP2:
        if (!need(1)) return Outcome::Broken;
        // Values outside 1..16 leave the current mode in place, and the record still counts as
        // played.
        if (p.u(0) >= 1 && p.u(0) <= 16) d.state.rop2 = p.u(0);
        return Outcome::Played;
    case META_SETSTRETCHBLTMODE:
        if (!need(1)) return Outcome::Broken;
        d.state.stretchMode = p.u(0);
        return Outcome::Played;
    case META_SETTEXTALIGN:
        if (!need(1)) return Outcome::Broken;
        d.state.textAlign = p.u(0);
        return Outcome::Played;
    case META_SETBKCOLOR:
        if (!need(2)) return Outcome::Broken;
        d.state.bkColor = colorFromRef(p.u32(0));
        return Outcome::Played;
    case META_SETTEXTCOLOR:
        if (!need(2)) return Outcome::Broken;
        d.state.textColor = colorFromRef(p.u32(0));
        return Outcome::Played;
    case META_SETWINDOWORG:
        if (!need(2)) return Outcome::Broken;
        d.setWindowOrg(point(0));
        return Outcome::Played;
    case META_SETWINDOWEXT:
        if (!need(2)) return Outcome::Broken;
        d.setWindowExt(point(0));
        return Outcome::Played;
    case META_SETVIEWPORTORG:
    case META_SETVIEWPORTEXT:
    case META_OFFSETVIEWPORTORG:
        // Viewport records are checked for length and otherwise left without effect.
        return need(2) ? Outcome::Played : Outcome::Broken;
    case META_OFFSETWINDOWORG:
        if (!need(2)) return Outcome::Broken;
        d.offsetWindowOrg(point(0));
        return Outcome::Played;
    case META_SCALEWINDOWEXT:
        if (!need(4)) return Outcome::Broken;
        // The words are passed in reverse, word 3 first and word 0 last.
        d.scaleWindowExt(p.s(3), p.s(2), p.s(1), p.s(0));
        return Outcome::Played;
    case META_SCALEVIEWPORTEXT: return need(4) ? Outcome::Played : Outcome::Broken;

    case META_SELECTOBJECT:
        if (!need(1)) return Outcome::Broken;
        // An index with no object is ignored, and the record still counts as played.
        if (const GdiObject* o = objects_.get(p.u(0))) d.select(*o);
        return Outcome::Played;
    case META_DELETEOBJECT:
        if (!need(1)) return Outcome::Broken;
        objects_.remove(p.u(0));
        return Outcome::Played;
    case META_CREATEPENINDIRECT: {
        if (!need(5)) return Outcome::Broken;
        GdiObject o(GdiObject::PenObject);
        // The width is the absolute value of word 1. Word 2 is not read, and the colour is words 3
        // and 4.
        o.pen = LogPen{p.u(0), double(std::abs(p.s(1))), colorFromRef(p.u32(3)), false, nullptr, nullptr};
        objects_.create(std::move(o));
        return Outcome::Played;
    }
    case META_CREATEBRUSHINDIRECT: {
        if (!need(4)) return Outcome::Broken;
        GdiObject o(GdiObject::BrushObject);
        // The style is word 0, the colour words 1 and 2, and the hatch word 3.
        o.brush = LogBrush{p.u(0), colorFromRef(p.u32(1)), p.u(3), nullptr};
        objects_.create(std::move(o));
        return Outcome::Played;
    }
    case META_DIBCREATEPATTERNBRUSH: {
        if (!need(2)) return Outcome::Broken;
        GdiObject o(GdiObject::BrushObject);
        // The object is created either way, so a bitmap that cannot be split still takes a table
        // slot as a grey brush.
        o.brush = LogBrush{BS_DIBPATTERNPT, 0x808080, 0, nullptr};
        // A BS_PATTERN brush always has colours in its table, whatever the
        // field says; it is a bitmap brush, monochrome when of one bit a pixel.
        // A DIB pattern brush keeps its table's colours.
        const bool bitmapBrush = p.u(0) == BS_PATTERN;
        uint32_t usage = bitmapBrush ? 0 : p.u(1);
        std::span<const uint8_t> info, bits;
        if (splitRecordDib(p.from(2), usage, info, bits)) o.brush = dc_.patternBrush(info, bits, usage, bitmapBrush);
        objects_.create(std::move(o));
        return Outcome::Played;
    }
    case META_CREATEPATTERNBRUSH: {
        // A device-dependent bitmap: its header, four bytes where its bits
        // were, 18 reserved bytes, then the bits. One that cannot be shown is
        // a grey brush. A monochrome one fills in the text and background
        // colours of the fill, so it is kept black and white.
        GdiObject o(GdiObject::BrushObject);
        o.brush = LogBrush{BS_SOLID, 0x808080, 0, nullptr};
        // Byte 9 of the bitmap header is its bits per pixel; 1 marks a monochrome pattern.
        const bool mono = p.bytes.size() >= 10 && p.bytes[9] == 1;
        uint32_t text = d.state.textColor, bk = d.state.bkColor;
        // bitmap16Pixels colours clear bits with the text colour and set bits with the background
        // colour. Both are set to black and white for the decode and restored right after it.
        d.state.textColor = 0;
        d.state.bkColor = 0xFFFFFF;
        auto image = bitmap16Pixels(p.bytes, 32);
        d.state.textColor = text;
        d.state.bkColor = bk;
        if (image) {
            // When keepPattern gives nothing, the grey solid brush stays.
            if (auto kept = d.keepPattern(std::move(*image))) {
                o.brush = LogBrush{BS_PATTERN, 0x808080, 0, std::move(kept)};
                o.brush.monochrome = mono;
            }
        }
        objects_.create(std::move(o));
        return Outcome::Played;
    }
    case META_CREATEFONTINDIRECT: {
        // Nine words cover every fixed field read, up to byte 17. The face name is whatever of the
        // next 32 bytes is present.
        if (!need(9)) return Outcome::Broken;
        GdiObject o(GdiObject::FontObject);
        LogFont& f = o.font;
        f.height = p.s(0);
        f.width = p.s(1);
        f.escapement = p.s(2);
        f.weight = p.s(4);
        // Word 3 is not read. Italic, underline, strike-out and charset are bytes 10 to 13, bytes
        // 14 to 16 are skipped, and pitch and family is byte 17.
        f.italic = p.bytes[10] != 0;
        f.underline = p.bytes[11] != 0;
        f.strikeOut = p.bytes[12] != 0;
        f.charset = p.bytes[13];
        f.pitchAndFamily = p.bytes[17];
        auto face = p.bytes.subspan(18, std::min<size_t>(32, p.bytes.size() - 18));
        f.face = utf16ToUtf8(decodeAnsi(face, f.charset));
        objects_.create(std::move(o));
        return Outcome::Played;
    }
    case META_CREATEPALETTE:
        // Not used for drawing, but it takes its slot in the table.
        objects_.create(GdiObject(GdiObject::Other));
        return Outcome::Played;
    case META_CREATEREGION: {
        // A header of 22 bytes (the scan count at byte 10, before the most
        // points a scan holds), then scans: a count of x coordinates, top,
        // bottom, the left and right of each span, and the count again.
        GdiObject o(GdiObject::RegionObject);
        auto rects = std::make_shared<std::vector<RectF>>();
        std::span<const uint8_t> b = p.bytes;
        size_t at = 22;
        // Fewer than 22 bytes gives no scans and an empty region, which is still created.
        uint16_t scans = b.size() >= 22 ? le16(b.data() + 10) : 0;
        // Each scan needs at least its 8 bytes of count, top, bottom and trailing count.
        for (uint16_t k = 0; k < scans && b.size() - at >= 8; ++k) {
            size_t count = le16(b.data() + at);
            // An odd count, or one whose coordinates run past the data, stops reading; the scans
            // before it are kept. Example: a count of 4 needs 8 more bytes for two left-right
            // pairs.
            if (count % 2 || (b.size() - at - 8) / 2 < count) break;
            double top = int16_t(le16(b.data() + at + 2)), bottom = int16_t(le16(b.data() + at + 4));
            // Each pair of x values is one rectangle between this scan's top and bottom.
            for (size_t s = 0; s < count; s += 2)
                rects->push_back({double(int16_t(le16(b.data() + at + 6 + 2 * s))), top,
                                  double(int16_t(le16(b.data() + at + 8 + 2 * s))), bottom});
            // Skips the count, top, bottom, 2 * count bytes of coordinates and the trailing count.
            at += 8 + 2 * count;
        }
        o.region = std::move(rects);
        objects_.create(std::move(o));
        return Outcome::Played;
    }
    case META_FILLREGION:
    case META_FRAMEREGION:
    case META_INVERTREGION:
    case META_PAINTREGION:
    case META_SELECTCLIPREGION: {
        // A frame needs the region, the brush and two sizes; a fill needs the region and the
        // brush; the others need only the region.
        if (!need(function == META_FRAMEREGION ? 4 : function == META_FILLREGION ? 2 : 1)) return Outcome::Broken;
        const GdiObject* region = objects_.get(p.u(0));
        // An index that is empty, or that holds something other than a region, draws nothing but
        // does not make the record Broken.
        if (!region || region->kind != GdiObject::RegionObject) return Outcome::Played;
        const std::vector<RectF>& rects = *region->region;
        if (function == META_INVERTREGION) {
            d.invertRects(rects);
        } else if (function == META_PAINTREGION) {
            d.fillRects(rects, d.state.brush);
        } else if (function == META_SELECTCLIPREGION) {
            const Affine& at = d.toDevice();
            const Affine& was = clipRegion_.at;
            bool moved = at.a != was.a || at.b != was.b || at.c != was.c || at.d != was.d || at.e != was.e ||
                         at.f != was.f;
            // The device region is recomputed only when another region is selected or the
            // transform has changed; otherwise the cached pixels are reused.
            if (clipRegion_.rects != region->region || moved) clipRegion_ = {region->region, at, d.deviceRegion(rects)};
            // The region replaces the clip instead of combining with it.
            if (clipRegion_.pixels) d.combineClip(*clipRegion_.pixels, RGN_COPY);
        } else if (const GdiObject* brush = objects_.get(p.u(1)); brush && brush->kind == GdiObject::BrushObject) {
            if (function == META_FILLREGION)
                d.fillRects(rects, brush->brush);
            else
                d.frameRects(rects, brush->brush, p.s(3), p.s(2));
        }
        return Outcome::Played;
    }

    case META_INTERSECTCLIPRECT:
        if (!need(4)) return Outcome::Broken;
        // rect reads words 0..3 as bottom, right, top, left.
        d.intersectClip(p.rect(0));
        return Outcome::Played;
    case META_EXCLUDECLIPRECT:
        if (!need(4)) return Outcome::Broken;
        d.excludeClip(p.rect(0));
        return Outcome::Played;
    case META_OFFSETCLIPRGN:
        if (!need(2)) return Outcome::Broken;
        d.offsetClip(point(0));
        return Outcome::Played;

    case META_MOVETO:
        if (!need(2)) return Outcome::Broken;
        d.moveTo(point(0));
        return Outcome::Played;
    case META_LINETO:
        if (!need(2)) return Outcome::Broken;
        d.lineTo(point(0));
        return Outcome::Played;
    case META_POLYGON:
    case META_POLYLINE:
        // A negative count is Broken instead of being cast to a huge size.
        if (!need(1) || p.s(0) < 0 || !points(p, 1, size_t(p.s(0)))) return Outcome::Broken;
        if (function == META_POLYGON)
            d.polygon(points_);
        else
            d.polyline(points_);
        return Outcome::Played;
    case META_POLYPOLYGON: {
        // The polygon count and one count word per polygon must be present before the points that
        // follow them are read.
        if (!need(1) || !need(1 + size_t(p.u(0)))) return Outcome::Broken;
        size_t polygons = p.u(0), total = 0;
        counts_.resize(polygons);
        // total sums 16-bit counts into a size_t, so it cannot wrap. points then checks that words
        // for all of them are present.
        for (size_t i = 0; i < polygons; ++i) total += counts_[i] = p.u(1 + i);
        if (!points(p, 1 + polygons, total)) return Outcome::Broken;
        d.polyPolygon(points_, counts_, true);
        return Outcome::Played;
    }
    case META_RECTANGLE:
        if (!need(4)) return Outcome::Broken;
        d.rectangle(p.rect(0));
        return Outcome::Played;
    case META_ELLIPSE:
        if (!need(4)) return Outcome::Broken;
        d.ellipse(p.rect(0));
        return Outcome::Played;
    case META_ROUNDRECT:
        if (!need(6)) return Outcome::Broken;
        // The rectangle is at words 2..5; words 1 and 0 follow as the other two arguments, in that
        // order.
        d.roundRect(p.rect(2), p.s(1), p.s(0));
        return Outcome::Played;
    case META_ARC:
    case META_PIE:
    case META_CHORD: {
        if (!need(8)) return Outcome::Broken;
        auto kind = function == META_ARC ? DeviceContext::ArcKind::Arc
                    : function == META_PIE ? DeviceContext::ArcKind::Pie
                                           : DeviceContext::ArcKind::Chord;
        // Words 4..7 hold the bounding rectangle, followed by two points stored y, x at words 2
        // and 0.
        d.arc(p.rect(4), point(2), point(0), kind);
        return Outcome::Played;
    }
    case META_SETPIXEL:
        if (!need(4)) return Outcome::Broken;
        // The point is at words 2 and 3, after the colour in words 0 and 1.
        d.setPixel(point(2), colorFromRef(p.u32(0)));
        return Outcome::Played;

    case META_TEXTOUT: {
        if (!need(1) || p.s(0) < 0) return Outcome::Broken;
        // The string is padded to whole words and starts at byte 2, with the point after it.
        // Example: 5 characters take 3 words, so the record needs 1 + 3 + 2 = 6 words.
        size_t count = size_t(p.s(0)), stringWords = (count + 1) / 2;
        if (!need(3 + stringWords)) return Outcome::Broken;
        textOut(point(1 + stringWords), p.bytes.subspan(2, count), nullptr, 0, 0, std::nullopt);
        return Outcome::Played;
    }
    case META_EXTTEXTOUT: {
        if (!need(4) || p.s(2) < 0) return Outcome::Broken;
        size_t count = size_t(p.s(2)), at = 4;
        uint32_t options = p.u(3);
        std::optional<RectF> rect;
        // Either option brings a rectangle in words 4..7 and moves the string to word 8.
        if (options & (ETO_OPAQUE | ETO_CLIPPED)) {
            if (!need(8)) return Outcome::Broken;
            rect = RectF{double(p.s(4)), double(p.s(5)), double(p.s(6)), double(p.s(7))};
            at = 8;
        }
        size_t stringWords = (count + 1) / 2;
        if (!need(at + stringWords)) return Outcome::Broken;
        std::vector<int16_t> dx;
        size_t dxAt = at + stringWords;
        // Spacings are used only when one is present for every character; otherwise the text is
        // drawn without them.
        if (p.words() >= dxAt + count)
            for (size_t i = 0; i < count; ++i) dx.push_back(p.s(dxAt + i));
        textOut(point(0), p.bytes.subspan(2 * at, count), dx.empty() ? nullptr : dx.data(), dx.size(), options,
                rect);
        return Outcome::Played;
    }

    case META_PATBLT:
        if (!need(6)) return Outcome::Broken;
        // Left and top are words 5 and 4, width and height words 3 and 2; the raster operation is
        // words 0 and 1.
        d.patBlt({double(p.s(5)), double(p.s(4)), double(p.s(5)) + p.s(3), double(p.s(4)) + p.s(2)}, p.u32(0));
        return Outcome::Played;
    case META_BITBLT:
    case META_DIBBITBLT: {
        // At exactly 9 words, no bitmap follows, so the record is a pattern fill with its
        // destination in words 5..8.
        if (p.words() == 9) {  // no bitmap: a pattern operation
            d.patBlt({double(p.s(8)), double(p.s(7)), double(p.s(8)) + p.s(6), double(p.s(7)) + p.s(5)},
                     p.u32(0));
            return Outcome::Played;
        }
        if (!need(8)) return Outcome::Broken;
        // The same width and height serve both source and destination, so the bitmap is not
        // scaled.
        double w = p.s(5), h = p.s(4);
        RectF source{double(p.s(3)), double(p.s(2)), p.s(3) + w, p.s(2) + h};
        RectF dest{double(p.s(7)), double(p.s(6)), p.s(7) + w, p.s(6) + h};
        // A BITBLT holds a device-dependent bitmap and a DIBBITBLT holds a DIB, both starting at
        // word 8.
        if (function == META_BITBLT) return bitmap16(p, 8, source, dest, p.u32(0));
        return dibBlt(p, 8, 0, source, false, dest, p.u32(0));
    }
    case META_STRETCHBLT:
    case META_DIBSTRETCHBLT: {
        // At exactly 11 words, the stretched form holds no bitmap and is a pattern fill with its
        // destination in words 7..10.
        if (p.words() == 11) {
            d.patBlt({double(p.s(10)), double(p.s(9)), double(p.s(10)) + p.s(8), double(p.s(9)) + p.s(7)},
                     p.u32(0));
            return Outcome::Played;
        }
        if (!need(10)) return Outcome::Broken;
        RectF source{double(p.s(5)), double(p.s(4)), double(p.s(5)) + p.s(3), double(p.s(4)) + p.s(2)};
        RectF dest{double(p.s(9)), double(p.s(8)), double(p.s(9)) + p.s(7), double(p.s(8)) + p.s(6)};
        if (function == META_STRETCHBLT) return bitmap16(p, 10, source, dest, p.u32(0));
        return dibBlt(p, 10, 0, source, false, dest, p.u32(0));
    }
    case META_STRETCHDIB: {
        if (!need(11)) return Outcome::Broken;
        RectF source{double(p.s(6)), double(p.s(5)), double(p.s(6)) + p.s(4), double(p.s(5)) + p.s(3)};
        RectF dest{double(p.s(10)), double(p.s(9)), double(p.s(10)) + p.s(8), double(p.s(9)) + p.s(7)};
        // The usage comes from word 2. Only this record passes fromBottom as true; the blits above
        // pass false.
        return dibBlt(p, 11, p.u(2), source, true, dest, p.u32(0));
    }
    case META_FLOODFILL:
    case META_EXTFLOODFILL: {
        const bool ext = function == META_EXTFLOODFILL;
        if (!need(ext ? 5 : 4)) return Outcome::Broken;
        const size_t at = ext ? 1 : 0;
        // surface is set only by an EXTFLOODFILL whose word 0 is 1; a FLOODFILL never sets it.
        const bool surface = ext && p.u(0) == 1;
        // A fill the device context declines is counted as not played instead of ending playback.
        return d.floodFill(point(at + 2), colorFromRef(p.u32(at)), surface) ? Outcome::Played : Outcome::NotPlayed;
    }
    case META_SETDIBTODEV: {
        if (!need(9)) return Outcome::Broken;
        double w = p.s(6), h = p.s(5);
        RectF source{double(p.s(4)), double(p.s(3)), p.s(4) + w, p.s(3) + h};
        std::span<const uint8_t> info, bits;
        // The usage comes from word 0. Words 2 and 1 go to drawDibScans with the source and the
        // destination point in words 8 and 7.
        if (splitRecordDib(p.from(9), p.u(0), info, bits))
            d.drawDibScans(info, bits, p.u(0), p.u(2), p.u(1), source, {double(p.s(8)), double(p.s(7))});
        return Outcome::Played;
    }

    default:
        // Palettes, escapes and the other records not drawn here are
        // skipped by their length, and counted.
        return Outcome::NotPlayed;
    }
}

}  // namespace

void playWmf(const Metafile& metafile, Canvas& canvas, const RectF& dest, PlaybackStats* stats)
{
    WmfPlayer player(metafile, canvas, dest, stats);
    // The walk starts where parseMetafile put the records; the player and the walk live only for
    // this call.
    WmfRecordWalk walk(metafile.bytes(), metafile.header().recordsOffset);
    // A record not played is counted; a broken one ends playback, what was drawn staying.
    for (WmfRecordWalk::Record r; walk.next(r);) {
        Outcome outcome = player.play(r.function, Params{r.params});
        if (outcome == Outcome::Broken) return;
        // Played records are not counted. A broken record has already ended the loop before it
        // could be counted.
        if (outcome == Outcome::NotPlayed) player.dc().notPlayed(RecordFormat::Wmf, r.function);
    }
}

}  // namespace formats::detail
