// The objects of EMF+ records: brushes (solid, hatched, textures, linear and
// path gradients), pens, paths, regions and fonts, read from their bytes.
#include <algorithm>
#include <cmath>

#include "formats/metafile/emfplus/EmfPlusData.h"
#include "formats/metafile/emfplus/PathGradient.h"
#include "formats/metafile/gdi/Region.h"

namespace formats::detail {

using namespace emfplus;

namespace {

// An EmfPlusBlendColors or EmfPlusBlendFactors object at `at`: a count, that
// many positions, then a 32-bit value for each. Sorted by position; none when
// it does not fit.
std::optional<std::vector<std::pair<double, uint32_t>>> blendAt(const Data& d, size_t at)
{
    // The count alone takes four bytes, and without them there is no blend.
    if (!d.has(at, 4)) return std::nullopt;
    const uint64_t n = d.u32(at);
    // The size check runs in 64 bits, so a huge count cannot wrap. Positions come first, then the
    // values. With n = 2, the positions sit 4 and 8 bytes past `at` and the values 12 and 16 bytes
    // past it.
    if (!d.has(at + 4, n * 8)) return std::nullopt;
    std::vector<std::pair<double, uint32_t>> out;
    for (uint64_t k = 0; k < n; ++k) out.emplace_back(d.f(at + 4 + 4 * size_t(k)), d.u32(at + 4 + 4 * size_t(n + k)));
    // A stable sort keeps entries with equal positions in the order the file gives them.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

}  // namespace

Outcome EmfPlusPlayer::object(uint16_t flags, std::span<const uint8_t> data)
{
    // The slot comes from the low six bits of the flags, so ids run from 0 to 63.
    Object& o = objects_[flags & 0x3F];
    uint8_t type = (flags >> 8) & 0x7F;  // the object type, in the high byte below C
    if (flags & kContinued) {
        // The first part names the whole size; the parts follow in records of their own.
        if (data.size() < 4) return Outcome::Broken;
        // Every part of a continued object starts with the total size of the whole object,
        // followed by that part's bytes.
        uint32_t total = le32(data.data());
        std::span<const uint8_t> part = data.subspan(4);
        // A part starts a new object when the type or the total differs from what the slot is
        // collecting, or when the slot already holds the full total. Otherwise it is appended.
        bool fresh = o.type != type || o.expected != total || o.data.size() >= total;
        if (fresh) {
            // The total is checked only when a new object starts, and it may not exceed the file
            // size.
            if (total > fileSize_) return Outcome::Broken;
            o = Object{};
            o.type = type;
            o.expected = total;
        }
        // Only what is still missing is taken. For example, with a total of 100, 60 bytes already
        // held and a 50-byte part, 40 bytes are kept. The fresh test above keeps the subtraction
        // from going negative.
        size_t take = std::min<size_t>(part.size(), total - o.data.size());
        o.data.insert(o.data.end(), part.begin(), part.begin() + take);
        // The bytes have changed, so any path or region cached from them must be rebuilt on next
        // use.
        o.regionMade = o.pathTried = false;
        return Outcome::Played;
    }
    // Each object holds bytes of its own records: all of them, no more than the file.
    o = Object{};
    o.type = type;
    o.data.assign(data.begin(), data.end());
    return Outcome::Played;
}

const EmfPlusPlayer::Object* EmfPlusPlayer::find(uint32_t id, uint8_t type) const
{
    // A slot that is out of range, of another type or still empty all read as absent. Callers
    // treat that as a broken record.
    if (id >= objects_.size() || objects_[id].type != type || objects_[id].data.empty()) return nullptr;
    return &objects_[id];
}

Outcome EmfPlusPlayer::brush(uint16_t flags, uint32_t id, Brush& out)
{
    // With the colour flag set, the id is itself the ARGB colour rather than an object slot.
    if (flags & kColorFlag) {
        out = solid(id);
    } else {
        const Object* o = find(id, ObjectTypeBrush);
        if (!o) return Outcome::Broken;
        if (Outcome read = brushFromData(o->data, out, 0); read != Outcome::Played) return read;
    }
    // Source-copy compositing draws both brush colours fully opaque, whatever alpha they carry.
    if (state_->sourceCopy) out.alpha = out.alpha2 = 255;
    return Outcome::Played;
}

Outcome EmfPlusPlayer::brushFromData(std::span<const uint8_t> bytes, Brush& out, int depth)
{
    Data d{bytes};
    // The first eight bytes hold a version word and then the brush type at offset 4.
    if (!d.has(0, 8)) return Outcome::Broken;
    uint32_t type = d.u32(4);
    switch (type) {
    case BrushTypeSolidColor:
        if (!d.has(8, 4)) return Outcome::Broken;
        out = solid(d.u32(8));
        return Outcome::Played;
    case BrushTypeHatchFill: {
        // The hatch style, foreground and background colours sit at offsets 8, 12 and 16.
        if (!d.has(8, 12)) return Outcome::Broken;
        uint32_t style = d.u32(8), fore = d.u32(12), back = d.u32(16);
        out = solid(fore);
        out.style = Brush::Hatched;
        // The hatch background is painted only when its alpha is nonzero.
        out.opaque = alphaOf(back) != 0;
        out.background = rgbOf(back);
        static constexpr int8_t kHatch[53] = {
            0, 1, 2, 3, 4, 5, -5, -10, -20, -25, -30, -40, -50, -60, -70, -75, -80, -90,  // percentages
            2, 3, 2, 3, 2, 3, 1, 0, 1, 0, 1, 0, 2, 3, 0, 1, -20, -30, -50, -50, -50, -50, -50, -50, -50,
            4, 5, -50, -50, -50, 4, -50, -50, 5, 5};
        // Styles past the end of the table are treated like a -50 entry. A negative entry is a mix
        // percentage; any other entry names a hatch directly.
        int8_t h = style < 53 ? kHatch[style] : -50;
        if (h < 0) {
            // A fine pattern: seen from a cell's distance, its mean colour.
            out = solid(fore);
            // The factor is minus the entry over 100, so an entry of -20 passes 0.2 to mixArgb.
            out.color = rgbOf(mixArgb(back, fore, -h / 100.0));
        } else {
            out.hatch = Brush::Hatch(h);
        }
        return Outcome::Played;
    }
    case BrushTypeTextureFill: {
        if (!d.has(8, 8)) return Outcome::Broken;
        // A texture nested in another brush or image (depth above zero) is not played, which
        // bounds recursion through decodeImage.
        if (depth > 0) return Outcome::NotPlayed;
        const bool transform = d.u32(8) & BrushDataTransform;
        // The optional 24-byte matrix sits at offset 16. The image follows at 40 when the matrix
        // is present, and at 16 when it is not.
        if (transform && !d.has(16, 24)) return Outcome::Broken;
        std::shared_ptr<const Image> picture;
        if (Outcome read = decodeImage(d.from(transform ? 40 : 16), depth + 1, picture); read != Outcome::Played)
            return read;
        // A picture's pixel is a world unit, and the brush's matrix acts first;
        // one that flattens the picture shows nothing of it.
        Affine dev = (transform ? d.matrix(16) : Affine{}).then(toDevice());
        // A non-finite matrix, or one whose determinant is almost zero, gives NotPlayed rather
        // than a degenerate pattern.
        if (!dev.finite() || !(std::abs(dev.det()) > 1e-12)) return Outcome::NotPlayed;
        out = Brush{};
        out.style = Brush::Pattern;
        out.pattern = picture;
        // The origin and the two axes give where the picture's pixel (0,0) and its unit steps land
        // on the device.
        out.origin = dev.map({0, 0});
        out.axisX = dev.mapVector({1, 0});
        out.axisY = dev.mapVector({0, 1});
        // The wrap mode sits at offset 12, and every mode except clamp tiles the picture.
        out.tiled = d.u32(12) != WrapModeClamp;
        return Outcome::Played;
    }
    case BrushTypePathGradient: return pathGradient(bytes, out);
    case BrushTypeLinearGradient: {  // across its rectangle
        // Flags, wrap, the rectangle at 16 and the two colours at 32 and 36 all lie inside the
        // first 48 bytes. Optional data starts at offset 48.
        if (!d.has(8, 40)) return Outcome::Broken;
        const uint32_t flags = d.u32(8), wrap = d.u32(12);
        RectF r = d.rectF(16);
        Affine m;
        size_t at = 48;
        if (flags & BrushDataTransform) {
            if (!d.has(at, 24)) return Outcome::Broken;
            m = d.matrix(at);
            at += 24;
        }
        Affine dev = m.then(toDevice());
        out = solid(d.u32(32));
        out.style = Brush::Linear;
        // The gradient runs along the rectangle's top edge, from left to right, after mapping to
        // the device.
        out.origin = dev.map({r.left, r.top});
        out.end = dev.map({r.right, r.top});
        out.color2 = rgbOf(d.u32(36));
        out.alpha2 = alphaOf(d.u32(36));
        // Only the two modes that flip along x make the gradient reflect.
        out.reflect = wrap == WrapModeTileFlipX || wrap == WrapModeTileFlipXY;
        // Preset colours, or blend factors between the two colours, along the gradient.
        if (flags & (BrushDataPresetColors | BrushDataBlendFactorsH)) {
            auto blend = blendAt(d, at);
            if (!blend) return Outcome::Broken;
            // More than 4096 entries are not played.
            if (blend->size() > 4096) return Outcome::NotPlayed;
            auto stops = std::make_shared<std::vector<std::pair<double, uint32_t>>>();
            const uint32_t from = d.u32(32), to = d.u32(36);
            for (auto [position, value] : *blend) {
                // For blend factors, the 32-bit value is read as a float and clamped to [0, 1].
                // For preset colours the same value is used as ARGB.
                const double factor = std::clamp(finiteFloat(value), 0.0, 1.0);
                stops->emplace_back(position, (flags & BrushDataPresetColors) ? value : mixArgb(from, to, factor));
            }
            // An empty blend leaves `stops` unset, so the plain two-colour gradient applies.
            if (!stops->empty()) out.stops = std::move(stops);
        }
        return Outcome::Played;
    }
    default: return Outcome::Broken;
    }
}

Outcome EmfPlusPlayer::pathGradient(std::span<const uint8_t> bytes, Brush& out)
{
    Data d{bytes};
    // Offsets 8 to 31 hold the flags, the wrap mode, the centre colour at 16, the centre point at
    // 20 and 24, and the surround colour count at 28.
    if (!d.has(8, 24)) return Outcome::Broken;
    const uint32_t flags = d.u32(8), wrap = d.u32(12);
    const uint64_t count = d.u32(28);
    // The surround colours, four bytes each, start at offset 32.
    if (!d.has(32, count * 4)) return Outcome::Broken;
    const Affine world = toDevice();
    // Files fill with one gradient many times: each is rendered once for a transform.
    for (const Gradient& g : gradients_) {
        // A cache hit needs the same bytes and the same device transform, and it returns the brush
        // rendered earlier without rendering again.
        if (g.dev == world && std::equal(g.data.begin(), g.data.end(), bytes.begin(), bytes.end())) {
            out = g.brush;
            return Outcome::Played;
        }
    }
    std::vector<uint32_t> surround;
    for (uint64_t k = 0; k < count; ++k) surround.push_back(d.u32(32 + 4 * size_t(k)));
    // With no surround colours, the centre colour stands in for the boundary.
    if (surround.empty()) surround.push_back(d.u32(16));
    size_t at = 32 + size_t(count) * 4;
    Path boundary;
    if (flags & BrushDataPath) {
        // The boundary path is a four-byte size followed by that many bytes of path data.
        if (!d.has(at, 4) || !d.has(at + 4, d.u32(at))) return Outcome::Broken;
        FillRule rule;
        if (Outcome read = path(d.b.subspan(at + 4, d.u32(at)), boundary, rule); read != Outcome::Played) return read;
        at += 4 + d.u32(at);
    } else {  // a polygon
        std::vector<PointF> corners;
        // A polygon boundary is a point count followed by uncompressed points. Passing flags of 0
        // to points() means 8 bytes per point, which the next line skips.
        if (!d.has(at, 4) || !points(bytes, at + 4, d.u32(at), 0, corners) || corners.empty()) return Outcome::Broken;
        at += 4 + size_t(d.u32(at)) * 8;
        boundary.moveTo(corners[0]);
        for (size_t k = 1; k < corners.size(); ++k) boundary.lineTo(corners[k]);
        boundary.close();
    }
    Affine dev = world;
    if (flags & BrushDataTransform) {
        if (!d.has(at, 24)) return Outcome::Broken;
        dev = d.matrix(at).then(world);
        at += 24;
        // Only the composed matrix is checked here; the plain world transform is used unchecked.
        if (!dev.finite()) return Outcome::NotPlayed;
    }
    // Each boundary point costs one unit of the work budget.
    if (!spend(boundary.points.size())) return Outcome::NotPlayed;
    PathGradient g;
    g.centre = dev.map({d.f(20), d.f(24)});
    g.centreColor = d.u32(16);
    // The boundary is handed over in device coordinates, and the centre was mapped by the same
    // matrix.
    g.setBoundary(transformed(boundary, dev), surround);
    // Preset colours, or blend factors, from the boundary to the centre.
    if (flags & (BrushDataPresetColors | BrushDataBlendFactorsH)) {
        auto blend = blendAt(d, at);
        if (!blend) return Outcome::Broken;
        if (flags & BrushDataPresetColors)
            g.stops = std::move(*blend);
        else
            for (auto [position, value] : *blend) g.blend.emplace_back(position, finiteFloat(value));
    }
    // An empty boundary left after setBoundary counts as broken, even when the blend was read.
    if (g.boundary.empty()) return Outcome::Broken;

    // Rendered over the destination's share of the boundary.
    const RectF box = boxOf(g.boundary);
    // The covering pixel rectangle of the boundary is cut to the device's universe, and only that
    // share gets rendered.
    const IntRect whole = coveringPixels(box.left, box.top, box.right, box.bottom);
    const IntRect area = whole.intersected(dc_.universe());
    out = Brush{};
    // When nothing is visible the brush is Null, and it is still cached below.
    out.style = Brush::Null;
    if (!area.empty()) {
        // A gradient is smooth: past a million pixels it is rendered coarser and stretched.
        constexpr uint64_t kFinest = 1u << 20;
        const int64_t width = int64_t(area.right) - area.left, height = int64_t(area.bottom) - area.top;
        const uint64_t wholePixels = uint64_t(width) * uint64_t(height);
        // The step shrinks both sides by the same factor so that the pixel count drops to about a
        // million or less. For example, 3000 × 1000 = 3,000,000 pixels; divided by 1,048,576 that
        // is 2.86, whose square root is 1.69, so the step is 2 and 1500 × 500 pixels are rendered.
        const int64_t step = wholePixels > kFinest ? int64_t(std::ceil(std::sqrt(double(wholePixels) / kFinest))) : 1;
        if (step > 1) {
            // Points are scaled towards the area's top-left corner, so the coarse image starts at
            // the same pixel as the full one.
            auto shrink = [&](PointF p) {
                return PointF{area.left + (p.x - area.left) / double(step), area.top + (p.y - area.top) / double(step)};
            };
            for (PointF& p : g.boundary) p = shrink(p);
            g.centre = shrink(g.centre);
        }
        // Each side is rounded up, so a 1001-pixel width at step 2 renders 501 columns.
        const IntRect rendered{area.left, area.top, int32_t(area.left + (width + step - 1) / step),
                               int32_t(area.top + (height + step - 1) / step)};
        const uint64_t pixels = uint64_t(rendered.right - rendered.left) * uint64_t(rendered.bottom - rendered.top);
        // The pixels are charged both to the player's work budget and to the device context's
        // pixel budget.
        if (!spend(pixels) || !dc_.takePixels(pixels)) return Outcome::NotPlayed;
        out.style = Brush::Pattern;
        out.pattern = std::make_shared<Image>(renderPathGradient(g, rendered, pixels));
        out.origin = {double(area.left), double(area.top)};
        // The axes stretch each rendered pixel back over `step` device pixels.
        out.axisX = {double(step), 0};
        out.axisY = {0, double(step)};
        // Tiled as the whole boundary repeats; clamped, or cut by the destination, once.
        out.tiled = wrap != WrapModeClamp && step == 1 && area.left == whole.left && area.top == whole.top &&
                    area.right == whole.right && area.bottom == whole.bottom;
    }
    // The cache holds at most four gradients, and the oldest is dropped first.
    if (gradients_.size() >= 4) gradients_.erase(gradients_.begin());
    gradients_.push_back({std::vector<uint8_t>(bytes.begin(), bytes.end()), world, out});
    return Outcome::Played;
}

Outcome EmfPlusPlayer::pen(uint32_t id, Pen& out, Brush& fill)
{
    const Object* o = find(id, ObjectTypePen);
    if (!o) return Outcome::Broken;
    Data d{o->data};
    // The pen's flags sit at offset 8 and its width, a float, at offset 16. Optional fields start
    // at offset 20.
    if (!d.has(0, 20)) return Outcome::Broken;
    uint32_t flags = d.u32(8);
    double width = d.f(16);
    size_t at = 20;
    int32_t startCap = 0, join = 0, style = 0;
    std::vector<double> dashes;
    // `field` returns where an optional field begins, 0 when its flag is clear, or -1 when it does
    // not fit. Fields come in a fixed order, so each present field moves `at` forward even when
    // its value is not used. Offset 0 never marks a real field, because `at` starts at 20.
    auto field = [&](uint32_t bit, size_t size) {
        if (!(flags & bit)) return size_t(0);
        if (!d.has(at, size)) return size_t(-1);
        size_t here = at;
        at += size;
        return here;
    };
    constexpr auto broken = Outcome::Broken;
    // The pen's own matrix is only stepped over, not applied.
    if (field(PenDataTransform, 24) == size_t(-1)) return broken;
    if (size_t f = field(PenDataStartCap, 4); f == size_t(-1)) return broken; else if (f) startCap = d.i32(f);
    if (field(PenDataEndCap, 4) == size_t(-1)) return broken;
    if (size_t f = field(PenDataJoin, 4); f == size_t(-1)) return broken; else if (f) join = d.i32(f);
    if (field(PenDataMiterLimit, 4) == size_t(-1)) return broken;
    if (size_t f = field(PenDataLineStyle, 4); f == size_t(-1)) return broken; else if (f) style = d.i32(f);
    if (field(PenDataDashedLineCap, 4) == size_t(-1) || field(PenDataDashedLineOffset, 4) == size_t(-1)) return broken;
    if (flags & PenDataDashedLine) {
        if (!d.has(at, 4)) return broken;
        uint64_t n = d.u32(at);
        if (!d.has(at + 4, n * 4)) return broken;
        // At most 64 dash lengths are kept, but all n are stepped over so the fields after them
        // stay aligned.
        for (uint64_t k = 0; k < std::min<uint64_t>(n, 64); ++k) dashes.push_back(d.f(at + 4 + 4 * k));
        at += 4 + n * 4;
    }
    if (field(PenDataNonCenter, 4) == size_t(-1)) return broken;
    // A compound line's count is in floats of four bytes each, while a custom cap's count is in
    // bytes.
    for (uint32_t bit : {PenDataCompoundLine, PenDataCustomStartCap, PenDataCustomEndCap}) {
        if (!(flags & bit)) continue;
        if (!d.has(at, 4)) return broken;
        uint64_t n = d.u32(at) * (bit == PenDataCompoundLine ? 4ull : 1ull);
        if (!d.has(at + 4, n)) return broken;
        at += 4 + n;
    }
    // The pen's brush follows all the optional data, and its colour and alpha become the pen's.
    if (Outcome read = brushFromData(d.from(at), fill, 0); read != Outcome::Played) return read;
    if (state_->sourceCopy) fill.alpha = fill.alpha2 = 255;
    out = Pen{};
    out.color = fill.color;
    out.alpha = fill.alpha;
    // The width scales by the square root of the device matrix's determinant, which is the mean
    // scale of the two axes.
    out.width = width * penScale();
    // Only the start cap decides the cap. Any other value than round or square gives a flat cap.
    out.cap = startCap == LineCapTypeRound ? Pen::RoundCap : startCap == LineCapTypeSquare ? Pen::SquareCap : Pen::FlatCap;
    out.join = join == LineJoinTypeBevel ? Pen::BevelJoin : join == LineJoinTypeRound ? Pen::RoundJoin : Pen::MiterJoin;
    switch (style) {
    // A dash pattern is a list of lengths, alternating between dash and gap.
    case LineStyleDash: out.dashes = {3, 1}; break;
    case LineStyleDot: out.dashes = {1, 1}; break;
    case LineStyleDashDot: out.dashes = {3, 1, 1, 1}; break;
    case LineStyleDashDotDot: out.dashes = {3, 1, 1, 1, 1, 1}; break;
    case LineStyleCustom: out.dashes = dashes; break;
    default: break;
    }
    return Outcome::Played;
}

Outcome EmfPlusPlayer::path(std::span<const uint8_t> bytes, Path& out, FillRule& rule) const
{
    Data d{bytes};
    // The point count sits at offset 4 and the 16-bit flags at offset 8. Points begin at offset
    // 12.
    if (!d.has(0, 12)) return Outcome::Broken;
    uint32_t count = d.u32(4);
    uint16_t flags = d.u16(8);
    std::vector<PointF> pts;
    if (!points(bytes, 12, count, flags, pts)) return Outcome::Broken;
    // Where the types start: after the points, which are variable in length when relative.
    size_t at = 12;
    if (flags & kRelative) {
        // Each relative coordinate takes two bytes when its first byte has the high bit set and
        // one byte otherwise, and there are two coordinates per point.
        for (uint32_t k = 0; k < count * 2; ++k) at += (d.b[at] & 0x80) ? 2 : 1;  // as points() reads them
    } else {
        // Compressed points take 4 bytes each (two 16-bit values) and plain points 8 bytes (two
        // floats).
        at += size_t(count) * ((flags & kCompressed) ? 4 : 8);
    }
    std::vector<uint8_t> types;
    if (flags & kRunLength) {
        // Run-length types come in pairs of a run count and a type. The last run is cut to the
        // points still missing.
        while (types.size() < count) {
            if (!d.has(at, 2)) return Outcome::Broken;
            uint8_t run = d.b[at] & kRunCountMask, type = d.b[at + 1];
            types.insert(types.end(), std::min<size_t>(run, count - types.size()), type);
            at += 2;
            // A zero run would never fill `types`, so it counts as broken.
            if (run == 0) return Outcome::Broken;
        }
    } else {
        // Without run-length encoding, there is one type byte per point.
        if (!d.has(at, count)) return Outcome::Broken;
        types.assign(d.b.begin() + at, d.b.begin() + at + count);
    }
    out.clear();
    rule = FillRule::Alternate;
    for (size_t k = 0; k < count; ++k) {
        uint8_t kind = types[k] & kPathPointTypeMask;
        // A subpath opens on an explicit start point, and also on the first point whatever its
        // type.
        if (kind == PathPointTypeStart || out.empty()) {
            out.moveTo(pts[k]);
        } else if (kind == PathPointTypeBezier && k + 2 < count) {
            out.cubicTo(pts[k], pts[k + 1], pts[k + 2]);
            k += 2;
        } else {
            out.lineTo(pts[k]);
        }
        // The close flag is read from the last point the segment consumed, so a Bezier closes on
        // its third point.
        if (types[std::min<size_t>(k, count - 1)] & PathPointTypeCloseSubpath) out.close();
    }
    return Outcome::Played;
}

Outcome EmfPlusPlayer::regionNode(std::span<const uint8_t> bytes, size_t& at, int depth, Region& out)
{
    Data d{bytes};
    // A tree's work counts against the file's share as it costs: a node 32,
    // a rectangle or a path also what making its pixels costs (regionWork),
    // a path too what filling it would, and a combination 8 for each
    // rectangle of its two operands.
    if (!d.has(at, 4)) return Outcome::Broken;
    // Nesting deeper than 64 levels, or a spent budget, gives NotPlayed.
    if (depth > 64 || !spend(32)) return Outcome::NotPlayed;
    uint32_t type = d.u32(at);
    at += 4;
    // `most` limits how many rectangles a combined region may hold.
    size_t most = dc_.maxClipRects();
    switch (type) {
    case RegionNodeDataTypeRect:
        if (!d.has(at, 16)) return Outcome::Broken;
        at += 16;
        // A rectangle node carries 16 bytes of RectF, which becomes a path in world coordinates
        // turned into device pixels.
        return deviceRegion(rectPath(d.rectF(at - 16)), FillRule::Alternate, out);
    case RegionNodeDataTypePath: {
        if (!d.has(at, 4) || !d.has(at + 4, d.u32(at))) return Outcome::Broken;
        Path p;
        FillRule rule;
        auto data = bytes.subspan(at + 4, d.u32(at));
        // The cursor moves past the path data before parsing, so the next node starts in the right
        // place.
        at += 4 + data.size();
        if (Outcome read = path(data, p, rule); read != Outcome::Played) return read;
        if (!spendOnPath(p, toDevice())) return Outcome::NotPlayed;
        return deviceRegion(p, rule, out);
    }
    case RegionNodeDataTypeEmpty: out = Region(); return Outcome::Played;
    case RegionNodeDataTypeInfinite: out = Region(dc_.universe()); return Outcome::Played;
    case RegionNodeDataTypeAnd: case RegionNodeDataTypeOr: case RegionNodeDataTypeXor: case RegionNodeDataTypeExclude:
    case RegionNodeDataTypeComplement: {
        Region left, right;
        // Both operands are read in turn from the same cursor, left first, then right.
        if (Outcome read = regionNode(bytes, at, depth + 1, left); read != Outcome::Played) return read;
        if (Outcome read = regionNode(bytes, at, depth + 1, right); read != Outcome::Played) return read;
        if (!spend(8 * (uint64_t(left.size()) + right.size()))) return Outcome::NotPlayed;
        std::optional<Region> combined;
        switch (type) {
        case RegionNodeDataTypeAnd: combined = Region::combine(left, right, Region::Op::And, most); break;
        case RegionNodeDataTypeOr: combined = Region::combine(left, right, Region::Op::Or, most); break;
        case RegionNodeDataTypeXor: combined = Region::combine(left, right, Region::Op::Xor, most); break;
        case RegionNodeDataTypeExclude: combined = Region::combine(left, right, Region::Op::Diff, most); break;
        // A complement keeps what the right operand holds outside the left.
        default: combined = Region::combine(right, left, Region::Op::Diff, most); break;  // complement
        }
        if (!combined) return Outcome::NotPlayed;  // too intricate for a clip
        out = std::move(*combined);
        return Outcome::Played;
    }
    default: return Outcome::Broken;
    }
}

Outcome EmfPlusPlayer::region(std::span<const uint8_t> bytes, Region& out)
{
    // The root node follows the 8-byte header, and the node count is not read.
    size_t at = 8;  // version and node count
    if (bytes.size() < at) return Outcome::Broken;
    return regionNode(bytes, at, 0, out);
}

Outcome EmfPlusPlayer::pathObject(uint32_t id, const Path*& out, FillRule& rule)
{
    if (!find(id, ObjectTypePath)) return Outcome::Broken;
    Object& o = objects_[id];
    // The path is parsed once for each version of the object's bytes. A failure is cached too, and
    // object() clears the flag whenever the bytes change.
    if (!o.pathTried) {
        o.pathTried = true;
        o.pathRead = path(o.data, o.path, o.pathRule);
    }
    rule = o.pathRule;
    out = &o.path;
    // `out` points at the cached path even when reading it failed, so callers must check the
    // outcome first.
    return o.pathRead;
}

Outcome EmfPlusPlayer::objectPixels(uint32_t id, uint8_t type, const Region*& out)
{
    FillRule rule;
    const Path* figures = nullptr;
    if (type == ObjectTypePath) {
        if (Outcome read = pathObject(id, figures, rule); read != Outcome::Played) return read;
    } else if (!find(id, type)) {
        return Outcome::Broken;
    }
    Object& o = objects_[id];
    const Affine at = toDevice();
    // The region is rebuilt when the device transform has changed since it was last made, because
    // it is held in device pixels.
    if (!o.regionMade || !(o.regionAt == at)) {
        if (figures)  // counted as a fill
            o.regionMadeAs = spendOnPath(*figures, at) ? deviceRegion(*figures, rule, o.region) : Outcome::NotPlayed;
        else
            o.regionMadeAs = region(o.data, o.region);
        o.regionAt = at;
        o.regionMade = true;
    }
    out = &o.region;
    return o.regionMadeAs;
}

Outcome EmfPlusPlayer::font(uint32_t id, Font& out) const
{
    const Object* o = find(id, ObjectTypeFont);
    if (!o) return Outcome::Broken;
    Data d{o->data};
    // The em size sits at offset 4, the unit at 8, the style at 12 and the name length at 20. The
    // UTF-16 name starts at offset 24.
    if (!d.has(0, 24)) return Outcome::Broken;
    double em = d.f(4);
    uint32_t unit = d.u32(8);
    int32_t style = d.i32(12);
    uint32_t length = d.u32(20);
    if (!d.has(24, uint64_t(length) * 2)) return Outcome::Broken;
    std::u16string name;
    // Only the first 64 UTF-16 units of the name are kept.
    for (uint32_t k = 0; k < std::min<uint32_t>(length, 64); ++k) name.push_back(char16_t(d.u16(24 + 2 * k)));
    out = Font{};
    out.face = utf16ToUtf8(name);
    // Em units in world units, then on to the device.
    double world = unit == UnitTypeWorld ? em : em * unitScale(unit) / (unitScale(state_->pageUnit) * state_->pageScale);
    // The height is always stored negative, whatever the sign of the scale.
    out.height = -std::abs(world * penScale());
    out.weight = (style & FontStyleBold) ? 700 : 400;
    out.italic = style & FontStyleItalic;
    out.underline = style & FontStyleUnderline;
    out.strikeOut = style & FontStyleStrikeout;
    PointF axis = toDevice().mapVector({1, 0});
    // The angle is the direction of the device x-axis in degrees, with the sign flipped. A world
    // rotated by 30° with y pointing down gives -30.
    out.angle = -std::atan2(axis.y, axis.x) * 180 / kPi;
    return Outcome::Played;
}

}  // namespace formats::detail
