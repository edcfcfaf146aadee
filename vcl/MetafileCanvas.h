#pragma once
// Metafile playback onto a QPainter, for the layer and for tools, tests, benches and fuzzers.
#include <QBrush>
#include <QFont>
#include <QPainterPath>
#include <QPointF>
#include <QRawFont>
#include <QRect>
#include <QRegion>
#include <QTransform>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/metafile/Metafile.h"
#include "formats/metafile/Canvas.h"

class QPainter;

namespace vcl {

// Draws the player's device coordinates as the painter's own coordinates.
// Nothing lands outside `bounds`; the painter's state is restored when the
// canvas goes.
class PainterCanvas : public formats::Canvas {
public:
    PainterCanvas(QPainter& painter, const QRect& bounds);
    ~PainterCanvas() override;

    void setClip(const formats::Region* clip) override;
    void drawPath(const formats::Path& path, const formats::Pen& pen, const formats::Brush& brush,
                  formats::FillRule rule) override;
    double drawText(const formats::TextRun& run, const formats::Font& font) override;
    double measureText(const std::u16string& text, const formats::Font& font) override;
    bool drawGlyphs(const formats::TextRun& run, const formats::Font& font) override;
    void drawImage(const formats::Image& image, const formats::RectF& source, const formats::RectF& dest,
                   formats::RasterOp op) override;
    void drawImageOnto(const formats::Image& image, const formats::RectF& source,
                       const std::array<formats::PointF, 3>& corners, formats::RasterOp op) override;
    bool floodFill(formats::PointF seed, uint32_t color, Flood mode, const formats::Brush& brush) override;
    void setAntialiasing(bool on) override;
    bool decodeImage(std::span<const uint8_t> encoded, uint64_t maxPixels, formats::Image& out) override;

private:
    void usePen(const formats::Pen& pen, bool longPath);
    QBrush brushFor(const formats::Brush& brush);
    // The Qt font for a metafile's, and its em height; none when it cannot be drawn.
    std::optional<QFont> qtFont(const formats::Font& font, double& em);
    // Draws by a raster operation onto a picture: `draw` paints the source
    // (with `patternIsSource`, the pen and brush that are the pattern) as a
    // layer over `area`, and each pixel it covers becomes the operation of
    // pattern, source and the pixel beneath. False when the device is no
    // picture, whose pixels cannot be read.
    bool raster(const QRectF& area, uint8_t code, bool patternIsSource, const std::function<void(PainterCanvas&)>& draw,
                const formats::Brush* pattern);
    QString familyFor(const std::string& face, QFont::StyleHint hint);
    // Saves the painter and sets it up for a run `width` wide in a face of
    // `ascent` and `descent`: at the run's origin, turned by the font's angle,
    // its cell box filled when opaque. Returns where the baseline starts; the
    // caller restores the painter. None, the painter restored, when the run
    // is not drawn: its box covers nothing of the bounds, or more than the
    // share for text has left.
    std::optional<QPointF> beginRun(const formats::TextRun& run, const formats::Font& font, double width, double ascent,
                                    double descent);
    void useBrush(const formats::Brush& brush);

    QPainter& p_;
    QRegion bounds_;
    std::vector<QPointF> points_;
    std::vector<QRect> clipRects_;
    std::vector<std::pair<std::shared_ptr<const formats::Image>, QBrush>> patterns_;
    // What the painter holds, to skip setting it again.
    formats::Pen pen_;
    formats::Brush brush_;
    bool penSet_ = false;
    bool brushSet_ = false;
    int lookupsLeft_ = 32;  // faces not seen before that this canvas may look up
    // What text may cover of the bounds in all, each run paying the part of
    // the bounds its box covers: 64 times their area and a megapixel. A file
    // that draws large characters over one another thousands of times is so
    // drawn as far as that goes, in a cell and at full size alike.
    double textAreaLeft_ = 0;
    QTransform base_;  // the painter's own when the canvas began
    // The face glyph numbers were last drawn in: invalid when the file's face
    // is not installed itself.
    struct GlyphFace {
        std::string face;
        QFont font;
        QRawFont raw;
        quint32 count;
    };
    std::optional<GlyphFace> glyphFace_;
};

// Plays the metafile stretched onto `target`, as a picture cell shows it.
void drawMetafile(QPainter& painter, const formats::Metafile& metafile, const QRect& target);

}  // namespace vcl
