/*
 * Builds WMF, EMF and EMF+ byte streams for tests, one record per call. Each builder sends every
 * record through its own record() method. That method pads the parameters, writes the size header
 * and keeps running totals: the largest WMF record, WMF objects created, EMF records, and the
 * highest EMF handle index. build() later writes those totals into the file header, while raw()
 * appends bytes without touching them. WMF output opens with a placeable header whose checksum
 * fixPlaceableChecksum sets; EMF output gets its header and EOF record around the stored records,
 * with the total size patched in last. EmfPlusBuilder bytes travel inside an EMF through emfPlus,
 * which wraps them in a comment record.
 */
#include "tests/support/MetafileBuilder.h"

#include "tests/support/Bytes.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "formats/metafile/emfplus/EmfPlusRecords.h"
#include "formats/metafile/EmfRecords.h"
#include "formats/metafile/WmfRecords.h"

namespace testsupport {

using enum formats::WmfRecord;
using enum formats::EmfRecord;
using enum formats::EmfPlusRecord;

namespace {

// Overwrites four bytes in place, little-endian, starting at `at`. The bytes must already exist,
// as the size field does when build() calls this.
void set32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}

// Swaps red and blue and drops the top byte: 0xFF8000 becomes 0x0080FF, the byte order GDI keeps
// in a COLORREF.
uint32_t colorRef(uint32_t rgb) { return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF); }

// The float's IEEE bit pattern, so put32 stores the float exactly.
uint32_t f32(float f) { return std::bit_cast<uint32_t>(f); }

}  // namespace

// XOR of the first ten 16-bit words of the placeable header, stored low byte first at bytes 20 and
// 21. The vector must already hold at least 22 bytes.
void fixPlaceableChecksum(std::vector<uint8_t>& wmf)
{
    uint16_t sum = 0;
    for (size_t i = 0; i < 20; i += 2) sum ^= uint16_t(wmf[i] | (wmf[i + 1] << 8));
    wmf[20] = uint8_t(sum);
    wmf[21] = uint8_t(sum >> 8);
}

// ---- WMF ------------------------------------------------------------------

WmfBuilder::WmfBuilder(int16_t left, int16_t top, int16_t right, int16_t bottom, uint16_t inch)
    : box_{left, top, right, bottom}, inch_(inch)
{
}

// Size in 16-bit words: three for the 32-bit size and the function number, plus the parameters
// padded to an even length. One parameter word gives 4. maxRecord_ keeps the largest size so
// build() can report it.
WmfBuilder& WmfBuilder::record(uint16_t function, std::span<const uint8_t> params)
{
    std::vector<uint8_t> padded(params.begin(), params.end());
    if (padded.size() % 2) padded.push_back(0);
    uint32_t words = uint32_t(3 + padded.size() / 2);
    put32(records_, words);
    put16(records_, function);
    records_.insert(records_.end(), padded.begin(), padded.end());
    maxRecord_ = std::max(maxRecord_, words);
    return *this;
}

// Each value becomes one 16-bit word; negative values keep their two's complement bits.
WmfBuilder& WmfBuilder::record(uint16_t function, std::initializer_list<int16_t> words)
{
    std::vector<uint8_t> params;
    for (int16_t w : words) put16(params, uint16_t(w));
    return record(function, params);
}

// Skips record(): no size header, no padding, and maxRecord_ does not see these bytes.
WmfBuilder& WmfBuilder::raw(std::span<const uint8_t> bytes)
{
    records_.insert(records_.end(), bytes.begin(), bytes.end());
    return *this;
}

// When this is not negative, build() writes it in place of the running objects_ tally.
WmfBuilder& WmfBuilder::objectCount(uint16_t count)
{
    objectCount_ = count;
    return *this;
}

WmfBuilder& WmfBuilder::setMapMode(int mode) { return record(META_SETMAPMODE, {int16_t(mode)}); }
// These WMF records keep their parameters in reverse order, so y is written before x here and in
// the other point records below.
WmfBuilder& WmfBuilder::setWindowOrg(int x, int y) { return record(META_SETWINDOWORG, {int16_t(y), int16_t(x)}); }
WmfBuilder& WmfBuilder::setWindowExt(int x, int y) { return record(META_SETWINDOWEXT, {int16_t(y), int16_t(x)}); }
WmfBuilder& WmfBuilder::saveDc() { return record(META_SAVEDC, {}); }
WmfBuilder& WmfBuilder::restoreDc(int which) { return record(META_RESTOREDC, {int16_t(which)}); }
WmfBuilder& WmfBuilder::setBkMode(int mode) { return record(META_SETBKMODE, {int16_t(mode)}); }
WmfBuilder& WmfBuilder::setTextAlign(uint16_t align) { return record(META_SETTEXTALIGN, {int16_t(align)}); }
WmfBuilder& WmfBuilder::setPolyFillMode(int mode) { return record(META_SETPOLYFILLMODE, {int16_t(mode)}); }
WmfBuilder& WmfBuilder::setStretchBltMode(int mode) { return record(META_SETSTRETCHBLTMODE, {int16_t(mode)}); }

WmfBuilder& WmfBuilder::setBkColor(uint32_t rgb)
{
    // The COLORREF is split into two words, low half first.
    uint32_t c = colorRef(rgb);
    return record(META_SETBKCOLOR, {int16_t(c & 0xFFFF), int16_t(c >> 16)});
}

WmfBuilder& WmfBuilder::setTextColor(uint32_t rgb)
{
    uint32_t c = colorRef(rgb);
    return record(META_SETTEXTCOLOR, {int16_t(c & 0xFFFF), int16_t(c >> 16)});
}

WmfBuilder& WmfBuilder::createPen(uint16_t style, int16_t width, uint32_t rgb)
{
    // objects_ counts every create record so build() can fill in the header's object count.
    // Indices passed to select and deleteObject are not compared with it.
    ++objects_;
    uint32_t c = colorRef(rgb);
    // Style, width as x, a y width of 0, then the colour in two words.
    return record(META_CREATEPENINDIRECT, {int16_t(style), width, 0, int16_t(c & 0xFFFF), int16_t(c >> 16)});
}

WmfBuilder& WmfBuilder::createBrush(uint32_t rgb, uint16_t style, uint16_t hatch)
{
    ++objects_;
    uint32_t c = colorRef(rgb);
    return record(META_CREATEBRUSHINDIRECT, {int16_t(style), int16_t(c & 0xFFFF), int16_t(c >> 16), int16_t(hatch)});
}

WmfBuilder& WmfBuilder::createFont(int16_t height, const std::string& face, int16_t weight, int16_t escapement,
                                   uint8_t charset, uint8_t pitchAndFamily)
{
    ++objects_;
    std::vector<uint8_t> p;
    // Height, width 0, escapement, orientation (set equal to escapement), weight.
    for (int16_t w : {height, int16_t(0), escapement, escapement, weight}) put16(p, uint16_t(w));
    for (uint8_t b : {0, 0, 0, int(charset), 0, 0, 0, int(pitchAndFamily)}) p.push_back(b);  // italic .. pitch and family
    // At most 31 bytes of the face name plus a terminating zero; record() pads an odd total.
    std::string name = face.substr(0, 31);
    p.insert(p.end(), name.begin(), name.end());
    p.push_back(0);
    return record(META_CREATEFONTINDIRECT, p);
}

WmfBuilder& WmfBuilder::createPalette()
{
    ++objects_;
    // A first word of 0x0300, an entry count of 1, then that one entry with all its bytes zero.
    return record(META_CREATEPALETTE, {0x0300, 1, 0, 0});
}

WmfBuilder& WmfBuilder::createDibPatternBrush(std::span<const uint8_t> packedDib, uint16_t usage, uint16_t style)
{
    ++objects_;
    std::vector<uint8_t> p;
    // Style, then usage, ahead of the packed DIB, which is copied unchanged.
    put16(p, style);
    put16(p, usage);
    p.insert(p.end(), packedDib.begin(), packedDib.end());
    return record(META_DIBCREATEPATTERNBRUSH, p);
}

WmfBuilder& WmfBuilder::select(uint16_t index) { return record(META_SELECTOBJECT, {int16_t(index)}); }
WmfBuilder& WmfBuilder::deleteObject(uint16_t index) { return record(META_DELETEOBJECT, {int16_t(index)}); }
WmfBuilder& WmfBuilder::moveTo(int x, int y) { return record(META_MOVETO, {int16_t(y), int16_t(x)}); }
WmfBuilder& WmfBuilder::lineTo(int x, int y) { return record(META_LINETO, {int16_t(y), int16_t(x)}); }

WmfBuilder& WmfBuilder::rectangle(int left, int top, int right, int bottom)
{
    return record(META_RECTANGLE, {int16_t(bottom), int16_t(right), int16_t(top), int16_t(left)});
}

WmfBuilder& WmfBuilder::ellipse(int left, int top, int right, int bottom)
{
    return record(META_ELLIPSE, {int16_t(bottom), int16_t(right), int16_t(top), int16_t(left)});
}

WmfBuilder& WmfBuilder::polygon(const Points& points)
{
    std::vector<uint8_t> p;
    // Count, then x before y, not reversed in this record. Coordinates wrap to 16 bits.
    put16(p, uint16_t(points.size()));
    for (auto [x, y] : points) {
        put16(p, uint16_t(x));
        put16(p, uint16_t(y));
    }
    return record(META_POLYGON, p);
}

WmfBuilder& WmfBuilder::polyline(const Points& points)
{
    std::vector<uint8_t> p;
    put16(p, uint16_t(points.size()));
    for (auto [x, y] : points) {
        put16(p, uint16_t(x));
        put16(p, uint16_t(y));
    }
    return record(META_POLYLINE, p);
}

WmfBuilder& WmfBuilder::polyPolygon(const std::vector<Points>& polygons)
{
    std::vector<uint8_t> p;
    put16(p, uint16_t(polygons.size()));
    // All polygon counts come first, then every polygon's points in order.
    for (const Points& poly : polygons) put16(p, uint16_t(poly.size()));
    for (const Points& poly : polygons)
        for (auto [x, y] : poly) {
            put16(p, uint16_t(x));
            put16(p, uint16_t(y));
        }
    return record(META_POLYPOLYGON, p);
}

WmfBuilder& WmfBuilder::intersectClipRect(int left, int top, int right, int bottom)
{
    return record(META_INTERSECTCLIPRECT, {int16_t(bottom), int16_t(right), int16_t(top), int16_t(left)});
}

WmfBuilder& WmfBuilder::excludeClipRect(int left, int top, int right, int bottom)
{
    return record(META_EXCLUDECLIPRECT, {int16_t(bottom), int16_t(right), int16_t(top), int16_t(left)});
}

WmfBuilder& WmfBuilder::offsetClipRgn(int dx, int dy) { return record(META_OFFSETCLIPRGN, {int16_t(dy), int16_t(dx)}); }

WmfBuilder& WmfBuilder::createRegion(const std::vector<std::array<int, 4>>& rects)
{
    ++objects_;
    std::vector<uint8_t> scans;
    for (const auto& r : rects)
        for (int v : {2, r[1], r[3], r[0], r[2], 2}) put16(scans, uint16_t(v));
    std::vector<uint8_t> p;
    put16(p, 0);  // next in chain
    put16(p, 6);  // region
    put32(p, 0);
    // Region size is its 22-byte header plus the scans: two rectangles give 22 + 24 = 46.
    put16(p, uint16_t(22 + scans.size()));
    put16(p, uint16_t(rects.size()));
    put16(p, 2);  // most points a scan
    for (int i = 0; i < 4; ++i) put16(p, 0);  // bounds, not read
    p.insert(p.end(), scans.begin(), scans.end());
    return record(META_CREATEREGION, p);
}

WmfBuilder& WmfBuilder::createGridRegion(int n, int step, int size)
{
    ++objects_;
    std::vector<uint8_t> scans;
    // n scans of n squares each, with each scan taking 8 + 4n bytes. With n = 2, step 10 and size
    // 4, the scans span y 0 to 4 and 10 to 14, each with x pairs 0 to 4 and 10 to 14. That is 16
    // bytes a scan and a region size of 22 + 32 = 54.
    for (int y = 0; y < n; ++y) {
        put16(scans, uint16_t(2 * n));
        put16(scans, uint16_t(step * y));
        put16(scans, uint16_t(step * y + size));
        for (int x = 0; x < n; ++x) {
            put16(scans, uint16_t(step * x));
            put16(scans, uint16_t(step * x + size));
        }
        put16(scans, uint16_t(2 * n));
    }
    std::vector<uint8_t> p;
    put16(p, 0);  // next in chain
    put16(p, 6);  // region
    put32(p, 0);
    put16(p, uint16_t(22 + scans.size()));
    put16(p, uint16_t(n));
    put16(p, uint16_t(2 * n));  // most points a scan
    for (int i = 0; i < 4; ++i) put16(p, 0);  // bounds, not read
    p.insert(p.end(), scans.begin(), scans.end());
    return record(META_CREATEREGION, p);
}

WmfBuilder& WmfBuilder::fillRegion(uint16_t region, uint16_t brush)
{
    return record(META_FILLREGION, {int16_t(region), int16_t(brush)});
}

WmfBuilder& WmfBuilder::frameRegion(uint16_t region, uint16_t brush, int width, int height)
{
    // Region and brush, then height before width.
    return record(META_FRAMEREGION, {int16_t(region), int16_t(brush), int16_t(height), int16_t(width)});
}

WmfBuilder& WmfBuilder::invertRegion(uint16_t region) { return record(META_INVERTREGION, {int16_t(region)}); }
WmfBuilder& WmfBuilder::paintRegion(uint16_t region) { return record(META_PAINTREGION, {int16_t(region)}); }
WmfBuilder& WmfBuilder::selectClipRegion(uint16_t region) { return record(META_SELECTCLIPREGION, {int16_t(region)}); }

WmfBuilder& WmfBuilder::textOut(int x, int y, const std::string& latin1)
{
    std::vector<uint8_t> p;
    put16(p, uint16_t(latin1.size()));
    p.insert(p.end(), latin1.begin(), latin1.end());
    // An odd-length string gets a zero byte so that y and x stay word-aligned.
    if (latin1.size() % 2) p.push_back(0);
    put16(p, uint16_t(y));
    put16(p, uint16_t(x));
    return record(META_TEXTOUT, p);
}

WmfBuilder& WmfBuilder::stretchDib(int x, int y, int width, int height, int srcX, int srcY, int srcWidth,
                                   int srcHeight, std::span<const uint8_t> packedDib, uint32_t rop)
{
    std::vector<uint8_t> p;
    put32(p, rop);
    // After the 32-bit raster operation comes a zero word, then the source and destination values
    // in reverse order, then the DIB.
    for (int v : {0, srcHeight, srcWidth, srcY, srcX, height, width, y, x}) put16(p, uint16_t(v));
    p.insert(p.end(), packedDib.begin(), packedDib.end());
    return record(META_STRETCHDIB, p);
}

std::vector<uint8_t> WmfBuilder::build() const
{
    // The 22-byte placeable header: key, a zero word, the box, units per inch, four zero bytes and
    // the checksum slot that fixPlaceableChecksum fills.
    std::vector<uint8_t> out;
    put32(out, 0x9AC6CDD7);
    put16(out, 0);
    for (int16_t v : box_) put16(out, uint16_t(v));
    put16(out, inch_);
    put32(out, 0);
    put16(out, 0);
    fixPlaceableChecksum(out);

    // File size in words, counted from the standard header and not the placeable one: its 9 words,
    // the records, and the 3-word end record.
    size_t totalWords = 9 + records_.size() / 2 + 3;
    put16(out, 1);       // in memory
    put16(out, 9);       // header words
    put16(out, 0x0300);  // version
    put32(out, uint32_t(totalWords));
    // A negative objectCount_ means no override, so the tally of create records is used.
    put16(out, uint16_t(objectCount_ >= 0 ? objectCount_ : objects_));
    // The largest record, in words, over the records made by record().
    put32(out, maxRecord_);
    put16(out, 0);
    out.insert(out.end(), records_.begin(), records_.end());
    put32(out, 3);  // end record
    put16(out, META_EOF);
    return out;
}

// ---- EMF+ -----------------------------------------------------------------

namespace {

// Writes the float's bits through put32.
void putF(std::vector<uint8_t>& out, float v) { put32(out, f32(v)); }

void putRect(std::vector<uint8_t>& out, const EmfPlusBuilder::RectF4& r)
{
    for (float v : {r.x, r.y, r.width, r.height}) putF(out, v);
}

// An EmfPlusBrush of one colour.
std::vector<uint8_t> solidBrushData(uint32_t argb)
{
    std::vector<uint8_t> d;
    put32(d, 0xDBC01002);  // version
    put32(d, 0);           // solid
    put32(d, argb);
    return d;
}

}  // namespace

// A 12-byte header: type, flags, total size, then data size. Both sizes count the data after
// padding to 4 bytes, so a fill record with 4 data bytes totals 16, and a path with 5 type bytes
// gets 3 zero bytes.
EmfPlusBuilder& EmfPlusBuilder::record(uint16_t type, uint16_t flags, std::span<const uint8_t> data)
{
    std::vector<uint8_t> padded(data.begin(), data.end());
    while (padded.size() % 4) padded.push_back(0);
    put16(bytes_, type);
    put16(bytes_, flags);
    put32(bytes_, uint32_t(12 + padded.size()));
    put32(bytes_, uint32_t(padded.size()));
    bytes_.insert(bytes_.end(), padded.begin(), padded.end());
    return *this;
}

// Appended as given, with no header and no padding.
EmfPlusBuilder& EmfPlusBuilder::raw(std::span<const uint8_t> bytes)
{
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

// Bit 0 of the flags marks a dual file, one that also carries plain EMF drawing records.
EmfPlusBuilder& EmfPlusBuilder::header(bool dual, uint32_t dpi)
{
    std::vector<uint8_t> d;
    put32(d, 0xDBC01002);
    put32(d, 1);  // made on a screen
    put32(d, dpi);
    put32(d, dpi);
    return record(EmfPlusHeader, dual ? 1 : 0, d);
}

EmfPlusBuilder& EmfPlusBuilder::endOfFile() { return record(EmfPlusEndOfFile, 0, {}); }
EmfPlusBuilder& EmfPlusBuilder::getDc() { return record(EmfPlusGetDC, 0, {}); }

EmfPlusBuilder& EmfPlusBuilder::solidBrush(uint8_t id, uint32_t argb)
{
    // Object records put the object type in the high byte of the flags and the id in the low byte.
    // The types are 1 brush, 2 pen, 3 path, 4 region, 5 image, 6 font, 7 string format and 8 image
    // attributes in the methods below.
    return record(EmfPlusObject, uint16_t(0x0100 | id), solidBrushData(argb));
}

EmfPlusBuilder& EmfPlusBuilder::linearBrush(uint8_t id, RectF4 rect, uint32_t from, uint32_t to)
{
    std::vector<uint8_t> d;
    put32(d, 0xDBC01002);
    put32(d, 4);  // linear gradient
    put32(d, 0);  // no optional data
    put32(d, 0);  // tiled
    putRect(d, rect);
    // The start and end colours, then the same pair written a second time.
    put32(d, from);
    put32(d, to);
    put32(d, from);
    put32(d, to);
    return record(EmfPlusObject, uint16_t(0x0100 | id), d);
}

EmfPlusBuilder& EmfPlusBuilder::linearBrush(uint8_t id, RectF4 rect, uint32_t from, uint32_t to,
                                            const std::vector<float>& positions, const std::vector<uint32_t>& values,
                                            bool preset, uint32_t wrap)
{
    std::vector<uint8_t> d;
    put32(d, 0xDBC01002);
    put32(d, 4);
    // Flag 0x04 says preset colours follow; 0x08 says blend factors follow. Either way a single
    // count covers both positions and values, so the two lists must be the same length.
    put32(d, preset ? 0x04 : 0x08);
    put32(d, wrap);
    putRect(d, rect);
    put32(d, from);
    put32(d, to);
    put32(d, from);
    put32(d, to);
    put32(d, uint32_t(positions.size()));
    for (float p : positions) putF(d, p);
    // A factor given as 50 becomes 0.5f; preset values go out unchanged as colours.
    for (uint32_t v : values) preset ? put32(d, v) : putF(d, float(v) / 100);  // factors in hundredths
    return record(EmfPlusObject, uint16_t(0x0100 | id), d);
}

EmfPlusBuilder& EmfPlusBuilder::pen(uint8_t id, float width, uint32_t argb)
{
    std::vector<uint8_t> d;
    put32(d, 0xDBC01002);
    put32(d, 0);  // type
    put32(d, 0);  // no optional data
    put32(d, 0);  // world units
    putF(d, width);
    // The pen's fill is an embedded solid brush carrying its own version word.
    auto b = solidBrushData(argb);
    d.insert(d.end(), b.begin(), b.end());
    return record(EmfPlusObject, uint16_t(0x0200 | id), d);
}

EmfPlusBuilder& EmfPlusBuilder::path(uint8_t id, const PointsF& points, const std::vector<uint8_t>& types)
{
    std::vector<uint8_t> d;
    put32(d, 0xDBC01002);
    put32(d, uint32_t(points.size()));
    put32(d, 0);  // float points, plain types
    for (auto [x, y] : points) {
        putF(d, x);
        putF(d, y);
    }
    // One type byte per point; record() pads the byte list to a multiple of 4.
    d.insert(d.end(), types.begin(), types.end());
    return record(EmfPlusObject, uint16_t(0x0300 | id), d);
}

EmfPlusBuilder& EmfPlusBuilder::font(uint8_t id, float emSize, const std::u16string& family, uint32_t unit,
                                     int32_t style)
{
    std::vector<uint8_t> d;
    put32(d, 0xDBC01002);
    putF(d, emSize);
    put32(d, unit);
    put32(d, uint32_t(style));
    put32(d, 0);
    // Length in UTF-16 units, then the units with no terminator. An odd count is evened out by
    // record()'s padding.
    put32(d, uint32_t(family.size()));
    for (char16_t c : family) put16(d, c);
    return record(EmfPlusObject, uint16_t(0x0600 | id), d);
}

EmfPlusBuilder& EmfPlusBuilder::bitmap(uint8_t id, int width, int height, const std::vector<uint32_t>& argb)
{
    std::vector<uint8_t> d;
    put32(d, 0xDBC01002);
    put32(d, 1);  // bitmap
    put32(d, uint32_t(width));
    put32(d, uint32_t(height));
    // Stride is width * 4 with no row padding. argb must hold width * height values, row after
    // row.
    put32(d, uint32_t(width * 4));
    put32(d, 0x0026200A);  // 32 bits ARGB
    put32(d, 0);           // pixels
    for (uint32_t px : argb) put32(d, px);
    return record(EmfPlusObject, uint16_t(0x0500 | id), d);
}

EmfPlusBuilder& EmfPlusBuilder::compressedImage(uint8_t id, std::span<const uint8_t> encoded)
{
    std::vector<uint8_t> d;
    put32(d, 0xDBC01002);
    put32(d, 1);
    for (int i = 0; i < 4; ++i) put32(d, 0);  // size and format: the data says
    put32(d, 1);                              // compressed
    d.insert(d.end(), encoded.begin(), encoded.end());
    return record(EmfPlusObject, uint16_t(0x0500 | id), d);
}

EmfPlusBuilder& EmfPlusBuilder::fillRects(uint32_t brush, const std::vector<RectF4>& rects, bool byObject)
{
    std::vector<uint8_t> d;
    // Without byObject, the 0x8000 flag says `brush` is a colour. With byObject the flags are 0
    // and `brush` is read as an object id.
    put32(d, brush);
    put32(d, uint32_t(rects.size()));
    for (const RectF4& r : rects) putRect(d, r);
    return record(EmfPlusFillRects, byObject ? 0 : 0x8000, d);
}

EmfPlusBuilder& EmfPlusBuilder::fillEllipse(uint32_t argb, RectF4 rect)
{
    std::vector<uint8_t> d;
    put32(d, argb);
    putRect(d, rect);
    return record(EmfPlusFillEllipse, 0x8000, d);
}

EmfPlusBuilder& EmfPlusBuilder::fillPolygon(uint32_t argb, const PointsF& points)
{
    std::vector<uint8_t> d;
    put32(d, argb);
    put32(d, uint32_t(points.size()));
    for (auto [x, y] : points) {
        putF(d, x);
        putF(d, y);
    }
    return record(EmfPlusFillPolygon, 0x8000, d);
}

EmfPlusBuilder& EmfPlusBuilder::drawLines(uint8_t pen, const PointsF& points)
{
    std::vector<uint8_t> d;
    put32(d, uint32_t(points.size()));
    for (auto [x, y] : points) {
        putF(d, x);
        putF(d, y);
    }
    return record(EmfPlusDrawLines, pen, d);
}

EmfPlusBuilder& EmfPlusBuilder::fillPath(uint8_t path, uint32_t argb)
{
    std::vector<uint8_t> d;
    put32(d, argb);
    // 0x8000 with the path id in the low byte: the colour travels in the data, while the path is
    // an object.
    return record(EmfPlusFillPath, uint16_t(0x8000 | path), d);
}

EmfPlusBuilder& EmfPlusBuilder::stringFormat(uint8_t id, uint32_t flags, uint32_t align, uint32_t lineAlign)
{
    std::vector<uint8_t> d;
    put32(d, 0xDBC01002);
    put32(d, flags);
    put32(d, 0);  // language
    put32(d, align);
    put32(d, lineAlign);
    for (int i = 0; i < 10; ++i) put32(d, 0);  // the rest, unused here
    return record(EmfPlusObject, uint16_t(0x0700 | id), d);
}

EmfPlusBuilder& EmfPlusBuilder::drawString(uint8_t font, uint32_t argb, const std::u16string& text, RectF4 layout,
                                           uint32_t format)
{
    std::vector<uint8_t> d;
    put32(d, argb);
    put32(d, format);
    // Text length in UTF-16 units comes before the layout rectangle; the text itself follows the
    // rectangle.
    put32(d, uint32_t(text.size()));
    putRect(d, layout);
    for (char16_t c : text) put16(d, c);
    return record(EmfPlusDrawString, uint16_t(0x8000 | font), d);
}

EmfPlusBuilder& EmfPlusBuilder::metafileImage(uint8_t id, uint32_t type, std::span<const uint8_t> file)
{
    std::vector<uint8_t> d;
    put32(d, 0xDBC01002);
    put32(d, 2);  // metafile
    put32(d, type);
    put32(d, uint32_t(file.size()));
    d.insert(d.end(), file.begin(), file.end());
    return record(EmfPlusObject, uint16_t(0x0500 | id), d);
}

EmfPlusBuilder& EmfPlusBuilder::textureBrush(uint8_t id, int width, int height, const std::vector<uint32_t>& argb,
                                             const std::vector<float>& matrix, uint32_t wrap)
{
    std::vector<uint8_t> d;
    put32(d, 0xDBC01002);
    put32(d, 2);  // texture
    // Flag 0x02 marks a transform. Only a matrix of exactly six values is written; a matrix of any
    // other size writes none.
    put32(d, matrix.size() == 6 ? 0x02 : 0);
    put32(d, wrap);
    if (matrix.size() == 6)
        for (float v : matrix) putF(d, v);
    // The texture is a whole image object nested inside the brush, with the same bitmap layout
    // that bitmap() writes.
    put32(d, 0xDBC01002);
    put32(d, 1);  // bitmap
    put32(d, uint32_t(width));
    put32(d, uint32_t(height));
    put32(d, uint32_t(width * 4));
    put32(d, 0x0026200A);
    put32(d, 0);
    for (uint32_t px : argb) put32(d, px);
    return record(EmfPlusObject, uint16_t(0x0100 | id), d);
}

EmfPlusBuilder& EmfPlusBuilder::pathGradientBrush(uint8_t id, std::pair<float, float> centre, uint32_t centreArgb,
                                                  const PointsF& boundary, const std::vector<uint32_t>& surround,
                                                  uint32_t wrap)
{
    std::vector<uint8_t> d;
    put32(d, 0xDBC01002);
    put32(d, 3);  // path gradient
    put32(d, 0);  // a polygon, no optional data
    put32(d, wrap);
    put32(d, centreArgb);
    putF(d, centre.first);
    putF(d, centre.second);
    // Surround colours come before the boundary, each list with its own count, so the two lengths
    // may differ.
    put32(d, uint32_t(surround.size()));
    for (uint32_t c : surround) put32(d, c);
    put32(d, uint32_t(boundary.size()));
    for (auto [x, y] : boundary) {
        putF(d, x);
        putF(d, y);
    }
    return record(EmfPlusObject, uint16_t(0x0100 | id), d);
}

EmfPlusBuilder& EmfPlusBuilder::drawDriverString(uint8_t font, uint32_t argb, const std::u16string& codes,
                                                 const PointsF& positions, uint32_t options)
{
    std::vector<uint8_t> d;
    put32(d, argb);
    put32(d, options);
    put32(d, 0);  // no matrix
    put32(d, uint32_t(codes.size()));
    for (char16_t c : codes) put16(d, c);
    // The code count is written once, so positions must hold one pair per code.
    for (auto [x, y] : positions) {
        putF(d, x);
        putF(d, y);
    }
    return record(EmfPlusDrawDriverString, uint16_t(0x8000 | font), d);
}

// The mode goes in the flags; the record has no data.
EmfPlusBuilder& EmfPlusBuilder::setCompositingMode(uint8_t mode) { return record(EmfPlusSetCompositingMode, mode, {}); }

EmfPlusBuilder& EmfPlusBuilder::setWorldTransform(float m11, float m12, float m21, float m22, float dx, float dy)
{
    std::vector<uint8_t> d;
    for (float v : {m11, m12, m21, m22, dx, dy}) putF(d, v);
    return record(EmfPlusSetWorldTransform, 0, d);
}

EmfPlusBuilder& EmfPlusBuilder::translateWorldTransform(float dx, float dy)
{
    std::vector<uint8_t> d;
    putF(d, dx);
    putF(d, dy);
    return record(EmfPlusTranslateWorldTransform, 0, d);
}

EmfPlusBuilder& EmfPlusBuilder::setPageTransform(uint8_t unit, float scale)
{
    std::vector<uint8_t> d;
    putF(d, scale);
    // The unit goes in the flags; the scale is the record's only data.
    return record(EmfPlusSetPageTransform, unit, d);
}

EmfPlusBuilder& EmfPlusBuilder::save(uint32_t index)
{
    std::vector<uint8_t> d;
    put32(d, index);
    return record(EmfPlusSave, 0, d);
}

EmfPlusBuilder& EmfPlusBuilder::restore(uint32_t index)
{
    std::vector<uint8_t> d;
    put32(d, index);
    return record(EmfPlusRestore, 0, d);
}

EmfPlusBuilder& EmfPlusBuilder::setClipRect(RectF4 rect, uint8_t mode)
{
    std::vector<uint8_t> d;
    putRect(d, rect);
    // The combine mode sits in bits 8 to 15 of the flags, so mode 1 gives 0x0100.
    return record(EmfPlusSetClipRect, uint16_t(mode << 8), d);
}

EmfPlusBuilder& EmfPlusBuilder::resetClip() { return record(EmfPlusResetClip, 0, {}); }

EmfPlusBuilder& EmfPlusBuilder::region(uint8_t id, std::span<const uint8_t> nodes)
{
    // The count of nodes below the root, here a guess by rectangle nodes of 20 bytes: readers need not trust it.
    std::vector<uint8_t> d;
    put32(d, 0xDBC01002);
    put32(d, uint32_t(nodes.size() / 20));
    d.insert(d.end(), nodes.begin(), nodes.end());
    return record(EmfPlusObject, uint16_t(0x0400 | id), d);
}

std::vector<uint8_t> EmfPlusBuilder::regionRect(RectF4 rect)
{
    std::vector<uint8_t> d;
    // A rectangle node is its type tag followed by x, y, width and height: 20 bytes, the size that
    // region() divides by.
    put32(d, 0x10000000);
    putRect(d, rect);
    return d;
}

std::vector<uint8_t> EmfPlusBuilder::regionCombine(uint32_t type, std::span<const uint8_t> left,
                                                   std::span<const uint8_t> right)
{
    std::vector<uint8_t> d;
    // Prefix order: the node type, then the whole left subtree, then the whole right subtree.
    // Joining two regionRect leaves gives 4 + 20 + 20 = 44 bytes, which region() counts as 44 / 20
    // = 2.
    put32(d, type);
    d.insert(d.end(), left.begin(), left.end());
    d.insert(d.end(), right.begin(), right.end());
    return d;
}

EmfPlusBuilder& EmfPlusBuilder::setClipRegion(uint8_t region, uint8_t mode)
{
    // Mode in bits 8 to 15 and the region id in the low byte; the record has no data.
    return record(EmfPlusSetClipRegion, uint16_t(mode << 8 | region), {});
}

EmfPlusBuilder& EmfPlusBuilder::setClipPath(uint8_t path, uint8_t mode)
{
    return record(EmfPlusSetClipPath, uint16_t(mode << 8 | path), {});
}

EmfPlusBuilder& EmfPlusBuilder::fillRegion(uint8_t region, uint32_t argb)
{
    std::vector<uint8_t> d;
    put32(d, argb);
    return record(EmfPlusFillRegion, uint16_t(0x8000 | region), d);
}

// ---- EMF ------------------------------------------------------------------

EmfBuilder::EmfBuilder(int32_t left, int32_t top, int32_t right, int32_t bottom) : frame_{left, top, right, bottom} {}

// Type, then a size that includes the 8 header bytes and the padding to 4. records_ counts each
// record for the header's record count.
EmfBuilder& EmfBuilder::record(uint32_t type, std::span<const uint8_t> params)
{
    std::vector<uint8_t> padded(params.begin(), params.end());
    while (padded.size() % 4) padded.push_back(0);
    put32(bytes_, type);
    put32(bytes_, uint32_t(8 + padded.size()));
    bytes_.insert(bytes_.end(), padded.begin(), padded.end());
    ++records_;
    return *this;
}

EmfBuilder& EmfBuilder::record(uint32_t type, std::initializer_list<uint32_t> params)
{
    std::vector<uint8_t> p;
    for (uint32_t v : params) put32(p, v);
    return record(type, p);
}

// Not counted in records_, so the header's record count leaves these bytes out.
EmfBuilder& EmfBuilder::raw(std::span<const uint8_t> bytes)
{
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

// When this is not negative, build() writes it in place of maxHandle_ + 1.
EmfBuilder& EmfBuilder::handles(uint16_t count)
{
    handles_ = count;
    return *this;
}

// The reference device: entries 0 and 1 are pixels, entries 2 and 3 millimetres. build() scales
// the frame by these to get the bounds.
EmfBuilder& EmfBuilder::device(int32_t pixelsX, int32_t pixelsY, int32_t millimetresX, int32_t millimetresY)
{
    device_[0] = pixelsX;
    device_[1] = pixelsY;
    device_[2] = millimetresX;
    device_[3] = millimetresY;
    return *this;
}

EmfBuilder& EmfBuilder::setMapMode(int mode) { return record(EMR_SETMAPMODE, {uint32_t(mode)}); }
EmfBuilder& EmfBuilder::setWindowOrg(int x, int y) { return record(EMR_SETWINDOWORGEX, {uint32_t(x), uint32_t(y)}); }
EmfBuilder& EmfBuilder::setWindowExt(int x, int y) { return record(EMR_SETWINDOWEXTEX, {uint32_t(x), uint32_t(y)}); }
EmfBuilder& EmfBuilder::setViewportOrg(int x, int y) { return record(EMR_SETVIEWPORTORGEX, {uint32_t(x), uint32_t(y)}); }
EmfBuilder& EmfBuilder::setViewportExt(int x, int y) { return record(EMR_SETVIEWPORTEXTEX, {uint32_t(x), uint32_t(y)}); }

EmfBuilder& EmfBuilder::setWorldTransform(float m11, float m12, float m21, float m22, float dx, float dy)
{
    return record(EMR_SETWORLDTRANSFORM, {f32(m11), f32(m12), f32(m21), f32(m22), f32(dx), f32(dy)});
}

EmfBuilder& EmfBuilder::modifyWorldTransform(float m11, float m12, float m21, float m22, float dx, float dy,
                                             uint32_t mode)
{
    // The combine mode follows the six matrix floats.
    return record(EMR_MODIFYWORLDTRANSFORM, {f32(m11), f32(m12), f32(m21), f32(m22), f32(dx), f32(dy), mode});
}

EmfBuilder& EmfBuilder::saveDc() { return record(EMR_SAVEDC, {}); }
EmfBuilder& EmfBuilder::restoreDc(int which) { return record(EMR_RESTOREDC, {uint32_t(which)}); }
EmfBuilder& EmfBuilder::setBkMode(int mode) { return record(EMR_SETBKMODE, {uint32_t(mode)}); }
EmfBuilder& EmfBuilder::setTextColor(uint32_t rgb) { return record(EMR_SETTEXTCOLOR, {colorRef(rgb)}); }
EmfBuilder& EmfBuilder::setTextAlign(uint32_t align) { return record(EMR_SETTEXTALIGN, {align}); }
EmfBuilder& EmfBuilder::setPolyFillMode(int mode) { return record(EMR_SETPOLYFILLMODE, {uint32_t(mode)}); }
EmfBuilder& EmfBuilder::setStretchBltMode(int mode) { return record(EMR_SETSTRETCHBLTMODE, {uint32_t(mode)}); }

EmfBuilder& EmfBuilder::createPen(uint32_t index, uint32_t style, int32_t width, uint32_t rgb)
{
    // maxHandle_ tracks the highest index used by any create record, so build() can derive the
    // handle count.
    maxHandle_ = std::max(maxHandle_, index);
    // Index, style, width as x, a y width of 0, colour.
    return record(EMR_CREATEPEN, {index, style, uint32_t(width), 0, colorRef(rgb)});
}

EmfBuilder& EmfBuilder::createBrush(uint32_t index, uint32_t rgb, uint32_t style, uint32_t hatch)
{
    maxHandle_ = std::max(maxHandle_, index);
    return record(EMR_CREATEBRUSHINDIRECT, {index, style, colorRef(rgb), hatch});
}

EmfBuilder& EmfBuilder::extCreatePen(uint32_t index, uint32_t style, uint32_t width, uint32_t rgb, uint32_t brushStyle,
                                     uint32_t hatch, std::vector<uint32_t> entries, std::span<const uint8_t> info,
                                     std::span<const uint8_t> bits)
{
    maxHandle_ = std::max(maxHandle_, index);
    // Fixed part of 52 bytes with its header, the entries, then the DIB.
    uint32_t infoAt = uint32_t(52 + 4 * entries.size()), bitsAt = uint32_t(infoAt + info.size());
    std::vector<uint8_t> p;
    // An offset of 0 marks an absent part. With two style entries and a 40-byte info, the info
    // sits at 60 and the bits at 100. For brush style 6 the colour field is written as 0 instead
    // of the colour.
    for (uint32_t v : {index, info.empty() ? 0u : infoAt, uint32_t(info.size()), bits.empty() ? 0u : bitsAt,
                       uint32_t(bits.size()), style, width, brushStyle, brushStyle == 6 ? 0u : colorRef(rgb), hatch,
                       uint32_t(entries.size())})
        put32(p, v);
    for (uint32_t e : entries) put32(p, e);
    p.insert(p.end(), info.begin(), info.end());
    p.insert(p.end(), bits.begin(), bits.end());
    return record(EMR_EXTCREATEPEN, p);
}

EmfBuilder& EmfBuilder::createFont(uint32_t index, int32_t height, const std::u16string& face, int32_t weight,
                                   uint8_t charset, uint8_t pitchAndFamily)
{
    maxHandle_ = std::max(maxHandle_, index);
    std::vector<uint8_t> p;
    put32(p, index);
    // Height, width, escapement, orientation, weight; then italic through pitch and family as
    // single bytes.
    for (int32_t v : {height, 0, 0, 0, weight}) put32(p, uint32_t(v));
    for (uint8_t b : {0, 0, 0, int(charset), 0, 0, 0, int(pitchAndFamily)}) p.push_back(b);
    // The face takes 32 UTF-16 units, of which at most 31 are copied, so the last unit is always
    // zero.
    for (size_t i = 0; i < 32; ++i) put16(p, i < face.size() && i < 31 ? face[i] : 0);
    return record(EMR_EXTCREATEFONTINDIRECTW, p);
}

EmfBuilder& EmfBuilder::dibBrush(uint32_t type, uint32_t index, std::span<const uint8_t> info,
                                 std::span<const uint8_t> bits)
{
    maxHandle_ = std::max(maxHandle_, index);
    std::vector<uint8_t> p;
    // Index and usage 0, then the info's offset and size and the bits' offset and size, counted
    // from the record start. The fixed part ends at 8 + 24 = 32, so a 40-byte info puts the bits
    // at 72.
    for (uint32_t v : {index, 0u, 32u, uint32_t(info.size()), uint32_t(32 + info.size()), uint32_t(bits.size())})
        put32(p, v);
    p.insert(p.end(), info.begin(), info.end());
    p.insert(p.end(), bits.begin(), bits.end());
    return record(type, p);
}

EmfBuilder& EmfBuilder::createDibPatternBrush(uint32_t index, std::span<const uint8_t> info,
                                              std::span<const uint8_t> bits)
{
    return dibBrush(EMR_CREATEDIBPATTERNBRUSHPT, index, info, bits);
}

EmfBuilder& EmfBuilder::select(uint32_t index) { return record(EMR_SELECTOBJECT, {index}); }
EmfBuilder& EmfBuilder::deleteObject(uint32_t index) { return record(EMR_DELETEOBJECT, {index}); }
EmfBuilder& EmfBuilder::moveTo(int x, int y) { return record(EMR_MOVETOEX, {uint32_t(x), uint32_t(y)}); }
EmfBuilder& EmfBuilder::lineTo(int x, int y) { return record(EMR_LINETO, {uint32_t(x), uint32_t(y)}); }

EmfBuilder& EmfBuilder::rectangle(int left, int top, int right, int bottom)
{
    return record(EMR_RECTANGLE, {uint32_t(left), uint32_t(top), uint32_t(right), uint32_t(bottom)});
}

EmfBuilder& EmfBuilder::ellipse(int left, int top, int right, int bottom)
{
    return record(EMR_ELLIPSE, {uint32_t(left), uint32_t(top), uint32_t(right), uint32_t(bottom)});
}

EmfBuilder& EmfBuilder::poly(uint32_t type, const Points& points, bool small)
{
    std::vector<uint8_t> p(16, 0);  // bounds, not read
    put32(p, uint32_t(points.size()));
    for (auto [x, y] : points) {
        if (small) {
            put16(p, uint16_t(x));
            put16(p, uint16_t(y));
        } else {
            put32(p, uint32_t(x));
            put32(p, uint32_t(y));
        }
    }
    // Each of these records has its 16-bit form 83 numbers on.
    return record(small ? type + (EMR_POLYGON16 - EMR_POLYGON) : type, p);
}

EmfBuilder& EmfBuilder::polygon(const Points& points, bool small) { return poly(EMR_POLYGON, points, small); }
EmfBuilder& EmfBuilder::polyline(const Points& points, bool small) { return poly(EMR_POLYLINE, points, small); }
EmfBuilder& EmfBuilder::polyBezier(const Points& points, bool small) { return poly(EMR_POLYBEZIER, points, small); }

EmfBuilder& EmfBuilder::polyPolygon(const std::vector<Points>& polygons, bool small)
{
    std::vector<uint8_t> p(16, 0);
    size_t total = 0;
    // The total point count is written ahead of the per-polygon counts.
    for (const Points& poly : polygons) total += poly.size();
    put32(p, uint32_t(polygons.size()));
    put32(p, uint32_t(total));
    for (const Points& poly : polygons) put32(p, uint32_t(poly.size()));
    for (const Points& poly : polygons)
        for (auto [x, y] : poly) {
            if (small) {
                put16(p, uint16_t(x));
                put16(p, uint16_t(y));
            } else {
                put32(p, uint32_t(x));
                put32(p, uint32_t(y));
            }
        }
    return record(small ? EMR_POLYPOLYGON16 : EMR_POLYPOLYGON, p);
}

EmfBuilder& EmfBuilder::beginPath() { return record(EMR_BEGINPATH, {}); }
EmfBuilder& EmfBuilder::endPath() { return record(EMR_ENDPATH, {}); }
EmfBuilder& EmfBuilder::closeFigure() { return record(EMR_CLOSEFIGURE, {}); }
// The four zeros are the bounds.
EmfBuilder& EmfBuilder::fillPath() { return record(EMR_FILLPATH, {0, 0, 0, 0}); }
EmfBuilder& EmfBuilder::strokePath() { return record(EMR_STROKEPATH, {0, 0, 0, 0}); }

EmfBuilder& EmfBuilder::intersectClipRect(int left, int top, int right, int bottom)
{
    return record(EMR_INTERSECTCLIPRECT, {uint32_t(left), uint32_t(top), uint32_t(right), uint32_t(bottom)});
}

EmfBuilder& EmfBuilder::excludeClipRect(int left, int top, int right, int bottom)
{
    return record(EMR_EXCLUDECLIPRECT, {uint32_t(left), uint32_t(top), uint32_t(right), uint32_t(bottom)});
}

// Zero bytes of region data with mode 5, RGN_COPY in GDI, which selects no clip region.
EmfBuilder& EmfBuilder::resetClip() { return record(EMR_EXTSELECTCLIPRGN, {0, 5}); }

EmfBuilder& EmfBuilder::selectClipRegion(const std::vector<std::array<int, 4>>& rects, uint32_t mode)
{
    std::vector<uint8_t> p;
    // Region data size is a 32-byte header plus 16 bytes per rectangle: two rectangles give 64.
    put32(p, uint32_t(32 + 16 * rects.size()));
    put32(p, mode);
    // The header holds its own size 32, type 1, the rectangle count, the rectangles' byte size,
    // then zero bounds. It is the same layout regionData makes.
    for (uint32_t v : {32u, 1u, uint32_t(rects.size()), uint32_t(16 * rects.size()), 0u, 0u, 0u, 0u}) put32(p, v);
    for (const auto& r : rects)
        for (int v : r) put32(p, uint32_t(v));
    return record(EMR_EXTSELECTCLIPRGN, p);
}

namespace {

// RGNDATA: its header, then the rectangles.
std::vector<uint8_t> regionData(const std::vector<std::array<int, 4>>& rects)
{
    std::vector<uint8_t> d;
    for (uint32_t v : {32u, 1u, uint32_t(rects.size()), uint32_t(16 * rects.size()), 0u, 0u, 0u, 0u}) put32(d, v);
    for (const auto& r : rects)
        for (int v : r) put32(d, uint32_t(v));
    return d;
}

}  // namespace

EmfBuilder& EmfBuilder::fillRgn(const std::vector<std::array<int, 4>>& rects, uint32_t brush)
{
    auto data = regionData(rects);
    std::vector<uint8_t> p(16, 0);  // bounds
    // The region data size comes before the brush index.
    put32(p, uint32_t(data.size()));
    put32(p, brush);
    p.insert(p.end(), data.begin(), data.end());
    return record(EMR_FILLRGN, p);
}

EmfBuilder& EmfBuilder::frameRgn(const std::vector<std::array<int, 4>>& rects, uint32_t brush, int width, int height)
{
    auto data = regionData(rects);
    std::vector<uint8_t> p(16, 0);
    put32(p, uint32_t(data.size()));
    put32(p, brush);
    // The frame's width and height follow the brush and precede the region data.
    put32(p, uint32_t(width));
    put32(p, uint32_t(height));
    p.insert(p.end(), data.begin(), data.end());
    return record(EMR_FRAMERGN, p);
}

EmfBuilder& EmfBuilder::invertRgn(const std::vector<std::array<int, 4>>& rects)
{
    auto data = regionData(rects);
    std::vector<uint8_t> p(16, 0);
    put32(p, uint32_t(data.size()));
    p.insert(p.end(), data.begin(), data.end());
    return record(EMR_INVERTRGN, p);
}

EmfBuilder& EmfBuilder::gradientFill(const std::vector<Vertex>& vertices, const std::vector<std::vector<uint32_t>>& shapes,
                                     uint32_t mode)
{
    std::vector<uint8_t> p(16, 0);
    put32(p, uint32_t(vertices.size()));
    put32(p, uint32_t(shapes.size()));
    put32(p, mode);
    for (const Vertex& v : vertices) {
        put32(p, uint32_t(v.x));
        put32(p, uint32_t(v.y));
        // Each 8-bit channel goes in the high byte of its 16-bit field: 0x123456 gives red 0x1200,
        // green 0x3400, blue 0x5600, and alpha 0.
        for (int shift : {16, 8, 0}) put16(p, ((v.rgb >> shift) & 0xFF) << 8);
        put16(p, 0);
    }
    for (const auto& s : shapes)
        for (uint32_t k : s) put32(p, k);
    return record(EMR_GRADIENTFILL, p);
}

EmfBuilder& EmfBuilder::offsetClipRgn(int dx, int dy) { return record(EMR_OFFSETCLIPRGN, {uint32_t(dx), uint32_t(dy)}); }
EmfBuilder& EmfBuilder::selectClipPath(uint32_t mode) { return record(EMR_SELECTCLIPPATH, {mode}); }

EmfBuilder& EmfBuilder::emfPlus(const EmfPlusBuilder& records)
{
    std::vector<uint8_t> p;
    // The data size counts the four identifier bytes as well as the records.
    put32(p, uint32_t(4 + records.bytes().size()));
    put32(p, 0x2B464D45);  // "EMF+"
    p.insert(p.end(), records.bytes().begin(), records.bytes().end());
    return record(EMR_COMMENT, p);
}

EmfBuilder& EmfBuilder::extTextOut(int x, int y, const std::u16string& text, std::vector<int32_t> dx, uint32_t options)
{
    // Fixed part 76 bytes, then the string, then the advances.
    uint32_t stringAt = 76;
    // String bytes are rounded up to 4: "abc" takes 6 bytes, rounded to 8, so the advances start
    // at 84.
    uint32_t stringBytes = uint32_t((text.size() * 2 + 3) / 4 * 4);
    uint32_t dxAt = dx.empty() ? 0 : stringAt + stringBytes;
    std::vector<uint8_t> p(16, 0);  // bounds
    put32(p, 1);                    // compatible graphics mode
    put32(p, f32(1));
    put32(p, f32(1));
    put32(p, uint32_t(x));
    put32(p, uint32_t(y));
    put32(p, uint32_t(text.size()));
    put32(p, stringAt);
    put32(p, options);
    for (int i = 0; i < 4; ++i) put32(p, 0);
    put32(p, dxAt);
    for (char16_t c : text) put16(p, c);
    while ((p.size() + 8) % 4) p.push_back(0);
    for (int32_t d : dx) put32(p, uint32_t(d));
    return record(EMR_EXTTEXTOUTW, p);
}

EmfBuilder& EmfBuilder::stretchDibits(int x, int y, int width, int height, int srcX, int srcY, int srcWidth,
                                      int srcHeight, std::span<const uint8_t> info, std::span<const uint8_t> bits,
                                      uint32_t rop)
{
    // The fixed part ends at 80: header, bounds, six position values, four offsets and sizes,
    // usage, raster operation and destination size.
    uint32_t infoAt = 80, bitsAt = uint32_t(80 + info.size());
    std::vector<uint8_t> p(16, 0);
    for (int v : {x, y, srcX, srcY, srcWidth, srcHeight}) put32(p, uint32_t(v));
    put32(p, infoAt);
    put32(p, uint32_t(info.size()));
    put32(p, bitsAt);
    put32(p, uint32_t(bits.size()));
    put32(p, 0);  // RGB colours
    put32(p, rop);
    put32(p, uint32_t(width));
    put32(p, uint32_t(height));
    p.insert(p.end(), info.begin(), info.end());
    p.insert(p.end(), bits.begin(), bits.end());
    return record(EMR_STRETCHDIBITS, p);
}

std::vector<uint8_t> EmfBuilder::build() const
{
    std::vector<uint8_t> out;
    put32(out, EMR_HEADER);
    put32(out, 108);
    // Bounds in reference pixels, from the frame.
    for (int i = 0; i < 4; ++i) put32(out, uint32_t(int64_t(frame_[i]) * device_[i % 2] / (device_[2 + i % 2] * 100)));
    // The frame in hundredths of a millimetre, as the bounds formula implies. A right edge of 2000
    // on a device of 1024 pixels across 320 mm gives bounds 2000 * 1024 / 32000 = 64.
    for (int32_t v : frame_) put32(out, uint32_t(v));
    put32(out, 0x464D4520);
    put32(out, 0x10000);
    put32(out, 0);  // bytes, set below
    // Counts the stored records plus the header and the EOF record.
    put32(out, records_ + 2);
    // The highest create index plus one, unless handles() set a count.
    put16(out, uint16_t(handles_ >= 0 ? handles_ : int(maxHandle_) + 1));
    put16(out, 0);
    put32(out, 0);  // no description
    put32(out, 0);
    put32(out, 0);  // palette entries
    for (int32_t v : device_) put32(out, uint32_t(v));
    put32(out, 0);  // no pixel format
    put32(out, 0);
    put32(out, 0);  // not OpenGL
    // The device size in micrometres.
    put32(out, uint32_t(device_[2] * 1000));
    put32(out, uint32_t(device_[3] * 1000));
    out.insert(out.end(), bytes_.begin(), bytes_.end());
    // A 20-byte EOF record: no palette entries, a palette offset of 16, and the record size
    // repeated as its last field.
    for (uint32_t v : {uint32_t(EMR_EOF), 20u, 0u, 16u, 20u}) put32(out, v);
    // The total size sits at byte 48, after type, size, bounds, frame, signature and version. It
    // is written last because only now is the length known.
    set32(out, 48, uint32_t(out.size()));
    return out;
}

// ---- device-dependent bitmaps, flood fills and blits ---------------------

std::vector<uint8_t> WmfBuilder::bitmap16(int width, int height, int widthBytes, int bitsPixel,
                                          std::span<const uint8_t> rows)
{
    std::vector<uint8_t> b;
    // Type 0, width, height, bytes per row, one plane, then the bit depth: a 10-byte header ahead
    // of the rows.
    for (int v : {0, width, height, widthBytes}) put16(b, uint16_t(v));
    b.push_back(1);
    b.push_back(uint8_t(bitsPixel));
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

WmfBuilder& WmfBuilder::bitBlt16(int x, int y, int width, int height, int srcX, int srcY,
                                 std::span<const uint8_t> bitmap, uint32_t rop)
{
    std::vector<uint8_t> p;
    put32(p, rop);
    // The values go in reverse order after the 32-bit raster operation.
    for (int v : {srcY, srcX, height, width, y, x}) put16(p, uint16_t(v));
    p.insert(p.end(), bitmap.begin(), bitmap.end());
    return record(META_BITBLT, p);
}

WmfBuilder& WmfBuilder::stretchBlt16(int x, int y, int width, int height, int srcX, int srcY, int srcWidth,
                                     int srcHeight, std::span<const uint8_t> bitmap, uint32_t rop)
{
    std::vector<uint8_t> p;
    put32(p, rop);
    for (int v : {srcHeight, srcWidth, srcY, srcX, height, width, y, x}) put16(p, uint16_t(v));
    p.insert(p.end(), bitmap.begin(), bitmap.end());
    return record(META_STRETCHBLT, p);
}

WmfBuilder& WmfBuilder::createPatternBrush16(std::span<const uint8_t> bitmap)
{
    ++objects_;
    // The bitmap's header, four bytes where its bits were in memory, 18 reserved bytes, the bits.
    std::vector<uint8_t> p(bitmap.begin(), bitmap.begin() + std::min<size_t>(10, bitmap.size()));
    // A bitmap shorter than 10 bytes leaves the rest of its header zero. The 32 bytes always come
    // before any bits.
    p.resize(10 + 4 + 18, 0);
    if (bitmap.size() > 10) p.insert(p.end(), bitmap.begin() + 10, bitmap.end());
    return record(META_CREATEPATTERNBRUSH, p);
}

WmfBuilder& WmfBuilder::floodFill(int x, int y, uint32_t rgb)
{
    std::vector<uint8_t> p;
    put32(p, colorRef(rgb));
    // y is written before x, as in the other WMF point records.
    put16(p, uint16_t(y));
    put16(p, uint16_t(x));
    return record(META_FLOODFILL, p);
}

WmfBuilder& WmfBuilder::extFloodFill(int x, int y, uint32_t rgb, uint16_t mode)
{
    std::vector<uint8_t> p;
    // Mode first, then the colour and the point.
    put16(p, mode);
    put32(p, colorRef(rgb));
    put16(p, uint16_t(y));
    put16(p, uint16_t(x));
    return record(META_EXTFLOODFILL, p);
}

EmfBuilder& EmfBuilder::setBkColor(uint32_t rgb) { return record(EMR_SETBKCOLOR, {colorRef(rgb)}); }

EmfBuilder& EmfBuilder::createMonoBrush(uint32_t index, std::span<const uint8_t> info, std::span<const uint8_t> bits)
{
    return dibBrush(EMR_CREATEMONOBRUSH, index, info, bits);
}

namespace {

// The source part of a blit record, from the record's start at `fixed`
// bytes: the identity transform, background, usage and where the DIB lies.
void putBltSource(std::vector<uint8_t>& p, size_t fixed, std::span<const uint8_t> info, std::span<const uint8_t> bits)
{
    // The source transform is the identity, written as six floats.
    for (float f : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) put32(p, std::bit_cast<uint32_t>(f));
    put32(p, 0xFFFFFF);  // background
    put32(p, 0);         // RGB colours
    // When info is empty, both DIB offsets are 0 while both sizes are still written.
    const uint32_t infoAt = info.empty() ? 0 : uint32_t(fixed);
    put32(p, infoAt);
    put32(p, uint32_t(info.size()));
    put32(p, info.empty() ? 0 : uint32_t(fixed + info.size()));
    put32(p, uint32_t(bits.size()));
}

// A mask part: x, y, usage and where the DIB lies, `at` bytes into the record.
void putMask(std::vector<uint8_t>& p, size_t at, std::span<const uint8_t> info, std::span<const uint8_t> bits)
{
    put32(p, 0);
    put32(p, 0);
    put32(p, 0);
    // As with the source, an empty mask info sets both mask offsets to 0.
    put32(p, info.empty() ? 0 : uint32_t(at));
    put32(p, uint32_t(info.size()));
    put32(p, info.empty() ? 0 : uint32_t(at + info.size()));
    put32(p, uint32_t(bits.size()));
}

}  // namespace

EmfBuilder& EmfBuilder::bitBlt(int x, int y, int width, int height, int srcX, int srcY, std::span<const uint8_t> info,
                               std::span<const uint8_t> bits, uint32_t rop)
{
    std::vector<uint8_t> p(16, 0);
    for (int v : {x, y, width, height}) put32(p, uint32_t(v));
    put32(p, rop);
    put32(p, uint32_t(srcX));
    put32(p, uint32_t(srcY));
    // The fixed part ends at 100: header, bounds, destination, raster operation, source origin,
    // transform, background, usage and the four offset and size fields.
    putBltSource(p, 100, info, bits);
    p.insert(p.end(), info.begin(), info.end());
    p.insert(p.end(), bits.begin(), bits.end());
    return record(EMR_BITBLT, p);
}

EmfBuilder& EmfBuilder::stretchBlt(int x, int y, int width, int height, int srcX, int srcY, int srcWidth,
                                   int srcHeight, std::span<const uint8_t> info, std::span<const uint8_t> bits,
                                   uint32_t rop)
{
    std::vector<uint8_t> p(16, 0);
    for (int v : {x, y, width, height}) put32(p, uint32_t(v));
    put32(p, rop);
    put32(p, uint32_t(srcX));
    put32(p, uint32_t(srcY));
    // The source width and height follow the source part, which moves the DIB to 108.
    putBltSource(p, 108, info, bits);
    put32(p, uint32_t(srcWidth));
    put32(p, uint32_t(srcHeight));
    p.insert(p.end(), info.begin(), info.end());
    p.insert(p.end(), bits.begin(), bits.end());
    return record(EMR_STRETCHBLT, p);
}

EmfBuilder& EmfBuilder::setDibitsToDevice(int x, int y, int srcX, int srcY, int width, int height,
                                          uint32_t firstScan, uint32_t scans, std::span<const uint8_t> info,
                                          std::span<const uint8_t> bits)
{
    std::vector<uint8_t> p(16, 0);
    for (int v : {x, y, srcX, srcY, width, height}) put32(p, uint32_t(v));
    // The info offset is always 76, the end of the fixed part, and is written even when info is
    // empty.
    put32(p, 76);
    put32(p, uint32_t(info.size()));
    put32(p, uint32_t(76 + info.size()));
    put32(p, uint32_t(bits.size()));
    put32(p, 0);  // RGB colours
    put32(p, firstScan);
    put32(p, scans);
    p.insert(p.end(), info.begin(), info.end());
    p.insert(p.end(), bits.begin(), bits.end());
    return record(EMR_SETDIBITSTODEVICE, p);
}

EmfBuilder& EmfBuilder::maskBlt(int x, int y, int width, int height, int srcX, int srcY,
                                std::span<const uint8_t> info, std::span<const uint8_t> bits, uint32_t rop,
                                std::span<const uint8_t> maskInfo, std::span<const uint8_t> maskBits)
{
    std::vector<uint8_t> p(16, 0);
    for (int v : {x, y, width, height}) put32(p, uint32_t(v));
    put32(p, rop);
    put32(p, uint32_t(srcX));
    put32(p, uint32_t(srcY));
    putBltSource(p, 128, info, bits);
    // The mask DIB follows the source info and bits: a 40-byte info and 64 bytes of bits put the
    // mask at 232.
    putMask(p, 128 + info.size() + bits.size(), maskInfo, maskBits);
    for (auto part : {info, bits, maskInfo, maskBits}) p.insert(p.end(), part.begin(), part.end());
    return record(EMR_MASKBLT, p);
}

EmfBuilder& EmfBuilder::plgBlt(const Points& corners, int srcX, int srcY, int srcWidth, int srcHeight,
                               std::span<const uint8_t> info, std::span<const uint8_t> bits,
                               std::span<const uint8_t> maskInfo, std::span<const uint8_t> maskBits)
{
    std::vector<uint8_t> p(16, 0);
    for (size_t i = 0; i < 3; ++i) {
        // Missing corners are written as (0, 0); corners beyond the third are ignored.
        put32(p, uint32_t(i < corners.size() ? corners[i].first : 0));
        put32(p, uint32_t(i < corners.size() ? corners[i].second : 0));
    }
    for (int v : {srcX, srcY, srcWidth, srcHeight}) put32(p, uint32_t(v));
    // The fixed part ends at 140: three corners, the source rectangle, the source part and the
    // mask part.
    putBltSource(p, 140, info, bits);
    putMask(p, 140 + info.size() + bits.size(), maskInfo, maskBits);
    for (auto part : {info, bits, maskInfo, maskBits}) p.insert(p.end(), part.begin(), part.end());
    return record(EMR_PLGBLT, p);
}

EmfBuilder& EmfBuilder::extFloodFill(int x, int y, uint32_t rgb, uint32_t mode)
{
    return record(EMR_EXTFLOODFILL, {uint32_t(x), uint32_t(y), colorRef(rgb), mode});
}

// ---- appended: character sets, image attributes and effects -----------------

WmfBuilder& WmfBuilder::extTextOut(int x, int y, const std::string& bytes, const std::vector<int16_t>& dx)
{
    std::vector<uint8_t> p;
    for (int v : {y, x, int(bytes.size()), 0}) put16(p, uint16_t(v));  // no options, no rectangle
    p.insert(p.end(), bytes.begin(), bytes.end());
    if (bytes.size() % 2) p.push_back(0);
    // One 16-bit advance per value in dx, after the padded string.
    for (int16_t d : dx) put16(p, uint16_t(d));
    return record(META_EXTTEXTOUT, p);
}

EmfPlusBuilder& EmfPlusBuilder::grayBitmap(uint8_t id, int width, int height, const std::vector<uint16_t>& levels)
{
    std::vector<uint8_t> d;
    put32(d, 0xDBC01002);
    put32(d, 1);  // bitmap
    put32(d, uint32_t(width));
    put32(d, uint32_t(height));
    // Rows are rounded to 4 bytes: width 3 takes 6 bytes and is padded to 8.
    const uint32_t stride = uint32_t(width * 2 + 3) / 4 * 4;
    put32(d, stride);
    put32(d, 0x00101004);  // 16 bits of grey
    put32(d, 0);           // pixels
    for (int y = 0; y < height; ++y) {
        // at() throws std::out_of_range if levels holds fewer than width * height values.
        for (int x = 0; x < width; ++x) put16(d, levels.at(size_t(y * width + x)));
        for (uint32_t k = uint32_t(width) * 2; k < stride; ++k) d.push_back(0);
    }
    return record(EmfPlusObject, uint16_t(0x0500 | id), d);
}

EmfPlusBuilder& EmfPlusBuilder::imageAttributes(uint8_t id, uint32_t wrap, uint32_t clampArgb, int32_t objectClamp)
{
    std::vector<uint8_t> d;
    put32(d, 0xDBC01002);
    put32(d, 0);
    put32(d, wrap);
    put32(d, clampArgb);
    put32(d, uint32_t(objectClamp));
    put32(d, 0);
    return record(EmfPlusObject, uint16_t(0x0800 | id), d);
}

EmfPlusBuilder& EmfPlusBuilder::drawImage(uint8_t image, RectF4 source, RectF4 dest, uint32_t attributes)
{
    std::vector<uint8_t> d;
    // The attributes object id, or the default when none is given.
    put32(d, attributes);
    put32(d, 2);  // source in pixels
    putRect(d, source);
    putRect(d, dest);
    return record(EmfPlusDrawImage, image, d);
}

EmfPlusBuilder& EmfPlusBuilder::drawImagePoints(uint8_t image, RectF4 source, const PointsF& corners, uint32_t attributes)
{
    std::vector<uint8_t> d;
    put32(d, attributes);
    put32(d, 2);
    putRect(d, source);
    // The corner count is written as given; the declaration expects three corners.
    put32(d, uint32_t(corners.size()));
    for (auto [x, y] : corners) {
        putF(d, x);
        putF(d, y);
    }
    return record(EmfPlusDrawImagePoints, image, d);
}

EmfPlusBuilder& EmfPlusBuilder::serializableObject(std::span<const uint8_t> guid, std::span<const uint8_t> buffer)
{
    // The GUID bytes come first, then the buffer size and the buffer, with flags 0.
    std::vector<uint8_t> d(guid.begin(), guid.end());
    put32(d, uint32_t(buffer.size()));
    d.insert(d.end(), buffer.begin(), buffer.end());
    return record(EmfPlusSerializableObject, 0, d);
}

EmfPlusBuilder& EmfPlusBuilder::colorMatrixEffect(const std::vector<float>& matrix)
{
    static constexpr uint8_t kGuid[16] = {0x15, 0x26, 0x8F, 0x71, 0x33, 0x79, 0xE3, 0x40,
                                          0xA5, 0x11, 0x5F, 0x68, 0xFE, 0x14, 0xDD, 0x74};
    std::vector<uint8_t> buffer;
    // Each value is written as a float, so 25 values give a 100-byte buffer.
    for (float v : matrix) putF(buffer, v);
    return serializableObject(kGuid, buffer);
}

EmfPlusBuilder& EmfPlusBuilder::drawPath(uint8_t path, uint8_t pen)
{
    std::vector<uint8_t> d;
    // The pen id travels as 32-bit data; the path id goes in the flags.
    put32(d, pen);
    return record(EmfPlusDrawPath, path, d);
}

EmfBuilder& EmfBuilder::extTextOutA(int x, int y, const std::string& bytes, std::vector<int32_t> dx)
{
    uint32_t stringAt = 76;
    // Rounded up to 4: 5 bytes take 8.
    uint32_t stringBytes = uint32_t((bytes.size() + 3) / 4 * 4);
    uint32_t dxAt = dx.empty() ? 0 : stringAt + stringBytes;
    std::vector<uint8_t> p(16, 0);  // bounds
    put32(p, 1);                    // compatible graphics mode
    put32(p, f32(1));
    put32(p, f32(1));
    for (uint32_t v : {uint32_t(x), uint32_t(y), uint32_t(bytes.size()), stringAt, 0u, 0u, 0u, 0u, 0u, dxAt})
        put32(p, v);
    p.insert(p.end(), bytes.begin(), bytes.end());
    while ((p.size() + 8) % 4) p.push_back(0);
    for (int32_t d : dx) put32(p, uint32_t(d));
    return record(EMR_EXTTEXTOUTA, p);
}

EmfBuilder& EmfBuilder::polyTextOutA(const std::vector<TextA>& texts)
{
    // Bounds, graphics mode, scales and the count; an EMRTEXT of 40 bytes a
    // string; then each string and its advances.
    std::vector<uint8_t> p(16, 0);
    put32(p, 1);
    put32(p, f32(1));
    put32(p, f32(1));
    put32(p, uint32_t(texts.size()));
    // p holds 32 bytes here, so strings start at 8 + 32 plus 40 bytes per text: with two texts
    // they begin at 120.
    uint32_t at = uint32_t(8 + p.size() + 40 * texts.size());
    std::vector<uint8_t> tail;
    for (const TextA& t : texts) {
        // Offsets count from the record start, and tail already holds the earlier strings and
        // advances. "ab" then "xyz" with no advances get offsets 120 and 124.
        const uint32_t stringAt = at + uint32_t(tail.size());
        tail.insert(tail.end(), t.bytes.begin(), t.bytes.end());
        while (tail.size() % 4) tail.push_back(0);
        const uint32_t dxAt = t.dx.empty() ? 0 : at + uint32_t(tail.size());
        for (int32_t d : t.dx) put32(tail, uint32_t(d));
        for (uint32_t v : {uint32_t(t.x), uint32_t(t.y), uint32_t(t.bytes.size()), stringAt, 0u, 0u, 0u, 0u, 0u, dxAt})
            put32(p, v);
    }
    p.insert(p.end(), tail.begin(), tail.end());
    return record(EMR_POLYTEXTOUTA, p);
}

}  // namespace testsupport
