/*
 * Holds the pieces the device context's files share: pi, corner ordering and overlap of
 * rectangles, and no-pen, no-brush and solid-colour defaults.
 */
#pragma once
// Small helpers the device context's files share.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "formats/metafile/Canvas.h"

namespace formats::detail {

inline constexpr double kPi = std::numbers::pi;

// Swaps corners so that left <= right and top <= bottom.
inline RectF normalized(RectF r)
{
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}

// out is written even when the answer is false; rectangles that only touch give false.
inline bool intersectRects(const RectF& a, const RectF& b, RectF& out)
{
    out = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    return out.left < out.right && out.top < out.bottom;
}

inline Pen noPen()
{
    Pen p;
    p.style = Pen::None;
    return p;
}

inline Brush noBrush()
{
    Brush b;
    b.style = Brush::Null;
    return b;
}

inline Brush solidBrush(uint32_t color)
{
    Brush b;
    b.color = color;
    return b;
}

}  // namespace formats::detail
