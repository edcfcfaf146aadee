#pragma once
// Small metafiles made by code, record by record, for tests and benchmarks.
//
//   auto wmf = WmfBuilder(0, 0, 1000, 1000, 1000).createBrush(0xFF0000).select(0).rectangle(0, 0, 500, 500).build();
//   auto emf = EmfBuilder(0, 0, 2540, 2540).createPen(1, 0, 1, 0x000000).select(1).lineTo(10, 10).build();
//
// Colours are 0xRRGGBB; the builders store them the way the files do.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

using Points = std::vector<std::pair<int, int>>;

// A placeable Windows metafile: the 22-byte header, the standard header, the
// records and the end record.
class WmfBuilder {
public:
    WmfBuilder(int16_t left, int16_t top, int16_t right, int16_t bottom, uint16_t inch = 1440);

    // A record with these parameter words.
    WmfBuilder& record(uint16_t function, std::initializer_list<int16_t> words);
    WmfBuilder& record(uint16_t function, std::span<const uint8_t> params);
    // Bytes appended as they are, for broken records.
    WmfBuilder& raw(std::span<const uint8_t> bytes);
    // The object count the header gives (otherwise the objects created).
    WmfBuilder& objectCount(uint16_t count);

    WmfBuilder& setMapMode(int mode);
    WmfBuilder& setWindowOrg(int x, int y);
    WmfBuilder& setWindowExt(int x, int y);
    WmfBuilder& saveDc();
    WmfBuilder& restoreDc(int which);
    WmfBuilder& setBkMode(int mode);
    WmfBuilder& setBkColor(uint32_t rgb);
    WmfBuilder& setTextColor(uint32_t rgb);
    WmfBuilder& setTextAlign(uint16_t align);
    WmfBuilder& setPolyFillMode(int mode);
    WmfBuilder& setStretchBltMode(int mode);
    WmfBuilder& createPen(uint16_t style, int16_t width, uint32_t rgb);
    WmfBuilder& createBrush(uint32_t rgb, uint16_t style = 0, uint16_t hatch = 0);
    // `pitchAndFamily` as LOGFONT's: FF_ROMAN is 0x10, FF_SWISS 0x20, FF_MODERN 0x30.
    WmfBuilder& createFont(int16_t height, const std::string& face, int16_t weight = 400, int16_t escapement = 0,
                           uint8_t charset = 0, uint8_t pitchAndFamily = 0);
    WmfBuilder& createPalette();
    // META_DIBCREATEPATTERNBRUSH; usage 1: the colour table holds palette indices.
    WmfBuilder& createDibPatternBrush(std::span<const uint8_t> packedDib, uint16_t usage = 0, uint16_t style = 5);
    WmfBuilder& select(uint16_t index);
    WmfBuilder& deleteObject(uint16_t index);
    WmfBuilder& moveTo(int x, int y);
    WmfBuilder& lineTo(int x, int y);
    WmfBuilder& rectangle(int left, int top, int right, int bottom);
    WmfBuilder& ellipse(int left, int top, int right, int bottom);
    WmfBuilder& polygon(const Points& points);
    WmfBuilder& polyline(const Points& points);
    WmfBuilder& polyPolygon(const std::vector<Points>& polygons);
    WmfBuilder& intersectClipRect(int left, int top, int right, int bottom);
    WmfBuilder& excludeClipRect(int left, int top, int right, int bottom);
    WmfBuilder& offsetClipRgn(int dx, int dy);
    // META_CREATEREGION of rectangles (left, top, right, bottom), a scan each.
    WmfBuilder& createRegion(const std::vector<std::array<int, 4>>& rects);
    // META_CREATEREGION of a grid of `n` x `n` squares of `size` units, `step` apart: a scan a row.
    WmfBuilder& createGridRegion(int n, int step, int size);
    WmfBuilder& fillRegion(uint16_t region, uint16_t brush);
    WmfBuilder& frameRegion(uint16_t region, uint16_t brush, int width, int height);
    WmfBuilder& invertRegion(uint16_t region);
    WmfBuilder& paintRegion(uint16_t region);
    WmfBuilder& selectClipRegion(uint16_t region);
    WmfBuilder& textOut(int x, int y, const std::string& latin1);
    // META_STRETCHDIB of a packed DIB.
    WmfBuilder& stretchDib(int x, int y, int width, int height, int srcX, int srcY, int srcWidth, int srcHeight,
                           std::span<const uint8_t> packedDib, uint32_t rop = 0x00CC0020);
    // META_EXTTEXTOUT of bytes in the selected font's character set, an advance a byte.
    WmfBuilder& extTextOut(int x, int y, const std::string& bytes, const std::vector<int16_t>& dx = {});

    // A device-dependent bitmap (BITMAP16): its 10-byte header, then `rows`
    // as they are (padded or cut short by the caller).
    static std::vector<uint8_t> bitmap16(int width, int height, int widthBytes, int bitsPixel,
                                         std::span<const uint8_t> rows);
    // META_BITBLT and META_STRETCHBLT of such a bitmap.
    WmfBuilder& bitBlt16(int x, int y, int width, int height, int srcX, int srcY, std::span<const uint8_t> bitmap,
                         uint32_t rop = 0x00CC0020);
    WmfBuilder& stretchBlt16(int x, int y, int width, int height, int srcX, int srcY, int srcWidth, int srcHeight,
                             std::span<const uint8_t> bitmap, uint32_t rop = 0x00CC0020);
    // META_CREATEPATTERNBRUSH of such a bitmap.
    WmfBuilder& createPatternBrush16(std::span<const uint8_t> bitmap);
    // META_FLOODFILL (a border), META_EXTFLOODFILL by mode (0 border, 1 surface).
    WmfBuilder& floodFill(int x, int y, uint32_t rgb);
    WmfBuilder& extFloodFill(int x, int y, uint32_t rgb, uint16_t mode);

    std::vector<uint8_t> build() const;

private:
    int16_t box_[4];
    uint16_t inch_;
    int objects_ = 0;
    int objectCount_ = -1;
    std::vector<uint8_t> records_;
    uint32_t maxRecord_ = 3;
};

// EMF+ records, for EmfBuilder::emfPlus to carry in a comment. Colours are
// 0xAARRGGBB; coordinates are world units, pixels of the reference device
// until a transform says otherwise.
class EmfPlusBuilder {
public:
    using PointsF = std::vector<std::pair<float, float>>;
    struct RectF4 {
        float x, y, width, height;
    };

    EmfPlusBuilder& record(uint16_t type, uint16_t flags, std::span<const uint8_t> data);
    EmfPlusBuilder& raw(std::span<const uint8_t> bytes);
    EmfPlusBuilder& header(bool dual = false, uint32_t dpi = 96);
    EmfPlusBuilder& endOfFile();
    EmfPlusBuilder& getDc();
    // Objects, by id 0 to 63.
    EmfPlusBuilder& solidBrush(uint8_t id, uint32_t argb);
    EmfPlusBuilder& linearBrush(uint8_t id, RectF4 rect, uint32_t from, uint32_t to);
    // With colours 0xAARRGGBB (`preset`), or blend factors between `from` and
    // `to` in hundredths, at positions along it; wrap mode 1 flips every other repeat.
    EmfPlusBuilder& linearBrush(uint8_t id, RectF4 rect, uint32_t from, uint32_t to, const std::vector<float>& positions,
                                const std::vector<uint32_t>& values, bool preset, uint32_t wrap = 0);
    EmfPlusBuilder& pen(uint8_t id, float width, uint32_t argb);
    // Types as EMF+ has them: 0 start, 1 line, 3 Bezier, 0x80 closing the figure.
    EmfPlusBuilder& path(uint8_t id, const PointsF& points, const std::vector<uint8_t>& types);
    EmfPlusBuilder& font(uint8_t id, float emSize, const std::u16string& family, uint32_t unit = 2, int32_t style = 0);
    EmfPlusBuilder& bitmap(uint8_t id, int width, int height, const std::vector<uint32_t>& argb);
    EmfPlusBuilder& compressedImage(uint8_t id, std::span<const uint8_t> encoded);
    // An image that is a metafile: `type` 1 WMF, 2 placeable WMF, 3 EMF, 4 EMF+ only, 5 dual.
    EmfPlusBuilder& metafileImage(uint8_t id, uint32_t type, std::span<const uint8_t> file);
    // A texture of 32-bit ARGB pixels; `matrix` eM11 to eDy, or none. Wrap
    // modes: 0 tile, 4 clamp.
    EmfPlusBuilder& textureBrush(uint8_t id, int width, int height, const std::vector<uint32_t>& argb,
                                 const std::vector<float>& matrix = {}, uint32_t wrap = 0);
    // A path gradient over a polygon, a surrounding colour for each corner (the last repeats).
    EmfPlusBuilder& pathGradientBrush(uint8_t id, std::pair<float, float> centre, uint32_t centreArgb,
                                      const PointsF& boundary, const std::vector<uint32_t>& surround, uint32_t wrap = 0);
    // Drawing; `brush` is a colour, or with `byObject` an object id.
    EmfPlusBuilder& fillRects(uint32_t brush, const std::vector<RectF4>& rects, bool byObject = false);
    EmfPlusBuilder& fillEllipse(uint32_t argb, RectF4 rect);
    EmfPlusBuilder& fillPolygon(uint32_t argb, const PointsF& points);
    EmfPlusBuilder& drawLines(uint8_t pen, const PointsF& points);
    EmfPlusBuilder& fillPath(uint8_t path, uint32_t argb);
    EmfPlusBuilder& drawString(uint8_t font, uint32_t argb, const std::u16string& text, RectF4 layout,
                               uint32_t format = 0xFFFFFFFF);
    // Flags as EMF+ has them (0x1000: no wrapping); alignments 0 near, 1 centre, 2 far.
    EmfPlusBuilder& stringFormat(uint8_t id, uint32_t flags, uint32_t align, uint32_t lineAlign);
    // With the image attributes object `attributes`, or none.
    EmfPlusBuilder& drawImage(uint8_t image, RectF4 source, RectF4 dest, uint32_t attributes = 0xFFFFFFFF);
    // Onto the parallelogram of its upper-left, upper-right and lower-left corners.
    EmfPlusBuilder& drawImagePoints(uint8_t image, RectF4 source, const PointsF& corners,
                                    uint32_t attributes = 0xFFFFFFFF);
    // Codes at positions; options 1: the codes are characters, not glyph numbers.
    EmfPlusBuilder& drawDriverString(uint8_t font, uint32_t argb, const std::u16string& codes, const PointsF& positions,
                                     uint32_t options);
    // 0 SourceOver, 1 SourceCopy.
    EmfPlusBuilder& setCompositingMode(uint8_t mode);
    EmfPlusBuilder& setWorldTransform(float m11, float m12, float m21, float m22, float dx, float dy);
    EmfPlusBuilder& translateWorldTransform(float dx, float dy);
    EmfPlusBuilder& setPageTransform(uint8_t unit, float scale);
    EmfPlusBuilder& save(uint32_t index);
    EmfPlusBuilder& restore(uint32_t index);
    // Combine modes: 0 replace, 1 intersect, 2 union, 3 xor, 4 exclude.
    EmfPlusBuilder& setClipRect(RectF4 rect, uint8_t mode);
    EmfPlusBuilder& resetClip();
    // A region object of nodes, the root first, as regionRect and regionCombine make them.
    EmfPlusBuilder& region(uint8_t id, std::span<const uint8_t> nodes);
    static std::vector<uint8_t> regionRect(RectF4 rect);
    // Node types: 1 and, 2 or, 3 xor, 4 exclude, 5 complement.
    static std::vector<uint8_t> regionCombine(uint32_t type, std::span<const uint8_t> left,
                                              std::span<const uint8_t> right);
    EmfPlusBuilder& setClipRegion(uint8_t region, uint8_t mode);
    EmfPlusBuilder& setClipPath(uint8_t path, uint8_t mode);
    EmfPlusBuilder& fillRegion(uint8_t region, uint32_t argb);
    // An image of 16-bit grey levels, a row after the other.
    EmfPlusBuilder& grayBitmap(uint8_t id, int width, int height, const std::vector<uint16_t>& levels);
    // EmfPlusImageAttributes: wrap modes 0 tile, 1 flip x, 2 flip y, 3 flip both,
    // 4 clamp; `objectClamp` 0 to the rectangle, 1 to the bitmap.
    EmfPlusBuilder& imageAttributes(uint8_t id, uint32_t wrap, uint32_t clampArgb, int32_t objectClamp = 0);
    // EmfPlusSerializableObject of an effect by its GUID's bytes; colorMatrixEffect
    // of 25 values row by row (red, green, blue, alpha and 1 in; the same out).
    EmfPlusBuilder& serializableObject(std::span<const uint8_t> guid, std::span<const uint8_t> buffer);
    EmfPlusBuilder& colorMatrixEffect(const std::vector<float>& matrix);
    // EmfPlusDrawPath with the pen object `pen`.
    EmfPlusBuilder& drawPath(uint8_t path, uint8_t pen);

    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// An enhanced metafile: header, records and EOF. The frame is in 0.01 mm;
// the reference device is 96 pixels per inch unless told otherwise.
class EmfBuilder {
public:
    EmfBuilder(int32_t left, int32_t top, int32_t right, int32_t bottom);

    // A record with these 32-bit parameters after its type and size.
    EmfBuilder& record(uint32_t type, std::initializer_list<uint32_t> params);
    EmfBuilder& record(uint32_t type, std::span<const uint8_t> params);
    EmfBuilder& raw(std::span<const uint8_t> bytes);
    EmfBuilder& handles(uint16_t count);
    EmfBuilder& device(int32_t pixelsX, int32_t pixelsY, int32_t millimetresX, int32_t millimetresY);

    EmfBuilder& setMapMode(int mode);
    EmfBuilder& setWindowOrg(int x, int y);
    EmfBuilder& setWindowExt(int x, int y);
    EmfBuilder& setViewportOrg(int x, int y);
    EmfBuilder& setViewportExt(int x, int y);
    // eM11, eM12, eM21, eM22, eDx, eDy.
    EmfBuilder& setWorldTransform(float m11, float m12, float m21, float m22, float dx, float dy);
    EmfBuilder& modifyWorldTransform(float m11, float m12, float m21, float m22, float dx, float dy, uint32_t mode);
    EmfBuilder& saveDc();
    EmfBuilder& restoreDc(int which);
    EmfBuilder& setBkMode(int mode);
    EmfBuilder& setTextColor(uint32_t rgb);
    EmfBuilder& setTextAlign(uint32_t align);
    EmfBuilder& setPolyFillMode(int mode);
    EmfBuilder& setStretchBltMode(int mode);
    EmfBuilder& createPen(uint32_t index, uint32_t style, int32_t width, uint32_t rgb);
    EmfBuilder& createBrush(uint32_t index, uint32_t rgb, uint32_t style = 0, uint32_t hatch = 0);
    // EMR_EXTCREATEPEN: `brushStyle` 0 solid, 2 hatched (`hatch`), 6 a DIB
    // pattern (`info` and `bits`); `entries` PS_USERSTYLE's dashes and gaps.
    EmfBuilder& extCreatePen(uint32_t index, uint32_t style, uint32_t width, uint32_t rgb, uint32_t brushStyle = 0,
                             uint32_t hatch = 0, std::vector<uint32_t> entries = {}, std::span<const uint8_t> info = {},
                             std::span<const uint8_t> bits = {});
    EmfBuilder& createFont(uint32_t index, int32_t height, const std::u16string& face, int32_t weight = 400,
                           uint8_t charset = 0, uint8_t pitchAndFamily = 0);
    EmfBuilder& createDibPatternBrush(uint32_t index, std::span<const uint8_t> info, std::span<const uint8_t> bits);
    EmfBuilder& select(uint32_t index);  // 0x80000000 | n: stock object n
    EmfBuilder& deleteObject(uint32_t index);
    EmfBuilder& moveTo(int x, int y);
    EmfBuilder& lineTo(int x, int y);
    EmfBuilder& rectangle(int left, int top, int right, int bottom);
    EmfBuilder& ellipse(int left, int top, int right, int bottom);
    EmfBuilder& polygon(const Points& points, bool small = false);
    EmfBuilder& polyline(const Points& points, bool small = false);
    EmfBuilder& polyBezier(const Points& points, bool small = false);
    EmfBuilder& polyPolygon(const std::vector<Points>& polygons, bool small = false);
    EmfBuilder& beginPath();
    EmfBuilder& endPath();
    EmfBuilder& closeFigure();
    EmfBuilder& fillPath();
    EmfBuilder& strokePath();
    EmfBuilder& intersectClipRect(int left, int top, int right, int bottom);
    EmfBuilder& excludeClipRect(int left, int top, int right, int bottom);
    EmfBuilder& resetClip();  // EMR_EXTSELECTCLIPRGN, RGN_COPY without a region
    // EMR_EXTSELECTCLIPRGN of rectangles in reference pixels, by RGN_* mode.
    EmfBuilder& selectClipRegion(const std::vector<std::array<int, 4>>& rects, uint32_t mode);
    EmfBuilder& offsetClipRgn(int dx, int dy);
    EmfBuilder& selectClipPath(uint32_t mode);
    // Region records of rectangles in logical units: EMR_FILLRGN,
    // EMR_FRAMERGN (border width and height), EMR_INVERTRGN.
    EmfBuilder& fillRgn(const std::vector<std::array<int, 4>>& rects, uint32_t brush);
    EmfBuilder& frameRgn(const std::vector<std::array<int, 4>>& rects, uint32_t brush, int width, int height);
    EmfBuilder& invertRgn(const std::vector<std::array<int, 4>>& rects);
    // EMR_GRADIENTFILL: vertices x, y and colour 0xRRGGBB; shapes of two
    // vertex numbers (mode 0 along x, 1 along y) or three (mode 2).
    struct Vertex {
        int x, y;
        uint32_t rgb;
    };
    EmfBuilder& gradientFill(const std::vector<Vertex>& vertices, const std::vector<std::vector<uint32_t>>& shapes,
                             uint32_t mode);
    // EMR_COMMENT carrying EMF+ records.
    EmfBuilder& emfPlus(const EmfPlusBuilder& records);
    EmfBuilder& extTextOut(int x, int y, const std::u16string& text, std::vector<int32_t> dx = {}, uint32_t options = 0);
    // EMR_STRETCHDIBITS of a DIB given as header part and bits.
    EmfBuilder& stretchDibits(int x, int y, int width, int height, int srcX, int srcY, int srcWidth, int srcHeight,
                              std::span<const uint8_t> info, std::span<const uint8_t> bits,
                              uint32_t rop = 0x00CC0020);
    // EMR_EXTTEXTOUTA of bytes in the selected font's character set, an advance a byte.
    EmfBuilder& extTextOutA(int x, int y, const std::string& bytes, std::vector<int32_t> dx = {});
    // EMR_POLYTEXTOUTA: strings at their own reference points, advances a byte each.
    struct TextA {
        int x, y;
        std::string bytes;
        std::vector<int32_t> dx;
    };
    EmfBuilder& polyTextOutA(const std::vector<TextA>& texts);

    EmfBuilder& setBkColor(uint32_t rgb);
    // EMR_CREATEMONOBRUSH of a DIB given as header part and bits.
    EmfBuilder& createMonoBrush(uint32_t index, std::span<const uint8_t> info, std::span<const uint8_t> bits);
    // EMR_BITBLT (no source when `info` is empty: the operation alone) and EMR_STRETCHBLT.
    EmfBuilder& bitBlt(int x, int y, int width, int height, int srcX, int srcY, std::span<const uint8_t> info,
                       std::span<const uint8_t> bits, uint32_t rop = 0x00CC0020);
    EmfBuilder& stretchBlt(int x, int y, int width, int height, int srcX, int srcY, int srcWidth, int srcHeight,
                           std::span<const uint8_t> info, std::span<const uint8_t> bits, uint32_t rop = 0x00CC0020);
    // EMR_SETDIBITSTODEVICE of `scans` rows from `firstScan`.
    EmfBuilder& setDibitsToDevice(int x, int y, int srcX, int srcY, int width, int height, uint32_t firstScan,
                                  uint32_t scans, std::span<const uint8_t> info, std::span<const uint8_t> bits);
    // EMR_MASKBLT: `rop` the quaternary operation (foreground in the low
    // three bytes, background in the high one); a 1-bit mask DIB, or none.
    EmfBuilder& maskBlt(int x, int y, int width, int height, int srcX, int srcY, std::span<const uint8_t> info,
                        std::span<const uint8_t> bits, uint32_t rop, std::span<const uint8_t> maskInfo = {},
                        std::span<const uint8_t> maskBits = {});
    // EMR_PLGBLT onto the parallelogram of `corners` (upper-left, upper-right, lower-left).
    EmfBuilder& plgBlt(const Points& corners, int srcX, int srcY, int srcWidth, int srcHeight,
                       std::span<const uint8_t> info, std::span<const uint8_t> bits,
                       std::span<const uint8_t> maskInfo = {}, std::span<const uint8_t> maskBits = {});
    // EMR_EXTFLOODFILL by mode (0 border, 1 surface).
    EmfBuilder& extFloodFill(int x, int y, uint32_t rgb, uint32_t mode);

    std::vector<uint8_t> build() const;

private:
    EmfBuilder& poly(uint32_t type, const Points& points, bool small);
    // A brush record of a DIB: handle, usage 0, then header and bits.
    EmfBuilder& dibBrush(uint32_t type, uint32_t index, std::span<const uint8_t> info, std::span<const uint8_t> bits);

    int32_t frame_[4];
    int32_t device_[4] = {960, 960, 254, 254};  // pixels and millimetres: 96 per inch
    int handles_ = -1;
    uint32_t maxHandle_ = 0;
    uint32_t records_ = 0;
    std::vector<uint8_t> bytes_;
};

// Rewrites the checksum of a placeable header after its fields were changed.
void fixPlaceableChecksum(std::vector<uint8_t>& wmf);

}  // namespace testsupport
