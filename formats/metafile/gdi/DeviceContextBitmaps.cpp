// The device context: DIBs from records, pattern brushes and blits.
#include "formats/metafile/gdi/DeviceContext.h"

#include <algorithm>
#include <cmath>

#include "formats/bitmap/Bitmap.h"
#include "formats/ByteReader.h"
#include "formats/metafile/gdi/DeviceContextHelpers.h"
#include "formats/metafile/gdi/RasterOp.h"
#include "formats/metafile/gdi/Resample.h"

namespace formats::detail {

namespace {

// Usage 1 makes the reader take the colour table as palette indices; every other usage value
// leaves the options at their defaults.
DibOptions recordDibOptions(uint32_t usage)
{
    DibOptions options;
    options.paletteIndices = usage == 1;
    return options;
}

}  // namespace

// On failure `info` and `bits` are left as they were and false is returned; on success both view
// parts of `dib`.
bool splitRecordDib(std::span<const uint8_t> dib, uint32_t usage, std::span<const uint8_t>& info,
                    std::span<const uint8_t>& bits)
{
    auto parts = splitPackedDib(dib, recordDibOptions(usage));
    if (!parts) return false;
    info = parts.value().info;
    bits = parts.value().bits;
    return true;
}

// ---- bitmaps --------------------------------------------------------------



bool DeviceContext::decodeDib(std::span<const uint8_t> info, std::span<const uint8_t> bits, uint32_t usage, Image& image,
                       bool& bottomUp, bool alpha)
{
    // The header is read first so the file's pixel allowance is charged on width times height
    // before any bits are decoded. Pictures embedded in the DIB are decoded by the canvas under
    // their own pixel limit. The allowance stays charged even when decoding then fails, and an
    // empty decoded image also yields false.
    DibOptions options = recordDibOptions(usage);
    options.rgb32Alpha = alpha;
    options.embedded = [this](const EmbeddedPicture& p, Image& out) { return canvas().decodeImage(p.bytes, p.maxPixels, out); };
    auto layout = readDibHeader(info, options);
    if (!layout) return false;
    // Both sides are widened to 64 bits so the product of two large dimensions cannot overflow
    // before it is compared.
    if (!takePixels(uint64_t(layout.value().width) * uint64_t(layout.value().height))) return false;
    auto decoded = formats::decodeDib(info, bits, options);
    if (!decoded) return false;
    image = std::move(decoded).value();
    bottomUp = !layout.value().topDown;
    return !image.empty();
}

bool DeviceContext::decodeMonochrome(std::span<const uint8_t> info, std::span<const uint8_t> bits, Image& image)
{
    // Read through a table of black and white in place of the file's.
    if (info.size() < 12) return false;
    // The header's first four bytes give its size; a 12-byte core header has 3-byte table entries,
    // larger headers 4-byte ones.
    const size_t header = le32(info.data());
    const size_t entry = header == 12 ? 3 : 4;
    if (header < 12 || header > info.size()) return false;
    // Only the header is copied; the file's own colour table is dropped and two entries are built
    // after it.
    std::vector<uint8_t> table(info.begin(), info.begin() + ptrdiff_t(header));
    // In a header of 40 bytes or more, bytes 32 to 35 hold the count of colours used; zero means
    // as many as the bit count needs.
    if (header >= 40) std::fill_n(table.begin() + 32, 4, uint8_t(0));  // as many colours as the bits need: two
    // Both new entries start zeroed, so entry 0 is black. With a 40-byte header the table is 48
    // bytes: entry 0 at 40..43, entry 1 at 44..47.
    table.resize(header + 2 * entry, 0);
    // Only the three colour bytes of entry 1 become 0xFF, giving white; a fourth byte stays 0.
    std::fill_n(table.begin() + ptrdiff_t(header + entry), 3, uint8_t(0xFF));
    auto layout = readDibHeader(table, {});
    if (!layout || layout.value().bitCount != 1) return false;
    bool bottomUp = false;
    // Usage 0 reads the built table as colours, not palette indices; the orientation flag is not
    // needed here.
    return decodeDib(table, bits, 0, image, bottomUp);
}

std::shared_ptr<const Image> DeviceContext::pattern(std::span<const uint8_t> info, std::span<const uint8_t> bits,
                                             uint32_t usage, bool monochrome)
{
    // The usage and the monochrome flag are mixed into the seed so the same bytes read two ways
    // hash apart; a hash match is still checked field by field and byte by byte below.
    uint64_t hash = (14695981039346656037ull ^ usage ^ (uint64_t(monochrome) << 40));  // FNV-1a
    for (auto part : {info, bits})
        for (uint8_t b : part) hash = (hash ^ b) * 1099511628211ull;
    auto equal = [](std::span<const uint8_t> a, std::span<const uint8_t> b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    };
    // A multimap keeps unequal patterns that share a hash side by side.
    auto [first, last] = patterns_.equal_range(hash);
    for (auto it = first; it != last; ++it)
        if (it->second.usage == usage && it->second.monochrome == monochrome && equal(it->second.info, info) &&
            equal(it->second.bits, bits))
            return it->second.image;

    Image image;
    bool bottomUp = false;
    std::shared_ptr<const Image> kept;
    // A failed decode is cached too, with a null image, so a broken pattern costs its allowance
    // once and returns null on every later use.
    if (monochrome ? decodeMonochrome(info, bits, image) : decodeDib(info, bits, usage, image, bottomUp))
        kept = keepPattern(std::move(image));
    // The entry holds the spans, not copies of the bytes, so the bytes they view must stay valid
    // while this context compares against them.
    patterns_.emplace(hash, Pattern{info, bits, usage, monochrome, kept});
    return kept;
}

std::shared_ptr<const Image> DeviceContext::keepPattern(Image image)
{
    // Tiles start at the destination's corner: of a tile larger than the
    // destination only its top left part ever shows.
    int width = int(std::min<int64_t>(image.width, int64_t(universe_.right) - universe_.left));
    int height = int(std::min<int64_t>(image.height, int64_t(universe_.bottom) - universe_.top));
    // A tile that already fits is moved into shared ownership without a copy.
    if (width == image.width && height == image.height) return std::make_shared<const Image>(std::move(image));
    // An empty destination leaves nothing of any tile to show.
    if (width <= 0 || height <= 0) return nullptr;
    // Example: a 100 by 100 tile on a 64 by 40 destination becomes 64 by 40, row y copying pixels
    // y*100 to y*100+63.
    Image cut = makeImage(width, height);
    cut.hasAlpha = image.hasAlpha;
    for (int y = 0; y < height; ++y)
        std::copy_n(&image.pixels[size_t(y) * size_t(image.width)], width, &cut.pixels[size_t(y) * size_t(width)]);
    return std::make_shared<const Image>(std::move(cut));
}

LogBrush DeviceContext::patternBrush(std::span<const uint8_t> info, std::span<const uint8_t> bits, uint32_t usage,
                                     bool monochrome)
{
    auto layout = readDibHeader(info, recordDibOptions(usage));
    // The monochrome reading is kept only when the header can be read and has one bit a pixel.
    monochrome = monochrome && layout && layout.value().bitCount == 1;
    LogBrush brush{BS_DIBPATTERNPT, 0x808080, 0, pattern(info, bits, usage, monochrome)};
    // A brush whose pattern failed to decode is not marked monochrome.
    brush.monochrome = monochrome && brush.pattern;
    return brush;
}

std::shared_ptr<const Image> DeviceContext::colouredPattern(const std::shared_ptr<const Image>& mono) const
{
    // Pixels that were 0 bits become the text colour, those that were 1 bits the background
    // colour.
    const uint32_t zero = state.textColor, one = state.bkColor;
    for (const Coloured& c : coloured_)
        if (c.mono == mono && c.zero == zero && c.one == one) return c.image;
    // Patterns are no larger than the destination, and files switch between a few colours.
    Image image = makeImage(mono->width, mono->height);
    const size_t n = size_t(mono->width) * size_t(mono->height);
    // Any non-zero RGB counts as a 1 bit; alpha is ignored and every output pixel is opaque.
    for (size_t i = 0; i < n; ++i) image.pixels[i] = 0xFF000000u | ((mono->pixels[i] & 0xFFFFFF) ? one : zero);
    // At most eight colourings are kept; the oldest goes first. Entries match by the monochrome
    // image's pointer, so only the same shared image from `pattern` hits.
    if (coloured_.size() >= 8) coloured_.erase(coloured_.begin());
    coloured_.push_back({mono, zero, one, std::make_shared<const Image>(std::move(image))});
    return coloured_.back().image;
}

void DeviceContext::drawBitmap(const Image& image, RectF source, RectF dest, uint32_t rop)
{
    // Each corner mapped on its own: the world transform may turn or shear the picture.
    drawDeviceImageOnto(image, source,
                    {toDevice_.map({dest.left, dest.top}), toDevice_.map({dest.right, dest.top}),
                     toDevice_.map({dest.left, dest.bottom})},
                    rop);
}

void DeviceContext::drawBitmapOnto(const Image& image, RectF source, const std::array<PointF, 3>& logical,
                                   uint32_t rop, bool shaped)
{
    drawDeviceImageOnto(image, source, {toDevice_.map(logical[0]), toDevice_.map(logical[1]), toDevice_.map(logical[2])},
                        rop, shaped);
}

// The allowance never goes below zero: a request larger than what is left takes nothing.
bool DeviceContext::takePixels(uint64_t pixels)
{
    if (pixels > pixelAllowance_) return false;
    pixelAllowance_ -= pixels;
    return true;
}

void DeviceContext::drawDeviceImage(const Image& image, RectF source, RectF target, uint32_t rop)
{
    drawDeviceImageOnto(image, source, {PointF{target.left, target.top}, {target.right, target.top}, {target.left, target.bottom}},
                    rop);
}

void DeviceContext::drawDeviceImageOnto(const Image& image, RectF source, std::array<PointF, 3> corners, uint32_t rop,
                                        bool shaped)
{
    // The fourth corner of the parallelogram: top-right plus bottom-left minus top-left.
    auto far = [](const std::array<PointF, 3>& c) {
        return PointF{c[1].x + c[2].x - c[0].x, c[1].y + c[2].y - c[0].y};
    };
    // The ternary code is bits 16 to 23 of the ROP. Operations that never read the source become
    // pattern fills unless the picture's shape must bound them.
    if (!shaped && !readsSource(uint8_t(rop >> 16))) return patBltOnto(corners, uint8_t(rop >> 16));
    if (image.empty()) return;
    // A reversed source mirrors the picture: reverse the target instead.
    if (source.width() < 0) {
        std::swap(source.left, source.right);
        // New top-left is the old top-right, new top-right the old top-left, new bottom-left the
        // old bottom-right, mirroring the target left to right.
        corners = {corners[1], corners[0], far(corners)};
    }
    if (source.height() < 0) {
        std::swap(source.top, source.bottom);
        // Flipped top to bottom the same way; `far` now works on the corners already swapped
        // above.
        corners = {corners[2], far(corners), corners[0]};
    }
    if (source.width() <= 0 || source.height() <= 0) return;
    // Parts of the source outside the image draw nothing: cut both.
    RectF bounds{0, 0, double(image.width), double(image.height)};
    RectF cut;
    if (!intersectRects(source, bounds, cut)) return;
    // `ux` and `uy` are the device displacements of one source pixel along the source's x and y.
    const PointF ux{(corners[1].x - corners[0].x) / source.width(), (corners[1].y - corners[0].y) / source.width()};
    const PointF uy{(corners[2].x - corners[0].x) / source.height(), (corners[2].y - corners[0].y) / source.height()};
    // The amounts cut off the source's left, top, right and bottom edges, each moving its corners
    // inward.
    const double l = cut.left - source.left, t = cut.top - source.top;
    const double r = source.right - cut.right, b = source.bottom - cut.bottom;
    const PointF o = corners[0], x1 = corners[1], y1 = corners[2];
    // Example: source 0 to 20 on an image 10 wide, target x 0 to 40: ux.x is 2, r is 10, so the
    // top-right corner moves from 40 to 20.
    corners = {PointF{o.x + l * ux.x + t * uy.x, o.y + l * ux.y + t * uy.y},
               PointF{x1.x - r * ux.x + t * uy.x, x1.y - r * ux.y + t * uy.y},
               PointF{y1.x + l * ux.x - b * uy.x, y1.y + l * ux.y - b * uy.y}};
    // Upright: drawn on its rectangle, as a blit without a turn always is.
    const bool upright = corners[0].y == corners[1].y && corners[0].x == corners[2].x;
    RectF target{corners[0].x, corners[0].y, corners[1].x, corners[2].y};

    // Shrunk by the stretch mode: HALFTONE averages, and so does a file that
    // never chose a mode, since a sample loses thin lines and small text;
    // BLACKONWHITE and WHITEONBLACK keep black or white; COLORONCOLOR samples.
    const Image* shown = &image;
    Image reduced;
    // Device lengths of the target's top and left edges, which measure a turned or sheared target
    // as well.
    double tw = std::hypot(corners[1].x - corners[0].x, corners[1].y - corners[0].y);
    double th = std::hypot(corners[2].x - corners[0].x, corners[2].y - corners[0].y);
    // Only an axis shorter than the cut by more than a rounding margin is reduced; COLORONCOLOR
    // leaves sampling to the canvas.
    if (state.stretchMode != COLORONCOLOR && (tw < cut.width() - 1e-6 || th < cut.height() - 1e-6)) {
        // Example: a 100 by 50 cut onto edges of 33.4 and 80 gives 33 by 50; a shrinking axis
        // never drops below 1 pixel.
        int w = tw < cut.width() ? std::max(1, int(std::lround(tw))) : int(std::ceil(cut.width()));
        int h = th < cut.height() ? std::max(1, int(std::lround(th))) : int(std::ceil(cut.height()));
        Shrink mode = state.stretchMode == BLACKONWHITE ? Shrink::And
                      : state.stretchMode == WHITEONBLACK ? Shrink::Or
                                                       : Shrink::Average;
        reduced = shrinkImage(image, cut, w, h, mode);
        shown = &reduced;
        // After reducing, the whole reduced image is the source.
        cut = {0, 0, double(w), double(h)};
    }

    RasterOp op;
    op.code = uint8_t(rop >> 16);
    Image inverse;
    // The colour bits are inverted with alpha kept, and the default operation then copies them
    // with no brush.
    if (op.code == 0x33) {  // NOTSRCCOPY: the inverse copied, on any device
        inverse = makeImage(shown->width, shown->height);
        inverse.hasAlpha = shown->hasAlpha;
        size_t n = size_t(shown->width) * size_t(shown->height);
        for (size_t i = 0; i < n; ++i) inverse.pixels[i] = shown->pixels[i] ^ 0x00FFFFFF;
        shown = &inverse;
        op = RasterOp{};
    } else {
        // Other codes carry the selected brush for those that combine a pattern.
        op.pattern = deviceBrush(state.brush);
    }
    // An upright target goes through the rectangle call, a turned or sheared one through the
    // parallelogram call.
    if (upright)
        canvas().drawImage(*shown, cut, target, op);
    else
        canvas().drawImageOnto(*shown, cut, corners, op);
}

void DeviceContext::drawDib(std::span<const uint8_t> info, std::span<const uint8_t> bits, uint32_t usage, RectF source,
                     bool fromBottom, RectF dest, uint32_t rop)
{
    Image image;
    bool bottomUp = false;
    if (!decodeDib(info, bits, usage, image, bottomUp)) return;
    if (fromBottom && bottomUp) {
        // Example: image height 100, source top 10 and height 20 become top 70, bottom 90 in the
        // top-row-first image.
        double h = source.height();
        source.top = image.height - source.top - h;
        source.bottom = source.top + h;
    }
    drawBitmap(image, source, dest, rop);
}

void DeviceContext::drawDibScans(std::span<const uint8_t> info, std::span<const uint8_t> bits, uint32_t usage,
                          uint32_t firstScan, uint32_t scans, RectF source, PointF dest)
{
    // The height at offset 8 is rewritten below, so a header of at least 40 bytes is required.
    if (info.size() < 40 || le32(info.data()) < 40 || scans == 0) return;
    int32_t height = int32_t(le32(info.data() + 8));
    // INT32_MIN is rejected because its absolute value does not fit.
    if (height == 0 || height == INT32_MIN) return;
    // Decode the rows the record holds as a picture of their own.
    std::vector<uint8_t> part(info.begin(), info.end());
    // Rows are capped at the DIB's height, and the sign is kept so the part has the whole DIB's
    // orientation.
    int32_t rows = int32_t(std::min<uint32_t>(scans, uint32_t(std::abs(height))));
    int32_t stored = height > 0 ? rows : -rows;
    // The patched height is written little-endian into the copy, leaving the record's bytes
    // untouched.
    for (int i = 0; i < 4; ++i) part[8 + i] = uint8_t(uint32_t(stored) >> (8 * i));
    Image image;
    bool bottomUp = false;
    if (!decodeDib(part, bits, usage, image, bottomUp)) return;

    double w = source.width(), h = source.height();
    // The source rows that the record's scans actually hold: the overlap of [top, top+h) and
    // [firstScan, firstScan+rows).
    double r0 = std::max<double>(source.top, firstScan), r1 = std::min<double>(source.top + h, double(firstScan) + rows);
    if (r1 <= r0 || w <= 0) return;
    RectF from, to;
    if (bottomUp) {
        // Rows count from the bottom of the DIB.
        double top = double(firstScan) + rows - r1;
        from = {source.left, top, source.left + w, top + (r1 - r0)};
        double y = dest.y + source.top + h - r1;
        to = {dest.x, y, dest.x + w, y + (r1 - r0)};
    } else {
        // Top-down rows count from the top: the part starts at row firstScan and dest lines up
        // with source.top.
        double top = r0 - firstScan;
        from = {source.left, top, source.left + w, top + (r1 - r0)};
        double y = dest.y + (r0 - source.top);
        to = {dest.x, y, dest.x + w, y + (r1 - r0)};
    }
    drawBitmap(image, from, to, SRCCOPY);
}

void DeviceContext::patBlt(RectF dest, uint32_t rop)
{
    // Three corners mapped on their own, as in drawBitmap; the ternary code is bits 16 to 23 of
    // the ROP.
    patBltOnto({toDevice_.map({dest.left, dest.top}), toDevice_.map({dest.right, dest.top}),
                  toDevice_.map({dest.left, dest.bottom})},
                 uint8_t(rop >> 16));
}

void DeviceContext::patBltDevice(RectF target, uint8_t code)
{
    target = normalized(target);
    patBltOnto({PointF{target.left, target.top}, {target.right, target.top}, {target.left, target.bottom}}, code);
}

void DeviceContext::patBltOnto(const std::array<PointF, 3>& c, uint8_t code)
{
    Path path;
    path.moveTo(c[0]);
    path.lineTo(c[1]);
    path.lineTo({c[1].x + c[2].x - c[0].x, c[1].y + c[2].y - c[0].y});
    path.lineTo(c[2]);
    path.close();
    // An upright rectangle as one from its top-left corner, clockwise.
    if (c[0].y == c[1].y && c[0].x == c[2].x) path = rectPath(normalized({c[0].x, c[0].y, c[1].x, c[2].y}));
    Brush brush = deviceBrush(state.brush);
    // The brush is mixed by the ternary code and drawn with no pen under the winding rule.
    brush.mix = mixOf(code);
    canvas().drawPath(path, noPen(), brush, FillRule::Winding);
}

}  // namespace formats::detail
