// libFuzzer target for the bitmap reader: whole files, packed DIBs and the
// icon options, all from the same bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/bitmap/Bitmap.h"

namespace {

// Touches every pixel, so a decoder that leaves pixels unwritten shows up
// under MemorySanitizer and a wrong size under AddressSanitizer.
uint32_t checksum(const formats::Result<formats::Image>& r)
{
    if (!r.ok()) return 0;
    const formats::Image& img = r.value();
    uint32_t sum = 0;
    const size_t n = size_t(img.width) * size_t(img.height);
    for (size_t i = 0; i < n; ++i) sum += img.pixels[i];
    return sum;
}

// Stands in for the caller's JPEG and PNG decoder: a picture of the size it
// may reduce to, so that the rows of embedded pictures reach the sinks.
bool standIn(const formats::EmbeddedPicture& p, formats::Image& out)
{
    if (uint64_t(p.keepWidth) * uint64_t(p.keepHeight) > (uint64_t(1) << 20)) return false;
    out = formats::makeImage(p.keepWidth, p.keepHeight);
    for (size_t i = 0; i < size_t(out.width) * size_t(out.height); ++i) out.pixels[i] = 0xFF000000u | uint32_t(i);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    volatile uint32_t sink = checksum(formats::decodeBitmap(bytes, standIn));
    formats::ShrinkSink shrunk(40, 40);
    if (formats::decodeBitmap(bytes, shrunk, standIn)) sink = sink + uint32_t(shrunk.image.width);
    if (size > 14) {
        const auto dib = bytes.subspan(14);
        formats::DibOptions icon;
        icon.iconHeight = true;
        icon.rgb32Alpha = true;
        sink = sink + checksum(formats::decodePackedDib(dib));
        sink = sink + checksum(formats::decodePackedDib(dib, icon));
        // Split at the byte the file header names, as metafile records do.
        const size_t split = size_t(bytes[10] | bytes[11] << 8) % dib.size();
        sink = sink + checksum(formats::decodeDib(dib.first(split), dib.subspan(split)));
    }
    (void)sink;
    return 0;
}
