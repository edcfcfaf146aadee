/*
 * Records what a metafile's playback asks of the canvas, drawing nothing. setClip turns the region
 * into a Clip held in clip_, and each later path or text keeps a copy of it, so a draw carries the
 * clip set before it. Pictures keep their size, top-left pixel and where their corners land. The
 * free helpers parse and play a file, then measure and compare what was recorded.
 */
#include "tests/support/RecordingCanvas.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "formats/metafile/gdi/Region.h"

namespace testsupport {

using formats::RectF;

void RecordingCanvas::setClip(const formats::Region* clip)
{
    // Each call replaces the clip whole: a null region gives an inactive clip with no rectangles.
    clip_ = {clip != nullptr, {}};
    for (size_t i = 0; clip && i < clip->size(); ++i) {
        formats::IntRect r = clip->rect(i);
        clip_.rects.push_back({double(r.left), double(r.top), double(r.right), double(r.bottom)});
    }
}

void RecordingCanvas::drawPath(const formats::Path& path, const formats::Pen& pen, const formats::Brush& brush,
                               formats::FillRule rule)
{
    draws.push_back({path, pen, brush, rule, clip_});
}

double RecordingCanvas::drawText(const formats::TextRun& run, const formats::Font& font)
{
    texts.push_back({run, font, clip_});
    // A fixed width stands in for measuring, so "abc" advances the pen 30 pixels.
    return 10.0 * double(run.text.size());
}

void RecordingCanvas::drawImage(const formats::Image& image, const RectF& source, const RectF& dest,
                                formats::RasterOp op)
{
    pictures.push_back({image.width, image.height, image.pixel(0, 0), source, dest, op,
                        {formats::PointF{dest.left, dest.top}, {dest.right, dest.top}, {dest.left, dest.bottom}},
                        true});
}

void RecordingCanvas::drawImageOnto(const formats::Image& image, const RectF& source,
                                    const std::array<formats::PointF, 3>& corners, formats::RasterOp op)
{
    // The fourth corner completes the parallelogram: corners (0,0), (10,0), (0,5) give far (10,5),
    // and dest becomes the box of all four.
    const formats::PointF far{corners[1].x + corners[2].x - corners[0].x, corners[1].y + corners[2].y - corners[0].y};
    const formats::PointF all[4] = {corners[0], corners[1], corners[2], far};
    pictures.push_back({image.width, image.height, image.pixel(0, 0), source, formats::boxOf(all), op, corners, false});
}

bool RecordingCanvas::floodFill(formats::PointF seed, uint32_t color, Flood mode, const formats::Brush& brush)
{
    floodFills.push_back({seed, color, mode, brush});
    // The call is kept whatever `floods` says; only the result the player sees changes.
    return floods;
}

formats::Metafile parsed(const std::vector<uint8_t>& bytes)
{
    auto r = formats::parseMetafile(bytes);
    EXPECT_TRUE(r.ok()) << r.error().message();
    // On failure an empty Metafile comes back, so the test fails but goes on running.
    return r.ok() ? std::move(r).value() : formats::Metafile{};
}

RecordingCanvas played(const std::vector<uint8_t>& bytes, int width, int height)
{
    RecordingCanvas canvas;
    formats::playMetafile(parsed(bytes), canvas, width, height);
    return canvas;
}

RectF boundsOf(const formats::Path& path)
{
    // No points give an inverted box, left 1e30 and right -1e30.
    if (path.points.empty()) return {1e30, 1e30, -1e30, -1e30};
    return formats::boxOf(path.points);
}

::testing::AssertionResult nearRect(const RectF& got, const RectF& want, double tolerance)
{
    // Each side is checked on its own, and a failure prints both boxes.
    if (std::abs(got.left - want.left) > tolerance || std::abs(got.top - want.top) > tolerance ||
        std::abs(got.right - want.right) > tolerance || std::abs(got.bottom - want.bottom) > tolerance)
        return ::testing::AssertionFailure() << "(" << got.left << "," << got.top << ")-(" << got.right << ","
                                             << got.bottom << "), want (" << want.left << "," << want.top << ")-("
                                             << want.right << "," << want.bottom << ")";
    return ::testing::AssertionSuccess();
}

uint32_t fillOf(const RecordingCanvas::Draw& d)
{
    // 0xDEAD tells a Null brush apart from a fill of colour 0.
    return d.brush.style == formats::Brush::Null ? 0xDEAD : d.brush.color;
}

}  // namespace testsupport
