// Records of EMF+ (MS-EMFPLUS), onto the device context the GDI records use.
#include "formats/EmfPlusPlayer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "formats/ByteReader.h"
#include "formats/EmfPlusRecords.h"
#include "formats/EmfRecords.h"
#include "formats/PathGradient.h"
#include "formats/Region.h"

namespace formats::detail {

namespace {

constexpr uint32_t kEmfPlusSignature = 0x2B464D45;  // "EMF+"
constexpr double kPi = std::numbers::pi;

enum : uint8_t { BrushObject = 1, PenObject, PathObject, RegionObject, ImageObject, FontObject, StringFormatObject };

constexpr uint32_t kWrapClamp = 4;

// Record flags.
constexpr uint16_t kColorFlag = 0x8000;     // S: the brush is a colour, not an object
constexpr uint16_t kCompressed = 0x4000;    // C: 16-bit integer coordinates
constexpr uint16_t kRelative = 0x0800;      // P: relative, variable-length coordinates
constexpr uint16_t kAppend = 0x2000;        // A: the matrix applies after the world transform
constexpr uint16_t kWinding = 0x2000;       // W
constexpr uint16_t kContinued = 0x8000;     // an object sent in parts

// A 32-bit float by its bits; 0 for infinities and NaN.
double finiteFloat(uint32_t bits)
{
    float v = std::bit_cast<float>(bits);
    return std::isfinite(v) ? double(v) : 0.0;
}

// Bounds-checked reading of one record's data.
struct Data {
    std::span<const uint8_t> b;
    bool has(size_t at, uint64_t n) const { return rangeFits(b.size(), at, n); }
    uint16_t u16(size_t at) const { return le16(b.data() + at); }
    int16_t i16(size_t at) const { return int16_t(le16(b.data() + at)); }
    uint32_t u32(size_t at) const { return le32(b.data() + at); }
    int32_t i32(size_t at) const { return int32_t(le32(b.data() + at)); }
    double f(size_t at) const { return finiteFloat(le32(b.data() + at)); }
    RectF rectF(size_t at) const { return {f(at), f(at + 4), f(at) + f(at + 8), f(at + 4) + f(at + 12)}; }
    RectF rect16(size_t at) const
    {
        double x = i16(at), y = i16(at + 2);
        return {x, y, x + i16(at + 4), y + i16(at + 6)};
    }
    Affine matrix(size_t at) const { return {f(at), f(at + 4), f(at + 8), f(at + 12), f(at + 16), f(at + 20)}; }
    std::span<const uint8_t> from(size_t at) const { return b.subspan(std::min(at, b.size())); }
};

// An EmfPlusBlendColors or EmfPlusBlendFactors object at `at`: a count, that
// many positions, then a 32-bit value for each. Sorted by position; none when
// it does not fit.
std::optional<std::vector<std::pair<double, uint32_t>>> blendAt(const Data& d, size_t at)
{
    if (!d.has(at, 4)) return std::nullopt;
    const uint64_t n = d.u32(at);
    if (!d.has(at + 4, n * 8)) return std::nullopt;
    std::vector<std::pair<double, uint32_t>> out;
    for (uint64_t k = 0; k < n; ++k) out.emplace_back(d.f(at + 4 + 4 * size_t(k)), d.u32(at + 4 + 4 * size_t(n + k)));
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

// The pixels a box of device coordinates touches, within a billion of the origin.
IntRect coveringPixels(double left, double top, double right, double bottom)
{
    auto edge = [](double v) { return int32_t(std::clamp(v, -1e9, 1e9)); };
    return {edge(std::floor(left)), edge(std::floor(top)), edge(std::ceil(right)), edge(std::ceil(bottom))};
}

// The colour of an EMF+ ARGB value, and its opacity.
uint32_t rgbOf(uint32_t argb) { return argb & 0xFFFFFF; }
uint8_t alphaOf(uint32_t argb) { return uint8_t(argb >> 24); }

Brush solid(uint32_t argb)
{
    Brush b;
    b.color = rgbOf(argb);
    b.alpha = alphaOf(argb);
    return b;
}

Path transformed(const Path& p, const Affine& m)
{
    Path out;
    out.verbs = p.verbs;
    out.points.reserve(p.points.size());
    for (PointF q : p.points) out.points.push_back(m.map(q));
    return out;
}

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
        return t + std::floor((a - t) / (2 * kPi) + 0.5) * 2 * kPi;
    };
    sweep = std::clamp(sweep, -360.0, 360.0);
    double t0 = parameter(start), t1 = std::abs(sweep) >= 360 ? t0 + (sweep > 0 ? 2 : -2) * kPi : parameter(start + sweep);
    if (sweep > 0 && t1 < t0) t1 += 2 * kPi;
    if (sweep < 0 && t1 > t0) t1 -= 2 * kPi;
    auto at = [&](double t) { return PointF{cx + rx * std::cos(t), cy + ry * std::sin(t)}; };
    auto tangent = [&](double t) { return PointF{-rx * std::sin(t), ry * std::cos(t)}; };
    int pieces = std::clamp(int(std::ceil(std::abs(t1 - t0) / (kPi / 2) - 1e-9)), 1, 8);
    double step = (t1 - t0) / pieces, k = 4.0 / 3.0 * std::tan(step / 4);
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
    auto point = [&](int64_t i) {
        if (closed) return p[size_t(((i % int64_t(n)) + int64_t(n)) % int64_t(n))];
        return p[size_t(std::clamp<int64_t>(i, 0, int64_t(n) - 1))];
    };
    const double t = tension / 3;
    path.moveTo(point(int64_t(first)));
    for (size_t s = 0; s < segments; ++s) {
        int64_t i = int64_t(first + s);
        PointF a = point(i - 1), b = point(i), c = point(i + 1), d = point(i + 2);
        path.cubicTo({b.x + t * (c.x - a.x), b.y + t * (c.y - a.y)}, {c.x - t * (d.x - b.x), c.y - t * (d.y - b.y)}, c);
    }
    if (closed) path.close();
}

// A metafile drawn as a picture: its drawing lands only where the picture
// is shown, within what the outer file's clip lets through.
class ClippedCanvas : public Canvas {
public:
    ClippedCanvas(Canvas& inner, Region shown, size_t maxRects) : inner_(inner), shown_(std::move(shown)), maxRects_(maxRects)
    {
        inner_.setClip(&shown_);
    }
    void setClip(const Region* clip) override
    {
        std::optional<Region> both = clip ? Region::combine(*clip, shown_, Region::Op::And, maxRects_) : std::nullopt;
        inner_.setClip(both ? &*both : &shown_);
    }
    void drawPath(const Path& path, const Pen& pen, const Brush& brush, FillRule rule) override
    {
        inner_.drawPath(path, pen, brush, rule);
    }
    double drawText(const TextRun& run, const Font& font) override { return inner_.drawText(run, font); }
    bool drawGlyphs(const TextRun& run, const Font& font) override { return inner_.drawGlyphs(run, font); }
    void drawImage(const Image& image, const RectF& source, const RectF& dest, RasterOp op) override
    {
        inner_.drawImage(image, source, dest, op);
    }
    double measureText(const std::u16string& text, const Font& font) override { return inner_.measureText(text, font); }
    void setAntialiasing(bool on) override { inner_.setAntialiasing(on); }
    bool decodeImage(std::span<const uint8_t> data, uint64_t maxPixels, Image& out) override
    {
        return inner_.decodeImage(data, maxPixels, out);
    }

private:
    Canvas& inner_;
    Region shown_;
    size_t maxRects_;
};

// How many metafiles are being drawn inside others on this thread.
thread_local int tNesting = 0;
constexpr int kMaxNesting = 2;

}  // namespace

// ---- finding the EMF+ records ---------------------------------------------

std::optional<std::span<const uint8_t>> emfPlusRecords(std::span<const uint8_t> comment)
{
    if (comment.size() < 16 || le32(comment.data()) != EMR_COMMENT || le32(comment.data() + 12) != kEmfPlusSignature)
        return std::nullopt;
    uint32_t dataSize = le32(comment.data() + 8);
    if (dataSize < 4 || dataSize > comment.size() - 12) return std::nullopt;
    return comment.subspan(16, dataSize - 4);
}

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

struct EmfPlusPlayer::State {
    Affine world;
    uint32_t pageUnit = 1;  // display: pixels on the screens these files come from
    double pageScale = 1;
    std::optional<Region> clip;
    bool antialias = false;
    // SourceCopy: what is drawn replaces what is beneath, its opacity
    // included, which a screen without an alpha channel cannot keep.
    bool sourceCopy = false;
};

EmfPlusPlayer::EmfPlusPlayer(DeviceContext& dc, size_t fileSize)
    : dc_(dc), state_(std::make_unique<State>()), work_((16u << 20) + 64 * uint64_t(fileSize)),
      fileSize_(fileSize)
{
}

EmfPlusPlayer::~EmfPlusPlayer()
{
    dc_.canvas().setAntialiasing(false);
}

bool EmfPlusPlayer::spend(uint64_t amount)
{
    if (amount > work_) {
        work_ = 0;
        return false;
    }
    work_ -= amount;
    return true;
}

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
    double s = unitScale(state_->pageUnit) * state_->pageScale;
    double ratio = dpiX_ > 0 ? dpiY_ / dpiX_ : 1;
    Affine page{s, 0, 0, s * ratio, 0, 0};
    Affine m = state_->world.then(page).then(dc_.referenceToDest());
    return m.finite() ? m : Affine{0, 0, 0, 0, 0, 0};
}

double EmfPlusPlayer::penScale() const { return std::sqrt(std::abs(toDevice().det())); }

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
        if (d.u32(8) > 0 && d.u32(8) < 100000) dpiX_ = d.u32(8);
        if (d.u32(12) > 0 && d.u32(12) < 100000) dpiY_ = d.u32(12);
        return true;
    case EmfPlusGetDC: getDc_ = true; return true;
    case EmfPlusObject: return object(flags, bytes);

    case EmfPlusSetAntiAliasMode:
        s.antialias = flags & 1;
        dc_.canvas().setAntialiasing(s.antialias);
        return true;
    case EmfPlusSetCompositingMode: s.sourceCopy = (flags & 0xFF) == 1; return true;
    case EmfPlusSetPageTransform:
        if (!d.has(0, 4)) return false;
        s.pageUnit = flags & 0xFF;
        s.pageScale = d.f(0) > 0 ? d.f(0) : 1;
        return true;
    case EmfPlusSetWorldTransform:
        if (!d.has(0, 24)) return false;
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
            m = {std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0};
        } else {
            if (!d.has(0, 8)) return false;
            m = type == EmfPlusTranslateWorldTransform ? Affine{1, 0, 0, 1, d.f(0), d.f(4)} : Affine{d.f(0), 0, 0, d.f(4), 0, 0};
        }
        // Prepended, unless told to append: the new matrix acts first.
        Affine next = (flags & kAppend) ? s.world.then(m) : m.then(s.world);
        if (next.finite()) s.world = next;
        return true;
    }
    case EmfPlusSave:
    case EmfPlusBeginContainer:
    case EmfPlusBeginContainerNoParams: {
        size_t at = type == EmfPlusBeginContainer ? 32 : 0;
        if (!d.has(at, 4)) return false;
        if (saved_.size() >= 1024 && !saved_.count(d.u32(at))) return false;
        auto copy = std::make_unique<State>(s);
        copy->clip = dc_.state.clip;
        saved_[d.u32(at)] = std::move(copy);
        if (type == EmfPlusBeginContainer) {
            // The source rectangle, in the unit of the flags' high byte, maps onto the destination.
            RectF dst = d.rectF(0), src = d.rectF(16);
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
        if (it == saved_.end()) return true;
        state_ = std::move(it->second);
        // Those saved later go with it.
        saved_.erase(it, saved_.end());
        dc_.state.clip = state_->clip;
        dc_.canvas().setAntialiasing(state_->antialias);
        return true;
    }

    case EmfPlusResetClip: dc_.resetClip(); return true;
    case EmfPlusSetClipRect: {
        if (!d.has(0, 16)) return false;
        auto r = deviceRegion(rectPath(d.rectF(0)), FillRule::Alternate);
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
        PointF v = toDevice().mapVector({d.f(0), d.f(4)});
        dc_.state.clip = dc_.state.clip->translated(int32_t(std::lround(std::clamp(v.x, -1e8, 1e8))),
                                                      int32_t(std::lround(std::clamp(v.y, -1e8, 1e8))));
        return true;
    }

    case EmfPlusClear: {
        if (!d.has(0, 4)) return false;
        const IntRect& u = dc_.universe();
        fillDevice(rectPath({double(u.left), double(u.top), double(u.right), double(u.bottom)}), solid(d.u32(0)),
                   FillRule::Alternate);
        return true;
    }
    case EmfPlusFillRects:
    case EmfPlusDrawRects: {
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
            appendCurve(p, pts, offset, std::min<size_t>(segments, pts.size() - 1 - offset), tension, false);
        } else {
            appendCurve(p, pts, 0, pts.size(), tension, true);
        }
        if (type == EmfPlusFillClosedCurve) {
            Brush b;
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

// ---- objects ---------------------------------------------------------------

bool EmfPlusPlayer::object(uint16_t flags, std::span<const uint8_t> data)
{
    Object& o = objects_[flags & 0x3F];
    uint8_t type = (flags >> 8) & 0x7F;
    if (flags & kContinued) {
        // The first part names the whole size; the parts follow in records of their own.
        if (data.size() < 4) return false;
        uint32_t total = le32(data.data());
        std::span<const uint8_t> part = data.subspan(4);
        bool fresh = o.type != type || o.expected != total || o.data.size() >= total;
        if (fresh) {
            if (total > fileSize_) return false;
            o = Object{};
            o.type = type;
            o.expected = total;
        }
        size_t take = std::min<size_t>(part.size(), total - o.data.size());
        o.data.insert(o.data.end(), part.begin(), part.begin() + take);
        return true;
    }
    // Each object holds bytes of its own records: all of them, no more than the file.
    o = Object{};
    o.type = type;
    o.data.assign(data.begin(), data.end());
    return true;
}

const EmfPlusPlayer::Object* EmfPlusPlayer::find(uint32_t id, uint8_t type) const
{
    if (id >= objects_.size() || objects_[id].type != type || objects_[id].data.empty()) return nullptr;
    return &objects_[id];
}

bool EmfPlusPlayer::brush(uint16_t flags, uint32_t id, Brush& out)
{
    if (flags & kColorFlag) {
        out = solid(id);
    } else {
        const Object* o = find(id, BrushObject);
        if (!o || !brushFromData(o->data, out, 0)) return false;
    }
    if (state_->sourceCopy) out.alpha = out.alpha2 = 255;
    return true;
}

bool EmfPlusPlayer::brushFromData(std::span<const uint8_t> bytes, Brush& out, int depth)
{
    Data d{bytes};
    if (!d.has(0, 8)) return false;
    uint32_t type = d.u32(4);
    switch (type) {
    case 0:  // solid
        if (!d.has(8, 4)) return false;
        out = solid(d.u32(8));
        return true;
    case 1: {  // hatched
        if (!d.has(8, 12)) return false;
        uint32_t style = d.u32(8), fore = d.u32(12), back = d.u32(16);
        out = solid(fore);
        out.style = Brush::Hatched;
        out.opaque = alphaOf(back) != 0;
        out.background = rgbOf(back);
        static constexpr int8_t kHatch[53] = {
            0, 1, 2, 3, 4, 5, -5, -10, -20, -25, -30, -40, -50, -60, -70, -75, -80, -90,  // percentages
            2, 3, 2, 3, 2, 3, 1, 0, 1, 0, 1, 0, 2, 3, 0, 1, -20, -30, -50, -50, -50, -50, -50, -50, -50,
            4, 5, -50, -50, -50, 4, -50, -50, 5, 5};
        int8_t h = style < 53 ? kHatch[style] : -50;
        if (h < 0) {
            // A fine pattern: seen from a cell's distance, its mean colour.
            out = solid(fore);
            out.color = rgbOf(mixArgb(back, fore, -h / 100.0));
        } else {
            out.hatch = Brush::Hatch(h);
        }
        return true;
    }
    case 2: {  // texture
        if (!d.has(8, 8) || depth > 0) return false;
        const bool transform = d.u32(8) & 0x02;
        if (transform && !d.has(16, 24)) return false;
        auto picture = decodeImage(d.from(transform ? 40 : 16), depth + 1);
        if (!picture) return false;
        // A picture's pixel is a world unit, and the brush's matrix acts first.
        Affine dev = (transform ? d.matrix(16) : Affine{}).then(toDevice());
        if (!dev.finite() || !(std::abs(dev.det()) > 1e-12)) return false;
        out = Brush{};
        out.style = Brush::Pattern;
        out.pattern = picture;
        out.origin = dev.map({0, 0});
        out.axisX = dev.mapVector({1, 0});
        out.axisY = dev.mapVector({0, 1});
        out.tiled = d.u32(12) != kWrapClamp;
        return true;
    }
    case 3: return pathGradient(bytes, out);
    case 4: {  // linear gradient across its rectangle
        if (!d.has(8, 40)) return false;
        const uint32_t flags = d.u32(8), wrap = d.u32(12);
        RectF r = d.rectF(16);
        Affine m;
        size_t at = 48;
        if (flags & 0x02) {
            if (!d.has(at, 24)) return false;
            m = d.matrix(at);
            at += 24;
        }
        Affine dev = m.then(toDevice());
        out = solid(d.u32(32));
        out.style = Brush::Linear;
        out.origin = dev.map({r.left, r.top});
        out.end = dev.map({r.right, r.top});
        out.color2 = rgbOf(d.u32(36));
        out.alpha2 = alphaOf(d.u32(36));
        out.reflect = wrap == 1 || wrap == 3;  // flipped along x, or both ways
        // Preset colours, or blend factors between the two colours, along the gradient.
        if (flags & (0x04 | 0x08)) {
            auto blend = blendAt(d, at);
            if (!blend || blend->size() > 4096) return false;
            auto stops = std::make_shared<std::vector<std::pair<double, uint32_t>>>();
            const uint32_t from = d.u32(32), to = d.u32(36);
            for (auto [position, value] : *blend) {
                const double factor = std::clamp(finiteFloat(value), 0.0, 1.0);
                stops->emplace_back(position, (flags & 0x04) ? value : mixArgb(from, to, factor));
            }
            if (!stops->empty()) out.stops = std::move(stops);
        }
        return true;
    }
    default: return false;
    }
}

bool EmfPlusPlayer::pathGradient(std::span<const uint8_t> bytes, Brush& out)
{
    Data d{bytes};
    if (!d.has(8, 24)) return false;
    const uint32_t flags = d.u32(8), wrap = d.u32(12);
    const uint64_t count = d.u32(28);
    if (!d.has(32, count * 4)) return false;
    const Affine world = toDevice();
    // Files fill with one gradient many times: each is rendered once for a transform.
    for (const Gradient& g : gradients_) {
        if (g.dev.a == world.a && g.dev.b == world.b && g.dev.c == world.c && g.dev.d == world.d &&
            g.dev.e == world.e && g.dev.f == world.f && std::equal(g.data.begin(), g.data.end(), bytes.begin(), bytes.end())) {
            out = g.brush;
            return true;
        }
    }
    std::vector<uint32_t> surround;
    for (uint64_t k = 0; k < count; ++k) surround.push_back(d.u32(32 + 4 * size_t(k)));
    if (surround.empty()) surround.push_back(d.u32(16));
    size_t at = 32 + size_t(count) * 4;
    Path boundary;
    if (flags & 0x01) {  // a path
        if (!d.has(at, 4) || !d.has(at + 4, d.u32(at))) return false;
        FillRule rule;
        if (!path(d.b.subspan(at + 4, d.u32(at)), boundary, rule)) return false;
        at += 4 + d.u32(at);
    } else {  // a polygon
        std::vector<PointF> corners;
        if (!d.has(at, 4) || !points(bytes, at + 4, d.u32(at), 0, corners) || corners.empty()) return false;
        at += 4 + size_t(d.u32(at)) * 8;
        boundary.moveTo(corners[0]);
        for (size_t k = 1; k < corners.size(); ++k) boundary.lineTo(corners[k]);
        boundary.close();
    }
    Affine dev = world;
    if (flags & 0x02) {
        if (!d.has(at, 24)) return false;
        dev = d.matrix(at).then(world);
        at += 24;
        if (!dev.finite()) return false;
    }
    if (!spend(boundary.points.size())) return false;
    PathGradient g;
    g.centre = dev.map({d.f(20), d.f(24)});
    g.centreColor = d.u32(16);
    g.setBoundary(transformed(boundary, dev), surround);
    // Preset colours, or blend factors, from the boundary to the centre.
    if (flags & (0x04 | 0x08)) {
        auto blend = blendAt(d, at);
        if (!blend) return false;
        if (flags & 0x04)
            g.stops = std::move(*blend);
        else
            for (auto [position, value] : *blend) g.blend.emplace_back(position, finiteFloat(value));
    }
    if (g.boundary.empty()) return false;

    // Rendered over the destination's share of the boundary.
    double left = g.boundary[0].x, right = left, top = g.boundary[0].y, bottom = top;
    for (PointF p : g.boundary) {
        left = std::min(left, p.x), right = std::max(right, p.x);
        top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    }
    const IntRect whole = coveringPixels(left, top, right, bottom);
    const IntRect area = whole.intersected(dc_.universe());
    out = Brush{};
    out.style = Brush::Null;
    if (!area.empty()) {
        // A gradient is smooth: past a million pixels it is rendered coarser and stretched.
        constexpr uint64_t kFinest = 1u << 20;
        const int64_t width = int64_t(area.right) - area.left, height = int64_t(area.bottom) - area.top;
        const uint64_t wholePixels = uint64_t(width) * uint64_t(height);
        const int64_t step = wholePixels > kFinest ? int64_t(std::ceil(std::sqrt(double(wholePixels) / kFinest))) : 1;
        if (step > 1) {
            auto shrink = [&](PointF p) {
                return PointF{area.left + (p.x - area.left) / double(step), area.top + (p.y - area.top) / double(step)};
            };
            for (PointF& p : g.boundary) p = shrink(p);
            g.centre = shrink(g.centre);
        }
        const IntRect rendered{area.left, area.top, int32_t(area.left + (width + step - 1) / step),
                               int32_t(area.top + (height + step - 1) / step)};
        const uint64_t pixels = uint64_t(rendered.right - rendered.left) * uint64_t(rendered.bottom - rendered.top);
        if (!spend(pixels) || !dc_.takePixels(pixels)) return false;
        out.style = Brush::Pattern;
        out.pattern = std::make_shared<Image>(renderPathGradient(g, rendered, pixels));
        out.origin = {double(area.left), double(area.top)};
        out.axisX = {double(step), 0};
        out.axisY = {0, double(step)};
        // Tiled as the whole boundary repeats; clamped, or cut by the destination, once.
        out.tiled = wrap != kWrapClamp && step == 1 && area.left == whole.left && area.top == whole.top &&
                    area.right == whole.right && area.bottom == whole.bottom;
    }
    if (gradients_.size() >= 4) gradients_.erase(gradients_.begin());
    gradients_.push_back({std::vector<uint8_t>(bytes.begin(), bytes.end()), world, out});
    return true;
}

bool EmfPlusPlayer::pen(uint32_t id, Pen& out, Brush& fill)
{
    const Object* o = find(id, PenObject);
    if (!o) return false;
    Data d{o->data};
    if (!d.has(0, 20)) return false;
    uint32_t flags = d.u32(8);
    double width = d.f(16);
    size_t at = 20;
    int32_t startCap = 0, join = 0, style = 0;
    std::vector<double> dashes;
    auto field = [&](uint32_t bit, size_t size) {
        if (!(flags & bit)) return size_t(0);
        if (!d.has(at, size)) return size_t(-1);
        size_t here = at;
        at += size;
        return here;
    };
    if (field(0x0001, 24) == size_t(-1)) return false;
    if (size_t f = field(0x0002, 4); f == size_t(-1)) return false; else if (f) startCap = d.i32(f);
    if (field(0x0004, 4) == size_t(-1)) return false;
    if (size_t f = field(0x0008, 4); f == size_t(-1)) return false; else if (f) join = d.i32(f);
    if (field(0x0010, 4) == size_t(-1)) return false;
    if (size_t f = field(0x0020, 4); f == size_t(-1)) return false; else if (f) style = d.i32(f);
    if (field(0x0040, 4) == size_t(-1) || field(0x0080, 4) == size_t(-1)) return false;
    if (flags & 0x0100) {
        if (!d.has(at, 4)) return false;
        uint64_t n = d.u32(at);
        if (!d.has(at + 4, n * 4)) return false;
        for (uint64_t k = 0; k < std::min<uint64_t>(n, 64); ++k) dashes.push_back(d.f(at + 4 + 4 * k));
        at += 4 + n * 4;
    }
    if (field(0x0200, 4) == size_t(-1)) return false;
    for (uint32_t bit : {0x0400u, 0x0800u, 0x1000u}) {
        if (!(flags & bit)) continue;
        if (!d.has(at, 4)) return false;
        uint64_t n = d.u32(at) * (bit == 0x0400 ? 4ull : 1ull);
        if (!d.has(at + 4, n)) return false;
        at += 4 + n;
    }
    if (!brushFromData(d.from(at), fill, 0)) return false;
    if (state_->sourceCopy) fill.alpha = fill.alpha2 = 255;
    out = Pen{};
    out.color = fill.color;
    out.alpha = fill.alpha;
    out.width = width * penScale();
    out.cap = startCap == 2 ? Pen::RoundCap : startCap == 1 ? Pen::SquareCap : Pen::FlatCap;
    out.join = join == 1 ? Pen::BevelJoin : join == 2 ? Pen::RoundJoin : Pen::MiterJoin;
    switch (style) {
    case 1: out.dashes = {3, 1}; break;
    case 2: out.dashes = {1, 1}; break;
    case 3: out.dashes = {3, 1, 1, 1}; break;
    case 4: out.dashes = {3, 1, 1, 1, 1, 1}; break;
    case 5: out.dashes = dashes; break;
    default: break;
    }
    return true;
}

bool EmfPlusPlayer::points(std::span<const uint8_t> bytes, size_t at, uint32_t count, uint16_t flags,
                           std::vector<PointF>& out) const
{
    Data d{bytes};
    out.clear();
    if (flags & kRelative) {
        // Each coordinate one byte (7 bits) or two (15 bits), from the point before.
        double x = 0, y = 0;
        auto next = [&](double& v) {
            if (!d.has(at, 1)) return false;
            uint8_t b0 = d.b[at];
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
        if (count > d.b.size()) return false;
        for (uint32_t k = 0; k < count; ++k) {
            if (!next(x) || !next(y)) return false;
            out.push_back({x, y});
        }
        return true;
    }
    bool small = flags & kCompressed;
    if (!d.has(at, uint64_t(count) * (small ? 4 : 8))) return false;
    out.reserve(count);
    for (uint32_t k = 0; k < count; ++k) {
        size_t p = at + k * (small ? 4 : 8);
        out.push_back(small ? PointF{double(d.i16(p)), double(d.i16(p + 2))} : PointF{d.f(p), d.f(p + 4)});
    }
    return true;
}

bool EmfPlusPlayer::rects(std::span<const uint8_t> bytes, size_t at, uint32_t count, bool small,
                          std::vector<RectF>& out) const
{
    Data d{bytes};
    out.clear();
    if (!d.has(at, uint64_t(count) * (small ? 8 : 16))) return false;
    for (uint32_t k = 0; k < count; ++k) out.push_back(small ? d.rect16(at + k * 8) : d.rectF(at + k * 16));
    return true;
}

bool EmfPlusPlayer::path(std::span<const uint8_t> bytes, Path& out, FillRule& rule) const
{
    Data d{bytes};
    if (!d.has(0, 12)) return false;
    uint32_t count = d.u32(4);
    uint16_t flags = d.u16(8);
    std::vector<PointF> pts;
    if (!points(bytes, 12, count, flags, pts)) return false;
    // Where the types start: after the points, which are variable in length when relative.
    size_t at = 12;
    if (flags & kRelative) {
        for (uint32_t k = 0; k < count * 2; ++k) at += (d.b[at] & 0x80) ? 2 : 1;
    } else {
        at += size_t(count) * ((flags & kCompressed) ? 4 : 8);
    }
    std::vector<uint8_t> types;
    if (flags & 0x1000) {  // R: runs of one type
        while (types.size() < count) {
            if (!d.has(at, 2)) return false;
            uint8_t run = d.b[at] & 0x3F, type = d.b[at + 1];
            types.insert(types.end(), std::min<size_t>(run, count - types.size()), type);
            at += 2;
            if (run == 0) return false;
        }
    } else {
        if (!d.has(at, count)) return false;
        types.assign(d.b.begin() + at, d.b.begin() + at + count);
    }
    out.clear();
    rule = FillRule::Alternate;
    for (size_t k = 0; k < count; ++k) {
        uint8_t kind = types[k] & 0x07;
        if (kind == 0 || out.empty()) {
            out.moveTo(pts[k]);
        } else if (kind == 3 && k + 2 < count) {
            out.cubicTo(pts[k], pts[k + 1], pts[k + 2]);
            k += 2;
        } else {
            out.lineTo(pts[k]);
        }
        if (types[std::min<size_t>(k, count - 1)] & 0x80) out.close();
    }
    return true;
}

std::optional<Region> EmfPlusPlayer::deviceRegion(const Path& worldPath, FillRule rule) const
{
    return Region::fromPath(transformed(worldPath, toDevice()), rule, dc_.universe(), dc_.maxClipRects());
}

std::optional<Region> EmfPlusPlayer::regionNode(std::span<const uint8_t> bytes, size_t& at, int depth)
{
    Data d{bytes};
    if (depth > 64 || !d.has(at, 4)) return std::nullopt;
    uint32_t type = d.u32(at);
    at += 4;
    size_t most = dc_.maxClipRects();
    switch (type) {
    case 0x10000000:  // a rectangle
        if (!d.has(at, 16)) return std::nullopt;
        at += 16;
        return deviceRegion(rectPath(d.rectF(at - 16)), FillRule::Alternate);
    case 0x10000001: {  // a path
        if (!d.has(at, 4) || !d.has(at + 4, d.u32(at))) return std::nullopt;
        Path p;
        FillRule rule;
        auto data = bytes.subspan(at + 4, d.u32(at));
        at += 4 + data.size();
        if (!path(data, p, rule) || !spend(p.points.size())) return std::nullopt;
        return deviceRegion(p, rule);
    }
    case 0x10000002: return Region();
    case 0x10000003: return Region(dc_.universe());
    case 1: case 2: case 3: case 4: case 5: {
        auto left = regionNode(bytes, at, depth + 1);
        if (!left) return std::nullopt;
        auto right = regionNode(bytes, at, depth + 1);
        if (!right) return std::nullopt;
        switch (type) {
        case 1: return Region::combine(*left, *right, Region::Op::And, most);
        case 2: return Region::combine(*left, *right, Region::Op::Or, most);
        case 3: return Region::combine(*left, *right, Region::Op::Xor, most);
        case 4: return Region::combine(*left, *right, Region::Op::Diff, most);
        default: return Region::combine(*right, *left, Region::Op::Diff, most);
        }
    }
    default: return std::nullopt;
    }
}

std::optional<Region> EmfPlusPlayer::region(std::span<const uint8_t> bytes)
{
    size_t at = 8;  // version and node count
    if (bytes.size() < at) return std::nullopt;
    return regionNode(bytes, at, 0);
}

void EmfPlusPlayer::clip(const Region& r, uint32_t mode)
{
    switch (mode) {
    case 0: dc_.combineClip(r, RGN_COPY); break;
    case 1: dc_.combineClip(r, RGN_AND); break;
    case 2: dc_.combineClip(r, RGN_OR); break;
    case 3: dc_.combineClip(r, RGN_XOR); break;
    case 4: dc_.combineClip(r, RGN_DIFF); break;
    case 5: {  // what the new region holds outside the clip
        Region current = dc_.state.clip ? *dc_.state.clip : Region(dc_.universe());
        if (auto c = Region::combine(r, current, Region::Op::Diff, dc_.maxClipRects())) dc_.state.clip = *c;
        break;
    }
    default: break;
    }
}

// ---- drawing ----------------------------------------------------------------

void EmfPlusPlayer::fill(const Path& worldPath, const Brush& brush, FillRule rule)
{
    if (worldPath.empty() || !spend(worldPath.points.size())) return;
    fillDevice(transformed(worldPath, toDevice()), brush, rule);
}

void EmfPlusPlayer::fillDevice(const Path& devicePath, const Brush& brush, FillRule rule)
{
    Pen none;
    none.style = Pen::None;
    dc_.canvas().drawPath(devicePath, none, brush, rule);
}

void EmfPlusPlayer::stroke(const Path& worldPath, const Pen& pen)
{
    if (worldPath.empty() || !spend(worldPath.points.size())) return;
    Brush none;
    none.style = Brush::Null;
    dc_.canvas().drawPath(transformed(worldPath, toDevice()), pen, none, FillRule::Winding);
}

bool EmfPlusPlayer::font(uint32_t id, Font& out) const
{
    const Object* o = find(id, FontObject);
    if (!o) return false;
    Data d{o->data};
    if (!d.has(0, 24)) return false;
    double em = d.f(4);
    uint32_t unit = d.u32(8);
    int32_t style = d.i32(12);
    uint32_t length = d.u32(20);
    if (!d.has(24, uint64_t(length) * 2)) return false;
    std::u16string name;
    for (uint32_t k = 0; k < std::min<uint32_t>(length, 64); ++k) name.push_back(char16_t(d.u16(24 + 2 * k)));
    out = Font{};
    out.face = utf16ToUtf8(name);
    // Em units in world units, then on to the device.
    double world = unit == 0 ? em : em * unitScale(unit) / (unitScale(state_->pageUnit) * state_->pageScale);
    out.height = -std::abs(world * penScale());
    out.weight = (style & 1) ? 700 : 400;
    out.italic = style & 2;
    out.underline = style & 4;
    out.strikeOut = style & 8;
    PointF axis = toDevice().mapVector({1, 0});
    out.angle = -std::atan2(axis.y, axis.x) * 180 / kPi;
    return true;
}

bool EmfPlusPlayer::drawString(uint16_t flags, std::span<const uint8_t> bytes)
{
    Data d{bytes};
    if (!d.has(0, 28)) return false;
    uint32_t length = d.u32(8);
    RectF layout = d.rectF(12);
    if (!d.has(28, uint64_t(length) * 2)) return false;
    Font f;
    Brush b;
    if (!font(flags & 0xFF, f) || !brush(flags & kColorFlag, d.u32(0), b)) return false;
    uint32_t align = 0, lineAlign = 0, formatFlags = 0;
    if (const Object* o = find(d.u32(4), StringFormatObject); o && o->data.size() >= 20) {
        Data s{o->data};
        formatFlags = s.u32(4);
        align = s.u32(12);
        lineAlign = s.u32(16);
    }
    std::vector<std::u16string> lines(1);
    for (uint32_t k = 0; k < length; ++k) {
        char16_t c = char16_t(d.u16(28 + 2 * k));
        if (c == u'\n') {
            lines.emplace_back();
        } else if (c != u'\r') {
            lines.back().push_back(c);
        }
    }
    if (!spend(length)) return false;
    Affine dev = toDevice();
    double em = std::abs(f.height), lineHeight = em * 1.15;
    double deviceWidth = std::hypot(dev.a, dev.b) * layout.width();
    bool sized = layout.width() > 0 && layout.height() > 0;
    if (sized && !(formatFlags & 0x1000)) {
        // Words wrap at the layout rectangle's width, unless told not to;
        // a word longer than the width keeps a line of its own.
        std::vector<std::u16string> wrapped;
        for (const std::u16string& line : lines) {
            std::u16string current;
            size_t at = 0;
            while (at <= line.size()) {
                size_t end = line.find(u' ', at);
                if (end == std::u16string::npos) end = line.size();
                std::u16string word = line.substr(at, end - at);
                std::u16string tried = current.empty() ? word : current + u' ' + word;
                if (!current.empty() && dc_.canvas().measureText(tried, f) > deviceWidth) {
                    wrapped.push_back(current);
                    current = word;
                } else {
                    current = tried;
                }
                at = end + 1;
            }
            wrapped.push_back(current);
            if (wrapped.size() > 4096) break;
        }
        lines = std::move(wrapped);
    }
    // The layout rectangle clips, unless the format says not to.
    auto keep = dc_.state.clip;
    if (sized && !(formatFlags & 0x4000)) {
        if (auto r = deviceRegion(rectPath(layout), FillRule::Alternate)) dc_.combineClip(*r, RGN_AND);
    }
    double block = lineHeight * double(lines.size());
    double top = !sized || lineAlign == 0 ? 0 : lineAlign == 1 ? (std::hypot(dev.c, dev.d) * layout.height() - block) / 2
                                                               : std::hypot(dev.c, dev.d) * layout.height() - block;
    PointF corner = dev.map({layout.left, layout.top});
    PointF across = dev.mapVector({1, 0}), down = dev.mapVector({0, 1});
    double la = std::hypot(across.x, across.y), ld = std::hypot(down.x, down.y);
    if (la > 0) across = {across.x / la, across.y / la};
    if (ld > 0) down = {down.x / ld, down.y / ld};
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        TextRun run;
        run.text = lines[i];
        run.color = b.color;
        run.alpha = b.alpha;
        run.valign = TextRun::Top;
        double x = !sized || align == 0 ? 0 : align == 1 ? deviceWidth / 2 : deviceWidth;
        run.halign = !sized || align == 0 ? TextRun::Left : align == 1 ? TextRun::Center : TextRun::Right;
        double y = top + lineHeight * double(i);
        run.origin = {corner.x + across.x * x + down.x * y, corner.y + across.y * x + down.y * y};
        dc_.canvas().drawText(run, f);
    }
    dc_.state.clip = keep;
    return true;
}

bool EmfPlusPlayer::drawDriverString(uint16_t flags, std::span<const uint8_t> bytes)
{
    Data d{bytes};
    if (!d.has(0, 16)) return false;
    uint32_t options = d.u32(4), count = d.u32(12);
    if (!d.has(16, uint64_t(count) * 10) || !spend(count)) return false;
    // Without the lookup flag the codes are glyph numbers of the font's face.
    const bool glyphs = !(options & 0x1);
    Font f;
    Brush b;
    if (!font(flags & 0xFF, f) || !brush(flags & kColorFlag, d.u32(0), b)) return false;
    Affine dev = toDevice();
    if (d.u32(8) && d.has(16 + size_t(count) * 10, 24)) dev = d.matrix(16 + size_t(count) * 10).then(dev);
    const size_t positions = 16 + size_t(count) * 2;
    auto position = [&](uint32_t k) { return PointF{d.f(positions + 8 * k), d.f(positions + 8 * k + 4)}; };
    auto draw = [&](TextRun& run) {
        run.valign = TextRun::Baseline;
        run.color = b.color;
        run.alpha = b.alpha;
        run.glyphs = glyphs;
        if (!glyphs) {
            dc_.canvas().drawText(run, f);
            return true;
        }
        return dc_.canvas().drawGlyphs(run, f);
    };
    if (count == 0) return true;
    // One position and the rest by the font's advances, or the positions on
    // one level line: one run. Otherwise a run for each code.
    bool level = (options & 0x4) || (dev.b == 0 && dev.c == 0);
    for (uint32_t k = 1; k < count && level && !(options & 0x4); ++k) level = position(k).y == position(0).y;
    if (level) {
        TextRun run;
        for (uint32_t k = 0; k < count; ++k) run.text.push_back(char16_t(d.u16(16 + 2 * k)));
        run.origin = dev.map(position(0));
        if (!(options & 0x4)) {
            for (uint32_t k = 0; k + 1 < count; ++k) run.advances.push_back(dev.a * (position(k + 1).x - position(k).x));
            run.advances.push_back(count > 1 ? run.advances.back() : 0);
        }
        return draw(run);
    }
    for (uint32_t k = 0; k < count; ++k) {
        TextRun run;
        run.text.push_back(char16_t(d.u16(16 + 2 * k)));
        run.origin = dev.map(position(k));
        if (!draw(run)) return false;
    }
    return true;
}

std::shared_ptr<const Image> EmfPlusPlayer::image(uint32_t id)
{
    if (id >= objects_.size() || objects_[id].type != ImageObject) return nullptr;
    Object& o = objects_[id];
    if (!o.imageTried) {
        o.imageTried = true;
        o.image = decodeImage(o.data, 0);
    }
    return o.image;
}

std::shared_ptr<const Image> EmfPlusPlayer::decodeImage(std::span<const uint8_t> bytes, int depth)
{
    Data d{bytes};
    if (depth > 1 || !d.has(0, 28) || d.u32(4) != 1) return nullptr;  // bitmaps only
    int32_t width = d.i32(8), height = d.i32(12), stride = d.i32(16);
    uint32_t format = d.u32(20), kind = d.u32(24);
    auto out = std::make_shared<Image>();
    if (kind == 1) {  // PNG, JPEG, GIF, TIFF, BMP: read by the canvas
        if (!dc_.canvas().decodeImage(d.from(28), 64u << 20, *out) || !dc_.takePixels(uint64_t(out->width) * out->height))
            return nullptr;
        return out;
    }
    if (width <= 0 || height <= 0 || stride <= 0 || !dc_.takePixels(uint64_t(width) * uint64_t(height)))
        return nullptr;
    int bits = (format >> 8) & 0xFF;
    size_t at = 28;
    std::vector<uint32_t> palette;
    if (format & 0x00010000) {  // indexed: a palette first
        if (!d.has(at, 8)) return nullptr;
        uint64_t n = d.u32(at + 4);
        if (n > 256 || !d.has(at + 8, n * 4)) return nullptr;
        for (uint64_t k = 0; k < n; ++k) palette.push_back(d.u32(at + 8 + 4 * k));
        at += 8 + n * 4;
    }
    if (uint64_t(stride) * 8 < uint64_t(width) * bits || !d.has(at, uint64_t(stride) * uint64_t(height))) return nullptr;
    *out = makeImage(width, height);
    out->hasAlpha = format == 0x0026200A || format == 0x000E200B || format == 0x00061007 || !palette.empty();
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = d.b.data() + at + size_t(y) * size_t(stride);
        uint32_t* px = &out->pixels[size_t(y) * size_t(width)];
        for (int x = 0; x < width; ++x) {
            uint32_t c = 0xFF000000;
            switch (format) {
            case 0x00021808: c = 0xFF000000 | row[3 * x + 2] << 16 | row[3 * x + 1] << 8 | row[3 * x]; break;
            case 0x00022009: c = 0xFF000000 | (le32(row + 4 * x) & 0xFFFFFF); break;
            case 0x0026200A: c = le32(row + 4 * x); break;
            case 0x000E200B: {  // premultiplied
                uint32_t v = le32(row + 4 * x), a = v >> 24;
                auto un = [&](int shift) { return a ? std::min<uint32_t>(255, ((v >> shift) & 0xFF) * 255 / a) : 0; };
                c = a << 24 | un(16) << 16 | un(8) << 8 | un(0);
                break;
            }
            case 0x00021005:
            case 0x00061007: {
                uint32_t v = le16(row + 2 * x);
                c = ((format == 0x00061007 && !(v & 0x8000)) ? 0 : 0xFF000000) | rgbOf555(uint16_t(v));
                break;
            }
            case 0x00021006: {
                uint32_t v = le16(row + 2 * x);
                c = 0xFF000000 | (((v >> 11) & 31) << 3) << 16 | (((v >> 5) & 63) << 2) << 8 | ((v & 31) << 3);
                break;
            }
            default:
                if (!palette.empty() && (bits == 1 || bits == 4 || bits == 8)) {
                    size_t bit = size_t(x) * size_t(bits);
                    uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                    c = index < palette.size() ? palette[index] : 0;
                } else {
                    return nullptr;
                }
            }
            px[x] = c;
        }
    }
    return out;
}

bool EmfPlusPlayer::drawImage(uint16_t flags, std::span<const uint8_t> bytes, bool byPoints)
{
    Data d{bytes};
    if (!d.has(0, 24)) return false;
    RectF source = d.rectF(8);
    // Upper left, upper right and lower left of the destination.
    PointF corners[3];
    if (byPoints) {
        std::vector<PointF> pts;
        if (!d.has(24, 4) || d.u32(24) != 3 || !points(bytes, 28, 3, flags, pts)) return false;
        std::copy(pts.begin(), pts.end(), corners);
    } else {
        bool small = flags & kCompressed;
        if (!d.has(24, small ? 8 : 16)) return false;
        RectF dest = small ? d.rect16(24) : d.rectF(24);
        corners[0] = {dest.left, dest.top};
        corners[1] = {dest.right, dest.top};
        corners[2] = {dest.left, dest.bottom};
    }
    Affine dev = toDevice();
    const PointF p0 = dev.map(corners[0]), p1 = dev.map(corners[1]), p2 = dev.map(corners[2]);
    // A metafile is drawn upright in the box of its corners.
    if (auto nested = metafileImage(flags & 0xFF)) return drawMetafile(*nested, source, {p0.x, p0.y, p1.x, p2.y});
    auto picture = image(flags & 0xFF);
    if (!picture || !spend(uint64_t(picture->width) * uint64_t(picture->height))) return false;
    if (state_->sourceCopy && picture->hasAlpha) {
        // Copied with its opacity onto a screen that keeps none.
        auto opaque = std::make_shared<Image>(makeImage(picture->width, picture->height));
        const size_t n = size_t(picture->width) * size_t(picture->height);
        for (size_t k = 0; k < n; ++k) opaque->pixels[k] = picture->pixels[k] | 0xFF000000;
        picture = opaque;
    }
    if (p0.y == p1.y && p0.x == p2.x) {
        dc_.drawDeviceImage(*picture, source, {p0.x, p0.y, p1.x, p2.y}, 0x00CC0020);
        return true;
    }
    // Turned or sheared: the picture's source part fills the parallelogram of
    // its corners, as a pattern drawn once.
    if (source.width() == 0 || source.height() == 0) return true;
    const int left = int(std::clamp(std::floor(std::min(source.left, source.right)), 0.0, double(picture->width)));
    const int top = int(std::clamp(std::floor(std::min(source.top, source.bottom)), 0.0, double(picture->height)));
    const int right = int(std::clamp(std::ceil(std::max(source.left, source.right)), 0.0, double(picture->width)));
    const int bottom = int(std::clamp(std::ceil(std::max(source.top, source.bottom)), 0.0, double(picture->height)));
    if (left >= right || top >= bottom) return true;
    std::shared_ptr<const Image> part = picture;
    if (left > 0 || top > 0 || right < picture->width || bottom < picture->height) {
        auto cut = std::make_shared<Image>(makeImage(right - left, bottom - top));
        cut->hasAlpha = picture->hasAlpha;
        for (int y = top; y < bottom; ++y)
            std::copy_n(&picture->pixels[size_t(y) * size_t(picture->width) + size_t(left)], size_t(right - left),
                        &cut->pixels[size_t(y - top) * size_t(right - left)]);
        part = cut;
    }
    Brush b;
    b.style = Brush::Pattern;
    b.pattern = part;
    b.tiled = false;
    b.axisX = {(p1.x - p0.x) / source.width(), (p1.y - p0.y) / source.width()};
    b.axisY = {(p2.x - p0.x) / source.height(), (p2.y - p0.y) / source.height()};
    b.origin = {p0.x + (left - source.left) * b.axisX.x + (top - source.top) * b.axisY.x,
                p0.y + (left - source.left) * b.axisX.y + (top - source.top) * b.axisY.y};
    if (!std::isfinite(b.origin.x) || !std::isfinite(b.origin.y) || !(std::abs(b.axisX.x * b.axisY.y - b.axisX.y * b.axisY.x) > 1e-12))
        return true;
    Path frame;
    frame.moveTo(p0);
    frame.lineTo(p1);
    frame.lineTo({p1.x + p2.x - p0.x, p1.y + p2.y - p0.y});
    frame.lineTo(p2);
    frame.close();
    fillDevice(frame, b, FillRule::Winding);
    return true;
}

std::shared_ptr<const Metafile> EmfPlusPlayer::metafileImage(uint32_t id)
{
    if (id >= objects_.size() || objects_[id].type != ImageObject) return nullptr;
    Object& o = objects_[id];
    if (!o.metafileTried) {
        o.metafileTried = true;
        // Version, image type 2, then the metafile's type, size and bytes.
        Data d{o.data};
        if (d.has(0, 16) && d.u32(4) == 2 && d.has(16, d.u32(12))) {
            std::span<const uint8_t> bytes = d.b.subspan(16, d.u32(12));
            auto parsed = d.u32(8) == 1 ? parseStandardMetafile(bytes, 1000, 1000) : parseMetafile(bytes);
            if (parsed) o.metafile = std::make_shared<const Metafile>(std::move(parsed).value());
        }
    }
    return o.metafile;
}

bool EmfPlusPlayer::drawMetafile(const Metafile& picture, const RectF& source, const RectF& target)
{
    const double width = std::abs(double(picture.width())), height = std::abs(double(picture.height()));
    if (tNesting >= kMaxNesting || width == 0 || height == 0 || source.width() == 0 || source.height() == 0) return false;
    // The source rectangle is in the picture's pixels: the whole picture lands around the target.
    const double sx = target.width() / source.width(), sy = target.height() / source.height();
    const RectF whole{target.left - source.left * sx, target.top - source.top * sy,
                      target.left + (width - source.left) * sx, target.top + (height - source.top) * sy};
    const IntRect box = coveringPixels(std::min(target.left, target.right), std::min(target.top, target.bottom),
                                       std::max(target.left, target.right), std::max(target.top, target.bottom))
                            .intersected(dc_.universe());
    if (box.empty()) return true;
    const uint64_t pixels = uint64_t(box.right - box.left) * uint64_t(box.bottom - box.top);
    if (!spend(16 * uint64_t(picture.bytes().size()) + pixels)) return false;
    Region shown(box);
    if (dc_.state.clip) {
        auto both = Region::combine(shown, *dc_.state.clip, Region::Op::And, dc_.maxClipRects());
        if (!both) return false;
        shown = *both;
    }
    if (shown.empty()) return true;
    struct Nesting {
        Nesting() { ++tNesting; }
        ~Nesting() { --tNesting; }
    } nesting;
    {
        ClippedCanvas canvas(dc_.canvas(), shown, dc_.maxClipRects());
        playMetafile(picture, canvas, whole, dc_.stats());
    }
    dc_.canvasClipChanged();
    dc_.canvas().setAntialiasing(state_->antialias);
    return true;
}

}  // namespace formats::detail
