/*
 * Assembles a stream of EMF+ records in memory, which EmfBuilder::emfPlus then carries inside an
 * EMF comment. Each builder method encodes its data little-endian and passes it to record(), which
 * pads it to four bytes and writes type, flags, total size and data size ahead of it. Object
 * records put an object kind in the flags' high byte and a caller-chosen id in the low one. Later
 * records refer to those ids in their flags, or set 0x8000 to carry an ARGB colour directly. The
 * static region helpers return node bytes rather than records; these are combined and passed to
 * region(), and regionRefills chains them into a whole stream.
 */
#include "tests/support/EmfPlusBuilder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "formats/metafile/emfplus/EmfPlusRecords.h"
#include "tests/support/Bytes.h"
#include "tests/support/MetafileBuilderCommon.h"

namespace testsupport {

using enum formats::EmfPlusRecord;
using detail::f32;

namespace {

// Floats are stored by their bit pattern through f32.
void putF(std::vector<uint8_t>& out, float v) { put32(out, f32(v)); }

void putRect(std::vector<uint8_t>& out, const EmfPlusBuilder::RectF4& r)
{
    // Four floats, x, y, width, height, 16 bytes in all.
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

EmfPlusBuilder& EmfPlusBuilder::record(uint16_t type, uint16_t flags, std::span<const uint8_t> data)
{
    // The data is padded to four bytes and both size fields count the padding. Five data bytes
    // become 8, so the record size is 20 and the data size 8.
    std::vector<uint8_t> padded(data.begin(), data.end());
    while (padded.size() % 4) padded.push_back(0);
    put16(bytes_, type);
    put16(bytes_, flags);
    put32(bytes_, uint32_t(12 + padded.size()));
    put32(bytes_, uint32_t(padded.size()));
    bytes_.insert(bytes_.end(), padded.begin(), padded.end());
    return *this;
}

EmfPlusBuilder& EmfPlusBuilder::raw(std::span<const uint8_t> bytes)
{
    // Appended as is, with no header or padding added.
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

EmfPlusBuilder& EmfPlusBuilder::header(bool dual, uint32_t dpi)
{
    std::vector<uint8_t> d;
    put32(d, 0xDBC01002);
    put32(d, 1);  // made on a screen
    // The same dpi is written for both axes.
    put32(d, dpi);
    put32(d, dpi);
    // The flags are 1 only for a dual file.
    return record(EmfPlusHeader, dual ? 1 : 0, d);
}

EmfPlusBuilder& EmfPlusBuilder::endOfFile() { return record(EmfPlusEndOfFile, 0, {}); }

EmfPlusBuilder& EmfPlusBuilder::getDc() { return record(EmfPlusGetDC, 0, {}); }

EmfPlusBuilder& EmfPlusBuilder::solidBrush(uint8_t id, uint32_t argb)
{
    // Brushes use object kind 0x01 in the high byte and the id in the low byte, so brush 3 gets
    // flags 0x0103.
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
    // The start and end colours are written twice, the second pair repeating the first.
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
    // Optional-data flag 0x04 marks preset colours and 0x08 marks blend factors. `wrap` then
    // replaces the tiled mode that the plain overload writes.
    put32(d, preset ? 0x04 : 0x08);
    put32(d, wrap);
    putRect(d, rect);
    put32(d, from);
    put32(d, to);
    put32(d, from);
    put32(d, to);
    // A single count covers both lists, so `values` needs as many entries as `positions`.
    put32(d, uint32_t(positions.size()));
    for (float p : positions) putF(d, p);
    // Blend factors are given in hundredths, so 50 is written as 0.5f. Preset values are written
    // unchanged as colours.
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
    auto b = solidBrushData(argb);
    d.insert(d.end(), b.begin(), b.end());
    // Pens use object kind 0x02 and carry a complete solid brush after their width.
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
    // One type byte per point follows the points, and record() pads the end. Three points add 3
    // type bytes and 1 zero.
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
    // The family length is in UTF-16 units, and no terminator is written.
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
    // The stride is four bytes per pixel with no row padding. `argb` is written as given, one
    // value per pixel in row order.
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

EmfPlusBuilder& EmfPlusBuilder::metafileImage(uint8_t id, uint32_t type, std::span<const uint8_t> file)
{
    std::vector<uint8_t> d;
    put32(d, 0xDBC01002);
    put32(d, 2);  // metafile
    // `type` and the file's byte size precede the file itself, which record() pads to four.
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
    // Flag 0x02 and the six floats are written only when `matrix` has exactly six values; any
    // other length writes neither.
    put32(d, matrix.size() == 6 ? 0x02 : 0);
    put32(d, wrap);
    if (matrix.size() == 6)
        for (float v : matrix) putF(d, v);
    // The texture image follows inline as a full image object, laid out as bitmap() writes it.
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
    // The surround colours come before the boundary, each list with its own count.
    put32(d, uint32_t(surround.size()));
    for (uint32_t c : surround) put32(d, c);
    put32(d, uint32_t(boundary.size()));
    for (auto [x, y] : boundary) {
        putF(d, x);
        putF(d, y);
    }
    return record(EmfPlusObject, uint16_t(0x0100 | id), d);
}

EmfPlusBuilder& EmfPlusBuilder::fillRects(uint32_t brush, const std::vector<RectF4>& rects, bool byObject)
{
    std::vector<uint8_t> d;
    put32(d, brush);
    put32(d, uint32_t(rects.size()));
    for (const RectF4& r : rects) putRect(d, r);
    // Flag 0x8000 marks `brush` as a direct ARGB colour; with byObject it is a brush id instead.
    return record(EmfPlusFillRects, byObject ? 0 : 0x8000, d);
}

EmfPlusBuilder& EmfPlusBuilder::fillEllipse(uint32_t argb, RectF4 rect)
{
    std::vector<uint8_t> d;
    put32(d, argb);
    putRect(d, rect);
    // The colour is always direct here.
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
    // The flags carry only the pen id, so the top flag bit stays clear.
    return record(EmfPlusDrawLines, pen, d);
}

EmfPlusBuilder& EmfPlusBuilder::fillPath(uint8_t path, uint32_t argb)
{
    std::vector<uint8_t> d;
    put32(d, argb);
    return record(EmfPlusFillPath, uint16_t(0x8000 | path), d);
}

EmfPlusBuilder& EmfPlusBuilder::drawString(uint8_t font, uint32_t argb, const std::u16string& text, RectF4 layout,
                                           uint32_t format)
{
    std::vector<uint8_t> d;
    put32(d, argb);
    put32(d, format);
    // The length in UTF-16 units precedes the layout rectangle, and the characters follow it.
    put32(d, uint32_t(text.size()));
    putRect(d, layout);
    for (char16_t c : text) put16(d, c);
    return record(EmfPlusDrawString, uint16_t(0x8000 | font), d);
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

EmfPlusBuilder& EmfPlusBuilder::drawImage(uint8_t image, RectF4 source, RectF4 dest, uint32_t attributes)
{
    std::vector<uint8_t> d;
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
    // The corner count is written before the corners.
    put32(d, uint32_t(corners.size()));
    for (auto [x, y] : corners) {
        putF(d, x);
        putF(d, y);
    }
    return record(EmfPlusDrawImagePoints, image, d);
}

EmfPlusBuilder& EmfPlusBuilder::drawDriverString(uint8_t font, uint32_t argb, const std::u16string& codes,
                                                 const PointsF& positions, uint32_t options)
{
    std::vector<uint8_t> d;
    put32(d, argb);
    put32(d, options);
    put32(d, 0);  // no matrix
    put32(d, uint32_t(codes.size()));
    // Codes come first, then one position for each code in the same order.
    for (char16_t c : codes) put16(d, c);
    for (auto [x, y] : positions) {
        putF(d, x);
        putF(d, y);
    }
    return record(EmfPlusDrawDriverString, uint16_t(0x8000 | font), d);
}

// The mode goes in the flags, with no data.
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
    // The unit goes in the flags and the scale is the only data.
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
    // The combine mode sits in the flags' high byte, so mode 1 gives 0x0100.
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
    // A rectangle node is this type value and four floats, 20 bytes, the size region() divides by.
    put32(d, 0x10000000);
    putRect(d, rect);
    return d;
}

std::vector<uint8_t> EmfPlusBuilder::regionCombine(uint32_t type, std::span<const uint8_t> left,
                                                   std::span<const uint8_t> right)
{
    std::vector<uint8_t> d;
    // Prefix order: combine type, then the whole left subtree, then the right, which is also the
    // order regionTree writes.
    put32(d, type);
    d.insert(d.end(), left.begin(), left.end());
    d.insert(d.end(), right.begin(), right.end());
    return d;
}

std::vector<uint8_t> EmfPlusBuilder::regionTree(uint32_t type, std::span<const RectF4> rects)
{
    std::vector<uint8_t> d;
    // Leaves take 20 bytes and each of the n-1 combiners 4, so 24 per rectangle always suffices.
    d.reserve(rects.size() * 24);
    // The root first, then its left and its right half.
    auto node = [&](auto& self, std::span<const RectF4> part) -> void {
        // Three rectangles give a root whose left child is leaf 0 and whose right child combines
        // leaves 1 and 2; the smaller half always goes left.
        if (part.size() == 1) {
            put32(d, 0x10000000);
            putRect(d, part[0]);
            return;
        }
        put32(d, type);
        self(self, part.first(part.size() / 2));
        self(self, part.subspan(part.size() / 2));
    };
    // No rectangles give no bytes at all, not even a root.
    if (!rects.empty()) node(node, rects);
    return d;
}

EmfPlusBuilder regionRefills(uint32_t type, size_t leaves, size_t fills, bool moved)
{
    std::vector<EmfPlusBuilder::RectF4> squares;
    uint32_t seed = 1;
    // A fixed seed makes the squares the same on every call; the shift keeps the higher bits of
    // each step.
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    // 4 by 4 squares with corners between 0 and 91, so each one fits within 0 to 95.
    for (size_t k = 0; k < leaves; ++k) squares.push_back({float(next() % 92), float(next() % 92), 4, 4});
    EmfPlusBuilder plus;
    // A single region, id 1, is built from all the squares and then filled `fills` times.
    plus.header().region(1, EmfPlusBuilder::regionTree(type, squares));
    for (size_t k = 0; k < fills; ++k) {
        // With `moved`, each fill is preceded by a half-unit translation, negative for even k and
        // positive for odd.
        if (moved) plus.translateWorldTransform(k % 2 ? 0.5f : -0.5f, 0);
        // The colours are opaque and differ in their low bits by fill number.
        plus.fillRegion(1, 0xFF000000 | uint32_t(k));
    }
    // endOfFile returns a reference, and the builder is copied out by value.
    return plus.endOfFile();
}

EmfPlusBuilder& EmfPlusBuilder::setClipRegion(uint8_t region, uint8_t mode)
{
    // Mode in the high byte and region id in the low, so mode 1 with region 2 gives 0x0102.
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

EmfPlusBuilder& EmfPlusBuilder::grayBitmap(uint8_t id, int width, int height, const std::vector<uint16_t>& levels)
{
    std::vector<uint8_t> d;
    put32(d, 0xDBC01002);
    put32(d, 1);  // bitmap
    put32(d, uint32_t(width));
    put32(d, uint32_t(height));
    // Rows take two bytes per pixel, rounded up to four: width 3 takes 6 bytes, padded to 8.
    const uint32_t stride = uint32_t(width * 2 + 3) / 4 * 4;
    put32(d, stride);
    put32(d, 0x00101004);  // 16 bits of grey
    put32(d, 0);           // pixels
    for (int y = 0; y < height; ++y) {
        // at() throws if `levels` holds fewer than width × height values.
        for (int x = 0; x < width; ++x) put16(d, levels.at(size_t(y * width + x)));
        // Zero bytes fill each row out to the stride.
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
    // Image attributes use object kind 0x08.
    return record(EmfPlusObject, uint16_t(0x0800 | id), d);
}

EmfPlusBuilder& EmfPlusBuilder::serializableObject(std::span<const uint8_t> guid, std::span<const uint8_t> buffer)
{
    // The 16-byte identifier is copied first, then the buffer size and the buffer.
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
    // Matrix values are written in the given order with no count; only the buffer size tells how
    // many there are.
    for (float v : matrix) putF(buffer, v);
    return serializableObject(kGuid, buffer);
}

EmfPlusBuilder& EmfPlusBuilder::drawPath(uint8_t path, uint8_t pen)
{
    std::vector<uint8_t> d;
    // The pen id is written as a 32-bit value, while the path id goes in the flags.
    put32(d, pen);
    return record(EmfPlusDrawPath, path, d);
}

}  // namespace testsupport
