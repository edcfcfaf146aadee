#pragma once
// A canvas that keeps every call a metafile's playback makes, with the clip
// in force, and the helpers the metafile tests share to parse, play and
// compare what came out.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "formats/metafile/Canvas.h"
#include "formats/metafile/Metafile.h"

namespace testsupport {

// The clip in force, as rectangles of pixels.
struct Clip {
    bool active = false;
    std::vector<formats::RectF> rects;
};

// Keeps every call, with the clip that was in force.
class RecordingCanvas : public formats::Canvas {
public:
    struct Draw {
        formats::Path path;
        formats::Pen pen;
        formats::Brush brush;
        formats::FillRule rule;
        Clip clip;
    };
    struct Text {
        formats::TextRun run;
        formats::Font font;
        Clip clip;
    };
    struct Picture {
        int width, height;
        uint32_t topLeft;
        formats::RectF source, dest;
        formats::RasterOp op;
        // Where the source's top-left, top-right and bottom-left corners
        // land; for an upright picture, dest's corners.
        std::array<formats::PointF, 3> corners;
        bool upright = true;
    };
    struct FloodFill {
        formats::PointF seed;
        uint32_t color;
        Flood mode;
        formats::Brush brush;
    };
    std::vector<FloodFill> floodFills;
    std::vector<Draw> draws;
    std::vector<Text> texts;
    std::vector<Picture> pictures;

    void setClip(const formats::Region* clip) override;
    void drawPath(const formats::Path& path, const formats::Pen& pen, const formats::Brush& brush,
                  formats::FillRule rule) override;
    // 10 pixels a character.
    double drawText(const formats::TextRun& run, const formats::Font& font) override;
    void drawImage(const formats::Image& image, const formats::RectF& source, const formats::RectF& dest,
                   formats::RasterOp op) override;
    void drawImageOnto(const formats::Image& image, const formats::RectF& source,
                       const std::array<formats::PointF, 3>& corners, formats::RasterOp op) override;
    // Kept, drawing nothing; `floods` says whether to report them drawn.
    bool floodFill(formats::PointF seed, uint32_t color, Flood mode, const formats::Brush& brush) override;
    bool floods = true;

private:
    Clip clip_;
};

// The file parsed, failing the test if it cannot be.
formats::Metafile parsed(const std::vector<uint8_t>& bytes);
// The file parsed and played into width x height pixels.
RecordingCanvas played(const std::vector<uint8_t>& bytes, int width = 40, int height = 40);

// The bounding box of a path's points.
formats::RectF boundsOf(const formats::Path& path);
::testing::AssertionResult nearRect(const formats::RectF& got, const formats::RectF& want, double tolerance = 1e-6);

// The fill colour of a drawing, 0xDEAD for none.
uint32_t fillOf(const RecordingCanvas::Draw& d);

}  // namespace testsupport
