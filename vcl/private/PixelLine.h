#pragma once
// The frame lines of a control, one pixel wide each, filled as whole device
// pixels. A line is as many device pixels wide as the scale factor rounded
// (at least one), counted from the control's nearer edge where that edge's
// device pixel lies: at 1.25 every line is one device pixel and at 1.75 two,
// wherever the control stands, so that the frames of neighbouring controls
// are alike, and the lines of a frame stay side by side. Filled by their own
// logical pixels instead, a line would cover one or two device pixels by
// where it falls; a pen's line straddles them, and at 1.5 or 2 loses its
// outer half.
#include "vcl/Graphics.h"

#include <QPainter>
#include <QTransform>
#include <algorithm>

namespace vcl {

class FrameLines {
public:
    // For painting the frame of a control of w x h pixels, or of the part
    // `area` of it, with the painter as it stands.
    FrameLines(QPainter& p, int w, int h) : FrameLines(p, QRect(0, 0, w, h)) {}
    FrameLines(QPainter& p, const QRect& area) : p_(p), area_(area)
    {
        const QTransform t = p.deviceTransform();
        aligned_ = t.type() <= QTransform::TxScale && t.m11() > 0 && t.m22() > 0;
        if (!aligned_) return;
        x_ = {t.dx() + area.x() * t.m11(), t.m11(), std::max(1, qRound(t.m11())), area.width()};
        y_ = {t.dy() + area.y() * t.m22(), t.m22(), std::max(1, qRound(t.m22())), area.height()};
        toLogical_ = t.inverted();
    }

    // A horizontal or vertical line from (x1, y1) to (x2, y2), both ends
    // included, in the control's pixels.
    void operator()(TColor colour, int x1, int y1, int x2, int y2) const
    {
        const QRect pixels(QPoint(std::min(x1, x2), std::min(y1, y2)), QPoint(std::max(x1, x2), std::max(y1, y2)));
        if (!aligned_) {
            p_.fillRect(pixels, ToQColor(colour));
            return;
        }
        const QRect in = pixels.translated(-area_.topLeft());
        const int left = x_.device(in.left()), right = x_.device(in.right() + 1);
        const int top = y_.device(in.top()), bottom = y_.device(in.bottom() + 1);
        if (left >= right || top >= bottom) return;
        p_.fillRect(toLogical_.mapRect(QRectF(left, top, right - left, bottom - top)), ToQColor(colour));
    }

private:
    struct Axis {
        qreal origin = 0, scale = 1;  // the area's first boundary in device pixels; device pixels a pixel
        int unit = 1;                 // device pixels a line
        int size = 0;                 // the area's pixels

        // The device coordinate of the boundary before the area's pixel b (0 to size).
        int device(int b) const
        {
            const int first = qRound(origin), end = qRound(origin + size * scale);
            return std::clamp(2 * b <= size ? first + b * unit : end - (size - b) * unit, first, end);
        }
    };

    QPainter& p_;
    QRect area_;
    bool aligned_ = false;
    Axis x_, y_;
    QTransform toLogical_;
};

}  // namespace vcl
