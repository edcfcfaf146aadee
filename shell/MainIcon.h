#pragma once
// The program's icon: a globe with blue sea, green land masses (the Americas)
// and a black outline, transparent outside the disc. It is drawn from circles
// and ellipses on a 32 x 32 grid, so it renders at any size.
#include "vcl/Graphics.h"

#include <cstdint>
#include <string>
#include <vector>

// The globe at size x size pixels, 0xAARRGGBB row by row. At 32 and below
// every pixel is one of the standard 16 colours or transparent; larger sizes
// smooth the edges.
std::vector<uint32_t> GlobePixels(int size);
// The same drawing as an SVG document.
std::string GlobeSvg();
// The 32 x 32 icon the program shows.
void LoadMainIcon(vcl::TBitmap& icon);
