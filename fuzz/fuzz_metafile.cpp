// libFuzzer target for the metafile reader: the headers, then playback of
// every record into a canvas that looks at all it is handed and counts it.
// Besides the sanitizers' findings it stops on playback that does more work,
// or holds more memory, than a small multiple of the file's size allows.
//
// Run with limits that catch what the counts do not:
//   fuzz_metafile -max_len=131072 -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 CORPUS
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "formats/metafile/Metafile.h"
#include "formats/metafile/gdi/Region.h"

namespace {

// Reads every point, character and pixel, so that a wrong size or an
// unfinished value shows up under the sanitizers.
class TouchingCanvas : public formats::Canvas {
public:
    double sum = 0;
    uint64_t shapes = 0;  // points and clip rectangles handed over
    uint64_t pixels = 0;  // image and pattern pixels handed over
    size_t heldBefore = __sanitizer_get_current_allocated_bytes();
    size_t heldMost = 0;

    void setClip(const formats::Region* clip) override
    {
        held();
        for (size_t i = 0; clip && i < clip->size(); ++i) sum += clip->rect(i).left + clip->rect(i).bottom;
        shapes += clip ? clip->size() : 0;
    }
    void drawPath(const formats::Path& path, const formats::Pen& pen, const formats::Brush& brush,
                  formats::FillRule) override
    {
        held();
        touch(path);
        sum += pen.width + brush.color;
        if (brush.style == formats::Brush::Pattern && brush.pattern) touch(*brush.pattern);
    }
    double drawText(const formats::TextRun& run, const formats::Font& font) override
    {
        held();
        for (char16_t c : run.text) sum += c;
        for (double a : run.advances) sum += a;
        sum += run.origin.x + font.height + double(font.face.size());
        shapes += run.text.size();
        return double(run.text.size());
    }
    void drawImage(const formats::Image& image, const formats::RectF& source, const formats::RectF& dest,
                   formats::RasterOp) override
    {
        held();
        touch(image);
        sum += source.left + dest.right;
    }

private:
    void held() { heldMost = std::max(heldMost, __sanitizer_get_current_allocated_bytes()); }
    void touch(const formats::Path& path)
    {
        size_t needed = 0;
        for (auto verb : path.verbs) needed += verb == formats::Path::Cubic ? 3 : verb == formats::Path::Close ? 0 : 1;
        if (needed != path.points.size()) __builtin_trap();
        for (const auto& p : path.points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) __builtin_trap();
            sum += p.x + p.y;
        }
        shapes += path.points.size();
    }
    void touch(const formats::Image& image)
    {
        size_t n = size_t(image.width) * size_t(image.height);
        for (size_t i = 0; i < n; ++i) sum += image.pixels[i];
        pixels += n;
    }
};

// What one playback of a file of `size` bytes may cost: shapes a few hundred
// a byte (a clip handed over before each drawing), pixels the allowance of
// decoded DIBs and a 40 x 40 tile for each drawing, memory the largest DIB
// the allowance admits and a multiple of the file.
void check(const TouchingCanvas& canvas, size_t size)
{
    const uint64_t shapes = 65536 + 256 * uint64_t(size);
    const uint64_t pixels = (10u << 20) + 256 * uint64_t(size);
    const uint64_t held = (40u << 20) + 64 * uint64_t(size);
    const size_t heldMore = canvas.heldMost > canvas.heldBefore ? canvas.heldMost - canvas.heldBefore : 0;
    if (canvas.shapes > shapes || canvas.pixels > pixels || heldMore > held) {
        std::fprintf(stderr, "playing %zu bytes: %llu shapes (at most %llu), %llu pixels (%llu), %zu bytes held (%llu)\n",
                     size, (unsigned long long)canvas.shapes, (unsigned long long)shapes,
                     (unsigned long long)canvas.pixels, (unsigned long long)pixels, heldMore,
                     (unsigned long long)held);
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto parsed = formats::parseMetafile(std::span<const uint8_t>(data, size));
    if (!parsed.ok()) return 0;
    const formats::Metafile& mf = parsed.value();
    double sum = mf.width() + mf.height();
    for (formats::RectF dest : {formats::RectF{0, 0, 40, 40}, formats::RectF{40, 40, 0, 0}}) {  // and mirrored
        TouchingCanvas canvas;
        formats::playMetafile(mf, canvas, dest);
        check(canvas, size);
        sum += canvas.sum;
    }
    volatile double sink = sum;
    (void)sink;
    return 0;
}
