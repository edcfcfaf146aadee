#pragma once
// The platform's drawing objects as metafile records create them (pens,
// brushes, fonts, regions), the constants their records use, and the object
// tables of the two formats.
#include <cstdint>
#include <memory>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/metafile/Canvas.h"
#include "formats/Image.h"

namespace formats::detail {

// Colours arrive as COLORREF (0x00BBGGRR, or a palette index with 0x01 in the high byte).
uint32_t colorFromRef(uint32_t colorRef);

// A pixel of five bits a channel (red high) as 0x00RRGGBB, each channel
// widened to eight bits.
inline uint32_t rgbOf555(uint16_t v)
{
    auto widen = [](uint32_t f) { return (f << 3) | (f >> 2); };
    return widen((v >> 10) & 31u) << 16 | widen((v >> 5) & 31u) << 8 | widen(v & 31u);
}

// Platform constants the players share.
enum MapMode { MM_TEXT = 1, MM_LOMETRIC, MM_HIMETRIC, MM_LOENGLISH, MM_HIENGLISH, MM_TWIPS, MM_ISOTROPIC, MM_ANISOTROPIC };
enum : uint32_t { PS_SOLID = 0, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT, PS_NULL, PS_INSIDEFRAME, PS_USERSTYLE, PS_ALTERNATE };
enum : uint32_t { BS_SOLID = 0, BS_NULL, BS_HATCHED, BS_PATTERN, BS_INDEXED, BS_DIBPATTERN, BS_DIBPATTERNPT };
enum : uint32_t { TRANSPARENT = 1, OPAQUE = 2 };
enum : uint8_t { SYMBOL_CHARSET = 2 };
enum : uint32_t { ETO_OPAQUE = 0x2, ETO_CLIPPED = 0x4, ETO_GLYPH_INDEX = 0x10, ETO_PDY = 0x2000 };
enum : uint32_t { TA_UPDATECP = 1, TA_RIGHT = 2, TA_CENTER = 6, TA_BOTTOM = 8, TA_BASELINE = 24 };
enum : uint32_t { RGN_AND = 1, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY };
enum : uint32_t { BLACKONWHITE = 1, WHITEONBLACK, COLORONCOLOR, HALFTONE };
// The raster operation that copies the source.
constexpr uint32_t SRCCOPY = 0x00CC0020;

struct LogBrush {
    uint32_t style = BS_SOLID;
    uint32_t color = 0xFFFFFF;
    uint32_t hatch = 0;
    std::shared_ptr<const Image> pattern;
    // A monochrome pattern, held black and white: its black takes the text
    // colour and its white the background colour in force when it fills.
    bool monochrome = false;
};

struct LogPen {
    uint32_t style = PS_SOLID;  // with end-cap, join and type bits
    double width = 0;           // logical units; 0 is one device pixel
    uint32_t color = 0;
    bool extended = false;      // from ExtCreatePen: styles kept at any width
    // ExtCreatePen: a hatched or pattern brush to draw with, and the
    // lengths of PS_USERSTYLE's dashes and gaps.
    std::shared_ptr<const LogBrush> brush;
    std::shared_ptr<const std::vector<double>> styleEntries;
};

struct LogFont {
    int32_t height = 0;      // logical units; 0 is the default size
    int32_t width = 0;
    int32_t escapement = 0;  // tenths of a degree
    int32_t weight = 400;
    bool italic = false, underline = false, strikeOut = false;
    uint8_t charset = 0;
    uint8_t pitchAndFamily = 0;
    std::string face;  // UTF-8
};

struct GdiObject {
    enum Kind : uint8_t { Empty, PenObject, BrushObject, FontObject, RegionObject, Other };
    GdiObject() = default;
    explicit GdiObject(Kind k) : kind(k) {}
    Kind kind = Empty;
    LogPen pen;
    LogBrush brush;
    LogFont font;
    std::shared_ptr<const std::vector<RectF>> region;  // logical rectangles
};

// The platform's object tables. WMF: new objects take the first free slot;
// the table grows past the header's count instead of failing, and can never
// hold more objects than the file has creation records.
class WmfObjectTable {
public:
    explicit WmfObjectTable(size_t expected);
    void create(GdiObject object);
    const GdiObject* get(uint32_t index) const;
    void remove(uint32_t index);

private:
    std::vector<GdiObject> slots_;
    std::priority_queue<uint32_t, std::vector<uint32_t>, std::greater<uint32_t>> free_;
};

// EMF: the records name their slots; slots at or past the header's handle
// count are refused, and only slots that were created take memory.
class EmfObjectTable {
public:
    explicit EmfObjectTable(uint32_t handles) : handles_(handles) {}
    void create(uint32_t index, GdiObject object);
    const GdiObject* get(uint32_t index) const;
    void remove(uint32_t index) { objects_.erase(index); }

private:
    uint32_t handles_;
    std::unordered_map<uint32_t, GdiObject> objects_;
};

}  // namespace formats::detail
