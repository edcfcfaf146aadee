// Records of an enhanced metafile that draw: lines, curves, shapes and flood
// fills, the path bracket, region fills and gradient fills.
#include "formats/metafile/EmfRecords.h"
#include "formats/metafile/emf/EmfPlayer.h"

namespace formats::detail {

// Reads `count` points starting at byte `at` into the shared points_ buffer, which callers then
// hand to the device context. A point takes 4 bytes (two 16-bit values) when small and 8 bytes
// otherwise. For example, 3 small points at 28 need bytes 28 to 40. The result is false when they
// do not fit, and points_ is then left as it was.
bool EmfPlayer::points(const Record& r, size_t at, uint64_t count, bool small)
{
    uint64_t size = small ? 4 : 8;
    // The fit is checked in 64 bits before the resize, so a count that the record cannot hold is
    // refused before any memory is taken for it.
    if (!rangeFits(r.size(), at, count * size)) return false;
    points_.resize(size_t(count));
    for (size_t k = 0; k < count; ++k) {
        size_t p = at + k * size;
        points_[k] = small ? PointF{double(r.s(p)), double(r.s(p + 2))} : r.point(p);
    }
    return true;
}

// Each fixed-size record is checked with has(n) for its last byte, then read at fixed offsets that
// start at 8. The point and poly families go to the helpers below.
Outcome EmfPlayer::drawRecord(uint32_t type, const Record& r)
{
    DeviceContext& d = dc_;
    switch (type) {
    case EMR_POLYBEZIER: case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYBEZIERTO: case EMR_POLYLINETO:
        return poly(type, r, false);
    case EMR_POLYBEZIER16: case EMR_POLYGON16: case EMR_POLYLINE16: case EMR_POLYBEZIERTO16: case EMR_POLYLINETO16:
        return poly(type, r, true);
    case EMR_POLYPOLYLINE: return polyPoly(r, false, false);
    case EMR_POLYPOLYGON: return polyPoly(r, false, true);
    case EMR_POLYPOLYLINE16: return polyPoly(r, true, false);
    case EMR_POLYPOLYGON16: return polyPoly(r, true, true);
    case EMR_POLYDRAW:
    case EMR_POLYDRAW16: return polyDraw(r, type == EMR_POLYDRAW16);
    case EMR_MOVETOEX:
    case EMR_LINETO:
        // One point at bytes 8 to 16.
        if (!r.has(16)) return Outcome::Broken;
        if (type == EMR_MOVETOEX)
            d.moveTo(r.point(8));
        else
            d.lineTo(r.point(8));
        return Outcome::Played;
    case EMR_SETPIXELV:
        if (!r.has(20)) return Outcome::Broken;
        d.setPixel(r.point(8), colorFromRef(r.u(16)));
        return Outcome::Played;
    case EMR_RECTANGLE:
    case EMR_ELLIPSE:
        // A rectangle of four 32-bit values at bytes 8 to 24.
        if (!r.has(24)) return Outcome::Broken;
        if (type == EMR_RECTANGLE)
            d.rectangle(r.rect(8));
        else
            d.ellipse(r.rect(8));
        return Outcome::Played;
    case EMR_ROUNDRECT:
        if (!r.has(32)) return Outcome::Broken;
        // The box, then the corner ellipse's width and height at 24 and 28.
        d.roundRect(r.rect(8), r.i(24), r.i(28));
        return Outcome::Played;
    case EMR_ARC:
    case EMR_CHORD:
    case EMR_PIE:
    case EMR_ARCTO: {
        if (!r.has(40)) return Outcome::Broken;
        // ArcTo is the fallback of the chain, and only EMR_ARCTO reaches it given the case labels.
        auto kind = type == EMR_ARC     ? DeviceContext::ArcKind::Arc
                    : type == EMR_CHORD ? DeviceContext::ArcKind::Chord
                    : type == EMR_PIE   ? DeviceContext::ArcKind::Pie
                                        : DeviceContext::ArcKind::ArcTo;
        // The bounding box, then the start point at 24 and the end point at 32.
        d.arc(r.rect(8), r.point(24), r.point(32), kind);
        return Outcome::Played;
    }
    case EMR_ANGLEARC:
        if (!r.has(28)) return Outcome::Broken;
        // The centre, an unsigned radius at 16, then the start and sweep angles as floats at 20
        // and 24.
        d.angleArc(r.point(8), double(r.u(16)), r.f(20), r.f(24));
        return Outcome::Played;
    case EMR_EXTFLOODFILL:
        if (!r.has(24)) return Outcome::Broken;
        // A fill the device context declines is reported as NotPlayed, not Broken. The mode value
        // 1 becomes the flag.
        return d.floodFill(r.point(8), colorFromRef(r.u(16)), r.u(20) == 1) ? Outcome::Played : Outcome::NotPlayed;
    default: return Outcome::NotPlayed;
    }
}

Outcome EmfPlayer::poly(uint32_t type, const Record& r, bool small)
{
    // The bounds come first, the point count at 24, and the points from 28.
    if (r.size() < 28 || !points(r, 28, r.u(24), small)) return Outcome::Broken;
    DeviceContext& d = dc_;
    // This maps a 16-bit type back to its 32-bit one by the distance between the two Bezier types.
    // It matches only while each 16-bit type lies at that same distance from its 32-bit twin. A
    // type that matches no case still counts as Played.
    switch (small ? type - (EMR_POLYBEZIER16 - EMR_POLYBEZIER) : type) {
    case EMR_POLYBEZIER: d.polyBezier(points_); break;
    case EMR_POLYGON: d.polygon(points_); break;
    case EMR_POLYLINE: d.polyline(points_); break;
    case EMR_POLYBEZIERTO: d.polyBezierTo(points_); break;
    case EMR_POLYLINETO: d.polylineTo(points_); break;
    default: break;
    }
    return Outcome::Played;
}

Outcome EmfPlayer::polyPoly(const Record& r, bool small, bool closed)
{
    // Layout: figure count at 24, total point count at 28, one 32-bit count per figure from 32,
    // then the points.
    if (r.size() < 32) return Outcome::Broken;
    uint64_t figures = r.u(24), total = r.u(28);
    if (!rangeFits(r.size(), 32, figures * 4)) return Outcome::Broken;
    counts_.resize(size_t(figures));
    uint64_t sum = 0;
    for (size_t k = 0; k < figures; ++k) sum += counts_[k] = r.u(32 + 4 * k);
    // The figures' counts may add up to less than the total, but not more. Example: figures 2 with
    // counts 3 and 4, total 7, 32-bit points: the counts sit at 32 and 36, and the 56 bytes of
    // points start at 40.
    if (sum > total || !points(r, size_t(32 + figures * 4), total, small)) return Outcome::Broken;
    dc_.polyPolygon(points_, counts_, closed);
    return Outcome::Played;
}

// The points, then a type a point.
Outcome EmfPlayer::polyDraw(const Record& r, bool small)
{
    if (!r.has(28)) return Outcome::Broken;
    uint64_t count = r.u(24);
    if (!points(r, 28, count, small)) return Outcome::Broken;
    std::span<const uint8_t> types;
    // One type byte per point follows the points. With 4 points of 8 bytes, the types are bytes 60
    // to 64.
    if (!r.part(uint32_t(28 + count * (small ? 4 : 8)), count, types)) return Outcome::Broken;
    dc_.polyDraw(points_, types);
    return Outcome::Played;
}

// The record body is not read. fillPath takes the fill flag, then the stroke flag.
Outcome EmfPlayer::pathRecord(uint32_t type, const Record&)
{
    DeviceContext& d = dc_;
    switch (type) {
    case EMR_BEGINPATH: d.beginPath(); break;
    case EMR_ENDPATH: d.endPath(); break;
    case EMR_ABORTPATH: d.abortPath(); break;
    case EMR_CLOSEFIGURE: d.closeFigure(); break;
    case EMR_FILLPATH: d.fillPath(true, false); break;
    case EMR_STROKEPATH: d.fillPath(false, true); break;
    case EMR_STROKEANDFILLPATH: d.fillPath(true, true); break;
    default: return Outcome::NotPlayed;
    }
    return Outcome::Played;
}

// The bounds, the region's size, then FILLRGN and FRAMERGN a brush,
// FRAMERGN the border's width and height, and the RGNDATA.
Outcome EmfPlayer::regionRecord(uint32_t type, const Record& r)
{
    DeviceContext& d = dc_;
    // The region data starts at 28 for PAINTRGN and INVERTRGN, after the brush index at 32 for
    // FILLRGN, and after the brush and border size at 40 for FRAMERGN. Its length is always at 24.
    size_t at = type == EMR_FILLRGN ? 32 : type == EMR_FRAMERGN ? 40 : 28;
    if (!r.has(at) || !region(r, at, r.u(24))) return Outcome::Broken;
    if (type == EMR_PAINTRGN) {
        d.fillRects(rects_, d.state.brush);
        return Outcome::Played;
    }
    if (type == EMR_INVERTRGN) {
        d.invertRects(rects_);
        return Outcome::Played;
    }
    LogBrush brush;
    // A high bit names a stock brush. It is selected only to read its brush, and the current brush
    // is put back so the selection is unchanged. An index holding no brush draws nothing, yet
    // counts as Played.
    if (uint32_t index = r.u(28); index & 0x80000000u) {
        LogBrush keep = d.state.brush;
        d.selectStock(index & 0x7FFFFFFFu);
        brush = d.state.brush;
        d.state.brush = keep;
    } else if (const GdiObject* o = objects_.get(index); o && o->kind == GdiObject::BrushObject) {
        brush = o->brush;
    } else {
        return Outcome::Played;
    }
    if (type == EMR_FILLRGN)
        d.fillRects(rects_, brush);
    else
        d.frameRects(rects_, brush, r.i(32), r.i(36));
    return Outcome::Played;
}

// Vertices of 16 bytes (a point and 16-bit colours), then rectangles of two
// vertex numbers or triangles of three.
Outcome EmfPlayer::gradientFill(const Record& r)
{
    // Vertex count at 24, shape count at 28, mode at 32. Mode 2 shapes are triangles of 12 bytes;
    // other modes use rectangles of 8 bytes.
    if (!r.has(36)) return Outcome::Broken;
    uint64_t vertices = r.u(24), shapes = r.u(28);
    uint32_t mode = r.u(32);
    uint64_t each = mode == 2 ? 12 : 8;
    if (!rangeFits(r.size(), 36, vertices * 16) || !rangeFits(r.size(), 36 + vertices * 16, shapes * each))
        return Outcome::Broken;
    auto vertex = [&](uint32_t k) {
        size_t at = 36 + size_t(k) * 16;
        // Each colour channel is 16-bit, and only its high byte is kept: 0xFF00 gives 0xFF. Red,
        // green, blue and alpha sit at 8, 10, 12 and 14.
        auto c = [&](size_t o) { return uint32_t(le16(r.bytes.data() + at + o) >> 8); };
        return DeviceContext::Vertex{r.point(at), c(8) << 16 | c(10) << 8 | c(12), uint8_t(c(14))};
    };
    for (uint64_t k = 0; k < shapes; ++k) {
        size_t at = size_t(36 + vertices * 16 + k * each);
        uint32_t i0 = r.u(at), i1 = r.u(at + 4), i2 = mode == 2 ? r.u(at + 8) : 0;
        // A shape naming a vertex past the table is skipped. For rectangles i2 is 0, which passes
        // whenever i0 does.
        if (i0 >= vertices || i1 >= vertices || i2 >= vertices) continue;
        // The platform's gradient fills draw opaque: alpha counts only in AlphaBlend.
        DeviceContext::Vertex a = vertex(i0), b = vertex(i1), c = vertex(i2);
        a.alpha = b.alpha = c.alpha = 255;
        // Modes 0 and 1 draw rectangles, with mode 1 as the flag. A mode above 2 draws nothing but
        // still counts as Played.
        if (mode == 2)
            dc_.gradientTriangle(a, b, c);
        else if (mode <= 1)
            dc_.gradientRect(a, b, mode == 1);
    }
    return Outcome::Played;
}

}  // namespace formats::detail
