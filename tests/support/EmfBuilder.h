#pragma once
// Small enhanced metafiles made by code, record by record, for tests and benchmarks.
//
//   auto emf = EmfBuilder(0, 0, 2540, 2540).createPen(1, 0, 1, 0x000000).select(1).lineTo(10, 10).build();
//
// Colours are 0xRRGGBB; the builder stores them the way the files do.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "tests/support/EmfPlusBuilder.h"
#include "tests/support/MetafileBuilderCommon.h"

namespace testsupport {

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

}  // namespace testsupport
