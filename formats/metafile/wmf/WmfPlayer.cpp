// Records of a standard (16-bit) Windows metafile: the record loop, each
// record to the handler of its family; the state, mapping, object and
// clipping records.
#include "formats/metafile/wmf/WmfPlayer.h"

#include <algorithm>
#include <cstdlib>

#include "formats/metafile/Players.h"
#include "formats/metafile/WmfRecords.h"
#include "formats/text/CodePage.h"

namespace formats::detail {

WmfPlayer::WmfPlayer(const Metafile& metafile, Canvas& canvas, const RectF& dest, PlaybackStats* stats)
    : dc_(metafile, canvas, dest, stats), objects_(metafile.header().objectCount)
{
}

// Each record goes to the handler of its family.
Outcome WmfPlayer::record(uint16_t function, const Params& p)
{
    switch (function) {
    case META_SAVEDC: case META_RESTOREDC: case META_SETBKMODE: case META_SETPOLYFILLMODE: case META_SETROP2:
    case META_SETSTRETCHBLTMODE: case META_SETTEXTALIGN: case META_SETBKCOLOR: case META_SETTEXTCOLOR:
        return stateRecord(function, p);
    case META_SETMAPMODE: case META_SETWINDOWORG: case META_SETWINDOWEXT: case META_SETVIEWPORTORG:
    case META_SETVIEWPORTEXT: case META_OFFSETVIEWPORTORG: case META_OFFSETWINDOWORG: case META_SCALEWINDOWEXT:
    case META_SCALEVIEWPORTEXT:
        return mappingRecord(function, p);
    case META_SELECTOBJECT: case META_DELETEOBJECT: case META_CREATEPENINDIRECT: case META_CREATEBRUSHINDIRECT:
    case META_DIBCREATEPATTERNBRUSH: case META_CREATEPATTERNBRUSH: case META_CREATEFONTINDIRECT:
    case META_CREATEPALETTE: case META_CREATEREGION:
        return objectRecord(function, p);
    case META_INTERSECTCLIPRECT: case META_EXCLUDECLIPRECT: case META_OFFSETCLIPRGN: case META_SELECTCLIPREGION:
        return clipRecord(function, p);
    case META_MOVETO: case META_LINETO: case META_POLYGON: case META_POLYLINE: case META_POLYPOLYGON:
    case META_RECTANGLE: case META_ELLIPSE: case META_ROUNDRECT: case META_ARC: case META_PIE: case META_CHORD:
    case META_SETPIXEL: case META_FLOODFILL: case META_EXTFLOODFILL:
        return drawRecord(function, p);
    case META_FILLREGION: case META_FRAMEREGION: case META_INVERTREGION: case META_PAINTREGION:
        return regionRecord(function, p);
    case META_TEXTOUT: case META_EXTTEXTOUT: return textRecord(function, p);
    case META_PATBLT: case META_BITBLT: case META_DIBBITBLT: case META_STRETCHBLT: case META_DIBSTRETCHBLT:
    case META_STRETCHDIB: case META_SETDIBTODEV:
        return bitmapRecord(function, p);
    default:
        // Palettes, escapes and the other records not drawn here are
        // skipped by their length, and counted.
        return Outcome::NotPlayed;
    }
}

// ---- state and mapping ---------------------------------------------------------

Outcome WmfPlayer::stateRecord(uint16_t function, const Params& p)
{
    if (function == META_SAVEDC) {
        dc_.saveDc();
        return Outcome::Played;
    }
    // A word each; the colours, a COLORREF of two.
    const bool colour = function == META_SETBKCOLOR || function == META_SETTEXTCOLOR;
    if (!p.has(colour ? 2 : 1)) return Outcome::Broken;
    switch (function) {
    case META_RESTOREDC: dc_.restoreDc(p.s(0)); break;
    case META_SETBKMODE: dc_.setBkMode(p.u(0)); break;
    case META_SETPOLYFILLMODE: dc_.setPolyFillMode(p.u(0)); break;
    case META_SETROP2: dc_.setRop2(p.u(0)); break;
    case META_SETSTRETCHBLTMODE: dc_.setStretchBltMode(p.u(0)); break;
    case META_SETTEXTALIGN: dc_.setTextAlign(p.u(0)); break;
    case META_SETBKCOLOR: dc_.setBkColor(p.u32(0)); break;
    case META_SETTEXTCOLOR: dc_.setTextColor(p.u32(0)); break;
    default: return Outcome::NotPlayed;
    }
    return Outcome::Played;
}

// The viewport records are read and passed over: the player owns the
// viewport (see DeviceContext::setViewportOrg).
Outcome WmfPlayer::mappingRecord(uint16_t function, const Params& p)
{
    const bool scale = function == META_SCALEWINDOWEXT || function == META_SCALEVIEWPORTEXT;
    if (!p.has(function == META_SETMAPMODE ? 1 : scale ? 4 : 2)) return Outcome::Broken;
    switch (function) {
    case META_SETMAPMODE: dc_.setMapMode(p.u(0)); break;
    case META_SETWINDOWORG: dc_.setWindowOrg(p.point(0)); break;
    case META_SETWINDOWEXT: dc_.setWindowExt(p.point(0)); break;
    case META_OFFSETWINDOWORG: dc_.offsetWindowOrg(p.point(0)); break;
    case META_SCALEWINDOWEXT: dc_.scaleWindowExt(p.s(3), p.s(2), p.s(1), p.s(0)); break;
    default: break;  // the viewport's
    }
    return Outcome::Played;
}

// ---- objects ---------------------------------------------------------------------

Outcome WmfPlayer::objectRecord(uint16_t function, const Params& p)
{
    switch (function) {
    case META_SELECTOBJECT:
        if (!p.has(1)) return Outcome::Broken;
        if (const GdiObject* o = objects_.get(p.u(0))) dc_.select(*o);
        return Outcome::Played;
    case META_DELETEOBJECT:
        if (!p.has(1)) return Outcome::Broken;
        objects_.remove(p.u(0));
        return Outcome::Played;
    case META_CREATEPENINDIRECT: {
        if (!p.has(5)) return Outcome::Broken;
        GdiObject o(GdiObject::PenObject);
        o.pen = LogPen{p.u(0), double(std::abs(p.s(1))), colorFromRef(p.u32(3)), false, nullptr, nullptr};
        objects_.create(std::move(o));
        return Outcome::Played;
    }
    case META_CREATEBRUSHINDIRECT: {
        if (!p.has(4)) return Outcome::Broken;
        GdiObject o(GdiObject::BrushObject);
        o.brush = LogBrush{p.u(0), colorFromRef(p.u32(1)), p.u(3), nullptr};
        objects_.create(std::move(o));
        return Outcome::Played;
    }
    case META_DIBCREATEPATTERNBRUSH: {
        if (!p.has(2)) return Outcome::Broken;
        GdiObject o(GdiObject::BrushObject);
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
    case META_CREATEPATTERNBRUSH: objects_.create(createPatternBrush16(p)); return Outcome::Played;
    case META_CREATEFONTINDIRECT:
        if (!p.has(9)) return Outcome::Broken;
        objects_.create(createFont(p));
        return Outcome::Played;
    case META_CREATEPALETTE:
        // Not used for drawing, but it takes its slot in the table.
        objects_.create(GdiObject(GdiObject::Other));
        return Outcome::Played;
    case META_CREATEREGION: objects_.create(createRegion(p)); return Outcome::Played;
    default: return Outcome::NotPlayed;
    }
}

GdiObject WmfPlayer::createFont(const Params& p)
{
    GdiObject o(GdiObject::FontObject);
    LogFont& f = o.font;
    f.height = p.s(0);
    f.width = p.s(1);
    f.escapement = p.s(2);
    f.weight = p.s(4);
    f.italic = p.bytes[10] != 0;
    f.underline = p.bytes[11] != 0;
    f.strikeOut = p.bytes[12] != 0;
    f.charset = p.bytes[13];
    f.pitchAndFamily = p.bytes[17];
    auto face = p.bytes.subspan(18, std::min<size_t>(32, p.bytes.size() - 18));
    f.face = utf16ToUtf8(decodeAnsi(face, f.charset));
    return o;
}

// A header of 22 bytes (the scan count at byte 10, before the most points a
// scan holds), then scans: a count of x coordinates, top, bottom, the left
// and right of each span, and the count again.
GdiObject WmfPlayer::createRegion(const Params& p)
{
    GdiObject o(GdiObject::RegionObject);
    auto rects = std::make_shared<std::vector<RectF>>();
    std::span<const uint8_t> b = p.bytes;
    size_t at = 22;
    uint16_t scans = b.size() >= 22 ? le16(b.data() + 10) : 0;
    for (uint16_t k = 0; k < scans && b.size() - at >= 8; ++k) {
        size_t count = le16(b.data() + at);
        if (count % 2 || (b.size() - at - 8) / 2 < count) break;
        double top = int16_t(le16(b.data() + at + 2)), bottom = int16_t(le16(b.data() + at + 4));
        for (size_t s = 0; s < count; s += 2)
            rects->push_back({double(int16_t(le16(b.data() + at + 6 + 2 * s))), top,
                              double(int16_t(le16(b.data() + at + 8 + 2 * s))), bottom});
        at += 8 + 2 * count;
    }
    o.region = std::move(rects);
    return o;
}

const GdiObject* WmfPlayer::region(uint16_t index) const
{
    const GdiObject* o = objects_.get(index);
    return o && o->kind == GdiObject::RegionObject ? o : nullptr;
}

// ---- clipping --------------------------------------------------------------------

Outcome WmfPlayer::clipRecord(uint16_t function, const Params& p)
{
    switch (function) {
    case META_INTERSECTCLIPRECT:
    case META_EXCLUDECLIPRECT:
        if (!p.has(4)) return Outcome::Broken;
        if (function == META_INTERSECTCLIPRECT)
            dc_.intersectClip(p.rect(0));
        else
            dc_.excludeClip(p.rect(0));
        return Outcome::Played;
    case META_OFFSETCLIPRGN:
        if (!p.has(2)) return Outcome::Broken;
        dc_.offsetClip(p.point(0));
        return Outcome::Played;
    case META_SELECTCLIPREGION: {
        if (!p.has(1)) return Outcome::Broken;
        const GdiObject* r = region(p.u(0));
        if (!r) return Outcome::Played;
        const Affine& at = dc_.toDevice();
        if (clipRegion_.rects != r->region || !(clipRegion_.at == at))
            clipRegion_ = {r->region, at, dc_.deviceRegion(*r->region)};
        if (clipRegion_.pixels) dc_.combineClip(*clipRegion_.pixels, RGN_COPY);
        return Outcome::Played;
    }
    default: return Outcome::NotPlayed;
    }
}

// ---- the record loop -------------------------------------------------------------

void playWmf(const Metafile& metafile, Canvas& canvas, const RectF& dest, PlaybackStats* stats)
{
    WmfPlayer player(metafile, canvas, dest, stats);
    WmfRecordWalk walk(metafile.bytes(), metafile.header().recordsOffset);
    // A record not played is counted; a broken one is counted and ends
    // playback, what was drawn staying.
    for (WmfRecordWalk::Record r; walk.next(r);) {
        const Outcome outcome = player.record(r.function, WmfPlayer::Params{r.params});
        player.dc().count(RecordFormat::Wmf, r.function, outcome);
        if (outcome == Outcome::Broken) return;
    }
}

}  // namespace formats::detail
