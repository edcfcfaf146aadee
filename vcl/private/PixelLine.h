#pragma once
// Frame lines one pixel wide, filled as whole pixels: at any scale factor a
// line then covers the device pixels of its pixels, as the fills beside it
// do. A pen's line straddles them, and at 1.5 or 2 loses its outer half.
#include "vcl/Graphics.h"

#include <QPainter>
#include <algorithm>

namespace vcl {

// A horizontal or vertical line from (x1, y1) to (x2, y2), both ends included.
inline void PixelLine(QPainter& p, TColor colour, int x1, int y1, int x2, int y2)
{
    p.fillRect(QRect(QPoint(std::min(x1, x2), std::min(y1, y2)), QPoint(std::max(x1, x2), std::max(y1, y2))),
               ToQColor(colour));
}

}  // namespace vcl
