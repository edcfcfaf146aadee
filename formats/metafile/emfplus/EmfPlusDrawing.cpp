// The records of shapes in EMF+ (rectangles, polygons, lines, ellipses, pies,
// arcs, curves, paths and regions), their geometry, and filling and stroking
// it onto the device.
#include <algorithm>
#include <cmath>

#include "formats/metafile/emfplus/EmfPlusData.h"
#include "formats/metafile/emfplus/EmfPlusRecords.h"
#include "formats/metafile/gdi/Region.h"

namespace formats::detail {

using namespace emfplus;

namespace {

// Cubic pieces along the ellipse in `box` from `start` by `sweep` degrees,
// clockwise on screen as GDI+ counts them; the angles are those of rays from
// the centre.
void appendEllipseArc(Path& path, const RectF& box, double start, double sweep, bool startFigure)
{
    // Centre and half-sizes of the box; the absolute values keep the radii positive when the box
    // is given right-to-left or bottom-to-top.
    double cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    double rx = std::abs(box.width()) / 2, ry = std::abs(box.height()) / 2;
    // Turns a ray angle in degrees into the ellipse parameter t, the angle whose point is (cx + rx
    // cos t, cy + ry sin t).
    auto parameter = [&](double degrees) {
        double a = degrees * kPi / 180;
        // The ray's angle turned into the ellipse's parameter, in the same turn.
        double t = std::atan2(rx * std::sin(a), ry * std::cos(a));
        // atan2 only gives t in (-π, π], so t is moved by whole turns to the turn nearest the
        // ray's own angle; e.g. 450° gives atan2 = π/2, floor(1 + 0.5) = 1, so t = π/2 + 2π.
        return t + std::floor((a - t) / (2 * kPi) + 0.5) * 2 * kPi;
    };
    // At most one full turn is drawn either way.
    sweep = std::clamp(sweep, -360.0, 360.0);
    // A full turn is set directly to t0 ± 2π; otherwise the end is mapped like the start.
    double t0 = parameter(start), t1 = std::abs(sweep) >= 360 ? t0 + (sweep > 0 ? 2 : -2) * kPi : parameter(start + sweep);
    // Keeps t1 on the sweep's side of t0, so a positive sweep never runs backwards round the
    // ellipse.
    if (sweep > 0 && t1 < t0) t1 += 2 * kPi;
    if (sweep < 0 && t1 > t0) t1 -= 2 * kPi;
    auto at = [&](double t) { return PointF{cx + rx * std::cos(t), cy + ry * std::sin(t)}; };
    auto tangent = [&](double t) { return PointF{-rx * std::sin(t), ry * std::cos(t)}; };
    // Each piece spans at most a quarter turn in t; the 1e-9 stops an exact quarter turn from
    // rounding up to an extra piece. E.g. a 100° sweep on a circle needs 2 pieces and a full turn
    // needs 4.
    int pieces = std::clamp(int(std::ceil(std::abs(t1 - t0) / (kPi / 2) - 1e-9)), 1, 8);
    // k is the handle length for a cubic that follows an arc of angle `step`, applied to the
    // tangent (derivative) vectors; for a quarter turn k = 4/3·tan(π/8) ≈ 0.5523.
    double step = (t1 - t0) / pieces, k = 4.0 / 3.0 * std::tan(step / 4);
    // A pie has already moved to the centre, so its arc is joined to it by a line rather than
    // starting a new figure.
    if (startFigure)
        path.moveTo(at(t0));
    else
        path.lineTo(at(t0));
    for (int i = 0; i < pieces; ++i) {
        double a = t0 + step * i, b = a + step;
        PointF p0 = at(a), p1 = at(b), d0 = tangent(a), d1 = tangent(b);
        // Both handles lie along the tangents at the piece's ends, scaled by k, so neighbouring
        // pieces meet smoothly.
        path.cubicTo({p0.x + k * d0.x, p0.y + k * d0.y}, {p1.x - k * d1.x, p1.y - k * d1.y}, p1);
    }
}

// A cardinal spline through the points as cubic pieces, as GDI+ draws curves.
void appendCurve(Path& path, const std::vector<PointF>& p, size_t first, size_t segments, double tension, bool closed)
{
    const size_t n = p.size();
    if (n < 2) return;
    // Neighbours past the ends wrap round when closed (i = -1 gives the last point) or repeat the
    // end point when open.
    auto point = [&](int64_t i) {
        if (closed) return p[size_t(((i % int64_t(n)) + int64_t(n)) % int64_t(n))];
        return p[size_t(std::clamp<int64_t>(i, 0, int64_t(n) - 1))];
    };
    // Each handle sits a third of the tension along the chord between the point's two neighbours.
    const double t = tension / 3;
    path.moveTo(point(int64_t(first)));
    // Segment s runs from point first+s to first+s+1, shaped by the points on either side.
    for (size_t s = 0; s < segments; ++s) {
        int64_t i = int64_t(first + s);
        PointF a = point(i - 1), b = point(i), c = point(i + 1), d = point(i + 2);
        path.cubicTo({b.x + t * (c.x - a.x), b.y + t * (c.y - a.y)}, {c.x - t * (d.x - b.x), c.y - t * (d.y - b.y)}, c);
    }
    // With `segments` equal to the point count, a closed curve's last segment already ends back at
    // the first point before the close.
    if (closed) path.close();
}

}  // namespace

// ---- the records of shapes ---------------------------------------------------

Outcome EmfPlusPlayer::shapeRecord(uint16_t type, uint16_t flags, std::span<const uint8_t> bytes)
{
    Data d{bytes};
    Path p;
    switch (type) {
    // The whole device area is filled in device coordinates, so the world transform does not
    // apply; the colour is the record's only field.
    case EmfPlusClear: {
        if (!d.has(0, 4)) return Outcome::Broken;
        const IntRect& u = dc_.universe();
        return fillDevice(rectPath({double(u.left), double(u.top), double(u.right), double(u.bottom)}), solid(d.u32(0)),
                          FillRule::Alternate)
                   ? Outcome::Played
                   : Outcome::NotPlayed;
    }
    case EmfPlusFillRects:
    case EmfPlusDrawRects: {
        const bool filled = type == EmfPlusFillRects;
        // A fill record starts with its brush, so the count comes after it; a draw record takes
        // its pen from the object id in the flags.
        size_t at = filled ? 4 : 0;
        std::vector<RectF> rs;
        if (!d.has(at, 4) || !rects(bytes, at + 4, d.u32(at), flags & kCompressed, rs)) return Outcome::Broken;
        for (const RectF& r : rs) p.append(rectPath(r));
        // Winding keeps overlapping rectangles filled instead of cancelling each other out.
        return fillOrStroke(p, filled, flags, filled ? d.u32(0) : objectId(flags), FillRule::Winding);
    }
    case EmfPlusFillPolygon: {
        std::vector<PointF> pts;
        // The brush is at 0, the count at 4 and the points at 8; fewer than two points is broken.
        if (!d.has(0, 8) || !points(bytes, 8, d.u32(4), flags, pts) || pts.size() < 2) return Outcome::Broken;
        p.moveTo(pts[0]);
        for (size_t i = 1; i < pts.size(); ++i) p.lineTo(pts[i]);
        p.close();
        return fillOrStroke(p, true, flags, d.u32(0), FillRule::Alternate);
    }
    case EmfPlusDrawLines:
    case EmfPlusDrawBeziers: {
        std::vector<PointF> pts;
        if (!d.has(0, 4) || !points(bytes, 4, d.u32(0), flags, pts) || pts.size() < 2) return Outcome::Broken;
        p.moveTo(pts[0]);
        if (type == EmfPlusDrawLines) {
            for (size_t i = 1; i < pts.size(); ++i) p.lineTo(pts[i]);
            if (flags & kClosedLoop) p.close();
        } else {
            // After the start point each three points make a cubic, and any one or two left over
            // are skipped: with 6 points, pts[1..3] make one cubic and pts[4], pts[5] are dropped.
            for (size_t i = 1; i + 2 < pts.size(); i += 3) p.cubicTo(pts[i], pts[i + 1], pts[i + 2]);
        }
        return fillOrStroke(p, false, flags, objectId(flags), FillRule::Winding);
    }
    case EmfPlusFillEllipse:
    case EmfPlusDrawEllipse:
    case EmfPlusFillPie:
    case EmfPlusDrawPie:
    case EmfPlusDrawArc: {
        bool filled = type == EmfPlusFillEllipse || type == EmfPlusFillPie;
        bool ellipse = type == EmfPlusFillEllipse || type == EmfPlusDrawEllipse;
        // Fill records carry a brush first, and pies and arcs carry start and sweep angles before
        // the box: FillEllipse reads the box at 4, DrawArc at 8, FillPie at 12.
        size_t at = (filled ? 4 : 0) + (ellipse ? 0 : 8);
        // A compressed box is four 16-bit values; otherwise four floats.
        size_t size = (flags & kCompressed) ? 8 : 16;
        if (!d.has(at, size)) return Outcome::Broken;
        RectF box = (flags & kCompressed) ? d.rect16(at) : d.rectF(at);
        if (ellipse) {
            appendEllipseArc(p, box, 0, 360, true);
            p.close();
        } else {
            size_t angles = filled ? 4 : 0;
            // A pie starts at the centre, joins the arc by a line and closes back to the centre; a
            // bare arc starts its own figure at the arc's start.
            if (type != EmfPlusDrawArc) p.moveTo({(box.left + box.right) / 2, (box.top + box.bottom) / 2});
            appendEllipseArc(p, box, d.f(angles), d.f(angles + 4), type == EmfPlusDrawArc);
            if (type != EmfPlusDrawArc) p.close();
        }
        return fillOrStroke(p, filled, flags, filled ? d.u32(0) : objectId(flags), FillRule::Alternate);
    }
    default: return Outcome::NotPlayed;
    }
}

Outcome EmfPlusPlayer::curveRecord(uint16_t type, uint16_t flags, std::span<const uint8_t> bytes)
{
    Data d{bytes};
    // Only a filled closed curve has a brush before the tension.
    const bool filled = type == EmfPlusFillClosedCurve;
    size_t at = filled ? 4 : 0;
    // The tension and the point count must both be there.
    if (!d.has(at, 8)) return Outcome::Broken;
    double tension = d.f(at);
    uint32_t offset = 0, segments = 0;
    at += 4;
    // An open curve also holds an offset and a segment count before the point count, so three
    // fields must be present.
    if (type == EmfPlusDrawCurve) {
        if (!d.has(at, 12)) return Outcome::Broken;
        offset = d.u32(at);
        segments = d.u32(at + 4);
        at += 8;
    }
    std::vector<PointF> pts;
    if (!points(bytes, at + 4, d.u32(at), flags, pts) || pts.size() < 2) return Outcome::Broken;
    Path p;
    if (type == EmfPlusDrawCurve) {
        if (offset >= pts.size()) return Outcome::Broken;
        // Segments are cut so the last one ends at the final point: 5 points from offset 1 allow
        // at most 3 segments, whatever the record asks for.
        appendCurve(p, pts, offset, std::min<size_t>(segments, pts.size() - 1 - offset), tension, false);
    } else {
        // Any other curve type is closed through every point.
        appendCurve(p, pts, 0, pts.size(), tension, true);
    }
    return fillOrStroke(p, filled, flags, filled ? d.u32(0) : objectId(flags),
                        (flags & kWinding) ? FillRule::Winding : FillRule::Alternate);
}

Outcome EmfPlusPlayer::pathRecord(uint16_t type, uint16_t flags, std::span<const uint8_t> bytes)
{
    Data d{bytes};
    // Both branches read a 4-byte first field, the brush or the pen.
    if (!d.has(0, 4)) return Outcome::Broken;
    if (type == EmfPlusFillRegion) {
        const Region* r = nullptr;
        Brush b;
        // Any result other than Played, from the region or from the brush, is passed on as the
        // record's outcome.
        if (Outcome made = objectPixels(objectId(flags), ObjectTypeRegion, r); made != Outcome::Played) return made;
        if (Outcome read = brush(flags, d.u32(0), b); read != Outcome::Played) return read;
        Path p;
        // The region's rectangles, already in device pixels, become one path filled without the
        // world transform; Winding keeps them all filled.
        for (size_t i = 0; i < r->size(); ++i) {
            IntRect q = r->rect(i);
            p.append(rectPath({double(q.left), double(q.top), double(q.right), double(q.bottom)}));
        }
        // An empty region counts as played without any drawing.
        return p.empty() || fillDevice(p, b, FillRule::Winding) ? Outcome::Played : Outcome::NotPlayed;
    }
    FillRule rule;
    const Path* p = nullptr;
    // A path object also brings its own fill rule.
    if (Outcome read = pathObject(objectId(flags), p, rule); read != Outcome::Played) return read;
    // The first field is the brush of a fill, the pen's object of a stroke.
    return fillOrStroke(*p, type == EmfPlusFillPath, flags, d.u32(0), rule);
}

// A drawing the file's share of work cannot pay for is not played.
Outcome EmfPlusPlayer::fillOrStroke(const Path& worldPath, bool filled, uint16_t flags, uint32_t brushOrPen,
                                    FillRule rule)
{
    bool drawn = true;
    if (filled) {
        Brush b;
        if (Outcome read = brush(flags, brushOrPen, b); read != Outcome::Played) return read;
        drawn = fill(worldPath, b, rule);
    } else {
        Pen pn;
        Brush f;
        if (Outcome read = pen(brushOrPen, pn, f); read != Outcome::Played) return read;
        drawn = stroke(worldPath, pn);
    }
    // Not played when the fill or stroke found the work share too small.
    return drawn ? Outcome::Played : Outcome::NotPlayed;
}

// ---- geometry and its filling and stroking -------------------------------------

bool EmfPlusPlayer::points(std::span<const uint8_t> bytes, size_t at, uint32_t count, uint16_t flags,
                           std::vector<PointF>& out) const
{
    Data d{bytes};
    out.clear();
    // Relative points are offsets from the point before, the first from (0, 0).
    if (flags & kRelative) {
        // Each coordinate one byte (7 bits) or two (15 bits), from the point before.
        double x = 0, y = 0;
        auto next = [&](double& v) {
            if (!d.has(at, 1)) return false;
            uint8_t b0 = d.b[at];
            // With the high bit set, 15 bits across two bytes in two's complement: 0xFF 0xFF gives
            // -1. Otherwise 7 bits: 0x7F gives -1, 0x3F gives 63.
            if (b0 & 0x80) {
                if (!d.has(at, 2)) return false;
                int v15 = ((b0 & 0x7F) << 8) | d.b[at + 1];
                if (v15 & 0x4000) v15 -= 0x8000;
                v += v15;
                at += 2;
            } else {
                int v7 = b0 & 0x7F;
                if (v7 & 0x40) v7 -= 0x80;
                v += v7;
                at += 1;
            }
            return true;
        };
        // Each point takes at least two bytes, so a count above the byte total is rejected before
        // any reading.
        if (count > d.b.size()) return false;
        for (uint32_t k = 0; k < count; ++k) {
            if (!next(x) || !next(y)) return false;
            out.push_back({x, y});
        }
        return true;
    }
    bool small = flags & kCompressed;
    // The size is worked out in 64 bits so a huge count cannot wrap round and pass the check.
    if (!d.has(at, uint64_t(count) * (small ? 4 : 8))) return false;
    out.reserve(count);
    for (uint32_t k = 0; k < count; ++k) {
        size_t p = at + k * (small ? 4 : 8);
        // Compressed points are two signed 16-bit integers; otherwise two floats.
        out.push_back(small ? PointF{double(d.i16(p)), double(d.i16(p + 2))} : PointF{d.f(p), d.f(p + 4)});
    }
    return true;
}

bool EmfPlusPlayer::rects(std::span<const uint8_t> bytes, size_t at, uint32_t count, bool small,
                          std::vector<RectF>& out) const
{
    Data d{bytes};
    out.clear();
    // Compressed rectangles take 8 bytes each, full ones 16; the product is formed in 64 bits.
    if (!d.has(at, uint64_t(count) * (small ? 8 : 16))) return false;
    for (uint32_t k = 0; k < count; ++k) out.push_back(small ? d.rect16(at + k * 8) : d.rectF(at + k * 16));
    return true;
}

Outcome EmfPlusPlayer::deviceRegion(const Path& worldPath, FillRule rule, Region& out)
{
    // The work is measured on the device path, since the region is built in device pixels.
    const Path device = transformed(worldPath, toDevice());
    if (!spend(regionWork(device))) return Outcome::NotPlayed;
    // The region is limited to the device area and to the device's rectangle count; a failure
    // there is not played.
    auto made = Region::fromPath(device, rule, dc_.universe(), dc_.maxClipRects());
    if (!made) return Outcome::NotPlayed;
    out = std::move(*made);
    return Outcome::Played;
}

uint64_t EmfPlusPlayer::pathWork(const Path& path, const Affine& toDevice) const
{
    // The canvas's rasteriser slows on long outlines, and with every edge
    // more that a row of pixels crosses: a point costs 16, and one more for
    // each 4 Ki points of its path; each crossing of a row beyond the two a
    // convex figure makes costs 16 too.
    const double n = double(path.points.size());
    const IntRect& u = dc_.universe();
    // Only the device row matters here, the y row of the affine map; rows are clamped to the
    // device area so far-off points cannot inflate the cost, and a non-finite row counts as the
    // top.
    auto rowOf = [&](PointF p) {
        const double y = toDevice.b * p.x + toDevice.d * p.y + toDevice.f;
        return std::isfinite(y) ? std::clamp(y, double(u.top), double(u.bottom)) : double(u.top);
    };
    double travel = 0, low = 0, high = 0, first = 0, last = 0;
    bool figure = false;
    size_t at = 0;
    // Adds the vertical distance moved and widens the span of rows reached.
    auto to = [&](double y) {
        travel += std::abs(y - last);
        last = y;
        low = std::min(low, y);
        high = std::max(high, y);
    };
    for (Path::Verb verb : path.verbs) {
        // A cubic takes three points, a close none, a move or line one; control points are counted
        // as if on the outline.
        const size_t points = verb == Path::Cubic ? 3 : verb == Path::Close ? 0 : 1;
        // Stops once the verbs ask for more points than the path holds.
        if (at + points > path.points.size()) break;
        if (verb == Path::Move) {
            if (figure) to(first);  // a fill closes each figure
            const double y = rowOf(path.points[at]);
            if (!figure) low = high = y;
            first = last = y;
            figure = true;
            to(y);
        } else if (verb == Path::Close) {
            to(first);
        } else if (figure) {
            for (size_t k = 0; k < points; ++k) to(rowOf(path.points[at + k]));
        }
        at += points;
    }
    if (figure) to(first);
    // A convex figure goes down and back up once, 2·(high − low); travel beyond that counts as
    // extra crossings. A rectangle over rows 0 to 10 travels 20 and has none.
    const double crossings = std::max(0.0, travel - 2 * (high - low));
    // Capped at 2^62 so the conversion to an integer cannot overflow; e.g. 4 points with no extra
    // crossings cost about 64.
    return uint64_t(std::min(n * (16 + n / 4096) + 16 * crossings, 0x1p62));
}

uint64_t EmfPlusPlayer::regionWork(const Path& devicePath) const
{
    // An upright rectangle's pixels are found at once. Any other path is
    // scanned row by row of its box, a row costing about what eight points
    // of a fill do, and the scan's set-up what 128 do.
    if (Region::isRectangle(devicePath)) return 0;
    const IntRect& u = dc_.universe();
    // Bounds start inverted, so if no point is finite the row count is negative and only the 128
    // set-up is charged.
    double top = u.bottom, bottom = u.top;
    for (PointF p : devicePath.points) {
        if (!std::isfinite(p.y)) continue;
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    // Rows are the whole pixels the path touches, inside the device area: from 10.2 to 20.7 gives
    // 21 − 10 = 11 rows, so 128 + 88 = 216.
    const double rows = std::clamp(std::ceil(bottom), double(u.top), double(u.bottom)) -
                        std::clamp(std::floor(top), double(u.top), double(u.bottom));
    return 128 + 8 * uint64_t(std::max(0.0, rows));
}

bool EmfPlusPlayer::spendOnPath(const Path& path, const Affine& toDevice)
{
    // Once the share is used up, or cannot pay for the points alone, the
    // path is not looked through.
    if (16 * uint64_t(path.points.size()) > work_) {
        // Emptying the share makes every later path that has any points fail this same test at
        // once.
        work_ = 0;
        return false;
    }
    return spend(pathWork(path, toDevice));
}

bool EmfPlusPlayer::fill(const Path& worldPath, const Brush& brush, FillRule rule)
{
    // An empty path counts as drawn and costs nothing.
    if (worldPath.empty()) return true;
    const Affine dev = toDevice();
    if (!spendOnPath(worldPath, dev)) return false;
    drawFill(transformed(worldPath, dev), brush, rule);
    return true;
}

bool EmfPlusPlayer::fillDevice(const Path& devicePath, const Brush& brush, FillRule rule)
{
    // The path is already in device pixels, so the identity map is used for both cost and drawing;
    // unlike fill there is no empty-path shortcut.
    if (!spendOnPath(devicePath, Affine{})) return false;
    drawFill(devicePath, brush, rule);
    return true;
}

void EmfPlusPlayer::drawFill(const Path& devicePath, const Brush& brush, FillRule rule)
{
    Pen none;
    // With no pen only the inside is painted.
    none.style = Pen::None;
    dc_.canvas().drawPath(devicePath, none, brush, rule);
}

bool EmfPlusPlayer::stroke(const Path& worldPath, const Pen& pen)
{
    if (worldPath.empty()) return true;
    const Affine dev = toDevice();
    if (!spendOnPath(worldPath, dev)) return false;
    Brush none;
    // With a null brush only the outline is drawn, so the fill rule passed does not matter.
    none.style = Brush::Null;
    dc_.canvas().drawPath(transformed(worldPath, dev), pen, none, FillRule::Winding);
    return true;
}

}  // namespace formats::detail
