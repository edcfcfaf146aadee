#pragma once
// The drawing surface a metafile is played onto. The player resolves mapping
// modes, world transforms and object selection itself; the canvas only sees
// device coordinates (pixels of the destination, y down) and complete
// drawing styles, so an implementation is a thin layer over a 2D painter.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "formats/Image.h"

namespace formats {

struct PointF {
    double x = 0;
    double y = 0;
};

// Edges, not a size: right < left mirrors a picture horizontally.
struct RectF {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    double width() const { return right - left; }
    double height() const { return bottom - top; }
};

// The smallest rectangle that holds the points; all zero when there are none.
inline RectF boxOf(std::span<const PointF> points)
{
    if (points.empty()) return {};
    RectF box{points[0].x, points[0].y, points[0].x, points[0].y};
    for (const PointF& p : points) {
        box.left = p.x < box.left ? p.x : box.left;
        box.right = p.x > box.right ? p.x : box.right;
        box.top = p.y < box.top ? p.y : box.top;
        box.bottom = p.y > box.bottom ? p.y : box.bottom;
    }
    return box;
}

// Figures of moves, lines and cubic curves; a curve takes three points.
struct Path {
    enum Verb : uint8_t { Move, Line, Cubic, Close };
    std::vector<Verb> verbs;
    std::vector<PointF> points;

    bool empty() const { return verbs.empty(); }
    void clear()
    {
        verbs.clear();
        points.clear();
    }
    void moveTo(PointF p)
    {
        verbs.push_back(Move);
        points.push_back(p);
    }
    void lineTo(PointF p)
    {
        verbs.push_back(Line);
        points.push_back(p);
    }
    void cubicTo(PointF c1, PointF c2, PointF p)
    {
        verbs.push_back(Cubic);
        points.push_back(c1);
        points.push_back(c2);
        points.push_back(p);
    }
    void close() { verbs.push_back(Close); }
    // The figures of `other` after these.
    void append(const Path& other)
    {
        verbs.insert(verbs.end(), other.verbs.begin(), other.verbs.end());
        points.insert(points.end(), other.points.begin(), other.points.end());
    }
};

enum class FillRule : uint8_t { Alternate, Winding };

// Colours are 0x00RRGGBB, with an opacity beside them (255: opaque).
// Lines and fills mix with what is there by `mix`, the platform's binary
// raster operation: bit (pen << 1 | destination) of mix - 1 is the result;
// 13 copies the pen.
struct Brush {
    enum Style : uint8_t { Null, Solid, Hatched, Pattern, Linear };
    // Hatches as the platform numbers them: horizontal, vertical,
    // forward diagonal (\), backward diagonal (/), cross, diagonal cross.
    enum Hatch : uint8_t { Horizontal, Vertical, ForwardDiagonal, BackwardDiagonal, Cross, DiagonalCross };
    Style style = Solid;
    Hatch hatch = Horizontal;
    uint32_t color = 0xFFFFFF;
    uint8_t alpha = 255;
    uint8_t mix = 13;
    // Hatched brushes: the gaps between the lines are filled with
    // `background` when `opaque`, left alone otherwise.
    bool opaque = false;
    uint32_t background = 0xFFFFFF;
    // Pattern: pixel (u, v) of the picture lands on origin + u * axisX +
    // v * axisY, device pixels; tiled beyond the picture, or with `tiled`
    // false nothing is drawn there.
    std::shared_ptr<const Image> pattern;
    PointF origin;
    PointF axisX{1, 0}, axisY{0, 1};
    bool tiled = true;
    // Linear: `color` at `origin` to `color2` at `end`, along the line between
    // them, and repeated beyond them (every other repeat mirrored with
    // `reflect`). `stops`, when present, give the colours instead: 0xAARRGGBB
    // at positions from 0 (origin) to 1 (end), in order.
    PointF end;
    uint32_t color2 = 0;
    uint8_t alpha2 = 255;
    std::shared_ptr<const std::vector<std::pair<double, uint32_t>>> stops;
    bool reflect = false;
};

struct Pen {
    enum Style : uint8_t { Solid, Dash, Dot, DashDot, DashDotDot, None };
    enum Cap : uint8_t { RoundCap, SquareCap, FlatCap };
    enum Join : uint8_t { RoundJoin, BevelJoin, MiterJoin };
    Style style = Solid;
    Cap cap = RoundCap;
    Join join = RoundJoin;
    uint32_t color = 0;
    uint8_t alpha = 255;
    uint8_t mix = 13;
    double width = 0;  // device pixels; below 1 draws one pixel wide
    std::vector<double> dashes;  // lengths of dash and gap in widths, overriding `style` when present
    // Drawn with a brush instead of `color`: hatched or a pattern.
    std::shared_ptr<const Brush> brush;
};

struct Font {
    std::string face;  // UTF-8; not installed: the installed face most like it
    // Device pixels. Negative: the character (em) height; positive: the
    // cell height, ascent plus descent.
    double height = -12;
    double width = 0;  // average character width; 0 keeps the face's proportions
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    double angle = 0;  // baseline direction, degrees counter-clockwise on screen
    // As the file's LOGFONT has it: the kind of face to fall back on (serif,
    // sans, monospace, script, decorative) and a fixed pitch.
    uint8_t pitchAndFamily = 0;
};

struct TextRun {
    enum HAlign : uint8_t { Left, Center, Right };
    enum VAlign : uint8_t { Top, Baseline, Bottom };
    PointF origin;  // the reference point the alignment refers to
    std::u16string text;
    HAlign halign = Left;
    VAlign valign = Top;
    uint32_t color = 0;
    uint8_t alpha = 255;
    bool opaque = false;  // fill the text's cell box with `background` first
    uint32_t background = 0xFFFFFF;
    // Optional advance of each character along the baseline, device pixels;
    // when present, characters are placed one by one.
    std::vector<double> advances;
    // `text` holds glyph numbers of the font's face instead of characters.
    bool glyphs = false;
};

class Region;  // formats/metafile/gdi/Region.h

// A raster operation as the platform numbers them: bit i of `code` is the
// result where the pattern has bit 2 of i, the source bit 1 and the
// destination bit 0 (0xCC copies the source, 0x88 ANDs it, 0x5A XORs the
// pattern). A destination pixel nothing was drawn on counts as white.
struct RasterOp {
    uint8_t code = 0xCC;
    Brush pattern;  // where the code uses it
    bool copies() const { return code == 0xCC; }
};

class Canvas {
public:
    virtual ~Canvas() = default;
    // Everything outside the region's pixels is masked; null masks nothing.
    // Called only when the clip changed since the last drawing.
    virtual void setClip(const Region* clip) = 0;
    // Fills with `brush` (unless Null) by `rule`, then strokes with `pen` (unless None).
    virtual void drawPath(const Path& path, const Pen& pen, const Brush& brush, FillRule rule) = 0;
    // Returns the advance of the whole run in device pixels.
    virtual double drawText(const TextRun& run, const Font& font) = 0;
    // A run of glyph numbers. False, drawing nothing, when the face itself is
    // not installed: the numbers of a substitute name other glyphs.
    virtual bool drawGlyphs(const TextRun&, const Font&) { return false; }
    // `source` in image pixels, top row first; `dest` may be mirrored.
    virtual void drawImage(const Image& image, const RectF& source, const RectF& dest, RasterOp op) = 0;
    // The same onto a parallelogram: the source's top-left, top-right and
    // bottom-left corners land on `corners` (a turned or sheared blit). By
    // default drawn upright on the parallelogram's box.
    virtual void drawImageOnto(const Image& image, const RectF& source, const std::array<PointF, 3>& corners,
                               RasterOp op)
    {
        const PointF far{corners[1].x + corners[2].x - corners[0].x, corners[1].y + corners[2].y - corners[0].y};
        const PointF all[4] = {corners[0], corners[1], corners[2], far};
        drawImage(image, source, boxOf(all), op);
    }
    // Fills the pixels reached from `seed` (device pixels) through pixels of
    // `color` (`surface`) or of any colour but `color` (a border), within the
    // clip and the device, with `brush`. False when the canvas cannot read
    // its pixels back: nothing was drawn.
    enum class Flood : uint8_t { Border, Surface };
    virtual bool floodFill(PointF /*seed*/, uint32_t /*color*/, Flood /*mode*/, const Brush& /*brush*/) { return false; }
    // The advance of `text` in `font`, as drawText would place it.
    virtual double measureText(const std::u16string& text, const Font& font)
    {
        return 0.5 * std::abs(font.height) * double(text.size());
    }
    // Edges smoothed from now on, or not.
    virtual void setAntialiasing(bool) {}
    // A picture in a format the canvas reads (PNG, JPEG, GIF, TIFF, BMP), of
    // at most `maxPixels` pixels. False: not read.
    virtual bool decodeImage(std::span<const uint8_t>, uint64_t /*maxPixels*/, Image&) { return false; }
};

}  // namespace formats
