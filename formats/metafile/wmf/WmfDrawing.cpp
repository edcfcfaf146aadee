// Records of a standard Windows metafile that draw: lines, shapes, flood
// fills, region fills and text.
#include <algorithm>
#include <vector>

#include "formats/metafile/WmfRecords.h"
#include "formats/metafile/wmf/WmfPlayer.h"

namespace formats::detail {

bool WmfPlayer::points(const Params& p, size_t first, size_t count)
{
    // Comparing half the words left after first with count, instead of first + 2 * count with
    // words, cannot overflow for a huge count. With 9 words and first 1, (9 - 1) / 2 = 4 points
    // fit. On failure points_ keeps the previous record's points.
    if (p.words() < first || (p.words() - first) / 2 < count) return false;
    points_.resize(count);
    // Unlike Params::point, which reads y before x, the vertices of a polygon are stored x then y.
    for (size_t i = 0; i < count; ++i) points_[i] = {double(p.s(first + 2 * i)), double(p.s(first + 2 * i + 1))};
    return true;
}

Outcome WmfPlayer::drawRecord(uint16_t function, const Params& p)
{
    DeviceContext& d = dc_;
    switch (function) {
    case META_MOVETO:
    case META_LINETO:
        if (!p.has(2)) return Outcome::Broken;
        if (function == META_MOVETO)
            d.moveTo(p.point(0));
        else
            d.lineTo(p.point(0));
        return Outcome::Played;
    case META_POLYGON:
    case META_POLYLINE:
        // The count in word 0 is signed; a negative one makes the record broken instead of turning
        // into a huge size_t.
        if (!p.has(1) || p.s(0) < 0 || !points(p, 1, size_t(p.s(0)))) return Outcome::Broken;
        if (function == META_POLYGON)
            d.polygon(points_);
        else
            d.polyline(points_);
        return Outcome::Played;
    case META_POLYPOLYGON: {
        // Word 0 is the number of polygons, then one point count per polygon, and only after all
        // of them come the points themselves.
        if (!p.has(1) || !p.has(1 + size_t(p.u(0)))) return Outcome::Broken;
        size_t polygons = p.u(0), total = 0;
        counts_.resize(polygons);
        // total sums the per-polygon counts, and points() then checks that this many pairs
        // actually follow.
        for (size_t i = 0; i < polygons; ++i) total += counts_[i] = p.u(1 + i);
        if (!points(p, 1 + polygons, total)) return Outcome::Broken;
        d.polyPolygon(points_, counts_, true);
        return Outcome::Played;
    }
    case META_RECTANGLE:
    case META_ELLIPSE:
        if (!p.has(4)) return Outcome::Broken;
        if (function == META_RECTANGLE)
            d.rectangle(p.rect(0));
        else
            d.ellipse(p.rect(0));
        return Outcome::Played;
    case META_ROUNDRECT:
        if (!p.has(6)) return Outcome::Broken;
        // The rectangle starts at word 2, after the two corner words, which are passed in the
        // reverse of their stored order.
        d.roundRect(p.rect(2), p.s(1), p.s(0));
        return Outcome::Played;
    case META_ARC:
    case META_PIE:
    case META_CHORD: {
        if (!p.has(8)) return Outcome::Broken;
        auto kind = function == META_ARC   ? DeviceContext::ArcKind::Arc
                    : function == META_PIE ? DeviceContext::ArcKind::Pie
                                           : DeviceContext::ArcKind::Chord;
        // The words are stored in reverse: a point at word 0, a point at word 2, then the bounding
        // rectangle at word 4. They are passed as rectangle, word-2 point, word-0 point.
        d.arc(p.rect(4), p.point(2), p.point(0), kind);
        return Outcome::Played;
    }
    case META_SETPIXEL:
        if (!p.has(4)) return Outcome::Broken;
        // The COLORREF takes words 0 and 1, and the point words 2 and 3.
        d.setPixel(p.point(2), colorFromRef(p.u32(0)));
        return Outcome::Played;
    case META_FLOODFILL:
    case META_EXTFLOODFILL: {
        const bool ext = function == META_EXTFLOODFILL;
        // EXTFLOODFILL has one extra leading word, its fill mode, so its colour and point each sit
        // one word later than in FLOODFILL.
        if (!p.has(ext ? 5 : 4)) return Outcome::Broken;
        const size_t at = ext ? 1 : 0;
        // Only mode 1 of an EXTFLOODFILL passes true; any other mode, and every plain FLOODFILL,
        // passes false.
        const bool surface = ext && p.u(0) == 1;
        // A fill the device context reports it could not do counts as not played rather than
        // broken, so playback goes on.
        return d.floodFill(p.point(at + 2), colorFromRef(p.u32(at)), surface) ? Outcome::Played : Outcome::NotPlayed;
    }
    default: return Outcome::NotPlayed;
    }
}

// The region object first; FILLREGION and FRAMEREGION then name a brush,
// FRAMEREGION the border's height and width after it.
Outcome WmfPlayer::regionRecord(uint16_t function, const Params& p)
{
    // FRAMEREGION needs the region, a brush and two border words; FILLREGION the region and a
    // brush; the other two only the region.
    if (!p.has(function == META_FRAMEREGION ? 4 : function == META_FILLREGION ? 2 : 1)) return Outcome::Broken;
    const GdiObject* r = region(p.u(0));
    // A missing index, or one naming an object that is not a region, draws nothing but still
    // counts as played.
    if (!r) return Outcome::Played;
    const std::vector<RectF>& rects = *r->region;
    if (function == META_INVERTREGION) {
        dc_.invertRects(rects);
    } else if (function == META_PAINTREGION) {
        // PAINTREGION uses the brush currently selected into the device context.
        dc_.fillRects(rects, dc_.state.brush);
    } else if (const GdiObject* brush = objects_.get(p.u(1)); brush && brush->kind == GdiObject::BrushObject) {
        if (function == META_FILLREGION)
            dc_.fillRects(rects, brush->brush);
        else
            dc_.frameRects(rects, brush->brush, p.s(3), p.s(2));
    }
    return Outcome::Played;
}

// ---- text ------------------------------------------------------------------------

void WmfPlayer::textOut(PointF at, std::span<const uint8_t> chars, std::span<const int16_t> dx, uint32_t options,
                        std::optional<RectF> rect)
{
    DeviceContext::TextOut t;
    t.reference = at;
    // Advances are kept only up to the shorter of the two spans, so surplus advances are dropped
    // and characters past the last advance get none.
    for (size_t i = 0; i < std::min(dx.size(), chars.size()); ++i) t.dx.push_back(dx[i]);
    t.text = dc_.textOf(chars, t.dx);
    // Its codes are read as characters whatever the options say.
    t.options = options & ~ETO_GLYPH_INDEX;
    t.rect = rect;
    dc_.textOut(t);
}

Outcome WmfPlayer::textRecord(uint16_t function, const Params& p)
{
    if (function == META_TEXTOUT) {
        // The count, the string padded to words, then the position.
        if (!p.has(1) || p.s(0) < 0) return Outcome::Broken;
        // Each word holds two bytes, so a count of 5 takes (5 + 1) / 2 = 3 words. The position
        // then sits at word 1 + 3 = 4, and the record needs 3 + 3 = 6 words.
        size_t count = size_t(p.s(0)), stringWords = (count + 1) / 2;
        if (!p.has(3 + stringWords)) return Outcome::Broken;
        // The string starts at byte 2, right after the count word; its padding byte, when count is
        // odd, is left out.
        textOut(p.point(1 + stringWords), p.bytes.subspan(2, count), {}, 0, std::nullopt);
        return Outcome::Played;
    }
    // The position, the count, the options, a rectangle when they ask for
    // one, the string, and its advances when the record holds them all.
    if (!p.has(4) || p.s(2) < 0) return Outcome::Broken;
    // Words 0–1 are the position, word 2 the count and word 3 the options. The string starts at
    // word 4 unless a rectangle comes first.
    size_t count = size_t(p.s(2)), at = 4;
    uint32_t options = p.u(3);
    std::optional<RectF> rect;
    // Either option brings a four-word rectangle at words 4–7, which moves the string to word 8.
    if (options & (ETO_OPAQUE | ETO_CLIPPED)) {
        if (!p.has(8)) return Outcome::Broken;
        // This rectangle is read in its stored order, not reversed the way Params::rect reads one.
        rect = RectF{double(p.s(4)), double(p.s(5)), double(p.s(6)), double(p.s(7))};
        at = 8;
    }
    size_t stringWords = (count + 1) / 2;
    if (!p.has(at + stringWords)) return Outcome::Broken;
    std::vector<int16_t> dx;
    size_t dxAt = at + stringWords;
    // Advances are read only when all count of them are present; with fewer, every advance is
    // dropped and the text is laid out without them.
    if (p.words() >= dxAt + count)
        for (size_t i = 0; i < count; ++i) dx.push_back(p.s(dxAt + i));
    textOut(p.point(0), p.bytes.subspan(2 * at, count), dx, options, rect);
    return Outcome::Played;
}

}  // namespace formats::detail
