#include "shell/MainIcon.h"

#include <cmath>

namespace {

bool inEllipse(double x, double y, double cx, double cy, double rx, double ry, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    const double dx = x - cx, dy = y - cy;
    const double u = (dx * c + dy * s) / rx, v = (-dx * s + dy * c) / ry;
    return u * u + v * v <= 1.0;
}

// The Americas, roughly: the north as a wide mass leaning right, a narrow
// isthmus, and the south tapering down.
bool land(double x, double y)
{
    return inEllipse(x, y, 11.5, 9.0, 7.0, 4.5, 0.35) || inEllipse(x, y, 8.0, 6.0, 3.5, 2.5, 0.0) ||
           inEllipse(x, y, 15.0, 15.0, 1.6, 3.5, -0.6) || inEllipse(x, y, 19.0, 21.0, 4.0, 6.5, 0.25);
}

}  // namespace

void LoadMainIcon(vcl::TBitmap& icon)
{
    const uint32_t black = 0xFF000000, blue = 0xFF0000FF, green = 0xFF008000;
    std::vector<uint32_t> px(32 * 32, 0x00000000);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const double dx = x + 0.5 - 16.0, dy = y + 0.5 - 16.0;
            const double d = std::sqrt(dx * dx + dy * dy);
            if (d > 15.5) continue;
            px[size_t(y) * 32 + size_t(x)] = d > 14.3 ? black : land(x + 0.5, y + 0.5) ? green : blue;
        }
    icon.SetPixels(32, 32, px);
}
