#pragma once
// The players' device coordinates and colours as Qt's, for the files of
// vcl::PainterCanvas.
#include "vcl/Graphics.h"

#include "formats/metafile/Canvas.h"

#include <QColor>
#include <QPointF>
#include <algorithm>
#include <cstdint>

namespace vcl::detail {

// Far beyond any cell, near enough for the rasteriser's fixed-point maths.
constexpr double kCoordinateLimit = 1e7;

inline QPointF toQt(formats::PointF p)
{
    return {std::clamp(p.x, -kCoordinateLimit, kCoordinateLimit), std::clamp(p.y, -kCoordinateLimit, kCoordinateLimit)};
}

inline QColor colour(uint32_t rgb, uint8_t alpha)
{
    QColor c = ToQColor(rgb);
    c.setAlpha(alpha);
    return c;
}

}  // namespace vcl::detail
