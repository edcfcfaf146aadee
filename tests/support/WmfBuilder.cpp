/*
 * Assembles placeable Windows metafiles in memory for tests. Each drawing or object call encodes
 * its parameters with put16 and put32 and passes them to record(), which frames them as one
 * record, appends it to records_ and keeps the largest record size; methods that create objects
 * also add one to objects_. build() then writes the 22-byte placeable header and its checksum,
 * then the 9-word standard header, whose totals come from records_, maxRecord_ and the object
 * count. After that come the records and the closing end record. Many records store their words in
 * the reverse of the argument order, so y precedes x and bottom precedes top.
 */
#include "tests/support/WmfBuilder.h"

#include <algorithm>

#include "formats/metafile/WmfRecords.h"
#include "tests/support/Bytes.h"

namespace testsupport {

using enum formats::WmfRecord;
using detail::colorRef;

WmfBuilder::WmfBuilder(int16_t left, int16_t top, int16_t right, int16_t bottom, uint16_t inch)
    : box_{left, top, right, bottom}, inch_(inch)
{
}

// The record size counts 16-bit words, three of them for the size and function fields. An
// odd-length parameter block gets a zero byte so the count is exact: 5 parameter bytes are padded
// to 6, giving 3 + 3 = 6 words. maxRecord_ keeps the largest such count for the header.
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

// Each int16_t becomes one 16-bit word in list order, so callers pass the words already in the
// record's order.
WmfBuilder& WmfBuilder::record(uint16_t function, std::initializer_list<int16_t> words)
{
    std::vector<uint8_t> params;
    for (int16_t w : words) put16(params, uint16_t(w));
    return record(function, params);
}

// Raw bytes bypass the framing: they get no size prefix, leave maxRecord_ alone and create no
// object. build() still counts them in the file size by halving their byte length.
WmfBuilder& WmfBuilder::raw(std::span<const uint8_t> bytes)
{
    records_.insert(records_.end(), bytes.begin(), bytes.end());
    return *this;
}

WmfBuilder& WmfBuilder::objectCount(uint16_t count)
{
    objectCount_ = count;
    return *this;
}

WmfBuilder& WmfBuilder::setMapMode(int mode) { return record(META_SETMAPMODE, {int16_t(mode)}); }

// The record holds y before x, the reverse of the arguments; setWindowExt, moveTo, lineTo and
// offsetClipRgn do the same.
WmfBuilder& WmfBuilder::setWindowOrg(int x, int y) { return record(META_SETWINDOWORG, {int16_t(y), int16_t(x)}); }

WmfBuilder& WmfBuilder::setWindowExt(int x, int y) { return record(META_SETWINDOWEXT, {int16_t(y), int16_t(x)}); }

WmfBuilder& WmfBuilder::saveDc() { return record(META_SAVEDC, {}); }

WmfBuilder& WmfBuilder::restoreDc(int which) { return record(META_RESTOREDC, {int16_t(which)}); }

WmfBuilder& WmfBuilder::setBkMode(int mode) { return record(META_SETBKMODE, {int16_t(mode)}); }

WmfBuilder& WmfBuilder::setBkColor(uint32_t rgb)
{
    // The converted colour is written as two words, its low 16 bits first and then its high 16
    // bits; setTextColor and the pen and brush records use the same split.
    uint32_t c = colorRef(rgb);
    return record(META_SETBKCOLOR, {int16_t(c & 0xFFFF), int16_t(c >> 16)});
}

WmfBuilder& WmfBuilder::setTextColor(uint32_t rgb)
{
    uint32_t c = colorRef(rgb);
    return record(META_SETTEXTCOLOR, {int16_t(c & 0xFFFF), int16_t(c >> 16)});
}

WmfBuilder& WmfBuilder::setTextAlign(uint16_t align) { return record(META_SETTEXTALIGN, {int16_t(align)}); }

WmfBuilder& WmfBuilder::setPolyFillMode(int mode) { return record(META_SETPOLYFILLMODE, {int16_t(mode)}); }

WmfBuilder& WmfBuilder::setStretchBltMode(int mode) { return record(META_SETSTRETCHBLTMODE, {int16_t(mode)}); }

WmfBuilder& WmfBuilder::createPen(uint16_t style, int16_t width, uint32_t rgb)
{
    // The zero after the width fills a second width word, and the colour follows as a low word and
    // then a high word.
    ++objects_;
    uint32_t c = colorRef(rgb);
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
    // The words are height, a zero width, the escapement written twice (once more in the
    // orientation slot) and the weight.
    for (int16_t w : {height, int16_t(0), escapement, escapement, weight}) put16(p, uint16_t(w));
    for (uint8_t b : {0, 0, 0, int(charset), 0, 0, 0, int(pitchAndFamily)}) p.push_back(b);  // italic .. pitch and family
    // The face is cut to 31 bytes and followed by a zero byte, so the name field takes at most 32
    // bytes.
    std::string name = face.substr(0, 31);
    p.insert(p.end(), name.begin(), name.end());
    p.push_back(0);
    return record(META_CREATEFONTINDIRECT, p);
}

WmfBuilder& WmfBuilder::createPalette()
{
    // The parameter words are fixed and take no argument; like the other create calls, this one
    // adds one to objects_.
    ++objects_;
    return record(META_CREATEPALETTE, {0x0300, 1, 0, 0});
}

// The style word comes before the usage word, and the packed DIB follows unchanged.
WmfBuilder& WmfBuilder::createDibPatternBrush(std::span<const uint8_t> packedDib, uint16_t usage, uint16_t style)
{
    ++objects_;
    std::vector<uint8_t> p;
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
    // Corners go bottom, right, top, left; ellipse and the two clip-rectangle records use the same
    // order.
    return record(META_RECTANGLE, {int16_t(bottom), int16_t(right), int16_t(top), int16_t(left)});
}

WmfBuilder& WmfBuilder::ellipse(int left, int top, int right, int bottom)
{
    return record(META_ELLIPSE, {int16_t(bottom), int16_t(right), int16_t(top), int16_t(left)});
}

WmfBuilder& WmfBuilder::polygon(const Points& points)
{
    std::vector<uint8_t> p;
    // A count word comes first, then each point as x then y in the given order, with each
    // coordinate cast to 16 bits.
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
    // All polygon counts come first, then every polygon's points in turn. For two triangles the
    // words are 2, 3, 3 and then six points.
    put16(p, uint16_t(polygons.size()));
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
    // Each rectangle becomes one scan of six words: a count of 2, then top, bottom, left, right,
    // then the count again.
    std::vector<uint8_t> scans;
    for (const auto& r : rects)
        for (int v : {2, r[1], r[3], r[0], r[2], 2}) put16(scans, uint16_t(v));
    std::vector<uint8_t> p;
    put16(p, 0);  // next in chain
    put16(p, 6);  // region
    put32(p, 0);
    // The region size is the 22 header bytes written here plus the scans. Two rectangles give 24
    // scan bytes and a size of 46.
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
    // Row y spans step*y to step*y+size and holds n left/right pairs, with the count 2n on both
    // ends. For n=2, step=10 and size=4, row 0 is 4, 0, 4, 0, 4, 10, 14, 4.
    std::vector<uint8_t> scans;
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
    // The height word precedes the width word, after the region and brush indices.
    return record(META_FRAMEREGION, {int16_t(region), int16_t(brush), int16_t(height), int16_t(width)});
}

WmfBuilder& WmfBuilder::invertRegion(uint16_t region) { return record(META_INVERTREGION, {int16_t(region)}); }

WmfBuilder& WmfBuilder::paintRegion(uint16_t region) { return record(META_PAINTREGION, {int16_t(region)}); }

WmfBuilder& WmfBuilder::selectClipRegion(uint16_t region) { return record(META_SELECTCLIPREGION, {int16_t(region)}); }

WmfBuilder& WmfBuilder::textOut(int x, int y, const std::string& latin1)
{
    // The length word counts the string bytes before padding. The zero pad byte keeps the y and x
    // words on a word boundary.
    std::vector<uint8_t> p;
    put16(p, uint16_t(latin1.size()));
    p.insert(p.end(), latin1.begin(), latin1.end());
    if (latin1.size() % 2) p.push_back(0);
    put16(p, uint16_t(y));
    put16(p, uint16_t(x));
    return record(META_TEXTOUT, p);
}

WmfBuilder& WmfBuilder::stretchDib(int x, int y, int width, int height, int srcX, int srcY, int srcWidth,
                                   int srcHeight, std::span<const uint8_t> packedDib, uint32_t rop)
{
    std::vector<uint8_t> p;
    // The raster operation is written as a 32-bit value, then a zero word, then the source and
    // destination fields in reverse order, then the DIB.
    put32(p, rop);
    for (int v : {0, srcHeight, srcWidth, srcY, srcX, height, width, y, x}) put16(p, uint16_t(v));
    p.insert(p.end(), packedDib.begin(), packedDib.end());
    return record(META_STRETCHDIB, p);
}

WmfBuilder& WmfBuilder::extTextOut(int x, int y, const std::string& bytes, const std::vector<int16_t>& dx)
{
    std::vector<uint8_t> p;
    // The byte count is taken before padding. The dx advances follow the padded string, one word
    // each.
    for (int v : {y, x, int(bytes.size()), 0}) put16(p, uint16_t(v));  // no options, no rectangle
    p.insert(p.end(), bytes.begin(), bytes.end());
    if (bytes.size() % 2) p.push_back(0);
    for (int16_t d : dx) put16(p, uint16_t(d));
    return record(META_EXTTEXTOUT, p);
}

std::vector<uint8_t> WmfBuilder::bitmap16(int width, int height, int widthBytes, int bitsPixel,
                                          std::span<const uint8_t> rows)
{
    std::vector<uint8_t> b;
    // The 10 header bytes are a zero word, width, height and row width in bytes, then a plane byte
    // of 1 and the bits-per-pixel byte.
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
    // The resize always pads to 32 bytes, so a bitmap shorter than 10 bytes gets zeros in its
    // header too. An 18-byte bitmap (a 10-byte header and 8 bytes of bits) gives 40 parameter
    // bytes.
    p.resize(10 + 4 + 18, 0);
    if (bitmap.size() > 10) p.insert(p.end(), bitmap.begin() + 10, bitmap.end());
    return record(META_CREATEPATTERNBRUSH, p);
}

WmfBuilder& WmfBuilder::floodFill(int x, int y, uint32_t rgb)
{
    std::vector<uint8_t> p;
    put32(p, colorRef(rgb));
    put16(p, uint16_t(y));
    put16(p, uint16_t(x));
    return record(META_FLOODFILL, p);
}

WmfBuilder& WmfBuilder::extFloodFill(int x, int y, uint32_t rgb, uint16_t mode)
{
    std::vector<uint8_t> p;
    // The mode word comes first, ahead of the colour and the y and x words; floodFill has the same
    // layout without it.
    put16(p, mode);
    put32(p, colorRef(rgb));
    put16(p, uint16_t(y));
    put16(p, uint16_t(x));
    return record(META_EXTFLOODFILL, p);
}

std::vector<uint8_t> WmfBuilder::build() const
{
    std::vector<uint8_t> out;
    // The placeable header is a fixed 32-bit key, a zero word, the box, the units per inch, a zero
    // 32-bit field and a placeholder checksum word. The placeholder must exist before
    // fixPlaceableChecksum writes bytes 20 and 21.
    put32(out, 0x9AC6CDD7);
    put16(out, 0);
    for (int16_t v : box_) put16(out, uint16_t(v));
    put16(out, inch_);
    put32(out, 0);
    put16(out, 0);
    fixPlaceableChecksum(out);

    // The file size in words is 9 header words, the records and the 3-word end record; records
    // totalling 8 bytes give 9 + 4 + 3 = 16.
    size_t totalWords = 9 + records_.size() / 2 + 3;
    put16(out, 1);       // in memory
    put16(out, 9);       // header words
    put16(out, 0x0300);  // version
    put32(out, uint32_t(totalWords));
    // objectCount_ stays at -1 until objectCount() is called, so by default the header reports the
    // objects actually created.
    put16(out, uint16_t(objectCount_ >= 0 ? objectCount_ : objects_));
    put32(out, maxRecord_);
    put16(out, 0);
    out.insert(out.end(), records_.begin(), records_.end());
    // The end record is 3 words, size and function with no parameters, which is why maxRecord_
    // starts at 3.
    put32(out, 3);  // end record
    put16(out, META_EOF);
    return out;
}

void fixPlaceableChecksum(std::vector<uint8_t>& wmf)
{
    uint16_t sum = 0;
    // The checksum XORs the first ten 16-bit words, each read low byte first. The vector must hold
    // at least 22 bytes.
    for (size_t i = 0; i < 20; i += 2) sum ^= uint16_t(wmf[i] | (wmf[i + 1] << 8));
    wmf[20] = uint8_t(sum);
    wmf[21] = uint8_t(sum >> 8);
}

}  // namespace testsupport
