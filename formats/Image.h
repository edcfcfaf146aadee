#pragma once
// A decoded raster picture: 32-bit pixels 0xAARRGGBB (straight alpha), top row
// first, rows packed without padding. The buffer is handed to the layer
// without a copy.
#include <cstdint>
#include <memory>

namespace formats {

struct Image {
    int width = 0;
    int height = 0;
    bool hasAlpha = false;  // false: the alpha byte is 0xFF everywhere
    std::unique_ptr<uint32_t[]> pixels;

    bool empty() const { return width == 0 || height == 0; }
    uint32_t pixel(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Allocates width * height pixels, uninitialised: every decoder writes each one.
inline Image makeImage(int width, int height)
{
    Image img;
    img.width = width;
    img.height = height;
    if (width > 0 && height > 0)
        img.pixels = std::make_unique_for_overwrite<uint32_t[]>(size_t(width) * size_t(height));
    return img;
}

}  // namespace formats
