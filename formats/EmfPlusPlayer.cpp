// Records of EMF+ (MS-EMFPLUS), onto the device context the GDI records use:
// finding them, the play loop, the player's state, transforms and clip.
#include "formats/EmfPlusPlayer.h"

#include <algorithm>
#include <cmath>

#include "formats/EmfPlusData.h"
#include "formats/EmfPlusRecords.h"
#include "formats/EmfRecords.h"
#include "formats/Region.h"

namespace formats::detail {

using namespace emfplus;

namespace {

constexpr uint32_t kEmfPlusSignature = 0x2B464D45;  // "EMF+"

// Cubic pieces along the ellipse in `box` from `start` by `sweep` degrees,
// clockwise on screen as GDI+ counts them; the angles are those of rays from
// the centre.
void appendEllipseArc(Path& path, const RectF& box, double start, double sweep, bool startFigure)
{
    double cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    double rx = std::abs(box.width()) / 2, ry = std::abs(box.height()) / 2;
    auto parameter = [&](double degrees) {
        double a = degrees * kPi / 180;
        // The ray's angle turned into the ellipse's parameter, in the same turn.
        double t = std::atan2(rx * std::sin(a), ry * std::cos(a));
        // atan2 returns -pi..pi; adding whole turns puts t nearest a, so 630 degrees (7pi/2) gives
        // t = 7pi/2 rather than -pi/2.
        return t + std::floor((a - t) / (2 * kPi) + 0.5) * 2 * kPi;
    };
    sweep = std::clamp(sweep, -360.0, 360.0);
    // A full turn or more is taken as exactly one turn from t0, since start and end would
    // otherwise map to the same parameter.
    double t0 = parameter(start), t1 = std::abs(sweep) >= 360 ? t0 + (sweep > 0 ? 2 : -2) * kPi : parameter(start + sweep);
    // Puts t1 on the side the sweep turns towards.
    if (sweep > 0 && t1 < t0) t1 += 2 * kPi;
    if (sweep < 0 && t1 > t0) t1 -= 2 * kPi;
    auto at = [&](double t) { return PointF{cx + rx * std::cos(t), cy + ry * std::sin(t)}; };
    auto tangent = [&](double t) { return PointF{-rx * std::sin(t), ry * std::cos(t)}; };
    // Pieces span at most a quarter turn, 1 to 8 of them; the 1e-9 keeps an exact 90-degree sweep
    // from becoming two pieces.
    int pieces = std::clamp(int(std::ceil(std::abs(t1 - t0) / (kPi / 2) - 1e-9)), 1, 8);
    // k = 4/3*tan(step/4) is the usual handle length for a cubic matching an arc; it scales the
    // tangent at each end.
    double step = (t1 - t0) / pieces, k = 4.0 / 3.0 * std::tan(step / 4);
    // Without startFigure the arc joins the current point by a line, which pies use to run from
    // the centre.
    if (startFigure)
        path.moveTo(at(t0));
    else
        path.lineTo(at(t0));
    for (int i = 0; i < pieces; ++i) {
        double a = t0 + step * i, b = a + step;
        PointF p0 = at(a), p1 = at(b), d0 = tangent(a), d1 = tangent(b);
        path.cubicTo({p0.x + k * d0.x, p0.y + k * d0.y}, {p1.x - k * d1.x, p1.y - k * d1.y}, p1);
    }
}

// A cardinal spline through the points as cubic pieces, as GDI+ draws curves.
void appendCurve(Path& path, const std::vector<PointF>& p, size_t first, size_t segments, double tension, bool closed)
{
    const size_t n = p.size();
    if (n < 2) return;
    // Closed curves wrap indices round the ring; open ones clamp them, so an end point serves as
    // its own neighbour.
    auto point = [&](int64_t i) {
        if (closed) return p[size_t(((i % int64_t(n)) + int64_t(n)) % int64_t(n))];
        return p[size_t(std::clamp<int64_t>(i, 0, int64_t(n) - 1))];
    };
    // Each handle lies tension/3 of the chord between the neighbouring points from its end:
    // tension 0 gives straight lines, and 0.5 puts the first handle at b + (c - a)/6.
    const double t = tension / 3;
    path.moveTo(point(int64_t(first)));
    for (size_t s = 0; s < segments; ++s) {
        int64_t i = int64_t(first + s);
        PointF a = point(i - 1), b = point(i), c = point(i + 1), d = point(i + 2);
        path.cubicTo({b.x + t * (c.x - a.x), b.y + t * (c.y - a.y)}, {c.x - t * (d.x - b.x), c.y - t * (d.y - b.y)}, c);
    }
    if (closed) path.close();
}

}  // namespace

// ---- finding the EMF+ records ---------------------------------------------

std::optional<std::span<const uint8_t>> emfPlusRecords(std::span<const uint8_t> comment)
{
    // An EMR_COMMENT holds its type at 0, size at 4, data size at 8 and the EMF+ signature at 12;
    // the data size counts the signature, so the EMF+ records are dataSize - 4 bytes from offset
    // 16.
    if (comment.size() < 16 || le32(comment.data()) != EMR_COMMENT || le32(comment.data() + 12) != kEmfPlusSignature)
        return std::nullopt;
    uint32_t dataSize = le32(comment.data() + 8);
    // The size is at least 16 here, so size - 12 cannot wrap.
    if (dataSize < 4 || dataSize > comment.size() - 12) return std::nullopt;
    return comment.subspan(16, dataSize - 4);
}

// Walks every EMF record from pos and looks only at EMF+ comments. The first EMF+ record read with
// a size on four-byte bounds decides presence: unless it is a header of at least 28 bytes the scan
// returns with present unset. A misaligned record, or a comment whose walk ends trailing or
// broken, clears sound; dual comes from bit 0 of the header flags.
EmfPlusScan scanEmfPlus(std::span<const uint8_t> file, size_t pos)
{
    EmfPlusScan scan;
    bool first = true;
    EmfRecordWalk walk(file, pos);
    for (EmfRecordWalk::Record comment; walk.next(comment);) {
        auto records = emfPlusRecords(comment.bytes);
        if (!records) continue;
        EmfPlusRecordWalk plus(*records);
        EmfPlusRecordWalk::Record r;
        while (plus.next(r)) {
            // A sound part also keeps its records on four-byte bounds.
            if (r.size % 4 != 0) {
                scan.sound = false;
                break;
            }
            if (first) {
                first = false;
                if (r.type != EmfPlusHeader || r.size < 28) return scan;  // not EMF+ after all
                scan.present = true;
                scan.dual = r.flags & 0x0001;
            }
        }
        if (plus.end() == EmfPlusRecordWalk::End::Trailing || plus.end() == EmfPlusRecordWalk::End::Broken)
            scan.sound = false;
    }
    return scan;
}

// ---- the player ------------------------------------------------------------

EmfPlusPlayer::EmfPlusPlayer(DeviceContext& dc, size_t fileSize)
    : dc_(dc), state_(std::make_unique<State>()), work_((16u << 20) + 64 * uint64_t(fileSize)),
      fileSize_(fileSize)
{
}

EmfPlusPlayer::~EmfPlusPlayer()
{
    // Leaves the canvas, which the GDI records share, with antialiasing off once the player is
    // gone.
    dc_.canvas().setAntialiasing(false);
}

// Once a request exceeds what is left the budget drops to zero, so every later nonzero request
// fails too.
bool EmfPlusPlayer::spend(uint64_t amount)
{
    if (amount > work_) {
        work_ = 0;
        return false;
    }
    work_ -= amount;
    return true;
}

// Example: at 96 dpi a point is 1.333 reference pixels and a millimetre about 3.78.
double EmfPlusPlayer::unitScale(uint32_t unit) const
{
    // Reference pixels per unit, along x; y goes by the same ratio.
    switch (unit) {
    case 3: return dpiX_ / 72;     // point
    case 4: return dpiX_;          // inch
    case 5: return dpiX_ / 300;    // document
    case 6: return dpiX_ / 25.4;   // millimetre
    default: return 1;             // world, display, pixel
    }
}

Affine EmfPlusPlayer::toDevice() const
{
    // Points go through the world transform, then the page scale with y stretched by dpiY/dpiX,
    // then the reference-to-destination mapping. A non-finite product becomes the zero matrix,
    // which maps everything to the origin.
    double s = unitScale(state_->pageUnit) * state_->pageScale;
    double ratio = dpiX_ > 0 ? dpiY_ / dpiX_ : 1;
    Affine page{s, 0, 0, s * ratio, 0, 0};
    Affine m = state_->world.then(page).then(dc_.referenceToDest());
    return m.finite() ? m : Affine{0, 0, 0, 0, 0, 0};
}

// The square root of |det| is the mean scale of the two axes: scales 2 and 8 give 4.
double EmfPlusPlayer::penScale() const { return std::sqrt(std::abs(toDevice().det())); }

// Returns false when the first record is not the header or at the end-of-file record; otherwise it
// returns whether the walk ended unbroken.
bool EmfPlusPlayer::play(std::span<const uint8_t> records)
{
    getDc_ = false;  // any EMF+ record ends a GetDC section
    EmfPlusRecordWalk walk(records);
    for (EmfPlusRecordWalk::Record r; walk.next(r);) {
        if (!started_ && r.type != EmfPlusHeader) return false;
        if (r.type == EmfPlusEndOfFile) return false;
        // A record that cannot be read, or is not drawn, is passed over and counted.
        if (!record(r.type, r.flags, r.data)) dc_.notPlayed(RecordFormat::EmfPlus, r.type);
    }
    return walk.end() != EmfPlusRecordWalk::End::Broken;
}

bool EmfPlusPlayer::record(uint16_t type, uint16_t flags, std::span<const uint8_t> bytes)
{
    Data d{bytes};
    State& s = *state_;
    std::vector<PointF> pts;
    std::vector<RectF> rs;
    switch (type) {
    case EmfPlusHeader:
        if (!d.has(0, 16)) return false;
        started_ = true;
        // Resolutions outside 1..99999 keep the values held before.
        if (d.u32(8) > 0 && d.u32(8) < 100000) dpiX_ = d.u32(8);
        if (d.u32(12) > 0 && d.u32(12) < 100000) dpiY_ = d.u32(12);
        return true;
    case EmfPlusGetDC: getDc_ = true; return true;
    case EmfPlusObject: return object(flags, bytes);

    case EmfPlusSetAntiAliasMode:
        s.antialias = flags & 1;
        dc_.canvas().setAntialiasing(s.antialias);
        return true;
    // Only compositing mode 1 sets sourceCopy.
    case EmfPlusSetCompositingMode: s.sourceCopy = (flags & 0xFF) == 1; return true;
    case EmfPlusSetPageTransform:
        if (!d.has(0, 4)) return false;
        s.pageUnit = flags & 0xFF;
        // The unit comes from the low byte of the flags; a scale that is not positive, NaN
        // included, becomes 1.
        s.pageScale = d.f(0) > 0 ? d.f(0) : 1;
        return true;
    case EmfPlusSetWorldTransform:
        if (!d.has(0, 24)) return false;
        // Six floats, 24 bytes.
        s.world = d.matrix(0);
        return true;
    case EmfPlusResetWorldTransform: s.world = Affine{}; return true;
    case EmfPlusMultiplyWorldTransform:
    case EmfPlusTranslateWorldTransform:
    case EmfPlusScaleWorldTransform:
    case EmfPlusRotateWorldTransform: {
        Affine m;
        if (type == EmfPlusMultiplyWorldTransform) {
            if (!d.has(0, 24)) return false;
            m = d.matrix(0);
        } else if (type == EmfPlusRotateWorldTransform) {
            if (!d.has(0, 4)) return false;
            double a = d.f(0) * kPi / 180;
            // The angle comes in degrees.
            m = {std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0};
        } else {
            if (!d.has(0, 8)) return false;
            m = type == EmfPlusTranslateWorldTransform ? Affine{1, 0, 0, 1, d.f(0), d.f(4)} : Affine{d.f(0), 0, 0, d.f(4), 0, 0};
        }
        // Prepended, unless told to append: the new matrix acts first.
        Affine next = (flags & kAppend) ? s.world.then(m) : m.then(s.world);
        // A non-finite result leaves the world transform as it was.
        if (next.finite()) s.world = next;
        return true;
    }
    case EmfPlusSave:
    case EmfPlusBeginContainer:
    case EmfPlusBeginContainerNoParams: {
        // BeginContainer holds its stack id after its two rectangles, at 32; the other records
        // hold it at 0.
        size_t at = type == EmfPlusBeginContainer ? 32 : 0;
        if (!d.has(at, 4)) return false;
        // At most 1024 saved states, though an id already held can still be overwritten.
        if (saved_.size() >= 1024 && !saved_.count(d.u32(at))) return false;
        auto copy = std::make_unique<State>(s);
        // The device clip is saved with the state so Restore can put it back.
        copy->clip = dc_.state.clip;
        saved_[d.u32(at)] = std::move(copy);
        if (type == EmfPlusBeginContainer) {
            // The source rectangle, in the unit of the flags' high byte, maps onto the destination.
            RectF dst = d.rectF(0), src = d.rectF(16);
            // m maps src onto dst, src.left to dst.left and src.right to dst.right, since sx*u
            // comes to dst.width/src.width. Example: src 0..10 onto dst 100..200 gives scale 10
            // and offset 100. A source with zero width or height leaves the world transform
            // unchanged.
            double u = unitScale((flags >> 8) & 0xFF) / unitScale(s.pageUnit) / s.pageScale;
            if (src.width() != 0 && src.height() != 0) {
                double sx = dst.width() / (src.width() * u), sy = dst.height() / (src.height() * u);
                Affine m{sx * u, 0, 0, sy * u, dst.left - src.left * sx * u, dst.top - src.top * sy * u};
                if (m.finite()) s.world = m.then(s.world);
            }
        }
        return true;
    }
    case EmfPlusRestore:
    case EmfPlusEndContainer: {
        if (!d.has(0, 4)) return false;
        auto it = saved_.find(d.u32(0));
        // An unknown id is accepted and changes nothing.
        if (it == saved_.end()) return true;
        state_ = std::move(it->second);
        // Those saved later go with it.
        saved_.erase(it, saved_.end());
        // The device clip and antialiasing are put back along with the restored state.
        dc_.state.clip = state_->clip;
        dc_.canvas().setAntialiasing(state_->antialias);
        return true;
    }

    case EmfPlusResetClip: dc_.resetClip(); return true;
    case EmfPlusSetClipRect: {
        if (!d.has(0, 16)) return false;
        auto r = deviceRegion(rectPath(d.rectF(0)), FillRule::Alternate);
        // The combine mode is in bits 8 to 11 of the flags.
        if (r) clip(*r, (flags >> 8) & 0xF);
        return true;
    }
    case EmfPlusSetClipPath: {
        const Object* o = find(flags & 0xFF, PathObject);
        Path p;
        FillRule rule;
        if (!o || !path(o->data, p, rule)) return false;
        auto r = deviceRegion(p, rule);
        if (r) clip(*r, (flags >> 8) & 0xF);
        return true;
    }
    case EmfPlusSetClipRegion: {
        const Object* o = find(flags & 0xFF, RegionObject);
        if (!o) return false;
        auto r = region(o->data);
        if (r) clip(*r, (flags >> 8) & 0xF);
        return true;
    }
    case EmfPlusOffsetClip: {
        if (!d.has(0, 8)) return false;
        if (!dc_.state.clip) return true;
        // Only the linear part of the transform applies to an offset; it is rounded to whole
        // device pixels and clamped to 1e8 either way so the int32 conversion stays in range.
        PointF v = toDevice().mapVector({d.f(0), d.f(4)});
        dc_.state.clip = dc_.state.clip->translated(int32_t(std::lround(std::clamp(v.x, -1e8, 1e8))),
                                                      int32_t(std::lround(std::clamp(v.y, -1e8, 1e8))));
        return true;
    }

    case EmfPlusClear: {
        if (!d.has(0, 4)) return false;
        const IntRect& u = dc_.universe();
        // Fills the whole universe in device space with the colour from the record, bypassing the
        // world transform and the work budget.
        fillDevice(rectPath({double(u.left), double(u.top), double(u.right), double(u.bottom)}), solid(d.u32(0)),
                   FillRule::Alternate);
        return true;
    }
    case EmfPlusFillRects:
    case EmfPlusDrawRects: {
        // FillRects holds its brush at 0, so its count is at 4 and the rectangles at 8; DrawRects
        // has the count at 0 and its pen id in the low byte of flags.
        size_t at = type == EmfPlusFillRects ? 4 : 0;
        if (!d.has(at, 4) || !rects(bytes, at + 4, d.u32(at), flags & kCompressed, rs)) return false;
        Path p;
        for (const RectF& r : rs) p.append(rectPath(r));
        if (type == EmfPlusFillRects) {
            Brush b;
            if (brush(flags, d.u32(0), b)) fill(p, b, FillRule::Winding);
        } else {
            Pen pn;
            Brush f;
            if (pen(flags & 0xFF, pn, f)) stroke(p, pn);
        }
        return true;
    }
    case EmfPlusFillPolygon: {
        // Brush at 0, count at 4, points from 8; fewer than two points are refused.
        if (!d.has(0, 8) || !points(bytes, 8, d.u32(4), flags, pts) || pts.size() < 2) return false;
        Path p;
        p.moveTo(pts[0]);
        for (size_t i = 1; i < pts.size(); ++i) p.lineTo(pts[i]);
        p.close();
        Brush b;
        if (brush(flags, d.u32(0), b)) fill(p, b, FillRule::Alternate);
        return true;
    }
    case EmfPlusDrawLines:
    case EmfPlusDrawBeziers: {
        if (!d.has(0, 4) || !points(bytes, 4, d.u32(0), flags, pts) || pts.size() < 2) return false;
        Path p;
        p.moveTo(pts[0]);
        if (type == EmfPlusDrawLines) {
            for (size_t i = 1; i < pts.size(); ++i) p.lineTo(pts[i]);
            if (flags & 0x2000) p.close();  // L: a closed loop
        } else {
            // Beziers take a start point and then three points a piece; leftover points are
            // dropped, so six points give one cubic through points 0 to 3.
            for (size_t i = 1; i + 2 < pts.size(); i += 3) p.cubicTo(pts[i], pts[i + 1], pts[i + 2]);
        }
        Pen pn;
        Brush f;
        if (pen(flags & 0xFF, pn, f)) stroke(p, pn);
        return true;
    }
    case EmfPlusFillEllipse:
    case EmfPlusDrawEllipse:
    case EmfPlusFillPie:
    case EmfPlusDrawPie:
    case EmfPlusDrawArc: {
        bool filled = type == EmfPlusFillEllipse || type == EmfPlusFillPie;
        bool ellipse = type == EmfPlusFillEllipse || type == EmfPlusDrawEllipse;
        // A fill puts its brush first, and pies and arcs put two angle floats, start then sweep,
        // before the rectangle.
        size_t at = (filled ? 4 : 0) + (ellipse ? 0 : 8);
        size_t size = (flags & kCompressed) ? 8 : 16;
        if (!d.has(at, size)) return false;
        RectF box = (flags & kCompressed) ? d.rect16(at) : d.rectF(at);
        Path p;
        if (ellipse) {
            appendEllipseArc(p, box, 0, 360, true);
            p.close();
        } else {
            size_t angles = filled ? 4 : 0;
            // Pies start at the centre, so the arc joins it by a line and close() returns there;
            // an arc starts its own figure.
            if (type != EmfPlusDrawArc) p.moveTo({(box.left + box.right) / 2, (box.top + box.bottom) / 2});
            appendEllipseArc(p, box, d.f(angles), d.f(angles + 4), type == EmfPlusDrawArc);
            if (type != EmfPlusDrawArc) p.close();
        }
        if (filled) {
            Brush b;
            if (brush(flags, d.u32(0), b)) fill(p, b, FillRule::Alternate);
        } else {
            Pen pn;
            Brush f;
            if (pen(flags & 0xFF, pn, f)) stroke(p, pn);
        }
        return true;
    }
    case EmfPlusFillClosedCurve:
    case EmfPlusDrawClosedCurve:
    case EmfPlusDrawCurve: {
        // FillClosedCurve holds brush, tension, count and points; the draw forms drop the brush,
        // and DrawCurve adds an offset and a segment count before the count.
        size_t at = type == EmfPlusFillClosedCurve ? 4 : 0;
        if (!d.has(at, 8)) return false;
        double tension = d.f(at);
        uint32_t offset = 0, segments = 0;
        at += 4;
        if (type == EmfPlusDrawCurve) {
            if (!d.has(at, 12)) return false;
            offset = d.u32(at);
            segments = d.u32(at + 4);
            at += 8;
        }
        if (!points(bytes, at + 4, d.u32(at), flags, pts) || pts.size() < 2) return false;
        Path p;
        if (type == EmfPlusDrawCurve) {
            if (offset >= pts.size()) return false;
            // Segments are capped so the spline ends at the last point: 5 points from offset 1
            // with 10 segments give 3 pieces.
            appendCurve(p, pts, offset, std::min<size_t>(segments, pts.size() - 1 - offset), tension, false);
        } else {
            // A closed curve has one piece per point, the last running back to the first.
            appendCurve(p, pts, 0, pts.size(), tension, true);
        }
        if (type == EmfPlusFillClosedCurve) {
            Brush b;
            // kWinding in the flags chooses the winding rule; otherwise alternate.
            if (brush(flags, d.u32(0), b)) fill(p, b, (flags & kWinding) ? FillRule::Winding : FillRule::Alternate);
        } else {
            Pen pn;
            Brush f;
            if (pen(flags & 0xFF, pn, f)) stroke(p, pn);
        }
        return true;
    }
    case EmfPlusFillPath:
    case EmfPlusDrawPath: {
        if (!d.has(0, 4)) return false;
        // The path object id is in the flags' low byte; the value at 0 is the brush for a fill and
        // the pen id for a draw.
        const Object* o = find(flags & 0xFF, PathObject);
        Path p;
        FillRule rule;
        if (!o || !path(o->data, p, rule)) return false;
        if (type == EmfPlusFillPath) {
            Brush b;
            if (brush(flags, d.u32(0), b)) fill(p, b, rule);
        } else {
            Pen pn;
            Brush f;
            if (pen(d.u32(0), pn, f)) stroke(p, pn);
        }
        return true;
    }
    case EmfPlusFillRegion: {
        if (!d.has(0, 4)) return false;
        const Object* o = find(flags & 0xFF, RegionObject);
        Brush b;
        if (!o || !brush(flags, d.u32(0), b)) return false;
        auto r = region(o->data);
        if (!r) return false;
        Path p;
        // The region's rectangles are already in device space, so they are filled directly,
        // without the world transform or the work budget.
        for (size_t i = 0; i < r->size(); ++i) {
            IntRect q = r->rect(i);
            p.append(rectPath({double(q.left), double(q.top), double(q.right), double(q.bottom)}));
        }
        if (!p.empty()) fillDevice(p, b, FillRule::Winding);
        return true;
    }
    case EmfPlusDrawImage: return drawImage(flags, bytes, false);
    case EmfPlusDrawImagePoints: return drawImage(flags, bytes, true);
    case EmfPlusDrawString: return drawString(flags, bytes);
    case EmfPlusDrawDriverString: return drawDriverString(flags, bytes);
    case 0x4003:            // comment
    case 0x401D:            // rendering origin
    case 0x401F:            // text rendering hint
    case 0x4020:            // text contrast
    case 0x4021:            // interpolation mode
    case 0x4022:            // pixel offset mode
    case 0x4024:            // compositing quality
    case 0x4005: case 0x4006: case 0x4007: return true;  // hints and markers that draw nothing
    default: return false;
    }
}

void EmfPlusPlayer::clip(const Region& r, uint32_t mode)
{
    // Modes 0 to 4 map onto the GDI region combinations; unknown modes are ignored.
    switch (mode) {
    case 0: dc_.combineClip(r, RGN_COPY); break;
    case 1: dc_.combineClip(r, RGN_AND); break;
    case 2: dc_.combineClip(r, RGN_OR); break;
    case 3: dc_.combineClip(r, RGN_XOR); break;
    case 4: dc_.combineClip(r, RGN_DIFF); break;
    case 5: {  // what the new region holds outside the clip
        // Mode 5 keeps what r holds outside the current clip, the universe standing in when there
        // is none; if combining fails the clip stays as it was.
        Region current = dc_.state.clip ? *dc_.state.clip : Region(dc_.universe());
        if (auto c = Region::combine(r, current, Region::Op::Diff, dc_.maxClipRects())) dc_.state.clip = *c;
        break;
    }
    default: break;
    }
}

}  // namespace formats::detail
