// libFuzzer target for the icon reader, at a few display sizes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/icon/Icon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    // Decodes the same bytes once for each of three requested sizes.
    for (int standard : {16, 32, 48}) {
        auto r = formats::decodeIcon(bytes, standard);
        if (!r.ok()) continue;
        const auto& pic = r.value();
        volatile uint32_t sum = 0;
        const size_t n = size_t(pic.image.width) * size_t(pic.image.height);
        // Reading every pixel lets the sanitizers flag unwritten or out-of-range pixels.
        for (size_t i = 0; i < n; ++i) sum = sum + pic.image.pixels[i];
        // Touches the first and last byte of any PNG data returned.
        if (!pic.png.empty()) sum = sum + pic.png.front() + pic.png.back();
        (void)sum;
    }
    return 0;
}
