#pragma once
// Small Windows metafiles made by code, record by record, for tests and benchmarks.
//
//   auto wmf = WmfBuilder(0, 0, 1000, 1000, 1000).createBrush(0xFF0000).select(0).rectangle(0, 0, 500, 500).build();
//
// Colours are 0xRRGGBB; the builder stores them the way the files do.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "tests/support/MetafileBuilderCommon.h"

namespace testsupport {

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

// Rewrites the checksum of a placeable header after its fields were changed.
void fixPlaceableChecksum(std::vector<uint8_t>& wmf);

}  // namespace testsupport
