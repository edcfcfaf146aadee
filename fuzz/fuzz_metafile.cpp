// libFuzzer target for the metafile reader: the headers, then playback of
// every record into a canvas that looks at all it is handed.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/Metafile.h"
#include "formats/Region.h"

namespace {

// Reads every point, character and pixel, so that a wrong size or an
// unfinished value shows up under the sanitizers.
class TouchingCanvas : public formats::Canvas {
public:
    double sum = 0;

    void setClip(const formats::Region* clip) override
    {
        for (size_t i = 0; clip && i < clip->size(); ++i) sum += clip->rect(i).left + clip->rect(i).bottom;
    }
    void drawPath(const formats::Path& path, const formats::Pen& pen, const formats::Brush& brush,
                  formats::FillRule) override
    {
        touch(path);
        sum += pen.width + brush.color;
        if (brush.style == formats::Brush::Pattern && brush.pattern) touch(*brush.pattern);
    }
    double drawText(const formats::TextRun& run, const formats::Font& font) override
    {
        for (char16_t c : run.text) sum += c;
        for (double a : run.advances) sum += a;
        sum += run.origin.x + font.height + double(font.face.size());
        return double(run.text.size());
    }
    void drawImage(const formats::Image& image, const formats::RectF& source, const formats::RectF& dest,
                   formats::RasterOp) override
    {
        touch(image);
        sum += source.left + dest.right;
    }

private:
    void touch(const formats::Path& path)
    {
        size_t needed = 0;
        for (auto verb : path.verbs) needed += verb == formats::Path::Cubic ? 3 : verb == formats::Path::Close ? 0 : 1;
        if (needed != path.points.size()) __builtin_trap();
        for (const auto& p : path.points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) __builtin_trap();
            sum += p.x + p.y;
        }
    }
    void touch(const formats::Image& image)
    {
        size_t n = size_t(image.width) * size_t(image.height);
        for (size_t i = 0; i < n; ++i) sum += image.pixels[i];
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto parsed = formats::parseMetafile(std::span<const uint8_t>(data, size));
    if (!parsed.ok()) return 0;
    const formats::Metafile& mf = parsed.value();
    TouchingCanvas canvas;
    formats::playMetafile(mf, canvas, 40, 40);
    formats::playMetafile(mf, canvas, formats::RectF{40, 40, 0, 0});  // mirrored
    volatile double sink = canvas.sum + mf.width() + mf.height();
    (void)sink;
    return 0;
}
