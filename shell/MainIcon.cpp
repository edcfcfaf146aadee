/*
 * Draws one globe picture, either as pixels or as SVG text, from a disc, a sea circle and four
 * rotated land ellipses in a 32-unit grid. colourAt classifies a single point of the grid, and
 * inEllipse tests a rotated ellipse for it. GlobePixels samples colourAt at each pixel, averaging
 * several samples at sizes above 32. GlobeSvg writes the same shapes with a clip path, so both
 * outputs show one drawing.
 */
#include "shell/MainIcon.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

struct Ellipse {
    double cx, cy, rx, ry, angle;  // angle in radians, clockwise on screen
};

// The Americas, roughly: the north as a wide mass leaning right, a narrow
// isthmus, and the south tapering down.
constexpr Ellipse kLand[] = {
    {11.5, 9.0, 7.0, 4.5, 0.35},
    {8.0, 6.0, 3.5, 2.5, 0.0},
    {15.0, 15.0, 1.6, 3.5, -0.6},
    {19.0, 21.0, 4.0, 6.5, 0.25},
};
constexpr double kCentre = 16.0, kDisc = 15.5, kSea = 14.3;
constexpr uint32_t kBlack = 0xFF000000, kBlue = 0xFF0000FF, kGreen = 0xFF008000;

// Rotates the point into the ellipse's own axes, scales by the radii and tests against the unit
// circle. For the ellipse at (8, 6) with rx 3.5 and angle 0, the point (11.5, 6) gives u = 1 and v
// = 0, which lies on the edge and counts as inside.
bool inEllipse(double x, double y, const Ellipse& e)
{
    const double c = std::cos(e.angle), s = std::sin(e.angle);
    const double dx = x - e.cx, dy = y - e.cy;
    const double u = (dx * c + dy * s) / e.rx, v = (-dx * s + dy * c) / e.ry;
    return u * u + v * v <= 1.0;
}

// The colour at a point of the 32 x 32 grid; 0 outside the disc.
uint32_t colourAt(double x, double y)
{
    const double dx = x - kCentre, dy = y - kCentre;
    const double d = std::sqrt(dx * dx + dy * dy);
    // Order matters. Past kDisc is transparent, and the ring between kSea and kDisc is black. Only
    // inside the sea circle can land win over sea.
    if (d > kDisc) return 0;
    if (d > kSea) return kBlack;
    for (const Ellipse& e : kLand)
        if (inEllipse(x, y, e)) return kGreen;
    return kBlue;
}

}  // namespace

std::vector<uint32_t> GlobePixels(int size)
{
    if (size <= 0) return {};
    // Above the icon's own size each pixel averages 4 x 4 samples.
    const int k = size > 32 ? 4 : 1;
    // step converts sample positions to grid units. At size 64, k is 4 and step = 32 / 256 =
    // 0.125, so each pixel spans half a unit and is sampled at 16 centres.
    const double step = 32.0 / (size * k);
    std::vector<uint32_t> px(size_t(size) * size_t(size), 0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            int covered = 0, r = 0, g = 0, b = 0;
            for (int sy = 0; sy < k; ++sy)
                for (int sx = 0; sx < k; ++sx) {
                    const uint32_t c = colourAt((x * k + sx + 0.5) * step, (y * k + sy + 0.5) * step);
                    if (!c) continue;
                    ++covered;
                    r += (c >> 16) & 0xFF;
                    g += (c >> 8) & 0xFF;
                    b += c & 0xFF;
                }
            if (!covered) continue;
            // Alpha is the share of samples that hit the disc. Colour is averaged over those
            // samples only, so edge pixels fade out without darkening. At k = 1 alpha is either 0
            // or 255.
            const uint32_t a = uint32_t(covered * 255 / (k * k));
            px[size_t(y) * size_t(size) + size_t(x)] =
                a << 24 | uint32_t(r / covered) << 16 | uint32_t(g / covered) << 8 | uint32_t(b / covered);
        }
    return px;
}

std::string GlobeSvg()
{
    char buf[256];
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\" viewBox=\"0 0 32 32\">\n";
    std::snprintf(buf, sizeof buf,
                  "  <clipPath id=\"sea\"><circle cx=\"%g\" cy=\"%g\" r=\"%g\"/></clipPath>\n"
                  "  <circle cx=\"%g\" cy=\"%g\" r=\"%g\" fill=\"#000000\"/>\n"
                  "  <circle cx=\"%g\" cy=\"%g\" r=\"%g\" fill=\"#0000ff\"/>\n"
                  "  <g clip-path=\"url(#sea)\" fill=\"#008000\">\n",
                  kCentre, kCentre, kSea, kCentre, kCentre, kDisc, kCentre, kCentre, kSea);
    // The land group is clipped to the sea circle, so land never covers the black ring; this
    // matches the order in colourAt.
    svg += buf;
    for (const Ellipse& e : kLand) {
        std::snprintf(buf, sizeof buf,
                      "    <ellipse cx=\"%g\" cy=\"%g\" rx=\"%g\" ry=\"%g\" transform=\"rotate(%.4f %g %g)\"/>\n", e.cx,
                      e.cy, e.rx, e.ry, e.angle * 180.0 / std::numbers::pi, e.cx, e.cy);
        svg += buf;
    }
    svg += "  </g>\n</svg>\n";
    return svg;
}

void LoadMainIcon(vcl::TBitmap& icon)
{
    icon.SetPixels(32, 32, GlobePixels(32));
}
