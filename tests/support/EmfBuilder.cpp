/*
 * Assembles enhanced metafile bytes in memory, one record per call. Each drawing or state method
 * encodes its parameters little-endian and passes them to record(), which pads them to four bytes,
 * puts type and size in front, appends them to bytes_ and counts them in records_. Methods that
 * create objects also raise maxHandle_, which build() turns into the header's handle count unless
 * handles() set one. Calls chain and records come out in call order. build() can run at any point:
 * it wraps the current records in a 108-byte header and an EOF record, then patches in the total
 * size. Offsets inside blit, text and brush records are measured from the record's own start,
 * including its 8-byte type and size.
 */
#include "tests/support/EmfBuilder.h"

#include <algorithm>
#include <bit>

#include "formats/metafile/EmfRecords.h"
#include "tests/support/Bytes.h"

namespace testsupport {

using enum formats::EmfRecord;
using detail::colorRef;
using detail::f32;

namespace {

// Overwrites four bytes at `at`, lowest byte first. Unlike put32 it never grows the vector, so `at
// + 4` must already lie within it. build() uses it to fill in the total byte count once the file
// length is known.
void set32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}

// RGNDATA: its header, then the rectangles.
std::vector<uint8_t> regionData(const std::vector<std::array<int, 4>>& rects)
{
    std::vector<uint8_t> d;
    // Header fields in order are its own size 32, the value 1, the rectangle count, the rectangle
    // bytes at 16 each, and a bounding box left as zeros. For two rectangles that is 32, 1, 2, 32,
    // four zeros, then 32 bytes of rectangles.
    for (uint32_t v : {32u, 1u, uint32_t(rects.size()), uint32_t(16 * rects.size()), 0u, 0u, 0u, 0u}) put32(d, v);
    // Each rectangle is written in array order as given; nothing sorts or clips them.
    for (const auto& r : rects)
        for (int v : r) put32(d, uint32_t(v));
    return d;
}

// The source part of a blit record, from the record's start at `fixed`
// bytes: the identity transform, background, usage and where the DIB lies.
void putBltSource(std::vector<uint8_t>& p, size_t fixed, std::span<const uint8_t> info, std::span<const uint8_t> bits)
{
    // These fields follow the source position that the caller has already written, so callers must
    // call this right after their srcX and srcY.
    for (float f : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) put32(p, std::bit_cast<uint32_t>(f));
    put32(p, 0xFFFFFF);  // background
    put32(p, 0);         // RGB colours
    // With no DIB header both offsets are zero, which is how bitBlt writes a record with no
    // source. The bits offset below follows the same test, so an empty header zeroes both offsets
    // even when `bits` is not empty.
    const uint32_t infoAt = info.empty() ? 0 : uint32_t(fixed);
    put32(p, infoAt);
    put32(p, uint32_t(info.size()));
    // The bits sit straight after the header: with `fixed` 100 and a 40-byte header they start at
    // 140.
    put32(p, info.empty() ? 0 : uint32_t(fixed + info.size()));
    put32(p, uint32_t(bits.size()));
}

// A mask part: x, y, usage and where the DIB lies, `at` bytes into the record.
void putMask(std::vector<uint8_t>& p, size_t at, std::span<const uint8_t> info, std::span<const uint8_t> bits)
{
    // Mask position and usage are always zero here; only the DIB location varies with the input.
    put32(p, 0);
    put32(p, 0);
    put32(p, 0);
    // `at` is where the mask header will land, just past the source header and bits. An empty mask
    // header zeroes both mask offsets.
    put32(p, info.empty() ? 0 : uint32_t(at));
    put32(p, uint32_t(info.size()));
    put32(p, info.empty() ? 0 : uint32_t(at + info.size()));
    put32(p, uint32_t(bits.size()));
}

}  // namespace

// Only the frame is taken here. device_ keeps its 96-per-inch default and handles_ stays unset
// until device() or handles() change them.
EmfBuilder::EmfBuilder(int32_t left, int32_t top, int32_t right, int32_t bottom) : frame_{left, top, right, bottom} {}

EmfBuilder& EmfBuilder::record(uint32_t type, std::span<const uint8_t> params)
{
    // The parameters are copied so padding can be added without touching the caller's buffer.
    std::vector<uint8_t> padded(params.begin(), params.end());
    while (padded.size() % 4) padded.push_back(0);
    // The size counts the 8 header bytes plus the padded parameters: 5 bytes of parameters pad to
    // 8, giving a size of 16.
    put32(bytes_, type);
    put32(bytes_, uint32_t(8 + padded.size()));
    bytes_.insert(bytes_.end(), padded.begin(), padded.end());
    // Only records added here are counted. Bytes from raw() are not, so the header's record count
    // leaves them out.
    ++records_;
    return *this;
}

EmfBuilder& EmfBuilder::record(uint32_t type, std::initializer_list<uint32_t> params)
{
    std::vector<uint8_t> p;
    // Each value becomes four little-endian bytes, so a signed argument cast to uint32_t keeps its
    // two's-complement bits.
    for (uint32_t v : params) put32(p, v);
    return record(type, p);
}

EmfBuilder& EmfBuilder::raw(std::span<const uint8_t> bytes)
{
    // Appended verbatim with no padding or counting, so the caller must supply whole,
    // four-byte-aligned records to keep later offsets in step.
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

EmfBuilder& EmfBuilder::handles(uint16_t count)
{
    // Any value set here, including 0, replaces the count that build() would derive from
    // maxHandle_.
    handles_ = count;
    return *this;
}

EmfBuilder& EmfBuilder::device(int32_t pixelsX, int32_t pixelsY, int32_t millimetresX, int32_t millimetresY)
{
    // Pixels come first, then millimetres. build() divides by the millimetre values, so they must
    // be non-zero.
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
    // `mode` follows the six matrix values as the record's last field.
    return record(EMR_MODIFYWORLDTRANSFORM, {f32(m11), f32(m12), f32(m21), f32(m22), f32(dx), f32(dy), mode});
}

EmfBuilder& EmfBuilder::saveDc() { return record(EMR_SAVEDC, {}); }

// Negative values are cast, so -1 is written as 0xFFFFFFFF.
EmfBuilder& EmfBuilder::restoreDc(int which) { return record(EMR_RESTOREDC, {uint32_t(which)}); }

EmfBuilder& EmfBuilder::setBkMode(int mode) { return record(EMR_SETBKMODE, {uint32_t(mode)}); }

EmfBuilder& EmfBuilder::setTextColor(uint32_t rgb) { return record(EMR_SETTEXTCOLOR, {colorRef(rgb)}); }

EmfBuilder& EmfBuilder::setTextAlign(uint32_t align) { return record(EMR_SETTEXTALIGN, {align}); }

EmfBuilder& EmfBuilder::setPolyFillMode(int mode) { return record(EMR_SETPOLYFILLMODE, {uint32_t(mode)}); }

EmfBuilder& EmfBuilder::setStretchBltMode(int mode) { return record(EMR_SETSTRETCHBLTMODE, {uint32_t(mode)}); }

EmfBuilder& EmfBuilder::createPen(uint32_t index, uint32_t style, int32_t width, uint32_t rgb)
{
    // Raising maxHandle_ lets build() size the handle table as the highest index plus one when
    // handles() was not called.
    maxHandle_ = std::max(maxHandle_, index);
    // The width goes in the first of two width slots, and the second slot stays zero ahead of the
    // colour.
    return record(EMR_CREATEPEN, {index, style, uint32_t(width), 0, colorRef(rgb)});
}

EmfBuilder& EmfBuilder::createBrush(uint32_t index, uint32_t rgb, uint32_t style, uint32_t hatch)
{
    maxHandle_ = std::max(maxHandle_, index);
    // The record orders the fields as style, colour, hatch, while the arguments take colour before
    // style.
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
    // Each offset is zero when its part is empty, but the sizes are still written as given.
    for (uint32_t v : {index, info.empty() ? 0u : infoAt, uint32_t(info.size()), bits.empty() ? 0u : bitsAt,
                       uint32_t(bits.size()), style, width, brushStyle, brushStyle == 6 ? 0u : colorRef(rgb), hatch,
                       uint32_t(entries.size())})
        put32(p, v);
    for (uint32_t e : entries) put32(p, e);
    // The header and bits follow the entries with no padding between them; record() pads only the
    // end.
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
    // Height and weight bracket three zero values. In the eight bytes that follow, the character
    // set is fourth and pitch and family last, and every other byte is zero.
    for (int32_t v : {height, 0, 0, 0, weight}) put32(p, uint32_t(v));
    for (uint8_t b : {0, 0, 0, int(charset), 0, 0, 0, int(pitchAndFamily)}) p.push_back(b);
    // The face always takes 32 UTF-16 units and is cut at 31, so the last unit is always zero.
    // "Arial" gives 5 characters and 27 zeros; a 40-character name keeps only its first 31.
    for (size_t i = 0; i < 32; ++i) put16(p, i < face.size() && i < 31 ? face[i] : 0);
    return record(EMR_EXTCREATEFONTINDIRECTW, p);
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

EmfBuilder& EmfBuilder::polygon(const Points& points, bool small) { return poly(EMR_POLYGON, points, small); }

EmfBuilder& EmfBuilder::polyline(const Points& points, bool small) { return poly(EMR_POLYLINE, points, small); }

EmfBuilder& EmfBuilder::polyBezier(const Points& points, bool small) { return poly(EMR_POLYBEZIER, points, small); }

EmfBuilder& EmfBuilder::polyPolygon(const std::vector<Points>& polygons, bool small)
{
    // These 16 zero bytes are the record's bounds, left unfilled.
    std::vector<uint8_t> p(16, 0);
    size_t total = 0;
    // The total point count must be written before any point, so the lists are walked twice. Two
    // triangles give 2, 6, 3, 3 and then six points.
    for (const Points& poly : polygons) total += poly.size();
    put32(p, uint32_t(polygons.size()));
    put32(p, uint32_t(total));
    for (const Points& poly : polygons) put32(p, uint32_t(poly.size()));
    for (const Points& poly : polygons)
        for (auto [x, y] : poly) {
            // The 16-bit form truncates each coordinate, so values outside the uint16_t range
            // wrap.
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

// The four zeros are the record's bounds; strokePath writes the same.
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

EmfBuilder& EmfBuilder::resetClip() { return record(EMR_EXTSELECTCLIPRGN, {0, 5}); }

EmfBuilder& EmfBuilder::selectClipRegion(const std::vector<std::array<int, 4>>& rects, uint32_t mode)
{
    std::vector<uint8_t> p;
    // The first field is the region data's byte count: 32 for its header plus 16 per rectangle.
    // The mode follows, then the same header and rectangles that regionData builds.
    put32(p, uint32_t(32 + 16 * rects.size()));
    put32(p, mode);
    for (uint32_t v : {32u, 1u, uint32_t(rects.size()), uint32_t(16 * rects.size()), 0u, 0u, 0u, 0u}) put32(p, v);
    for (const auto& r : rects)
        for (int v : r) put32(p, uint32_t(v));
    return record(EMR_EXTSELECTCLIPRGN, p);
}

EmfBuilder& EmfBuilder::offsetClipRgn(int dx, int dy) { return record(EMR_OFFSETCLIPRGN, {uint32_t(dx), uint32_t(dy)}); }

EmfBuilder& EmfBuilder::selectClipPath(uint32_t mode) { return record(EMR_SELECTCLIPPATH, {mode}); }

EmfBuilder& EmfBuilder::fillRgn(const std::vector<std::array<int, 4>>& rects, uint32_t brush)
{
    // The region data is built first so that its byte count can be written ahead of it.
    auto data = regionData(rects);
    std::vector<uint8_t> p(16, 0);  // bounds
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
    // The border width and height sit between the brush and the region data.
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
        // Each colour byte becomes the high byte of a 16-bit channel, so a red of 0x80 is written
        // as 0x8000. Channels go red, green, blue, then a zero alpha.
        for (int shift : {16, 8, 0}) put16(p, ((v.rgb >> shift) & 0xFF) << 8);
        put16(p, 0);
    }
    // Shapes are written flat with no per-shape count, and the count written above is the number
    // of lists. Each list therefore needs as many indices as the mode uses.
    for (const auto& s : shapes)
        for (uint32_t k : s) put32(p, k);
    return record(EMR_GRADIENTFILL, p);
}

EmfBuilder& EmfBuilder::emfPlus(const EmfPlusBuilder& records)
{
    std::vector<uint8_t> p;
    // The data size counts the 4-byte identifier as well as the EMF+ bytes, so 24 bytes of records
    // give 28.
    put32(p, uint32_t(4 + records.bytes().size()));
    put32(p, 0x2B464D45);  // "EMF+"
    p.insert(p.end(), records.bytes().begin(), records.bytes().end());
    return record(EMR_COMMENT, p);
}

EmfBuilder& EmfBuilder::extTextOut(int x, int y, const std::u16string& text, std::vector<int32_t> dx, uint32_t options)
{
    // Fixed part 76 bytes, then the string, then the advances.
    uint32_t stringAt = 76;
    // Characters take two bytes each, rounded up to four. Three characters take 6 bytes, rounded
    // to 8, which puts the advances at 84.
    uint32_t stringBytes = uint32_t((text.size() * 2 + 3) / 4 * 4);
    // Without advances the offset is zero and no advances are written.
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
    // The clipping rectangle is left as zeros.
    for (int i = 0; i < 4; ++i) put32(p, 0);
    put32(p, dxAt);
    // The padding after the string counts the record's 8-byte header, so the advances start on a
    // four-byte boundary at exactly dxAt.
    for (char16_t c : text) put16(p, c);
    while ((p.size() + 8) % 4) p.push_back(0);
    for (int32_t d : dx) put32(p, uint32_t(d));
    return record(EMR_EXTTEXTOUTW, p);
}

EmfBuilder& EmfBuilder::stretchDibits(int x, int y, int width, int height, int srcX, int srcY, int srcWidth,
                                      int srcHeight, std::span<const uint8_t> info, std::span<const uint8_t> bits,
                                      uint32_t rop)
{
    // The fixed part ends at 80 bytes, so the header always starts there and the bits straight
    // after it, even when a part is empty.
    uint32_t infoAt = 80, bitsAt = uint32_t(80 + info.size());
    std::vector<uint8_t> p(16, 0);
    // The source size is written here with the positions, while the destination size comes last,
    // after the operation.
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

EmfBuilder& EmfBuilder::extTextOutA(int x, int y, const std::string& bytes, std::vector<int32_t> dx)
{
    uint32_t stringAt = 76;
    // One byte per character, rounded up to four: 5 bytes become 8, which puts the advances at 84.
    uint32_t stringBytes = uint32_t((bytes.size() + 3) / 4 * 4);
    uint32_t dxAt = dx.empty() ? 0 : stringAt + stringBytes;
    std::vector<uint8_t> p(16, 0);  // bounds
    put32(p, 1);                    // compatible graphics mode
    put32(p, f32(1));
    put32(p, f32(1));
    // Options and the four clipping values are zero; the rest matches extTextOut.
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
    // Strings start after the 8-byte record header, the 32 bytes already in `p`, and one 40-byte
    // entry per string. With two strings they begin at 120.
    uint32_t at = uint32_t(8 + p.size() + 40 * texts.size());
    std::vector<uint8_t> tail;
    for (const TextA& t : texts) {
        // Each string's offset is the base plus the bytes already queued for earlier strings and
        // their advances.
        const uint32_t stringAt = at + uint32_t(tail.size());
        tail.insert(tail.end(), t.bytes.begin(), t.bytes.end());
        while (tail.size() % 4) tail.push_back(0);
        // At base 80, a string "AB" pads to 4 bytes, so its two advances sit at 84 and take 8
        // bytes. An empty dx list writes a zero offset and no advances.
        const uint32_t dxAt = t.dx.empty() ? 0 : at + uint32_t(tail.size());
        for (int32_t d : t.dx) put32(tail, uint32_t(d));
        for (uint32_t v : {uint32_t(t.x), uint32_t(t.y), uint32_t(t.bytes.size()), stringAt, 0u, 0u, 0u, 0u, 0u, dxAt})
            put32(p, v);
    }
    // Every entry comes before every string, which is why the strings are gathered in `tail` and
    // appended only once the last entry is written.
    p.insert(p.end(), tail.begin(), tail.end());
    return record(EMR_POLYTEXTOUTA, p);
}

EmfBuilder& EmfBuilder::setBkColor(uint32_t rgb) { return record(EMR_SETBKCOLOR, {colorRef(rgb)}); }

EmfBuilder& EmfBuilder::createMonoBrush(uint32_t index, std::span<const uint8_t> info, std::span<const uint8_t> bits)
{
    return dibBrush(EMR_CREATEMONOBRUSH, index, info, bits);
}

EmfBuilder& EmfBuilder::bitBlt(int x, int y, int width, int height, int srcX, int srcY, std::span<const uint8_t> info,
                               std::span<const uint8_t> bits, uint32_t rop)
{
    std::vector<uint8_t> p(16, 0);
    // Destination position and size, in that order.
    for (int v : {x, y, width, height}) put32(p, uint32_t(v));
    put32(p, rop);
    put32(p, uint32_t(srcX));
    put32(p, uint32_t(srcY));
    // The shared blit fields end at 100 bytes, so the source header goes at 100 with its bits
    // right after.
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
    // The fixed part is 108 here because the source width and height follow the shared source
    // fields.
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
    // Offsets are written even when `info` is empty: the header is placed at 76 and the bits at 76
    // plus its size.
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
    // The source header lands at 128, after the 100 bytes of blit fields and the 28 bytes of mask
    // fields.
    putBltSource(p, 128, info, bits);
    // The mask header follows the source bits. With a 40-byte source header and 64 bytes of bits
    // it starts at 232.
    putMask(p, 128 + info.size() + bits.size(), maskInfo, maskBits);
    // Parts are appended in the order the offsets assume: source header, source bits, mask header,
    // mask bits.
    for (auto part : {info, bits, maskInfo, maskBits}) p.insert(p.end(), part.begin(), part.end());
    return record(EMR_MASKBLT, p);
}

EmfBuilder& EmfBuilder::plgBlt(const Points& corners, int srcX, int srcY, int srcWidth, int srcHeight,
                               std::span<const uint8_t> info, std::span<const uint8_t> bits,
                               std::span<const uint8_t> maskInfo, std::span<const uint8_t> maskBits)
{
    std::vector<uint8_t> p(16, 0);
    for (size_t i = 0; i < 3; ++i) {
        // With fewer than three corners the missing ones are written as 0,0; any corner past the
        // third is ignored.
        put32(p, uint32_t(i < corners.size() ? corners[i].first : 0));
        put32(p, uint32_t(i < corners.size() ? corners[i].second : 0));
    }
    for (int v : {srcX, srcY, srcWidth, srcHeight}) put32(p, uint32_t(v));
    // 140 is the fixed size: record header, bounds, three corners, source rectangle, the shared
    // source fields and the mask fields.
    putBltSource(p, 140, info, bits);
    putMask(p, 140 + info.size() + bits.size(), maskInfo, maskBits);
    for (auto part : {info, bits, maskInfo, maskBits}) p.insert(p.end(), part.begin(), part.end());
    return record(EMR_PLGBLT, p);
}

EmfBuilder& EmfBuilder::extFloodFill(int x, int y, uint32_t rgb, uint32_t mode)
{
    return record(EMR_EXTFLOODFILL, {uint32_t(x), uint32_t(y), colorRef(rgb), mode});
}

std::vector<uint8_t> EmfBuilder::build() const
{
    std::vector<uint8_t> out;
    put32(out, EMR_HEADER);
    // The header record is 108 bytes, from its type field through the micrometre size.
    put32(out, 108);
    // Bounds in reference pixels, from the frame.
    for (int i = 0; i < 4; ++i) put32(out, uint32_t(int64_t(frame_[i]) * device_[i % 2] / (device_[2 + i % 2] * 100)));
    for (int32_t v : frame_) put32(out, uint32_t(v));
    // The signature is written as a single little-endian value.
    put32(out, 0x464D4520);
    put32(out, 0x10000);
    put32(out, 0);  // bytes, set below
    // The count adds the header and EOF records to those counted by record().
    put32(out, records_ + 2);
    // Without handles(), the table size is the highest index used plus one, so creating only pen 3
    // gives 4. select() of a stock object does not raise it.
    put16(out, uint16_t(handles_ >= 0 ? handles_ : int(maxHandle_) + 1));
    put16(out, 0);
    put32(out, 0);  // no description
    put32(out, 0);
    put32(out, 0);  // palette entries
    // Reference device size in pixels, then in millimetres.
    for (int32_t v : device_) put32(out, uint32_t(v));
    put32(out, 0);  // no pixel format
    put32(out, 0);
    put32(out, 0);  // not OpenGL
    // Millimetres times 1000 give the same size in micrometres.
    put32(out, uint32_t(device_[2] * 1000));
    put32(out, uint32_t(device_[3] * 1000));
    out.insert(out.end(), bytes_.begin(), bytes_.end());
    // The EOF record is 20 bytes with no palette: type, size, zero entries, an offset of 16, and
    // its own size again.
    for (uint32_t v : {uint32_t(EMR_EOF), 20u, 0u, 16u, 20u}) put32(out, v);
    // The total is patched in only now that the records and EOF are in place. Offset 48 comes
    // after 8 header bytes, 16 of bounds, 16 of frame, the signature and the version.
    set32(out, 48, uint32_t(out.size()));
    return out;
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

EmfBuilder& EmfBuilder::dibBrush(uint32_t type, uint32_t index, std::span<const uint8_t> info,
                                 std::span<const uint8_t> bits)
{
    maxHandle_ = std::max(maxHandle_, index);
    std::vector<uint8_t> p;
    // Usage is 0 and the header sits at 32, just past the 8-byte record header and these six
    // fields. The bits follow it, so a 40-byte header puts them at 72.
    for (uint32_t v : {index, 0u, 32u, uint32_t(info.size()), uint32_t(32 + info.size()), uint32_t(bits.size())})
        put32(p, v);
    p.insert(p.end(), info.begin(), info.end());
    p.insert(p.end(), bits.begin(), bits.end());
    return record(type, p);
}

}  // namespace testsupport
