#pragma once
// The device context both metafile players drive: mapping, selected objects,
// saved states, clipping and the path bracket, and the drawing operations in
// logical coordinates. The WMF and EMF players only decode records into calls
// of this class.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/metafile/gdi/Affine.h"
#include "formats/metafile/Canvas.h"
#include "formats/text/CodePage.h"
#include "formats/metafile/gdi/GdiObjects.h"
#include "formats/metafile/Metafile.h"
#include "formats/metafile/RecordNames.h"
#include "formats/metafile/RecordOutcome.h"
#include "formats/metafile/gdi/Region.h"

namespace formats::detail {

// A rectangle as a closed path, clockwise from its top-left corner.
Path rectPath(const RectF& r);

struct DcState {
    int mapMode = MM_TEXT;
    PointF windowOrg{0, 0}, windowExt{1, 1};
    PointF viewportOrg{0, 0}, viewportExt{1, 1};
    Affine world;
    LogPen pen;
    LogBrush brush;
    LogFont font;
    uint32_t textColor = 0;
    uint32_t bkColor = 0xFFFFFF;
    uint32_t bkMode = OPAQUE;
    uint32_t textAlign = 0;
    FillRule fillRule = FillRule::Alternate;
    bool arcClockwise = false;
    uint32_t stretchMode = 0;  // 0: never chosen
    uint32_t rop2 = 13;        // R2_COPYPEN
    PointF position{0, 0};  // logical
    std::optional<Region> clip;  // none: no clipping
};

class DeviceContext {
public:
    DeviceContext(const Metafile& metafile, Canvas& canvas, const RectF& dest, PlaybackStats* stats);

    DcState state;

    // Mapping. Call after changing anything that feeds it.
    void mappingChanged();
    const Affine& toDevice() const { return toDevice_; }
    double xScale() const;  // device pixels per logical unit along x
    double yScale() const;
    // EMF: from reference-device pixels (region records) to the destination.
    const Affine& referenceToDest() const { return referenceToDest_; }

    // Window and viewport. An EMF follows the platform: extents count only in
    // the isotropic and anisotropic modes. A WMF maps its window onto the
    // destination whatever its mode (the isotropic one keeps the aspect
    // ratio) and its viewport records are not used, since the player owns
    // the viewport, as when the platform plays a placeable file into a rectangle.
    void setMapMode(int mode);
    void setWindowOrg(PointF p);
    void setWindowExt(PointF e);
    void setViewportOrg(PointF p);
    void setViewportExt(PointF e);
    void offsetWindowOrg(PointF d);
    void offsetViewportOrg(PointF d);
    void scaleWindowExt(double xNum, double xDenom, double yNum, double yDenom);
    void scaleViewportExt(double xNum, double xDenom, double yNum, double yDenom);
    void setWorldTransform(const Affine& world);
    void modifyWorldTransform(const Affine& xform, uint32_t mode);

    // The values both formats' state records set, each as the record holds
    // it: modes by the platform's numbers, colours as COLORREF. A ROP2 mode
    // outside 1 to 16 changes nothing.
    void setBkMode(uint32_t mode) { state.bkMode = mode; }
    void setPolyFillMode(uint32_t mode);
    void setRop2(uint32_t mode);
    void setStretchBltMode(uint32_t mode) { state.stretchMode = mode; }
    void setTextAlign(uint32_t align) { state.textAlign = align; }
    void setTextColor(uint32_t colorRef);
    void setBkColor(uint32_t colorRef);
    void setArcDirection(uint32_t direction);

    // Saved states; restore takes the platform's argument (negative: relative).
    void saveDc();
    void restoreDc(int which);

    // Objects selected by value: deleting a selected object leaves it in use.
    void select(const GdiObject& object);
    void selectStock(uint32_t index);

    // Path bracket.
    void beginPath();
    void endPath() { inPath_ = false; }
    void abortPath();
    void closeFigure();
    void fillPath(bool fill, bool stroke);
    void selectClipPath(uint32_t mode);

    // Clipping, logical rectangles. The clip is one region of device pixels
    // within the destination; an operation whose result would be too
    // intricate for it is dropped.
    void intersectClip(RectF logical);
    void excludeClip(RectF logical);
    void offsetClip(PointF logical);
    // Reference-device rectangles (EMF regions), combined by RGN_* mode.
    void selectClipRegion(std::span<const RectF> rects, uint32_t mode);
    void resetClip() { state.clip.reset(); }

    // Drawing, logical coordinates.
    void moveTo(PointF p);
    void lineTo(PointF p);
    void polyline(std::span<const PointF> points);
    void polylineTo(std::span<const PointF> points);
    void polygon(std::span<const PointF> points);
    // Figures of `counts` points each, one after the other in `points`.
    void polyPolygon(std::span<const PointF> points, std::span<const uint32_t> counts, bool closed);
    void polyBezier(std::span<const PointF> points);
    void polyBezierTo(std::span<const PointF> points);
    // PolyDraw: the platform's PT_* point types.
    void polyDraw(std::span<const PointF> points, std::span<const uint8_t> types);
    void rectangle(RectF r);
    void roundRect(RectF r, double cornerWidth, double cornerHeight);
    void ellipse(RectF r);
    enum class ArcKind { Arc, ArcTo, Chord, Pie };
    void arc(RectF box, PointF start, PointF end, ArcKind kind);
    void angleArc(PointF center, double radius, double startDegrees, double sweepDegrees);
    void setPixel(PointF p, uint32_t color);
    // Fills from a logical point with the selected brush, on what was drawn:
    // through pixels of `color` (`surface`), or up to pixels of it. False
    // when the canvas cannot read back its pixels.
    bool floodFill(PointF p, uint32_t color, bool surface);
    void fillRect(RectF logical, const LogBrush& brush);
    // Region records: rectangles filled with a brush (logical units).
    void fillRects(std::span<const RectF> rects, const LogBrush& brush);
    // Their border, `width` by `height` logical units inside them; their pixels inverted.
    void frameRects(std::span<const RectF> rects, const LogBrush& brush, double width, double height);
    void invertRects(std::span<const RectF> rects);
    // EMR_GRADIENTFILL: vertices in logical units with 16-bit colours, and
    // rectangles (a colour at each end, along x or along y) or triangles.
    struct Vertex {
        PointF at;
        uint32_t color;
        uint8_t alpha;
    };
    void gradientRect(const Vertex& from, const Vertex& to, bool vertical);
    void gradientTriangle(const Vertex& a, const Vertex& b, const Vertex& c);

    struct TextOut {
        PointF reference;  // logical
        std::u16string text;
        std::vector<double> dx;  // logical advances, may be empty
        uint32_t options = 0;
        std::optional<RectF> rect;  // logical, for ETO_OPAQUE / ETO_CLIPPED
        bool advancedMode = false;
    };
    // False when its glyph numbers (ETO_GLYPH_INDEX) could not be drawn.
    bool textOut(const TextOut& t);
    // The characters of a text record in the selected font: bytes in its
    // character set, or UTF-16 units; the codes of a symbol font (its
    // character set, or a symbol face whatever the set) as the shapes they name.
    std::u16string textOf(std::span<const uint8_t> bytes) const;
    std::u16string textOf(std::u16string units) const;
    // The same for bytes with the record's advances, one a byte: they become
    // one a UTF-16 unit, a double-byte character taking those of both bytes.
    std::u16string textOf(std::span<const uint8_t> bytes, std::vector<double>& dx) const;

    // A DIB placed on the logical rectangle dest; source in image pixels, top row first.
    void drawBitmap(const Image& image, RectF source, RectF dest, uint32_t rop);
    // The same onto the logical parallelogram the source's top-left,
    // top-right and bottom-left corners land on. `shaped`: the picture's
    // transparent pixels bound even an operation that does not read it (a mask).
    void drawBitmapOnto(const Image& image, RectF source, const std::array<PointF, 3>& logical, uint32_t rop,
                        bool shaped = false);
    // The same for a DIB from a record; `fromBottom`: the source's y counts
    // from the last row of a bottom-up DIB, as in the platform's StretchDIBits.
    void drawDib(std::span<const uint8_t> info, std::span<const uint8_t> bits, uint32_t usage, RectF source,
                 bool fromBottom, RectF dest, uint32_t rop);
    // SetDIBitsToDevice: the bits hold `scans` rows from row `firstScan`;
    // the source is drawn unscaled at dest.
    void drawDibScans(std::span<const uint8_t> info, std::span<const uint8_t> bits, uint32_t usage, uint32_t firstScan,
                      uint32_t scans, RectF source, PointF dest);
    void patBlt(RectF dest, uint32_t rop);
    // The same on a device rectangle, by the ternary operation's code.
    void patBltDevice(RectF target, uint8_t code);
    // On a device parallelogram of three corners (top-left, top-right, bottom-left).
    void patBltOnto(const std::array<PointF, 3>& corners, uint8_t code);

    // A DIB from a record, read by the bitmap reader: `info` is header plus
    // colour table; `usage` 1 means the table holds palette indices; `alpha`
    // keeps the fourth byte of 32-bit pixels. Reports whether the rows are
    // stored bottom-up. False when the DIB cannot be read, or when its pixels
    // would pass what is left of the file's allowance of decoded pixels.
    bool decodeDib(std::span<const uint8_t> info, std::span<const uint8_t> bits, uint32_t usage, Image& image,
                   bool& bottomUp, bool alpha = false);
    // A DIB of one bit a pixel as black (0 bits) and white (1 bits), whatever
    // its colour table; false when it is not of one bit a pixel or cannot be read.
    bool decodeMonochrome(std::span<const uint8_t> info, std::span<const uint8_t> bits, Image& image);
    // The canvas, told of the clip first when it changed since the last drawing.
    Canvas& canvas();
    // Something else told the canvas of a clip: tell it again before the next drawing.
    void canvasClipChanged() { canvasClipKnown_ = false; }
    // The clip combined with `region` by RGN_* mode; no clip counts as the destination.
    void combineClip(const Region& region, uint32_t mode);
    // The pixels of logical rectangles; none when they are too many.
    std::optional<Region> deviceRegion(std::span<const RectF> logical) const;
    // The destination's pixels, and the most rectangles a clip may hold.
    const IntRect& universe() const { return universe_; }
    size_t maxClipRects() const { return maxClipRects_; }
    PlaybackStats* stats() const { return stats_; }
    // Counts a record that was not played or is broken; a played one is not counted.
    void count(RecordFormat format, uint32_t type, Outcome outcome)
    {
        if (!stats_ || outcome == Outcome::Played) return;
        ++(outcome == Outcome::Broken ? stats_->broken : stats_->notPlayed)[recordName(format, type)];
    }
    // Takes `pixels` from the file's allowance of decoded pixels; false when too few are left.
    bool takePixels(uint64_t pixels);
    // A picture on a device rectangle (mirrored when reversed), shrunk by the stretch mode.
    void drawDeviceImage(const Image& image, RectF source, RectF target, uint32_t rop);
    // The same onto the device parallelogram whose corners the source's
    // top-left, top-right and bottom-left corners land on.
    void drawDeviceImageOnto(const Image& image, RectF source, std::array<PointF, 3> corners, uint32_t rop,
                             bool shaped = false);

    // A pattern brush's picture, decoded once for every equal pattern and cut
    // to what the destination can show of its tiles. `monochrome`: a DIB of
    // one bit a pixel is read as black for its 0 bits and white for its 1
    // bits, whatever its colour table says (see LogBrush::monochrome).
    std::shared_ptr<const Image> pattern(std::span<const uint8_t> info, std::span<const uint8_t> bits,
                                         uint32_t usage, bool monochrome = false);
    // A brush of that pattern: monochrome when asked and the DIB has one bit a pixel.
    LogBrush patternBrush(std::span<const uint8_t> info, std::span<const uint8_t> bits, uint32_t usage,
                          bool monochrome);
    // A pattern already in pixels (a device-dependent bitmap), kept as the
    // decoded ones are, cut to what the destination can show.
    std::shared_ptr<const Image> keepPattern(Image image);

private:
    bool symbolFont() const;
    Pen devicePen() const;
    Brush deviceBrush(const LogBrush& brush) const;
    Font deviceFont() const;
    void emit(Path& path, bool fill, bool stroke);
    // Drawn with the selected pen and brush, mixed by the ROP2 mode.
    void drawMixed(const Path& path, bool fill, bool stroke);
    void appendPoints(Path& path, std::span<const PointF> points, bool startFigure);
    void appendRect(Path& path, const RectF& logical);
    // The path that lines from the current position go on in, and the end of such lines.
    Path& continueFigure();
    void endContinuedFigure();
    void appendArc(Path& path, PointF center, double rx, double ry, double start, double sweep, bool startFigure);
    IntRect devicePixels(RectF device) const;
    void fillRegion(const Region& region, Brush brush);
    RectF deviceRect(RectF logical) const;
    bool visualCounterClockwiseIsPositive() const;

    const Metafile& metafile_;
    Canvas& canvas_;
    PlaybackStats* stats_;
    RectF dest_;
    IntRect universe_;  // the destination's pixels: no clip reaches past them
    size_t maxClipRects_ = 0;
    std::optional<Region> canvasClip_;  // as the canvas was last told
    bool canvasClipKnown_ = true;
    uint64_t pixelAllowance_ = 0;
    uint64_t floodAllowance_ = 0;  // pixels flood fills may still reach
    struct Pattern {
        std::span<const uint8_t> info, bits;  // in the file's bytes
        uint32_t usage;
        bool monochrome;
        std::shared_ptr<const Image> image;
    };
    std::unordered_multimap<uint64_t, Pattern> patterns_;  // by a hash of the bytes
    // Monochrome patterns in the text and background colours they last filled with.
    struct Coloured {
        std::shared_ptr<const Image> mono;
        uint32_t zero, one;
        std::shared_ptr<const Image> image;
    };
    mutable std::vector<Coloured> coloured_;
    std::shared_ptr<const Image> colouredPattern(const std::shared_ptr<const Image>& mono) const;
    Affine toDevice_;
    Affine referenceToDest_;
    double defaultFontPixels_ = 12;
    std::vector<DcState> saved_;
    bool inPath_ = false;
    bool figureOpen_ = false;
    Path path_;
    Path scratch_;
};

// Splits a packed DIB into header with colour table, and bits.
bool splitRecordDib(std::span<const uint8_t> dib, uint32_t usage, std::span<const uint8_t>& info,
                    std::span<const uint8_t>& bits);

}  // namespace formats::detail
