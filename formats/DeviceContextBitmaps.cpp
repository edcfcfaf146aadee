// The device context: DIBs from records, pattern brushes and blits.
#include "formats/DeviceContext.h"

#include <algorithm>
#include <cmath>

#include "formats/Bitmap.h"
#include "formats/ByteReader.h"
#include "formats/DeviceContextHelpers.h"
#include "formats/RasterOp.h"
#include "formats/Resample.h"

namespace formats::detail {

namespace {

// Only a usage of 1 marks the colour table as palette indices; 0 and any other value keep the
// default options.
DibOptions recordDibOptions(uint32_t usage)
{
    DibOptions options;
    options.paletteIndices = usage == 1;
    return options;
}

}  // namespace

// Splits a packed DIB into its header with colour table (info) and its pixel bits; on failure it
// returns false and leaves both output spans as they were.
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
    // The header is read first so the pixel count is charged to the allowance before any pixel is
    // decoded; width times height is taken in 64 bits so a huge header cannot wrap the product.
    // Embedded pictures go to the canvas decoder with the pixel limit they carry.
    DibOptions options = recordDibOptions(usage);
    options.rgb32Alpha = alpha;
    options.embedded = [this](const EmbeddedPicture& p, Image& out) { return canvas().decodeImage(p.bytes, p.maxPixels, out); };
    auto layout = readDibHeader(info, options);
    if (!layout) return false;
    // The allowance stays spent even when decoding then fails.
    if (!takePixels(uint64_t(layout.value().width) * uint64_t(layout.value().height))) return false;
    auto decoded = formats::decodeDib(info, bits, options);
    if (!decoded) return false;
    image = std::move(decoded).value();
    bottomUp = !layout.value().topDown;
    // An empty result reports failure, though image and bottomUp have already been written.
    return !image.empty();
}

// Cached by bytes and usage: the FNV-1a hash only picks candidates, and an entry matches when
// usage, info and bits are all equal, so colliding hashes cannot return the wrong tile. A DIB that
// fails to decode is cached too, with a null image, so it is not decoded and charged to the pixel
// allowance again.
std::shared_ptr<const Image> DeviceContext::pattern(std::span<const uint8_t> info, std::span<const uint8_t> bits,
                                             uint32_t usage)
{
    uint64_t hash = 14695981039346656037ull ^ usage;  // FNV-1a
    for (auto part : {info, bits})
        for (uint8_t b : part) hash = (hash ^ b) * 1099511628211ull;
    auto equal = [](std::span<const uint8_t> a, std::span<const uint8_t> b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    };
    auto [first, last] = patterns_.equal_range(hash);
    for (auto it = first; it != last; ++it)
        if (it->second.usage == usage && equal(it->second.info, info) && equal(it->second.bits, bits))
            return it->second.image;

    Image image;
    bool bottomUp = false;
    std::shared_ptr<const Image> kept;
    if (decodeDib(info, bits, usage, image, bottomUp)) {
        // Tiles start at the destination's corner: of a tile larger than the
        // destination only its top left part ever shows.
        int width = int(std::min<int64_t>(image.width, int64_t(universe_.right) - universe_.left));
        // Subtracting in 64 bits keeps a universe spanning the whole int range from wrapping.
        // Example: a 64x64 tile in a universe 40 wide and 100 high is kept as 40x64.
        int height = int(std::min<int64_t>(image.height, int64_t(universe_.bottom) - universe_.top));
        // When width or height comes out zero or negative, neither branch runs and a null pattern
        // is cached.
        if (width == image.width && height == image.height) {
            kept = std::make_shared<const Image>(std::move(image));
        } else if (width > 0 && height > 0) {
            Image cut = makeImage(width, height);
            cut.hasAlpha = image.hasAlpha;
            for (int y = 0; y < height; ++y)
                std::copy_n(&image.pixels[size_t(y) * size_t(image.width)], width, &cut.pixels[size_t(y) * size_t(width)]);
            kept = std::make_shared<const Image>(std::move(cut));
        }
    }
    patterns_.emplace(hash, Pattern{info, bits, usage, kept});
    return kept;
}

// Only the two corners of dest are mapped; the device target is the rectangle they span, reversed
// when the mapping flips an axis.
void DeviceContext::drawBitmap(const Image& image, RectF source, RectF dest, uint32_t rop)
{
    PointF a = toDevice_.map({dest.left, dest.top});
    PointF b = toDevice_.map({dest.right, dest.bottom});
    drawDeviceImage(image, source, {a.x, a.y, b.x, b.y}, rop);
}

// A refused request leaves the allowance as it was, so a later smaller request can still succeed.
bool DeviceContext::takePixels(uint64_t pixels)
{
    if (pixels > pixelAllowance_) return false;
    pixelAllowance_ -= pixels;
    return true;
}

void DeviceContext::drawDeviceImage(const Image& image, RectF source, RectF target, uint32_t rop)
{
    // The raster operation code sits in bits 16 to 23 of rop. Codes that never read the source
    // become a pattern fill, tested before the empty check so they draw even with no image.
    if (!readsSource(uint8_t(rop >> 16))) return patBltDevice(target, uint8_t(rop >> 16));
    if (image.empty()) return;
    // A reversed source mirrors the picture: reverse the target instead.
    if (source.width() < 0) {
        // Swapping both pairs keeps the mapping: source 10..0 onto 0..100 becomes 0..10 onto
        // 100..0.
        std::swap(source.left, source.right);
        std::swap(target.left, target.right);
    }
    if (source.height() < 0) {
        std::swap(source.top, source.bottom);
        std::swap(target.top, target.bottom);
    }
    if (source.width() <= 0 || source.height() <= 0) return;
    // Parts of the source outside the image draw nothing: cut both rectangles.
    RectF bounds{0, 0, double(image.width), double(image.height)};
    RectF cut;
    if (!intersectRects(source, bounds, cut)) return;
    // fx and fy are target units per source unit, possibly negative; each target edge moves by the
    // scaled amount its source edge was cut. Example: source 0..20 over an image 10 wide onto
    // 0..200 gives fx 10, cut 0..10 and target 0..100.
    double fx = target.width() / source.width(), fy = target.height() / source.height();
    target = {target.left + (cut.left - source.left) * fx, target.top + (cut.top - source.top) * fy,
              target.right - (source.right - cut.right) * fx, target.bottom - (source.bottom - cut.bottom) * fy};

    // Shrunk by the stretch mode: HALFTONE averages, and so does a file that
    // never chose a mode, since a sample loses thin lines and small text;
    // BLACKONWHITE and WHITEONBLACK keep black or white; COLORONCOLOR samples.
    const Image* shown = &image;
    Image reduced;
    double tw = std::abs(target.width()), th = std::abs(target.height());
    // The 1e-6 margin keeps rounding noise from triggering a shrink; abs is needed because a
    // mirrored target has negative size.
    if (state.stretchMode != COLORONCOLOR && (tw < cut.width() - 1e-6 || th < cut.height() - 1e-6)) {
        // A shrunk axis takes the rounded target size, at least 1; the other keeps the cut size
        // rounded up. Example: cut 100x50 onto 30x80 gives a 30x50 image.
        int w = tw < cut.width() ? std::max(1, int(std::lround(tw))) : int(std::ceil(cut.width()));
        int h = th < cut.height() ? std::max(1, int(std::lround(th))) : int(std::ceil(cut.height()));
        Shrink mode = state.stretchMode == BLACKONWHITE ? Shrink::And
                      : state.stretchMode == WHITEONBLACK ? Shrink::Or
                                                       : Shrink::Average;
        reduced = shrinkImage(image, cut, w, h, mode);
        shown = &reduced;
        // The reduced image holds just the cut, so the whole of it is now the source.
        cut = {0, 0, double(w), double(h)};
    }

    RasterOp op;
    op.code = uint8_t(rop >> 16);
    if (op.code == 0x33) {  // NOTSRCCOPY: the inverse copied, on any device
        Image inverse = makeImage(shown->width, shown->height);
        inverse.hasAlpha = shown->hasAlpha;
        size_t n = size_t(shown->width) * size_t(shown->height);
        // XOR with 0x00FFFFFF flips the low 24 bits of each pixel and keeps the top byte; the
        // inverse is then drawn as a plain copy with no pattern.
        for (size_t i = 0; i < n; ++i) inverse.pixels[i] = shown->pixels[i] ^ 0x00FFFFFF;
        canvas().drawImage(inverse, cut, target, RasterOp{});
        return;
    }
    // Every other code reaches the canvas with the current brush as its pattern.
    op.pattern = deviceBrush(state.brush);
    canvas().drawImage(*shown, cut, target, op);
}

void DeviceContext::drawDib(std::span<const uint8_t> info, std::span<const uint8_t> bits, uint32_t usage, RectF source,
                     bool fromBottom, RectF dest, uint32_t rop)
{
    Image image;
    bool bottomUp = false;
    if (!decodeDib(info, bits, usage, image, bottomUp)) return;
    // With fromBottom the source rows count from the image's bottom, so for a bottom-up DIB the
    // rectangle is reflected. Example: height 100, source top 10 and height 20 give top 70 and
    // bottom 90.
    if (fromBottom && bottomUp) {
        double h = source.height();
        source.top = image.height - source.top - h;
        source.bottom = source.top + h;
    }
    drawBitmap(image, source, dest, rop);
}

void DeviceContext::drawDibScans(std::span<const uint8_t> info, std::span<const uint8_t> bits, uint32_t usage,
                          uint32_t firstScan, uint32_t scans, RectF source, PointF dest)
{
    // The header must be at least the 40-byte form; its height sits at offset 8.
    if (info.size() < 40 || le32(info.data()) < 40 || scans == 0) return;
    int32_t height = int32_t(le32(info.data() + 8));
    // Zero holds no rows, and INT32_MIN has no positive counterpart for std::abs.
    if (height == 0 || height == INT32_MIN) return;
    // Decode the rows the record holds as a picture of their own.
    std::vector<uint8_t> part(info.begin(), info.end());
    // The copied header's height is rewritten, little-endian, as the rows this record holds, at
    // most the full height, with its sign kept so the row order stays the same.
    int32_t rows = int32_t(std::min<uint32_t>(scans, uint32_t(std::abs(height))));
    int32_t stored = height > 0 ? rows : -rows;
    for (int i = 0; i < 4; ++i) part[8 + i] = uint8_t(uint32_t(stored) >> (8 * i));
    Image image;
    bool bottomUp = false;
    if (!decodeDib(part, bits, usage, image, bottomUp)) return;

    double w = source.width(), h = source.height();
    // r0..r1 is where the requested source rows overlap the band of scans
    // firstScan..firstScan+rows.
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
        // With the same numbers, a top-down DIB takes image rows 0..20 and places them at
        // dest.y+10.
        double top = r0 - firstScan;
        from = {source.left, top, source.left + w, top + (r1 - r0)};
        double y = dest.y + (r0 - source.top);
        to = {dest.x, y, dest.x + w, y + (r1 - r0)};
    }
    // Source and target are the same size in logical units, and the copy is always SRCCOPY.
    drawBitmap(image, from, to, SRCCOPY);
}

void DeviceContext::patBlt(RectF dest, uint32_t rop)
{
    PointF a = toDevice_.map({dest.left, dest.top});
    PointF b = toDevice_.map({dest.right, dest.bottom});
    patBltDevice({a.x, a.y, b.x, b.y}, uint8_t(rop >> 16));
}

void DeviceContext::patBltDevice(RectF target, uint8_t code)
{
    // Normalizing lets reversed corners still fill; the fill uses the current brush with its mix
    // taken from the raster code, and no pen.
    target = normalized(target);
    const Path path = rectPath(target);
    Brush brush = deviceBrush(state.brush);
    brush.mix = mixOf(code);
    canvas().drawPath(path, noPen(), brush, FillRule::Winding);
}

}  // namespace formats::detail
