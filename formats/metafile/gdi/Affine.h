#pragma once
// The platform's two-dimensional transforms.
#include <cmath>
#include <optional>

#include "formats/metafile/Canvas.h"

namespace formats::detail {

// x' = a x + c y + e, y' = b x + d y + f: the order of the platform's XFORM
// (eM11, eM12, eM21, eM22, eDx, eDy).
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    bool operator==(const Affine&) const = default;

    PointF map(PointF p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    PointF mapVector(PointF v) const { return {a * v.x + c * v.y, b * v.x + d * v.y}; }
    // This transform first, then `next`.
    Affine then(const Affine& n) const
    {
        return {n.a * a + n.c * b, n.b * a + n.d * b, n.a * c + n.c * d,
                n.b * c + n.d * d, n.a * e + n.c * f + n.e, n.b * e + n.d * f + n.f};
    }
    double det() const { return a * d - b * c; }
    bool finite() const
    {
        return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && std::isfinite(e) &&
               std::isfinite(f);
    }
    std::optional<Affine> inverted() const
    {
        double det = this->det();
        if (!std::isfinite(det) || std::abs(det) < 1e-300) return std::nullopt;
        Affine r{d / det, -b / det, -c / det, a / det, 0, 0};
        r.e = -(r.a * e + r.c * f);
        r.f = -(r.b * e + r.d * f);
        return r;
    }
};

}  // namespace formats::detail
