/*
 * Draws a metafile's paths, images and fills through a QPainter: drawMetafile wraps the painter in
 * a PainterCanvas bounded by the target and plays the metafile into it. The canvas saves the
 * painter's state when made and restores it when destroyed, keeps its clip within its bounds, and
 * caches the last pen and brush it set (penSet_, brushSet_) to skip setting them again. Drawing
 * mixed with the pixels beneath goes through raster, which paints into an offscreen layer through
 * a nested canvas and combines each covered pixel with the target by a ternary code. That, like
 * floodFill, reads pixels back, so both work only when the painter draws into a QImage; otherwise
 * they return false and the caller copies instead.
 */
#include "vcl/MetafileCanvas.h"

#include "vcl/Graphics.h"
#include "vcl/private/PainterCanvasConversions.h"

#include "formats/metafile/gdi/RasterOp.h"
#include "formats/metafile/gdi/Region.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace vcl {

using detail::colour;
using detail::kCoordinateLimit;
using detail::toQt;
using formats::overWhite;
using formats::ternary;
using formats::ternaryOfMix;

namespace {

using formats::Brush;
using formats::Pen;

// Each verb takes its points in order: Move and Line one, Cubic three (two control points, then
// the end), Close none. A verb whose points have run out is skipped, and a short Cubic still
// advances by three; with verbs Move, Cubic and three points, the cubic needs indices 1 to 3 and
// is dropped.
QPainterPath toQtPath(const formats::Path& path, formats::FillRule rule)
{
    QPainterPath out;
    out.setFillRule(rule == formats::FillRule::Winding ? Qt::WindingFill : Qt::OddEvenFill);
    size_t i = 0;
    const auto& pts = path.points;
    for (auto verb : path.verbs) {
        switch (verb) {
        case formats::Path::Move:
            if (i < pts.size()) out.moveTo(toQt(pts[i++]));
            break;
        case formats::Path::Line:
            if (i < pts.size()) out.lineTo(toQt(pts[i++]));
            break;
        case formats::Path::Cubic:
            if (i + 2 < pts.size()) out.cubicTo(toQt(pts[i]), toQt(pts[i + 1]), toQt(pts[i + 2]));
            i += 3;
            break;
        case formats::Path::Close: out.closeSubpath(); break;
        }
    }
    return out;
}

// The box of a path's points (of its curves' control points too); a null
// box at the origin when it has none.
QRectF pointBox(const formats::Path& path)
{
    const formats::RectF box = formats::boxOf(path.points);
    return QRectF(QPointF(box.left, box.top), QPointF(box.right, box.bottom));
}

// Whether pixel (x, y) of a hatch's 8 x 8 cell is on a line, the cell's
// corner at the brush origin: the platform's hatches are device pixels,
// whatever the drawing's transform.
bool hatchBit(Brush::Hatch hatch, int x, int y)
{
    switch (hatch) {
    // In the 8 x 8 cell, for example, Cross lights row 3 and column 4, and BackwardDiagonal runs
    // from (7, 0) to (0, 7).
    case Brush::Horizontal: return y == 3;
    case Brush::Vertical: return x == 4;
    case Brush::ForwardDiagonal: return x == y;
    case Brush::BackwardDiagonal: return x + y == 7;
    case Brush::Cross: return x == 4 || y == 3;
    case Brush::DiagonalCross: return x == y || x + y == 7;
    }
    return false;
}

// Field by field; mix is not compared, as usePen never reads it.
bool samePen(const Pen& a, const Pen& b)
{
    return a.style == b.style && a.cap == b.cap && a.join == b.join && a.color == b.color && a.alpha == b.alpha &&
           a.width == b.width && a.dashes == b.dashes && a.brush == b.brush;
}

// Every field that brushFor reads is compared; mix is left out, as brushFor never reads it.
bool sameBrush(const Brush& a, const Brush& b)
{
    return a.style == b.style && a.hatch == b.hatch && a.color == b.color && a.alpha == b.alpha &&
           a.pattern == b.pattern && a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.end.x == b.end.x &&
           a.end.y == b.end.y && a.color2 == b.color2 && a.alpha2 == b.alpha2 && a.axisX.x == b.axisX.x &&
           a.axisX.y == b.axisX.y && a.axisY.x == b.axisY.x && a.axisY.y == b.axisY.y && a.tiled == b.tiled &&
           a.stops == b.stops && a.reflect == b.reflect && a.opaque == b.opaque && a.background == b.background;
}

}  // namespace

PainterCanvas::PainterCanvas(QPainter& painter, const QRect& bounds) : p_(painter)
{
    p_.save();
    // An existing painter clip narrows the bounds, so the canvas never draws outside what the
    // painter already allowed.
    bounds_ = p_.hasClipping() ? p_.clipRegion().intersected(bounds) : QRegion(bounds);
    p_.setClipRegion(bounds_);
    base_ = p_.transform();
    const QRect box = bounds_.boundingRect();
    // Derived from the bound box's area: a 100 x 50 box gives 64 * 5000 + 1048576 = 1368576.
    textAreaLeft_ = 64.0 * double(box.width()) * box.height() + double(1 << 20);
    // Transparent mode keeps the painter from filling the gaps of dashes and hatches with its
    // background brush; opaque hatches get their gap colour in brushFor.
    p_.setBackgroundMode(Qt::TransparentMode);
}

PainterCanvas::~PainterCanvas() { p_.restore(); }

void PainterCanvas::setClip(const formats::Region* clip)
{
    // No clip restores the canvas's bounds; any clip given is also intersected with them, so it
    // can never widen them.
    if (!clip) {
        p_.setClipRegion(bounds_);
        return;
    }
    // Already in the bands QRegion keeps: handed over as they are.
    clipRects_.clear();
    for (size_t i = 0; i < clip->size(); ++i) {
        formats::IntRect r = clip->rect(i);
        // The region's rectangles hold right and bottom edges, which become a width and height
        // here; clipRects_ is reused to keep its storage.
        clipRects_.emplace_back(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    QRegion region;
    region.setRects(clipRects_.data(), int(clipRects_.size()));
    p_.setClipRegion(region.intersected(bounds_));
}

void PainterCanvas::usePen(const Pen& pen, bool longPath)
{
    Pen wanted = pen;
    // Dashes along a line of millions of pixels would take as long to make.
    if (longPath && wanted.style != Pen::None) wanted.style = Pen::Solid;
    if (penSet_ && samePen(wanted, pen_)) return;
    pen_ = wanted;
    penSet_ = true;
    if (wanted.style == Pen::None) {
        p_.setPen(Qt::NoPen);
        return;
    }
    // A width of 0 makes Qt draw one device pixel whatever the transform, so pens up to one unit
    // wide stay one pixel.
    bool thin = wanted.width <= 1;
    QPen q(colour(wanted.color, wanted.alpha), thin ? 0.0 : wanted.width);
    switch (wanted.cap) {
    case Pen::RoundCap: q.setCapStyle(Qt::RoundCap); break;
    case Pen::SquareCap: q.setCapStyle(Qt::SquareCap); break;
    case Pen::FlatCap: q.setCapStyle(Qt::FlatCap); break;
    }
    switch (wanted.join) {
    case Pen::RoundJoin: q.setJoinStyle(Qt::RoundJoin); break;
    case Pen::BevelJoin: q.setJoinStyle(Qt::BevelJoin); break;
    case Pen::MiterJoin: q.setJoinStyle(Qt::MiterJoin); break;
    }
    // One-pixel pens take the platform's dash lengths in pixels; wider ones
    // Qt's, which grow with the width.
    switch (wanted.style) {
    case Pen::Dash:
        // These lengths are in pixels for a one-pixel pen: 18 on, then 6 off.
        if (thin) q.setDashPattern({18, 6});
        else q.setStyle(Qt::DashLine);
        break;
    case Pen::Dot:
        if (thin) q.setDashPattern({3, 3});
        else q.setStyle(Qt::DotLine);
        break;
    case Pen::DashDot:
        if (thin) q.setDashPattern({9, 6, 3, 6});
        else q.setStyle(Qt::DashDotLine);
        break;
    case Pen::DashDotDot:
        if (thin) q.setDashPattern({9, 3, 3, 3, 3, 3});
        else q.setStyle(Qt::DashDotDotLine);
        break;
    default: break;
    }
    // A pen with its own brush fills its stroke with that brush instead of the plain colour.
    if (wanted.brush) q.setBrush(brushFor(*wanted.brush));
    // Explicit dashes replace the style's pattern, each length clamped to 0.01 through 10000; an
    // odd count repeats the last length to make on and off pairs, so {5, 2, 1} becomes {5, 2, 1,
    // 1}.
    if (!wanted.dashes.empty() && !longPath) {
        QList<qreal> pattern;
        for (double d : wanted.dashes) pattern.append(std::clamp(d, 0.01, 1e4));
        if (pattern.size() % 2) pattern.append(pattern.back());
        q.setDashPattern(pattern);
    }
    p_.setPen(q);
}

void PainterCanvas::useBrush(const Brush& brush)
{
    // Skips the painter call when the brush is unchanged since the last one set.
    if (brushSet_ && sameBrush(brush, brush_)) return;
    brush_ = brush;
    brushSet_ = true;
    p_.setBrush(brushFor(brush));
}

QBrush PainterCanvas::brushFor(const Brush& brush)
{
    switch (brush.style) {
    case Brush::Null: return Qt::NoBrush;
    case Brush::Solid: return colour(brush.color, brush.alpha);
    case Brush::Hatched: {
        // The cell drawn pixel by pixel, its gaps in the background colour
        // when opaque, tiled from the brush origin on the device's pixels.
        QImage cell(8, 8, QImage::Format_ARGB32_Premultiplied);
        const QRgb line = colour(brush.color, brush.alpha).rgba();
        // A transparent hatch leaves its gaps fully transparent.
        const QRgb gap = brush.opaque ? colour(brush.background, brush.alpha).rgba() : 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) cell.setPixel(x, y, qPremultiply(hatchBit(brush.hatch, x, y) ? line : gap));
        QBrush tiled(cell);
        tiled.setTransform(QTransform::fromTranslate(brush.origin.x, brush.origin.y));
        return tiled;
    }
    case Brush::Linear: {
        QLinearGradient gradient(toQt(brush.origin), toQt(brush.end));
        if (brush.stops && !brush.stops->empty()) {
            for (const auto& [at, argb] : *brush.stops)
                gradient.setColorAt(std::clamp(at, 0.0, 1.0), colour(argb & 0xFFFFFF, uint8_t(argb >> 24)));
        } else {
            gradient.setColorAt(0, colour(brush.color, brush.alpha));
            gradient.setColorAt(1, colour(brush.color2, brush.alpha2));
        }
        // Beyond its two ends the gradient repeats, or mirrors when reflect is set.
        gradient.setSpread(brush.reflect ? QGradient::ReflectSpread : QGradient::RepeatSpread);
        return gradient;
    }
    case Brush::Pattern: {
        // A pattern brush without a picture falls back to its solid colour.
        if (!brush.pattern || brush.pattern->empty()) return colour(brush.color, brush.alpha);
        // Files switch between a few brushes: each tile is made once.
        auto it = std::find_if(patterns_.begin(), patterns_.end(), [&](const auto& k) { return k.first == brush.pattern; });
        if (it == patterns_.end()) {
            const formats::Image& img = *brush.pattern;
            // This QImage wraps the picture's pixels without copying them, four bytes a pixel with
            // no row padding; tile.copy() below gives the cached brush its own pixels.
            QImage tile(reinterpret_cast<const uchar*>(img.pixels.get()), img.width, img.height, img.width * 4,
                        img.hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
            // At most eight tiles are kept, found by the pattern's identity; the oldest is dropped
            // first.
            if (patterns_.size() >= 8) patterns_.erase(patterns_.begin());
            patterns_.emplace_back(brush.pattern, QBrush(tile.copy()));
            it = patterns_.end() - 1;
        }
        QBrush tiled = it->second;
        tiled.setTransform(
            QTransform(brush.axisX.x, brush.axisX.y, brush.axisY.x, brush.axisY.y, brush.origin.x, brush.origin.y));
        return tiled;
    }
    }
    return Qt::NoBrush;
}

bool PainterCanvas::raster(const QRectF& area, uint8_t code, bool patternIsSource,
                           const std::function<void(PainterCanvas&)>& draw, const Brush* pattern)
{
    // Only a picture's pixels can be read back.
    if (p_.device()->devType() != QInternal::Image) return false;
    QImage& target = *static_cast<QImage*>(p_.device());
    const QTransform device = p_.deviceTransform();
    // The area in device pixels, widened by one pixel on each side for antialiased edges and cut
    // to the picture.
    const QRect box = device.mapRect(area).toAlignedRect().adjusted(-1, -1, 1, 1) & target.rect();
    if (box.isEmpty()) return true;
    // Renders one drawing into a transparent layer the size of the box, translated so the box's
    // corner is the layer's origin, through a nested canvas bounded by the box in the drawing's
    // coordinates.
    auto layer = [&](const std::function<void(PainterCanvas&)>& paint) {
        QImage l(box.size(), QImage::Format_ARGB32_Premultiplied);
        l.fill(0);
        QPainter q(&l);
        q.setRenderHints(p_.renderHints());
        q.setTransform(device * QTransform::fromTranslate(-box.left(), -box.top()));
        PainterCanvas canvas(q, device.inverted().mapRect(QRectF(box)).toAlignedRect().adjusted(-1, -1, 1, 1));
        paint(canvas);
        return l;
    };
    const QImage source = layer(draw);
    QImage patternLayer;
    // A pattern layer is made only when the code's high and low nibbles differ; for 0xCC, 0xC ^
    // 0xC is 0 and none is drawn. Mix 13 is the one drawPath draws without mixing, so the fill
    // can't re-enter raster.
    if (!patternIsSource && pattern && (((code >> 4) ^ code) & 0x0F)) {
        formats::Path all;
        all.moveTo({area.left(), area.top()});
        all.lineTo({area.right(), area.top()});
        all.lineTo({area.right(), area.bottom()});
        all.lineTo({area.left(), area.bottom()});
        all.close();
        Pen none;
        none.style = Pen::None;
        Brush plain = *pattern;
        plain.mix = 13;
        patternLayer = layer([&](PainterCanvas& c) { c.drawPath(all, none, plain, formats::FillRule::Winding); });
    }
    const QImage before = target.copy(box).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage out(box.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(0);
    for (int y = 0; y < box.height(); ++y) {
        const QRgb* s = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        const QRgb* d = reinterpret_cast<const QRgb*>(before.constScanLine(y));
        const QRgb* pl = patternLayer.isNull() ? nullptr : reinterpret_cast<const QRgb*>(patternLayer.constScanLine(y));
        QRgb* o = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < box.width(); ++x) {
            // Pixels the drawing didn't cover stay transparent in the output, so the target keeps
            // them.
            if (qAlpha(s[x]) == 0) continue;
            const uint32_t sv = overWhite(s[x]);
            const uint32_t pv = patternIsSource ? sv : pl ? overWhite(pl[x]) : 0;
            // Every input is flattened over white first and the result is opaque. When the pattern
            // is the source, as for mixed paths, the drawing is passed as pattern and the source
            // input is 0.
            o[x] = 0xFF000000u | ternary(code, pv, patternIsSource ? 0 : sv, overWhite(d[x]));
        }
    }
    out.setDevicePixelRatio(target.devicePixelRatio());
    p_.save();
    p_.setTransform(QTransform());
    p_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Drawn with no transform at the box's corner divided by the pixel ratio, with the output
    // carrying the same ratio, so each output pixel lands on the target pixel it was made from.
    p_.drawImage(QPointF(box.topLeft()) / target.devicePixelRatio(), out);
    p_.restore();
    // The cached pen and brush are forgotten, so the next draw sets them again.
    penSet_ = brushSet_ = false;
    return true;
}

void PainterCanvas::drawPath(const formats::Path& path, const Pen& pen, const Brush& brush,
                                      formats::FillRule rule)
{
    if (path.empty() || (pen.style == Pen::None && brush.style == Brush::Null)) return;
    // The pen's mix rules when there is a pen, otherwise the brush's.
    const uint8_t mix = pen.style != Pen::None ? pen.mix : brush.mix;
    if (mix != 13 && !path.points.empty()) {
        // Mixed with what is there: the pen and brush drawn as they are, then
        // each pixel they cover combined with the one beneath.
        const double w = pen.style == Pen::None ? 0 : std::max(1.0, pen.width);
        // The point box grows by the pen width, at least 1: a box from 10 to 20 with a width-3 pen
        // covers 7 to 23.
        const QRectF area = pointBox(path).adjusted(-w, -w, w, w) & QRectF(bounds_.boundingRect());
        Pen plainPen = pen;
        Brush plainBrush = brush;
        plainPen.mix = plainBrush.mix = 13;
        if (mix == 11) return;  // R2_NOP
        // The nested draw uses plain mixes, so it takes the direct path below.
        if (raster(area, ternaryOfMix(mix), true, [&](PainterCanvas& c) { c.drawPath(path, plainPen, plainBrush, rule); }, nullptr))
            return;
        // Not a picture: copied, as the nearest the device can do.
        return drawPath(path, plainPen, plainBrush, rule);
    }
    Brush fill = brush;
    // A pattern with no picture is drawn as a solid fill in the brush's colour.
    if (fill.style == Brush::Pattern && (!fill.pattern || fill.pattern->empty())) fill.style = Brush::Solid;
    // The fill is clipped to the parallelogram that one copy of the picture covers and drawn as
    // tiled, so inside that clip it shows once. The outline is drawn afterwards, outside the clip,
    // so the stroke isn't cut off.
    if (fill.style == Brush::Pattern && !fill.tiled) {
        // One picture and nothing beyond it: the fill is clipped to the picture.
        const QTransform place(fill.axisX.x, fill.axisX.y, fill.axisY.x, fill.axisY.y, fill.origin.x, fill.origin.y);
        QPainterPath picture;
        picture.addPolygon(place.map(QPolygonF(QRectF(0, 0, fill.pattern->width, fill.pattern->height))));
        picture.closeSubpath();
        Pen none;
        none.style = Pen::None;
        fill.tiled = true;
        p_.save();
        p_.setClipPath(picture, Qt::IntersectClip);
        drawPath(path, none, fill, rule);
        p_.restore();
        // restore puts back the pen and brush from before save, while pen_ and brush_ still hold
        // those set inside, so the cache is reset.
        penSet_ = brushSet_ = false;
        if (pen.style == Pen::None) return;
        Brush nothing;
        nothing.style = Brush::Null;
        return drawPath(path, pen, nothing, rule);
    }

    // One figure of straight lines, the common case, goes the fast way.
    bool simple = path.verbs.front() == formats::Path::Move;
    bool closed = false;
    for (size_t i = 1; i < path.verbs.size() && simple; ++i) {
        auto verb = path.verbs[i];
        if (verb == formats::Path::Close && i + 1 == path.verbs.size())
            closed = true;
        else if (verb != formats::Path::Line)
            simple = false;
    }
    const QRectF box = pointBox(path);
    // A box wider or taller than 100000 units counts as long, and its pen is drawn solid.
    bool longPath = box.width() > 1e5 || box.height() > 1e5;

    usePen(pen, longPath);
    useBrush(fill);
    if (simple && path.points.size() == path.verbs.size() - (closed ? 1 : 0)) {
        points_.clear();
        for (const auto& pt : path.points) points_.push_back(toQt(pt));
        // Closed or filled figures are drawn as polygons, which Qt closes; an open figure with no
        // fill is drawn as a polyline.
        if (closed || fill.style != Brush::Null)
            p_.drawPolygon(points_.data(), int(points_.size()),
                           rule == formats::FillRule::Winding ? Qt::WindingFill : Qt::OddEvenFill);
        else
            p_.drawPolyline(points_.data(), int(points_.size()));
        return;
    }
    p_.drawPath(toQtPath(path, rule));
}

void PainterCanvas::drawImage(const formats::Image& image, const formats::RectF& source,
                                       const formats::RectF& dest, formats::RasterOp op)
{
    // Nothing is drawn for an empty image, an empty source, or a destination larger than the
    // coordinate limit.
    if (image.empty() || source.width() <= 0 || source.height() <= 0) return;
    if (std::abs(dest.width()) > kCoordinateLimit || std::abs(dest.height()) > kCoordinateLimit) return;
    if (!op.copies()) {
        formats::RasterOp copy;
        const QRectF area = QRectF(QPointF(dest.left, dest.top), QPointF(dest.right, dest.bottom)).normalized() &
                            QRectF(bounds_.boundingRect());
        // The image is the source and the op's pattern the pattern; if the device isn't a picture,
        // control falls through to a plain copy.
        if (raster(area, op.code, false, [&](PainterCanvas& c) { c.drawImage(image, source, dest, copy); }, &op.pattern))
            return;
        // Not a picture: copied, as the nearest the device can do.
    }
    QImage img(reinterpret_cast<const uchar*>(image.pixels.get()), image.width, image.height, image.width * 4,
               image.hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QRectF from(source.left, source.top, source.width(), source.height());
    // Only a destination with both sizes positive is drawn directly; a zero width or height draws
    // nothing.
    if (dest.width() > 0 && dest.height() > 0) {
        p_.drawImage(QRectF(dest.left, dest.top, dest.width(), dest.height()), img, from);
    } else if (dest.width() != 0 && dest.height() != 0) {
        // Mirrored: let the painter's transform turn it.
        p_.save();
        p_.translate(dest.left, dest.top);
        // Negative sizes mirror: left 100, width -50 over a source 25 wide gives scale -2, so
        // source x 0 to 25 lands at 100 down to 50.
        p_.scale(dest.width() / source.width(), dest.height() / source.height());
        p_.drawImage(QRectF(0, 0, source.width(), source.height()), img, from);
        p_.restore();
    }
}

void PainterCanvas::drawImageOnto(const formats::Image& image, const formats::RectF& source,
                                  const std::array<formats::PointF, 3>& corners, formats::RasterOp op)
{
    if (image.empty() || source.width() <= 0 || source.height() <= 0) return;
    for (const formats::PointF& c : corners)
        if (!std::isfinite(c.x) || !std::isfinite(c.y) || std::abs(c.x) > kCoordinateLimit ||
            std::abs(c.y) > kCoordinateLimit)
            return;
    // corners[0] receives the source's top left, corners[1] its top right and corners[2] its
    // bottom left; the fourth corner completes the parallelogram, so (0, 0), (10, 0) and (0, 5)
    // give (10, 5).
    const formats::PointF far{corners[1].x + corners[2].x - corners[0].x, corners[1].y + corners[2].y - corners[0].y};
    if (!op.copies()) {
        formats::RasterOp copy;
        const formats::PointF all[4] = {corners[0], corners[1], corners[2], far};
        const formats::RectF box = formats::boxOf(all);
        const QRectF area = QRectF(QPointF(box.left, box.top), QPointF(box.right, box.bottom)) & QRectF(bounds_.boundingRect());
        if (raster(area, op.code, false, [&](PainterCanvas& c) { c.drawImageOnto(image, source, corners, copy); },
                   &op.pattern))
            return;
        // Not a picture: copied, as the nearest the device can do.
    }
    // Image pixels onto the parallelogram: one step along x and along y of the source.
    const double ux = (corners[1].x - corners[0].x) / source.width(), uy = (corners[1].y - corners[0].y) / source.width();
    const double vx = (corners[2].x - corners[0].x) / source.height(), vy = (corners[2].y - corners[0].y) / source.height();
    const QTransform place(ux, uy, vx, vy, corners[0].x - source.left * ux - source.top * vx,
                           corners[0].y - source.left * uy - source.top * vy);
    // Corners on one line give no invertible transform, and nothing is drawn.
    if (!place.isInvertible()) return;
    QImage img(reinterpret_cast<const uchar*>(image.pixels.get()), image.width, image.height, image.width * 4,
               image.hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const QRectF from(source.left, source.top, source.width(), source.height());
    p_.save();
    // Combined with the painter's transform, so the image is drawn from its source rectangle into
    // the same rectangle and the transform does the placing.
    p_.setTransform(place, true);
    p_.drawImage(from, img, from);
    p_.restore();
}

bool PainterCanvas::floodFill(formats::PointF seed, uint32_t color, Flood mode, const Brush& brush)
{
    // Only a picture's pixels can be read back, and only where the canvas's
    // pixels are the picture's.
    if (p_.device()->devType() != QInternal::Image) return false;
    QImage& target = *static_cast<QImage*>(p_.device());
    const QTransform device = p_.deviceTransform();
    const QImage::Format format = target.format();
    // Pixels are read as 32-bit words at integer offsets, so only pure translations and 32-bit
    // formats are handled; anything else returns false for the caller to deal with.
    if (device.type() > QTransform::TxTranslate ||
        (format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_ARGB32 && format != QImage::Format_RGB32))
        return false;
    const int dx = qRound(device.dx()), dy = qRound(device.dy());
    // Within the clip and the device: the one bound of the fill's work and memory.
    const QRegion allowed = (p_.hasClipping() ? p_.clipRegion() : bounds_).translated(dx, dy) & target.rect();
    const QRect box = allowed.boundingRect();
    // A seed that isn't finite or is out of range fills nothing but still counts as handled.
    if (!std::isfinite(seed.x) || !std::isfinite(seed.y) || std::abs(seed.x) > kCoordinateLimit ||
        std::abs(seed.y) > kCoordinateLimit)
        return true;
    // The seed is truncated toward zero, then shifted by the device offset.
    const int sx = int(seed.x) + dx, sy = int(seed.y) + dy;
    if (box.isEmpty() || !allowed.contains(QPoint(sx, sy))) return true;

    // One bit a pixel of the box each: closed (outside the clip, or reached
    // already) and filled.
    const size_t w = size_t(box.width()), h = size_t(box.height());
    // ceil(w * h / 64) words each: a 100 x 100 box needs 157. Every bit of closed starts set and
    // is cleared only inside the allowed region, so pixels in the box but outside the clip are
    // never opened.
    std::vector<uint64_t> closed((w * h + 63) / 64, ~uint64_t(0)), filled((w * h + 63) / 64, 0);
    auto bit = [w](std::vector<uint64_t>& v, int x, int y, bool on) {
        const size_t i = size_t(y) * w + size_t(x);
        if (on) v[i / 64] |= uint64_t(1) << (i % 64);
        else v[i / 64] &= ~(uint64_t(1) << (i % 64));
    };
    auto isSet = [w](const std::vector<uint64_t>& v, int x, int y) {
        const size_t i = size_t(y) * w + size_t(x);
        return (v[i / 64] >> (i % 64)) & 1;
    };
    for (const QRect& r : allowed)
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) bit(closed, x - box.left(), y - box.top(), false);
    // Colours compare on their low 24 bits, alpha ignored; Surface fills pixels equal to the
    // colour, and any other mode fills pixels that differ from it.
    const uint32_t want = color & 0xFFFFFF;
    auto open = [&](int x, int y) {
        if (isSet(closed, x, y)) return false;
        const QRgb px = reinterpret_cast<const QRgb*>(target.constScanLine(y + box.top()))[x + box.left()] & 0xFFFFFF;
        return mode == Flood::Surface ? px == want : px != want;
    };
    // Scan lines: runs of pixels are taken as they are found and go on the
    // stack to be widened and to have the rows above and below them looked
    // at. Each pixel is taken once and looked at from at most three runs: the
    // work is linear in the box, the stack no longer than the runs taken.
    const int width = int(w), height = int(h);
    int top = height, bottom = -1, leftmost = width, rightmost = -1;
    // Marks a run closed and filled, and grows the rows and columns that the painting pass will
    // cover.
    auto take = [&](int left, int right, int y) {
        for (int i = left; i <= right; ++i) {
            bit(closed, i, y, true);
            bit(filled, i, y, true);
        }
        top = std::min(top, y), bottom = std::max(bottom, y);
        leftmost = std::min(leftmost, left), rightmost = std::max(rightmost, right);
    };
    struct Run {
        int left, right, y;
    };
    std::vector<Run> stack;
    const int x0 = sx - box.left(), y0 = sy - box.top();
    if (!open(x0, y0)) return true;
    take(x0, x0, y0);
    stack.push_back({x0, x0, y0});
    while (!stack.empty()) {
        auto [left, right, y] = stack.back();
        stack.pop_back();
        while (left > 0 && open(left - 1, y)) take(left - 1, left - 1, y), --left;
        while (right + 1 < width && open(right + 1, y)) take(right + 1, right + 1, y), ++right;
        for (int ny : {y - 1, y + 1}) {
            if (ny < 0 || ny >= height) continue;
            // A run from 3 to 7 on row 5 looks at rows 4 and 6 from 3 to 7 only; pixels past 7 on
            // those rows are reached when their runs are popped and widened.
            for (int i = left; i <= right; ++i) {
                if (!open(i, ny)) continue;
                const int start = i;
                while (i + 1 <= right && open(i + 1, ny)) ++i;
                take(start, i, ny);
                stack.push_back({start, i, ny});
            }
        }
    }

    // The filled pixels take the brush, drawn a band of rows at a time over
    // the columns that were filled.
    const int band = 64;
    formats::Brush plain = brush;
    plain.mix = 13;
    const int across = rightmost - leftmost + 1;
    for (int first = top; first <= bottom; first += band) {
        const int rows = std::min(band, bottom + 1 - first);
        QImage layer(across, rows, QImage::Format_ARGB32_Premultiplied);
        layer.fill(0);
        const int layerLeft = box.left() + leftmost, layerTop = box.top() + first;
        {
            QPainter q(&layer);
            q.setTransform(device * QTransform::fromTranslate(-layerLeft, -layerTop));
            const QRectF area = device.inverted().mapRect(QRectF(layerLeft, layerTop, across, rows));
            PainterCanvas c(q, area.toAlignedRect().adjusted(-1, -1, 1, 1));
            formats::Path all;
            // The brush is painted one unit past the band on each side, so its edge pixels are
            // covered after rounding.
            all.moveTo({area.left() - 1, area.top() - 1});
            all.lineTo({area.right() + 1, area.top() - 1});
            all.lineTo({area.right() + 1, area.bottom() + 1});
            all.lineTo({area.left() - 1, area.bottom() + 1});
            all.close();
            Pen none;
            none.style = Pen::None;
            c.drawPath(all, none, plain, formats::FillRule::Winding);
        }
        for (int y = 0; y < rows; ++y) {
            const QRgb* l = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
            QRgb* out = reinterpret_cast<QRgb*>(target.scanLine(layerTop + y)) + layerLeft;
            for (int x = 0; x < across; ++x) {
                // Only pixels the fill reached and the brush covered are written, flattened over
                // white and opaque.
                if (!isSet(filled, leftmost + x, first + y) || qAlpha(l[x]) == 0) continue;
                const uint32_t rgb = overWhite(l[x]) & 0xFFFFFF;
                out[x] = 0xFF000000u | rgb;
            }
        }
    }
    return true;
}

void PainterCanvas::setAntialiasing(bool on)
{
    p_.setRenderHint(QPainter::Antialiasing, on);
    // Both edges and scaled images are smoothed or not together.
    p_.setRenderHint(QPainter::SmoothPixmapTransform, on);
}

bool PainterCanvas::decodeImage(std::span<const uint8_t> encoded, uint64_t maxPixels, formats::Image& out)
{
    // The bytes are wrapped without a copy, so encoded must outlive the reader.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(encoded.data()), qsizetype(encoded.size()));
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // The header's size is checked before decoding, so an image over maxPixels is refused without
    // decoding its pixels; the product is taken in 64 bits, so it can't overflow.
    if (!size.isValid() || size.isEmpty() || uint64_t(size.width()) * uint64_t(size.height()) > maxPixels) return false;
    QImage image = reader.read();
    // The decoded size is checked again, as it may differ from the header's.
    if (image.isNull() || uint64_t(image.width()) * uint64_t(image.height()) > maxPixels) return false;
    image = image.convertToFormat(QImage::Format_ARGB32);
    out = formats::makeImage(image.width(), image.height());
    out.hasAlpha = image.hasAlphaChannel();
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(&out.pixels[size_t(y) * size_t(image.width())], image.constScanLine(y), size_t(image.width()) * 4);
    return true;
}

void drawMetafile(QPainter& painter, const formats::Metafile& metafile, const QRect& target)
{
    // An empty target draws nothing; the canvas restores the painter's state when playback
    // returns.
    if (target.isEmpty()) return;
    PainterCanvas canvas(painter, target);
    // The rectangle's right and bottom are left plus width and top plus height: QRect(10, 20, 100,
    // 50) gives {10, 20, 110, 70}.
    formats::playMetafile(metafile, canvas,
                          formats::RectF{double(target.left()), double(target.top()),
                                         double(target.left()) + target.width(), double(target.top()) + target.height()});
}

}  // namespace vcl
