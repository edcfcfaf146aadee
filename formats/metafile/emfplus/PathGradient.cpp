/*
 * Builds and renders path gradients. setBoundary turns the first figure of a path into a polygon
 * with one colour per vertex, cutting each cubic into 16 lines. renderPathGradient fills a fan of
 * triangles from the centre to each boundary edge and colours each pixel from where it lies
 * between centre and edge. mixArgb blends colours for both steps, and along interpolates stops or
 * blend factors by position. A work budget caps the rows and pixels visited.
 */
#include "formats/metafile/emfplus/PathGradient.h"

#include <algorithm>
#include <cmath>

namespace formats {

namespace {

// Piecewise linear through (position, value) pairs sorted by position.
template <typename T, typename Mix>
T along(const std::vector<std::pair<double, T>>& points, double at, Mix mix)
{
    // Needs at least one point. A position at or before the first point gives its value, and one
    // past the last gives the last value. Otherwise the first point at or beyond `at` is mixed
    // with the point before it. Example: (0,10),(1,20) at 0.25 gives 12.5. Two points at one
    // position give the later value.
    if (at <= points.front().first) return points.front().second;
    for (size_t k = 1; k < points.size(); ++k) {
        const auto& [p1, v1] = points[k];
        if (at > p1) continue;
        const auto& [p0, v0] = points[k - 1];
        return mix(v0, v1, p1 > p0 ? (at - p0) / (p1 - p0) : 1.0);
    }
    return points.back().second;
}

}  // namespace

uint32_t mixArgb(uint32_t a, uint32_t b, double t)
{
    uint32_t out = 0;
    // Four bytes at shifts 0, 8, 16 and 24. A t outside 0 to 1 extrapolates, and the clamp keeps
    // each channel a byte. Example: 0xFF000000 to 0xFFFFFFFF at 0.5 gives 127.5 per colour
    // channel, rounded to 128, so the result is 0xFF808080.
    for (int shift = 0; shift < 32; shift += 8) {
        double ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        out |= uint32_t(std::lround(std::clamp(ca + (cb - ca) * t, 0.0, 255.0))) << shift;
    }
    return out;
}

void PathGradient::setBoundary(const Path& path, std::span<const uint32_t> pointColors)
{
    // Cleared first so an empty or short path leaves no old boundary. With no colours the boundary
    // stays empty and renders transparent.
    boundary.clear();
    colors.clear();
    if (pointColors.empty()) return;
    auto colorOf = [&](size_t k) { return pointColors[std::min(k, pointColors.size() - 1)]; };
    // Index into path.points: one step per Move or line point, three per cubic. colorOf takes this
    // index, so colours follow path points, not boundary points.
    size_t i = 0;
    for (Path::Verb verb : path.verbs) {
        if (verb == Path::Close || (verb == Path::Move && !boundary.empty())) break;
        if (verb == Path::Cubic) {
            if (boundary.empty() || i + 2 >= path.points.size()) break;
            const PointF a = boundary.back(), c1 = path.points[i], c2 = path.points[i + 1], b = path.points[i + 2];
            // Control points lend no colour: the flattened points blend from the previous vertex's
            // colour to the end point's. k starts at 1 so that a is not repeated. At k = 8, t =
            // 0.5 and the four weights are 1/8, 3/8, 3/8 and 1/8.
            const uint32_t from = colors.back(), to = colorOf(i + 2);
            constexpr int kPieces = 16;
            for (int k = 1; k <= kPieces; ++k) {
                double t = double(k) / kPieces, u = 1 - t;
                boundary.push_back({u * u * u * a.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * b.x,
                                    u * u * u * a.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * b.y});
                colors.push_back(mixArgb(from, to, t));
            }
            i += 3;
            continue;
        }
        if (i >= path.points.size()) break;
        boundary.push_back(path.points[i]);
        colors.push_back(colorOf(i));
        ++i;
    }
}

Image renderPathGradient(const PathGradient& g, IntRect area, uint64_t maxPixels)
{
    const int64_t width = int64_t(area.right) - area.left, height = int64_t(area.bottom) - area.top;
    // The sizes come from int32 edges held as int64, and the product is taken in 64 bits, so
    // neither overflows.
    if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) > maxPixels) return {};
    Image out = makeImage(int(width), int(height));
    out.hasAlpha = true;
    std::fill_n(out.pixels.get(), size_t(width) * size_t(height), 0u);
    const size_t n = std::min(g.boundary.size(), g.colors.size());
    if (n < 2) return out;

    // Position 0 is the boundary and 1 the centre. When stops exist they alone decide the colour.
    // Otherwise blend turns the position into the fraction of the way from the edge colour to the
    // centre colour.
    auto colorAt = [&](uint32_t edge, double position) {
        if (!g.stops.empty()) return along(g.stops, position, mixArgb);
        double f = position;
        if (!g.blend.empty()) f = along(g.blend, position, [](double a, double b, double t) { return a + (b - a) * t; });
        return mixArgb(edge, g.centreColor, f);
    };
    // A fan of triangles from the centre to each edge of the boundary. The
    // work of a pathological boundary is bounded by a few passes over the area.
    uint64_t work = 8 * uint64_t(width) * uint64_t(height) + 2 * uint64_t(height) * n;
    const PointF c = g.centre;
    for (size_t k = 0; k < n && work > 0; ++k) {
        const PointF a = g.boundary[k], b = g.boundary[(k + 1) % n];
        const uint32_t ca = g.colors[k], cb = g.colors[(k + 1) % n];
        const double ax = a.x - c.x, ay = a.y - c.y, bx = b.x - c.x, by = b.y - c.y;
        // This is twice the signed area of the triangle. u and v are divided by it, so flat or
        // non-finite triangles are skipped.
        const double det = ax * by - ay * bx;
        if (!(std::abs(det) > 1e-12) || !std::isfinite(det)) continue;
        // Rows and columns are cut to the area before they become integers.
        const double top = std::max(std::min({a.y, b.y, c.y}), double(area.top) - 1);
        const double bottom = std::min(std::max({a.y, b.y, c.y}), double(area.bottom) + 1);
        if (!(top <= bottom)) continue;
        // Rows whose pixel centre y + 0.5 lies between top and bottom. A top of 2.3 gives
        // ceil(1.8) = 2 (centre 2.5); a bottom of 5.4 gives floor(4.9) = 4 (centre 4.5).
        const int64_t y0 = std::max<int64_t>(area.top, int64_t(std::ceil(top - 0.5)));
        const int64_t y1 = std::min<int64_t>(area.bottom - 1, int64_t(std::floor(bottom - 0.5)));
        const PointF corners[3] = {c, a, b};
        for (int64_t y = y0; y <= y1 && work > 0; ++y) {
            --work;
            const double yc = double(y) + 0.5;
            double lo = INFINITY, hi = -INFINITY;
            // The triangle's span on this row: each edge crossing the centre line adds its x, and
            // a horizontal edge adds both of its ends.
            for (int e = 0; e < 3; ++e) {
                const PointF p = corners[e], q = corners[(e + 1) % 3];
                if ((yc < std::min(p.y, q.y)) || (yc > std::max(p.y, q.y))) continue;
                const double x = p.y == q.y ? p.x : p.x + (q.x - p.x) * (yc - p.y) / (q.y - p.y);
                if (p.y == q.y) {
                    lo = std::min({lo, p.x, q.x});
                    hi = std::max({hi, p.x, q.x});
                } else {
                    lo = std::min(lo, x);
                    hi = std::max(hi, x);
                }
            }
            if (!(lo <= hi)) continue;
            lo = std::max(lo, double(area.left) - 1);
            hi = std::min(hi, double(area.right) + 1);
            if (!(lo <= hi)) continue;
            const int64_t x0 = std::max<int64_t>(area.left, int64_t(std::ceil(lo - 0.5)));
            const int64_t x1 = std::min<int64_t>(area.right - 1, int64_t(std::floor(hi - 0.5)));
            if (x0 > x1) continue;
            uint32_t* row = &out.pixels[size_t(y - area.top) * size_t(width)];
            for (int64_t x = x0; x <= x1; ++x) {
                if (work == 0) break;
                --work;
                const double px = double(x) + 0.5 - c.x, py = yc - c.y;
                // P = u A + v B from the centre: u + v is 0 there and 1 on the edge.
                const double u = std::clamp((px * by - py * bx) / det, 0.0, 1.0);
                const double v = std::clamp((ax * py - ay * px) / det, 0.0, 1.0);
                const double t = std::min(1.0, u + v);
                // v/(u+v) is the fraction of the way toward b. Example: u 0.3 and v 0.1 give t
                // 0.4, an edge colour a quarter of the way from ca to cb, and position 0.6. A
                // pixel inside several triangles keeps the colour of the last one.
                const uint32_t edge = t > 0 ? mixArgb(ca, cb, v / (u + v)) : ca;
                row[x - area.left] = colorAt(edge, 1 - t);
            }
        }
    }
    return out;
}

}  // namespace formats
