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

// The 16 colours of the standard palette, 0x00RRGGBB, in palette order.
inline constexpr uint32_t kStandardPalette[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                                  0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                                  0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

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
