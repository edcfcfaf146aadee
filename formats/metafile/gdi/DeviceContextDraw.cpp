// The device context: the path bracket, lines, shapes, region fills and gradients.
#include "formats/metafile/gdi/DeviceContext.h"

#include <algorithm>
#include <cmath>

#include "formats/metafile/gdi/DeviceContextHelpers.h"

namespace formats::detail {

// Corners are used as given, with no transform, so callers pass device coordinates.
Path rectPath(const RectF& r)
{
    Path p;
    p.moveTo({r.left, r.top});
    p.lineTo({r.right, r.top});
    p.lineTo({r.right, r.bottom});
    p.lineTo({r.left, r.bottom});
    p.close();
    return p;
}

// ---- the path bracket -----------------------------------------------------

void DeviceContext::beginPath()
{
    // Any earlier path is dropped. With figureOpen_ false, the next continued line first moves to
    // the current position.
    inPath_ = true;
    figureOpen_ = false;
    path_.clear();
}

void DeviceContext::abortPath()
{
    inPath_ = false;
    path_.clear();
}

void DeviceContext::closeFigure()
{
    // Only an open figure inside the bracket is closed; elsewhere the call does nothing.
    if (inPath_ && figureOpen_) {
        path_.close();
        figureOpen_ = false;
    }
}

// Draws whatever the bracket collected, filled and/or stroked as asked, and leaves the bracket.
void DeviceContext::fillPath(bool fill, bool stroke)
{
    // A missing EndPath is forgiven.
    inPath_ = false;
    if (!path_.empty()) drawMixed(path_, fill, stroke);
    path_.clear();
}

// A disabled pen or brush is swapped for a none style. Both take the mix from the current binary
// raster operation.
void DeviceContext::drawMixed(const Path& path, bool fill, bool stroke)
{
    Pen pen = stroke ? devicePen() : noPen();
    Brush brush = fill ? deviceBrush(state.brush) : noBrush();
    pen.mix = brush.mix = uint8_t(state.rop2);
    canvas().drawPath(path, pen, brush, state.fillRule);
}

// Inside a bracket, shapes join path_ and the fill and stroke flags are ignored. The source path
// is cleared in both cases, so scratch_ starts empty for the next shape.
void DeviceContext::emit(Path& path, bool fill, bool stroke)
{
    if (inPath_) {
        path_.append(path);
    } else if (!path.empty()) {
        drawMixed(path, fill, stroke);
    }
    path.clear();
}

// Lines that go on from the current position: inside the path bracket they
// continue its open figure, outside it they are a figure of their own,
// stroked when ended.
Path& DeviceContext::continueFigure()
{
    // Outside the bracket scratch_ is empty, so it always begins at the current position; inside,
    // a figure already open just goes on.
    Path& target = inPath_ ? path_ : scratch_;
    if (!inPath_ || !figureOpen_) target.moveTo(toDevice_.map(state.position));
    return target;
}

// Inside the bracket, the figure is marked open so the next continued call links on; outside,
// scratch_ is stroked only.
void DeviceContext::endContinuedFigure()
{
    if (inPath_)
        figureOpen_ = true;
    else
        emit(scratch_, false, true);
}

// Each point is mapped to device space. With startFigure false, the first point joins the current
// figure by a line.
void DeviceContext::appendPoints(Path& path, std::span<const PointF> points, bool startFigure)
{
    for (size_t i = 0; i < points.size(); ++i) {
        PointF p = toDevice_.map(points[i]);
        if (i == 0 && startFigure)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
}

// A logical rectangle, its corners mapped one by one: the world transform may turn it.
void DeviceContext::appendRect(Path& path, const RectF& logical)
{
    const RectF& r = logical;
    const PointF corners[4] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
    appendPoints(path, corners, true);
    path.close();
}

// Direction of increasing angle, on screen. Angles run counter-clockwise in
// logical space with y down; a mapping that mirrors turns that round.
bool DeviceContext::visualCounterClockwiseIsPositive() const { return toDevice_.det() >= 0; }

// Cubic pieces of at most a quarter turn along the ellipse
// (cx + rx cos t, cy - ry sin t), from t = start by sweep, in radians.
void DeviceContext::appendArc(Path& path, PointF center, double rx, double ry, double start, double sweep,
                       bool startFigure)
{
    // y is taken minus the sine, so in y-down logical space increasing t turns counter-clockwise.
    auto at = [&](double t) { return PointF{center.x + rx * std::cos(t), center.y - ry * std::sin(t)}; };
    auto tangent = [&](double t) { return PointF{-rx * std::sin(t), -ry * std::cos(t)}; };
    // Pieces = ceil(|sweep| / quarter turn), between 1 and 8; the 1e-9 keeps an exact quarter from
    // splitting into two. A full turn gives 4 pieces, and 3 radians give 2.
    int pieces = std::clamp(int(std::ceil(std::abs(sweep) / (kPi / 2) - 1e-9)), 1, 8);
    double step = sweep / pieces;
    // k = 4/3 tan(step/4) sets the control-point distance along the tangent for each cubic; for a
    // quarter turn k is about 0.5523.
    double k = 4.0 / 3.0 * std::tan(step / 4);
    // Without startFigure, a line joins the figure's current point to the arc start, which arcTo
    // and angleArc rely on.
    PointF first = toDevice_.map(at(start));
    if (startFigure)
        path.moveTo(first);
    else
        path.lineTo(first);
    for (int i = 0; i < pieces; ++i) {
        double t0 = start + step * i, t1 = t0 + step;
        PointF p0 = at(t0), p1 = at(t1), d0 = tangent(t0), d1 = tangent(t1);
        // Control points are built in logical space and mapped afterwards, so a skewing world
        // transform shears the whole ellipse.
        path.cubicTo(toDevice_.map({p0.x + k * d0.x, p0.y + k * d0.y}),
                     toDevice_.map({p1.x - k * d1.x, p1.y - k * d1.y}), toDevice_.map(p1));
    }
}

// ---- drawing --------------------------------------------------------------

void DeviceContext::moveTo(PointF p)
{
    // Outside the bracket, only the position moves. Inside, a new subpath starts and counts as an
    // open figure.
    state.position = p;
    if (inPath_) {
        path_.moveTo(toDevice_.map(p));
        figureOpen_ = true;
    }
}

void DeviceContext::lineTo(PointF p)
{
    continueFigure().lineTo(toDevice_.map(p));
    state.position = p;
    endContinuedFigure();
}

void DeviceContext::polyline(std::span<const PointF> points)
{
    // Fewer than two points draw nothing. The figure starts at the first point, not at the current
    // position, which is left unchanged.
    if (points.size() < 2) return;
    appendPoints(scratch_, points, true);
    emit(scratch_, false, true);
    // A later continued line inside the bracket then starts a fresh figure from the current
    // position.
    figureOpen_ = false;
}

void DeviceContext::polylineTo(std::span<const PointF> points)
{
    // The current position becomes the last point given.
    if (points.empty()) return;
    appendPoints(continueFigure(), points, false);
    state.position = points.back();
    endContinuedFigure();
}

void DeviceContext::polygon(std::span<const PointF> points)
{
    if (points.size() < 2) return;
    appendPoints(scratch_, points, true);
    scratch_.close();
    emit(scratch_, true, true);
    figureOpen_ = false;
}

// Counts are read in order. A count of 0 or 1 skips its points, and a count larger than the points
// left ends the loop, keeping the polygons already built. E.g. 7 points with counts {3, 1, 5}: one
// triangle, one point skipped, then a stop. With closed false, the figures are only stroked.
void DeviceContext::polyPolygon(std::span<const PointF> points, std::span<const uint32_t> counts, bool closed)
{
    size_t at = 0;
    for (uint32_t count : counts) {
        // Subtracting avoids overflow in at + count; at never passes points.size().
        if (count > points.size() - at) break;
        if (count >= 2) {
            appendPoints(scratch_, points.subspan(at, count), true);
            if (closed) scratch_.close();
        }
        at += count;
    }
    emit(scratch_, closed, true);
    figureOpen_ = false;
}

void DeviceContext::polyBezier(std::span<const PointF> points)
{
    // A start point plus whole triples is used; points after the last full triple are ignored.
    // E.g. 6 points give one cubic from points 0 to 3.
    if (points.size() < 4) return;
    scratch_.moveTo(toDevice_.map(points[0]));
    for (size_t i = 1; i + 2 < points.size(); i += 3)
        scratch_.cubicTo(toDevice_.map(points[i]), toDevice_.map(points[i + 1]), toDevice_.map(points[i + 2]));
    emit(scratch_, false, true);
    figureOpen_ = false;
}

void DeviceContext::polyBezierTo(std::span<const PointF> points)
{
    if (points.size() < 3) return;
    Path& target = continueFigure();
    size_t i = 0;
    for (; i + 2 < points.size(); i += 3)
        target.cubicTo(toDevice_.map(points[i]), toDevice_.map(points[i + 1]), toDevice_.map(points[i + 2]));
    // After the loop i is 3n, so points[i - 1] ends the last cubic; e.g. 5 points leave i = 3 and
    // the position at points[2].
    state.position = points[i - 1];
    endContinuedFigure();
}

void DeviceContext::polyDraw(std::span<const PointF> points, std::span<const uint8_t> types)
{
    // The close flag is a bit beside the segment kind; it is masked off to read the kind, then
    // tested on its own.
    enum : uint8_t { PT_CLOSEFIGURE = 1, PT_LINETO = 2, PT_BEZIERTO = 4, PT_MOVETO = 6 };
    Path& target = inPath_ ? path_ : scratch_;
    bool open = inPath_ && figureOpen_;
    PointF start = state.position;
    size_t n = std::min(points.size(), types.size());
    for (size_t i = 0; i < n; ++i) {
        uint8_t type = types[i] & ~PT_CLOSEFIGURE;
        if (type == PT_MOVETO) {
            target.moveTo(toDevice_.map(points[i]));
            open = true;
            start = points[i];
        } else {
            // A segment with no open figure starts from the current position.
            if (!open) {
                target.moveTo(toDevice_.map(state.position));
                open = true;
            }
            // A Bezier needs three points; with fewer left, the point is drawn as a line. Skipping
            // two puts the position and close flag on the end point.
            if (type == PT_BEZIERTO && i + 2 < n) {
                target.cubicTo(toDevice_.map(points[i]), toDevice_.map(points[i + 1]), toDevice_.map(points[i + 2]));
                i += 2;
            } else {
                target.lineTo(toDevice_.map(points[i]));
            }
        }
        state.position = points[i];
        if (types[i] & PT_CLOSEFIGURE) {
            target.close();
            open = false;
            // Closing returns the position to the figure's start: the last moveto point, or the
            // position on entry.
            state.position = start;
        }
    }
    // Inside the bracket the open state carries over to the next call; outside, the whole run is
    // stroked at once.
    if (inPath_)
        figureOpen_ = open;
    else
        emit(scratch_, false, true);
}

void DeviceContext::rectangle(RectF r)
{
    appendRect(scratch_, r);
    emit(scratch_, true, true);
    figureOpen_ = false;
}

// Radii are half the corner sizes, capped at half the rectangle; e.g. 100 by 40 with corners 30 by
// 60 gives rx 15, ry 20. A zero radius falls back to a plain rectangle.
void DeviceContext::roundRect(RectF r, double cornerWidth, double cornerHeight)
{
    r = normalized(r);
    double rx = std::min(std::abs(cornerWidth) / 2, r.width() / 2);
    double ry = std::min(std::abs(cornerHeight) / 2, r.height() / 2);
    if (rx <= 0 || ry <= 0) return rectangle(r);
    const double q = kPi / 2;
    // Four quarter arcs run clockwise on screen from top to right side, then bottom, left and
    // back; each later arc joins by a line, which draws the straight sides.
    appendArc(scratch_, {r.right - rx, r.top + ry}, rx, ry, q, -q, true);
    appendArc(scratch_, {r.right - rx, r.bottom - ry}, rx, ry, 0, -q, false);
    appendArc(scratch_, {r.left + rx, r.bottom - ry}, rx, ry, -q, -q, false);
    appendArc(scratch_, {r.left + rx, r.top + ry}, rx, ry, 2 * q, -q, false);
    scratch_.close();
    emit(scratch_, true, true);
    figureOpen_ = false;
}

void DeviceContext::ellipse(RectF r)
{
    PointF center{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    // A full turn from angle 0, the rightmost point, in four cubics. Absolute sizes accept a box
    // given in either order.
    appendArc(scratch_, center, std::abs(r.width()) / 2, std::abs(r.height()) / 2, 0, 2 * kPi, true);
    scratch_.close();
    emit(scratch_, true, true);
    figureOpen_ = false;
}

void DeviceContext::arc(RectF box, PointF startPoint, PointF endPoint, ArcKind kind)
{
    PointF center{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
    double rx = std::abs(box.width()) / 2, ry = std::abs(box.height()) / 2;
    // A flat box draws nothing, which also avoids dividing by zero below.
    if (rx == 0 || ry == 0) return;
    // The arc runs between the rays from the centre through the two points.
    double start = std::atan2(-(startPoint.y - center.y) / ry, (startPoint.x - center.x) / rx);
    double end = std::atan2(-(endPoint.y - center.y) / ry, (endPoint.x - center.x) / rx);
    // The turning sense flips with arcClockwise and again with a mirroring transform.
    bool positive = visualCounterClockwiseIsPositive() != state.arcClockwise;
    // The sweep is brought into (0, 2π], so equal end points give a full turn. E.g. start 0 and
    // end π/2 with the negative sense: 0 − π/2 becomes 3π/2, then −3π/2, the long way round.
    double sweep = positive ? end - start : start - end;
    while (sweep <= 1e-12) sweep += 2 * kPi;
    while (sweep > 2 * kPi + 1e-12) sweep -= 2 * kPi;
    if (!positive) sweep = -sweep;

    bool startFigure = true;
    // A pie begins at the centre, so the arc joins it by a line and closing adds the second
    // radius. A chord closes straight across its ends.
    if (kind == ArcKind::Pie) {
        appendPoints(scratch_, std::span<const PointF>(&center, 1), true);
        startFigure = false;
    } else if (kind == ArcKind::ArcTo) {
        // The arc joins the current figure by a line, and the position moves to the arc's end.
        appendArc(continueFigure(), center, rx, ry, start, sweep, false);
        state.position = {center.x + rx * std::cos(start + sweep), center.y - ry * std::sin(start + sweep)};
        endContinuedFigure();
        return;
    }
    appendArc(scratch_, center, rx, ry, start, sweep, startFigure);
    bool closed = kind != ArcKind::Arc;
    if (closed) scratch_.close();
    emit(scratch_, closed, true);
    figureOpen_ = false;
}

void DeviceContext::angleArc(PointF center, double radius, double startDegrees, double sweepDegrees)
{
    // Non-finite angles draw nothing. The sweep is capped at one turn either way, and the start is
    // reduced modulo 360 with its sign kept.
    if (!std::isfinite(startDegrees) || !std::isfinite(sweepDegrees)) return;
    sweepDegrees = std::clamp(sweepDegrees, -360.0, 360.0);
    double start = std::fmod(startDegrees, 360.0) * kPi / 180;
    double sweep = sweepDegrees * kPi / 180;
    // Under a mirroring transform both angles are negated, so the arc turns the same way on the
    // screen.
    if (!visualCounterClockwiseIsPositive()) {
        start = -start;
        sweep = -sweep;
    }
    Path& target = continueFigure();
    // With zero sweep, only the line from the current position to the arc's start point is drawn.
    if (sweep != 0)
        appendArc(target, center, radius, radius, start, sweep, false);
    else
        target.lineTo(toDevice_.map({center.x + radius * std::cos(start), center.y - radius * std::sin(start)}));
    state.position = {center.x + radius * std::cos(start + sweep), center.y - radius * std::sin(start + sweep)};
    endContinuedFigure();
}

void DeviceContext::setPixel(PointF p, uint32_t color)
{
    PointF d = toDevice_.map(p);
    // At least one device pixel, or one logical unit when a unit spans more pixels; the colour is
    // drawn solid with no mix set.
    double w = std::max(1.0, xScale()), h = std::max(1.0, yScale());
    canvas().drawPath(rectPath({d.x, d.y, d.x + w, d.y + h}), noPen(), solidBrush(color), FillRule::Alternate);
}

bool DeviceContext::floodFill(PointF p, uint32_t color, bool surface)
{
    PointF d = toDevice_.map(p);
    Brush brush = deviceBrush(state.brush);
    // A null brush counts as success and charges nothing.
    if (brush.style == Brush::Null) return true;
    // A fill may reach every pixel of the clip: the file pays for them all.
    IntRect reach = state.clip ? state.clip->bounds().intersected(universe_) : universe_;
    if (reach.empty()) return true;
    // Differences are taken in 64 bits so wide rectangles cannot overflow 32-bit arithmetic.
    uint64_t pixels = uint64_t(int64_t(reach.right) - reach.left) * uint64_t(int64_t(reach.bottom) - reach.top);
    if (pixels > floodAllowance_) return false;
    floodAllowance_ -= pixels;
    return canvas().floodFill({std::round(d.x), std::round(d.y)}, color,
                              surface ? Canvas::Flood::Surface : Canvas::Flood::Border, brush);
}

void DeviceContext::fillRect(RectF logical, const LogBrush& brush)
{
    fillRects(std::span<const RectF>(&logical, 1), brush);
}

void DeviceContext::fillRects(std::span<const RectF> rects, const LogBrush& brush)
{
    Path path;
    for (const RectF& r : rects) appendRect(path, r);
    // Winding keeps the overlap of two like-wound rectangles filled, where Alternate would leave
    // it empty.
    if (!path.empty()) canvas().drawPath(path, noPen(), deviceBrush(brush), FillRule::Winding);
}


// ---- regions and gradients -----------------------------------------------

void DeviceContext::fillRegion(const Region& region, Brush brush)
{
    // Region rectangles are already device pixels, so they are drawn without any transform.
    Path path;
    for (size_t i = 0; i < region.size(); ++i) {
        IntRect r = region.rect(i);
        path.moveTo({double(r.left), double(r.top)});
        path.lineTo({double(r.right), double(r.top)});
        path.lineTo({double(r.right), double(r.bottom)});
        path.lineTo({double(r.left), double(r.bottom)});
        path.close();
    }
    if (!path.empty()) canvas().drawPath(path, noPen(), brush, FillRule::Winding);
}

void DeviceContext::frameRects(std::span<const RectF> rects, const LogBrush& brush, double width, double height)
{
    auto region = deviceRegion(rects);
    if (!region) return;
    // What stays of the region moved by the frame's width and height each way
    // is its inside; the frame is the rest.
    int32_t w = std::clamp<int32_t>(int32_t(std::lround(std::abs(width) * xScale())), 1, 1 << 16);
    int32_t h = std::clamp<int32_t>(int32_t(std::lround(std::abs(height) * yScale())), 1, 1 << 16);
    std::optional<Region> inside = *region;
    // A pixel stays inside only if the pixels w to each side and h above and below are in the
    // region too. If any combine fails, nothing is drawn.
    for (auto [dx, dy] : {std::pair{w, 0}, {-w, 0}, {0, h}, {0, -h}}) {
        if (inside) inside = Region::combine(*inside, region->translated(dx, dy), Region::Op::And, maxClipRects_);
    }
    if (!inside) return;
    if (auto frame = Region::combine(*region, *inside, Region::Op::Diff, maxClipRects_))
        fillRegion(*frame, deviceBrush(brush));
}

void DeviceContext::invertRects(std::span<const RectF> rects)
{
    auto region = deviceRegion(rects);
    if (!region) return;
    Brush brush = solidBrush(0);
    brush.mix = 6;  // R2_NOT
    fillRegion(*region, brush);
}

// Fills the device rectangle between the two mapped points. The gradient runs along one axis:
// vertically from a.y to b.y, or horizontally from a.x to b.x.
void DeviceContext::gradientRect(const Vertex& from, const Vertex& to, bool vertical)
{
    PointF a = toDevice_.map(from.at), b = toDevice_.map(to.at);
    Brush brush;
    brush.style = Brush::Linear;
    brush.color = from.color;
    brush.alpha = from.alpha;
    brush.color2 = to.color;
    brush.alpha2 = to.alpha;
    brush.origin = a;
    brush.end = vertical ? PointF{a.x, b.y} : PointF{b.x, a.y};
    Path path;
    path.moveTo(a);
    path.lineTo({b.x, a.y});
    path.lineTo(b);
    path.lineTo({a.x, b.y});
    path.close();
    canvas().drawPath(path, noPen(), brush, FillRule::Winding);
}

void DeviceContext::gradientTriangle(const Vertex& va, const Vertex& vb, const Vertex& vc)
{
    // Each pixel whose centre lies inside takes the colours of the corners
    // weighed by its nearness to them.
    PointF a = toDevice_.map(va.at), b = toDevice_.map(vb.at), c = toDevice_.map(vc.at);
    // Twice the signed area of the triangle; a zero or non-finite value means a degenerate
    // triangle, which draws nothing.
    double area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (!std::isfinite(area) || std::abs(area) < 1e-9) return;
    IntRect box = devicePixels({std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::max({a.x, b.x, c.x}),
                                std::max({a.y, b.y, c.y})});
    box = box.intersected(universe_);
    // The bounding box's pixel count must be granted by takePixels, or nothing is drawn.
    if (box.empty() || !takePixels(uint64_t(box.right - box.left) * uint64_t(box.bottom - box.top))) return;
    Image image = makeImage(box.right - box.left, box.bottom - box.top);
    image.hasAlpha = true;
    auto channel = [](uint32_t c, int shift) { return double((c >> shift) & 0xFF); };
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            PointF p{box.left + x + 0.5, box.top + y + 0.5};
            // Each weight is the sub-triangle opposite a corner over the whole; sharing the signed
            // divisor makes either winding work. At p = a, wa is 1 and the others are 0.
            double wa = ((b.x - p.x) * (c.y - p.y) - (c.x - p.x) * (b.y - p.y)) / area;
            double wb = ((c.x - p.x) * (a.y - p.y) - (a.x - p.x) * (c.y - p.y)) / area;
            double wc = 1 - wa - wb;
            uint32_t& out = image.pixels[size_t(y) * size_t(image.width) + size_t(x)];
            // Pixels outside the triangle become fully transparent.
            if (wa < 0 || wb < 0 || wc < 0) {
                out = 0;
                continue;
            }
            auto mixed = [&](int shift) {
                return uint32_t(std::lround(wa * channel(va.color, shift) + wb * channel(vb.color, shift) +
                                            wc * channel(vc.color, shift)));
            };
            uint32_t alpha = uint32_t(std::lround(wa * va.alpha + wb * vb.alpha + wc * vc.alpha));
            // Non-negative weights summing to one keep each colour channel within 0 to 255. Alpha
            // is capped at 255 and goes in the top byte.
            out = std::min(alpha, 255u) << 24 | mixed(16) << 16 | mixed(8) << 8 | mixed(0);
        }
    }
    RectF source{0, 0, double(image.width), double(image.height)};
    // The image is drawn one to one onto its box.
    canvas().drawImage(image, source, {double(box.left), double(box.top), double(box.right), double(box.bottom)},
                       RasterOp{});
}

}  // namespace formats::detail
