#pragma once
// Path gradients: a colour at a centre point blending out to colours along a
// boundary, rendered into device pixels for a pattern brush to show.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "formats/metafile/Canvas.h"
#include "formats/Image.h"
#include "formats/metafile/gdi/Region.h"

namespace formats {

// The colour a fraction `t` of the way from `a` to `b`, 0xAARRGGBB channel
// by channel, each cut to 0 to 255.
uint32_t mixArgb(uint32_t a, uint32_t b, double t);

// Colours are 0xAARRGGBB. Positions run from the boundary (0) to the centre (1).
struct PathGradient {
    PointF centre;
    uint32_t centreColor = 0xFF000000;
    // One closed figure, device pixels, with a colour at each point.
    std::vector<PointF> boundary;
    std::vector<uint32_t> colors;
    // Colours at positions, replacing the boundary and centre colours.
    std::vector<std::pair<double, uint32_t>> stops;
    // How far from the boundary colour to the centre colour (0 to 1) at each position.
    std::vector<std::pair<double, double>> blend;

    // The first figure of `path`, its curves cut into lines; point k of
    // the path takes colours[k], the last colour standing for any past it.
    void setBoundary(const Path& path, std::span<const uint32_t> colors);
};

// The gradient over `area`: each pixel whose centre lies in the boundary,
// the others transparent. At most `maxPixels` pixels; empty past that.
Image renderPathGradient(const PathGradient& gradient, IntRect area, uint64_t maxPixels);

}  // namespace formats
