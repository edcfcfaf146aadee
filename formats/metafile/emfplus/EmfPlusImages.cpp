// The images of EMF+ records: bitmaps in their pixel formats or a format the
// canvas reads, drawn into a rectangle or parallelogram, and metafiles drawn
// as pictures inside the file.
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "formats/metafile/emfplus/EmfPlusData.h"
#include "formats/metafile/gdi/Region.h"

namespace formats::detail {

using namespace emfplus;

namespace {

// A metafile drawn as a picture: its drawing lands only where the picture
// is shown, within what the outer file's clip lets through.
class ClippedCanvas : public Canvas {
public:
    // The shown region becomes the inner canvas's clip at once, so drawing before any setClip is
    // still confined to it.
    ClippedCanvas(Canvas& inner, Region shown, size_t maxRects) : inner_(inner), shown_(std::move(shown)), maxRects_(maxRects)
    {
        inner_.setClip(&shown_);
    }
    void setClip(const Region* clip) override
    {
        // A clip from the nested file is intersected with the shown region; with no clip, or when
        // the intersection needs more rectangles than allowed, the shown region alone is used.
        std::optional<Region> both = clip ? Region::combine(*clip, shown_, Region::Op::And, maxRects_) : std::nullopt;
        inner_.setClip(both ? &*both : &shown_);
    }
    void drawPath(const Path& path, const Pen& pen, const Brush& brush, FillRule rule) override
    {
        // Every drawing call passes straight through; the confinement comes only from the clips
        // set above.
        inner_.drawPath(path, pen, brush, rule);
    }
    double drawText(const TextRun& run, const Font& font) override { return inner_.drawText(run, font); }
    bool drawGlyphs(const TextRun& run, const Font& font) override { return inner_.drawGlyphs(run, font); }
    void drawImage(const Image& image, const RectF& source, const RectF& dest, RasterOp op) override
    {
        inner_.drawImage(image, source, dest, op);
    }
    void drawImageOnto(const Image& image, const RectF& source, const std::array<PointF, 3>& corners,
                       RasterOp op) override
    {
        inner_.drawImageOnto(image, source, corners, op);
    }
    bool floodFill(PointF seed, uint32_t color, Flood mode, const Brush& brush) override
    {
        return inner_.floodFill(seed, color, mode, brush);
    }
    double measureText(const std::u16string& text, const Font& font) override { return inner_.measureText(text, font); }
    void setAntialiasing(bool on) override { inner_.setAntialiasing(on); }
    bool decodeImage(std::span<const uint8_t> data, uint64_t maxPixels, Image& out) override
    {
        return inner_.decodeImage(data, maxPixels, out);
    }

private:
    Canvas& inner_;
    // The inner canvas is handed the address of this copy, so once this object is gone the
    // device's clip must be applied again, as drawMetafile does right after its block.
    Region shown_;
    size_t maxRects_;
};

// The parallelogram of three corners: upper left, upper right, lower left.
Path parallelogram(PointF p0, PointF p1, PointF p2)
{
    Path frame;
    frame.moveTo(p0);
    frame.lineTo(p1);
    // The fourth corner completes the parallelogram: p1 + p2 − p0, e.g. (0,0), (10,0), (0,5) give
    // (10,5).
    frame.lineTo({p1.x + p2.x - p0.x, p1.y + p2.y - p0.y});
    frame.lineTo(p2);
    frame.close();
    return frame;
}

// A picture's colours through a colour matrix: the row vector of red, green,
// blue, alpha (0 to 1) and 1 times the matrix, five rows of five.
std::shared_ptr<const Image> colorMatrixed(const Image& picture, const std::array<double, 25>& m)
{
    auto out = std::make_shared<Image>(makeImage(picture.width, picture.height));
    bool alpha = false;
    const size_t n = size_t(picture.width) * size_t(picture.height);
    for (size_t k = 0; k < n; ++k) {
        const uint32_t c = picture.pixels[k];
        // Pixels are 32-bit ARGB with alpha in the top byte, each channel scaled to 0..1 and
        // followed by a constant 1.
        const double in[5] = {((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                              (c >> 24) / 255.0, 1};
        uint32_t v[4];
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            // Output channel j is column j of the matrix; the fifth row, times the constant 1,
            // adds a fixed offset.
            for (int i = 0; i < 5; ++i) sum += in[i] * m[size_t(i * 5 + j)];
            // Results outside 0..1 are clamped before rounding to 0..255.
            v[j] = uint32_t(std::lround(std::clamp(sum, 0.0, 1.0) * 255));
        }
        out->pixels[k] = v[3] << 24 | v[0] << 16 | v[1] << 8 | v[2];
        // The image is marked as having alpha only if some result is not fully opaque.
        alpha = alpha || v[3] != 255;
    }
    out->hasAlpha = alpha;
    return out;
}

// How many metafiles are being drawn inside others on this thread.
thread_local int tNesting = 0;
// drawMetafile refuses once two nested plays are running on the thread.
constexpr int kMaxNesting = 2;

}  // namespace

Outcome EmfPlusPlayer::image(uint32_t id, std::shared_ptr<const Image>& out)
{
    // An id with no image object is broken.
    if (!find(id, ObjectTypeImage)) return Outcome::Broken;
    Object& o = objects_[id];
    // Decoded once; the picture and its outcome are cached, so a failure is not retried.
    if (!o.imageTried) {
        o.imageTried = true;
        o.imageRead = decodeImage(o.data, 0, o.image);
    }
    out = o.image;
    return o.imageRead;
}

// A bitmap in one of the pixel formats below, or compressed in a format the
// canvas reads. A metafile is not a picture of pixels here.
Outcome EmfPlusPlayer::decodeImage(std::span<const uint8_t> bytes, int depth, std::shared_ptr<const Image>& picture)
{
    Data d{bytes};
    if (!d.has(0, 8)) return Outcome::Broken;
    // Metafile images are not decoded into pixels, and a depth beyond 1 is not played.
    if (d.u32(4) == ImageDataTypeMetafile || depth > 1) return Outcome::NotPlayed;
    // The bitmap header fills 28 bytes: width, height, stride, pixel format and data kind from
    // byte 8.
    if (d.u32(4) != ImageDataTypeBitmap || !d.has(0, 28)) return Outcome::Broken;
    int32_t width = d.i32(8), height = d.i32(12), stride = d.i32(16);
    uint32_t format = d.u32(20), kind = d.u32(24);
    auto out = std::make_shared<Image>();
    if (kind == BitmapDataTypeCompressed) {  // read by the canvas
        // The canvas decodes compressed data up to 64 Mi pixels, and the decoded size is then
        // charged to the device's pixel allowance.
        if (!dc_.canvas().decodeImage(d.from(28), 64u << 20, *out) || !dc_.takePixels(uint64_t(out->width) * out->height))
            return Outcome::NotPlayed;
        picture = std::move(out);
        return Outcome::Played;
    }
    if (width <= 0 || height <= 0 || stride <= 0) return Outcome::Broken;
    // The pixel count is charged before any rows are read.
    if (!dc_.takePixels(uint64_t(width) * uint64_t(height))) return Outcome::NotPlayed;
    int bits = bitsPerPixel(format);
    size_t at = 28;
    std::vector<uint32_t> palette;
    // The palette starts with two 4-byte fields, the second its entry count, at most 256.
    if (format & kPixelFormatIndexed) {  // a palette first
        if (!d.has(at, 8)) return Outcome::Broken;
        uint64_t n = d.u32(at + 4);
        if (n > 256 || !d.has(at + 8, n * 4)) return Outcome::Broken;
        for (uint64_t k = 0; k < n; ++k) palette.push_back(d.u32(at + 8 + 4 * k));
        at += 8 + n * 4;
    }
    // A row must hold width × bits: 10 pixels at 24 bits need a stride of at least 30 bytes, and
    // every row must be present.
    if (uint64_t(stride) * 8 < uint64_t(width) * bits || !d.has(at, uint64_t(stride) * uint64_t(height)))
        return Outcome::Broken;
    *out = makeImage(width, height);
    // Palette entries carry their own alpha, so any paletted image counts as having alpha.
    out->hasAlpha = format == PixelFormat32bppARGB || format == PixelFormat32bppPARGB || format == PixelFormat16bppARGB1555 ||
                    !palette.empty();
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = d.b.data() + at + size_t(y) * size_t(stride);
        uint32_t* px = &out->pixels[size_t(y) * size_t(width)];
        for (int x = 0; x < width; ++x) {
            uint32_t c = 0xFF000000;
            switch (format) {
            // 24-bit pixels are stored blue, green, red.
            case PixelFormat24bppRGB: c = 0xFF000000 | row[3 * x + 2] << 16 | row[3 * x + 1] << 8 | row[3 * x]; break;
            // The top byte of 32bppRGB is ignored and the pixel made opaque.
            case PixelFormat32bppRGB: c = 0xFF000000 | (le32(row + 4 * x) & 0xFFFFFF); break;
            case PixelFormat32bppARGB: c = le32(row + 4 * x); break;
            case PixelFormat32bppPARGB: {
                uint32_t v = le32(row + 4 * x), a = v >> 24;
                // Premultiplied channels are divided by alpha: 0x80402000 gives a = 128 and red
                // 64·255/128 = 127; alpha 0 gives transparent black.
                auto un = [&](int shift) { return a ? std::min<uint32_t>(255, ((v >> shift) & 0xFF) * 255 / a) : 0; };
                c = a << 24 | un(16) << 16 | un(8) << 8 | un(0);
                break;
            }
            case PixelFormat16bppRGB555:
            case PixelFormat16bppARGB1555: {
                uint32_t v = le16(row + 2 * x);
                // In ARGB1555 the top bit is the only alpha: clear means fully transparent.
                c = ((format == PixelFormat16bppARGB1555 && !(v & 0x8000)) ? 0 : 0xFF000000) | rgbOf555(uint16_t(v));
                break;
            }
            case PixelFormat16bppGrayScale: {
                // The 16-bit grey is rounded to 8 bits: 65535 gives 255 and 32768 gives 128.
                const uint32_t v = (le16(row + 2 * x) * 255u + 32767u) / 65535u;
                c = 0xFF000000 | v << 16 | v << 8 | v;
                break;
            }
            case PixelFormat16bppRGB565: {
                uint32_t v = le16(row + 2 * x);
                // The 5-bit channels are shifted up by 3 and the 6-bit green by 2, so 0xFFFF gives
                // opaque 0xF8FCF8.
                c = 0xFF000000 | (((v >> 11) & 31) << 3) << 16 | (((v >> 5) & 63) << 2) << 8 | ((v & 31) << 3);
                break;
            }
            default:
                if (!palette.empty() && (bits == 1 || bits == 4 || bits == 8)) {
                    size_t bit = size_t(x) * size_t(bits);
                    // Indexed pixels are packed from the high bit down: at 4 bits, x = 1 is the
                    // low nibble of byte 0. An index past the palette gives transparent black.
                    uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                    c = index < palette.size() ? palette[index] : 0;
                } else {
                    return Outcome::NotPlayed;  // a pixel format not read here
                }
            }
            px[x] = c;
        }
    }
    picture = std::move(out);
    return Outcome::Played;
}

Outcome EmfPlusPlayer::drawImage(uint16_t flags, std::span<const uint8_t> bytes, bool byPoints)
{
    Data d{bytes};
    // The image attributes id is at 0 and the source rectangle at 8, with the destination from 24.
    if (!d.has(0, 24)) return Outcome::Broken;
    RectF source = d.rectF(8);
    // Upper left, upper right and lower left of the destination.
    PointF corners[3];
    if (byPoints) {
        std::vector<PointF> pts;
        // The destination must be exactly three points, read as compressed or relative per the
        // flags.
        if (!d.has(24, 4) || d.u32(24) != 3 || !points(bytes, 28, 3, flags, pts)) return Outcome::Broken;
        std::copy(pts.begin(), pts.end(), corners);
    } else {
        bool small = flags & kCompressed;
        if (!d.has(24, small ? 8 : 16)) return Outcome::Broken;
        RectF dest = small ? d.rect16(24) : d.rectF(24);
        // A rectangle's corners are its upper left, upper right and lower left, the same order as
        // the points form.
        corners[0] = {dest.left, dest.top};
        corners[1] = {dest.right, dest.top};
        corners[2] = {dest.left, dest.bottom};
    }
    Affine dev = toDevice();
    const PointF p0 = dev.map(corners[0]), p1 = dev.map(corners[1]), p2 = dev.map(corners[2]);
    // An effect before the record is for this image alone; a metafile is drawn without it.
    const auto matrix = std::exchange(colorMatrix_, std::nullopt);
    const Object* object = find(objectId(flags), ObjectTypeImage);
    if (!object) return Outcome::Broken;
    // A metafile image is played as a nested picture instead of being decoded into pixels.
    if (Data{object->data}.has(0, 8) && Data{object->data}.u32(4) == ImageDataTypeMetafile) {
        // Drawn upright in the box of its corners.
        auto nested = metafileImage(objectId(flags));
        return nested ? drawMetafile(*nested, source, {p0.x, p0.y, p1.x, p2.y}) : Outcome::Broken;
    }
    std::shared_ptr<const Image> picture;
    if (Outcome read = image(objectId(flags), picture); read != Outcome::Played) return read;
    const uint64_t pixels = uint64_t(picture->width) * uint64_t(picture->height);
    // Drawing is charged one unit per picture pixel, and the matrix pass as much again.
    if (!spend(pixels)) return Outcome::NotPlayed;
    if (matrix) {
        if (!spend(pixels)) return Outcome::NotPlayed;
        picture = colorMatrixed(*picture, *matrix);
    }
    // With source copy the picture's alpha is forced opaque before drawing.
    if (state_->sourceCopy && picture->hasAlpha) {
        // Copied with its opacity onto a screen that keeps none.
        auto opaque = std::make_shared<Image>(makeImage(picture->width, picture->height));
        const size_t n = size_t(picture->width) * size_t(picture->height);
        for (size_t k = 0; k < n; ++k) opaque->pixels[k] = picture->pixels[k] | 0xFF000000;
        picture = opaque;
    }
    // Image attributes matter where the source reaches beyond the picture.
    const Object* attributes = find(d.u32(0), ObjectTypeImageAttributes);
    // True when the source rectangle lies wholly on the picture, whichever way round its edges are
    // given.
    const bool inside = std::min(source.left, source.right) >= 0 && std::min(source.top, source.bottom) >= 0 &&
                        std::max(source.left, source.right) <= picture->width &&
                        std::max(source.top, source.bottom) <= picture->height;
    // Wrap and clamp modes only come into play when attributes exist and the source leaves the
    // picture.
    if (attributes && !inside) return drawWrapped(picture, source, p0, p1, p2, attributes->data);
    drawBitmap(picture, source, p0, p1, p2);
    return Outcome::Played;
}

void EmfPlusPlayer::drawBitmap(std::shared_ptr<const Image> picture, const RectF& source, PointF p0, PointF p1, PointF p2)
{
    // When p0→p1 is horizontal and p0→p2 vertical the picture is drawn straight into the device
    // box, flipped if the corners run backwards.
    if (p0.y == p1.y && p0.x == p2.x) {
        dc_.drawDeviceImage(*picture, source, {p0.x, p0.y, p1.x, p2.y}, SRCCOPY);
        return;
    }
    // Turned or sheared: the picture's source part fills the parallelogram of
    // its corners, as a pattern drawn once.
    if (source.width() == 0 || source.height() == 0) return;
    // The source is widened to whole pixels and clamped to the picture.
    const int left = int(std::clamp(std::floor(std::min(source.left, source.right)), 0.0, double(picture->width)));
    const int top = int(std::clamp(std::floor(std::min(source.top, source.bottom)), 0.0, double(picture->height)));
    const int right = int(std::clamp(std::ceil(std::max(source.left, source.right)), 0.0, double(picture->width)));
    const int bottom = int(std::clamp(std::ceil(std::max(source.top, source.bottom)), 0.0, double(picture->height)));
    if (left >= right || top >= bottom) return;
    std::shared_ptr<const Image> part = picture;
    // Only a source smaller than the picture is copied out into its own image.
    if (left > 0 || top > 0 || right < picture->width || bottom < picture->height) {
        auto cut = std::make_shared<Image>(makeImage(right - left, bottom - top));
        cut->hasAlpha = picture->hasAlpha;
        for (int y = top; y < bottom; ++y)
            std::copy_n(&picture->pixels[size_t(y) * size_t(picture->width) + size_t(left)], size_t(right - left),
                        &cut->pixels[size_t(y - top) * size_t(right - left)]);
        part = cut;
    }
    Brush b;
    b.style = Brush::Pattern;
    b.pattern = part;
    b.tiled = false;
    // Device displacement per source pixel along each edge: a source 100 wide onto p1 − p0 = (50,
    // 50) gives axisX = (0.5, 0.5).
    b.axisX = {(p1.x - p0.x) / source.width(), (p1.y - p0.y) / source.width()};
    b.axisY = {(p2.x - p0.x) / source.height(), (p2.y - p0.y) / source.height()};
    // Device position of the cut's top-left pixel: a source left of 10.5 cuts from 10, half a
    // pixel back along axisX from p0.
    b.origin = {p0.x + (left - source.left) * b.axisX.x + (top - source.top) * b.axisY.x,
                p0.y + (left - source.left) * b.axisX.y + (top - source.top) * b.axisY.y};
    // A non-finite origin or a flat parallelogram draws nothing.
    if (!std::isfinite(b.origin.x) || !std::isfinite(b.origin.y) || !(std::abs(b.axisX.x * b.axisY.y - b.axisX.y * b.axisY.x) > 1e-12))
        return;
    // The pattern is not tiled, so only the parallelogram shows the picture.
    fillDevice(parallelogram(p0, p1, p2), b, FillRule::Winding);
}

Outcome EmfPlusPlayer::drawWrapped(std::shared_ptr<const Image> picture, const RectF& source, PointF p0, PointF p1,
                                   PointF p2, std::span<const uint8_t> bytes)
{
    Data d{bytes};
    if (!d.has(0, 20)) return Outcome::Broken;
    // Within the attributes: wrap mode at 8, clamp colour at 12 and object clamp at 16.
    const uint32_t wrap = d.u32(8), clampColor = d.u32(12);
    const int32_t objectClamp = d.i32(16);
    // An empty source draws nothing but still counts as played.
    if (source.width() == 0 || source.height() == 0) return Outcome::Played;
    // Source coordinates, the picture's pixels, to device pixels.
    const PointF ax{(p1.x - p0.x) / source.width(), (p1.y - p0.y) / source.width()};
    const PointF ay{(p2.x - p0.x) / source.height(), (p2.y - p0.y) / source.height()};
    // Maps a point in the picture's pixels to the device with the two axes, source.left/top
    // landing on p0.
    auto at = [&](double x, double y) {
        return PointF{p0.x + (x - source.left) * ax.x + (y - source.top) * ay.x,
                      p0.y + (x - source.left) * ax.y + (y - source.top) * ay.y};
    };
    // Infinite scales or a flat mapping draw nothing.
    if (!std::isfinite(ax.x) || !std::isfinite(ax.y) || !std::isfinite(ay.x) || !std::isfinite(ay.y) ||
        !(std::abs(ax.x * ay.y - ax.y * ay.x) > 1e-12))
        return Outcome::Played;
    const double left = std::min(source.left, source.right), right = std::max(source.left, source.right);
    const double top = std::min(source.top, source.bottom), bottom = std::max(source.top, source.bottom);
    const double w = picture->width, h = picture->height;

    // The wrap modes up to TileFlipXY tile; the rest clamp.
    if (wrap <= WrapModeTileFlipXY) {
        // Tiled from the picture's origin, every other tile mirrored by the flips.
        const bool flipX = wrap == WrapModeTileFlipX || wrap == WrapModeTileFlipXY;
        const bool flipY = wrap == WrapModeTileFlipY || wrap == WrapModeTileFlipXY;
        std::shared_ptr<const Image> tile = picture;
        if (flipX || flipY) {
            // A flipped tile is the picture beside its mirror: a 3-wide picture flipped in x makes
            // a 6-wide tile, where x = 4 reads from sx = 6 − 1 − 4 = 1.
            const int tw = picture->width * (flipX ? 2 : 1), th = picture->height * (flipY ? 2 : 1);
            // Counted against the pixels the file's pictures may take, as a decoded picture is.
            const uint64_t pixels = uint64_t(tw) * uint64_t(th);
            if (!spend(pixels) || !dc_.takePixels(pixels)) return Outcome::NotPlayed;
            auto mirrored = std::make_shared<Image>(makeImage(tw, th));
            mirrored->hasAlpha = picture->hasAlpha;
            for (int y = 0; y < th; ++y)
                for (int x = 0; x < tw; ++x) {
                    const int sx = x < picture->width ? x : tw - 1 - x, sy = y < picture->height ? y : th - 1 - y;
                    mirrored->pixels[size_t(y) * size_t(tw) + size_t(x)] = picture->pixel(sx, sy);
                }
            tile = mirrored;
        }
        Brush b;
        b.style = Brush::Pattern;
        b.pattern = tile;
        b.tiled = true;
        // Tiles are anchored at the picture's origin, not at the source's corner.
        b.origin = at(0, 0);
        b.axisX = ax;
        b.axisY = ay;
        // The tiles fill the whole source rectangle as mapped onto the device.
        return fillDevice(parallelogram(at(left, top), at(right, top), at(left, bottom)), b, FillRule::Winding)
                   ? Outcome::Played
                   : Outcome::NotPlayed;
    }

    // Clamped: the picture where the source overlaps it, and beyond it
    // the clamp colour, or the picture's edge stretched out.
    const double il = std::clamp(left, 0.0, w), ir = std::clamp(right, 0.0, w);
    const double it = std::clamp(top, 0.0, h), ib = std::clamp(bottom, 0.0, h);
    const bool overlap = il < ir && it < ib;
    auto draw = [&](const RectF& part, const RectF& onto) {
        drawBitmap(picture, part, at(onto.left, onto.top), at(onto.right, onto.top), at(onto.left, onto.bottom));
    };
    if (objectClamp == BitmapClamp && overlap) {
        // Nine cells: the edge rows and columns beyond the picture, its corners, and the picture.
        const double xs[4] = {left, il, ir, right}, ys[4] = {top, it, ib, bottom};
        // The outer cells stretch the picture's first or last row and column of pixels: a source
        // from −10 to 110 on a 100-wide picture spreads column 0 over −10..0 and column 99 over
        // 100..110.
        const double px[3][2] = {{0, 1}, {il, ir}, {w - 1, w}}, py[3][2] = {{0, 1}, {it, ib}, {h - 1, h}};
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                if (xs[i] < xs[i + 1] && ys[j] < ys[j + 1])
                    draw({px[i][0], py[j][0], px[i][1], py[j][1]}, {xs[i], ys[j], xs[i + 1], ys[j + 1]});
        return Outcome::Played;
    }
    // A fully transparent clamp colour paints nothing.
    if (alphaOf(clampColor) != 0) {
        Path ring = parallelogram(at(left, top), at(right, top), at(left, bottom));
        // With the alternate rule the inner parallelogram cuts a hole, so the colour lands only
        // beyond the picture.
        if (overlap) ring.append(parallelogram(at(il, it), at(ir, it), at(il, ib)));
        Brush b = solid(clampColor);
        // With source copy the clamp colour is drawn opaque.
        if (state_->sourceCopy) b.alpha = 255;
        if (!fillDevice(ring, b, FillRule::Alternate)) return Outcome::NotPlayed;
    }
    // The picture part is drawn at its own source coordinates, inside the frame.
    if (overlap) draw({il, it, ir, ib}, {il, it, ir, ib});
    return Outcome::Played;
}

Outcome EmfPlusPlayer::serializableObject(std::span<const uint8_t> bytes)
{
    Data d{bytes};
    // The object is a 16-byte effect identifier, a 4-byte data size and that many bytes of data.
    if (!d.has(0, 20) || !d.has(20, d.u32(16))) return Outcome::Broken;
    // Cleared first, so any effect object drops a matrix still waiting for its image.
    colorMatrix_.reset();
    // Of the effects, only a colour matrix is drawn; the others are counted.
    if (!std::equal(bytes.begin(), bytes.begin() + 16, std::begin(kColorMatrixEffectGuid)) || d.u32(16) < 100)
        return Outcome::NotPlayed;
    std::array<double, 25> m;
    // Floats in rows of five, as colorMatrixed reads them.
    for (size_t k = 0; k < 25; ++k) m[k] = d.f(20 + 4 * k);
    colorMatrix_ = m;
    return Outcome::Played;
}

std::shared_ptr<const Metafile> EmfPlusPlayer::metafileImage(uint32_t id)
{
    if (!find(id, ObjectTypeImage)) return nullptr;
    Object& o = objects_[id];
    // Parsed once; after a failure the cached pointer stays null.
    if (!o.metafileTried) {
        o.metafileTried = true;
        // Version, image type, then the metafile's type, size and bytes.
        Data d{o.data};
        if (d.has(0, 16) && d.u32(4) == ImageDataTypeMetafile && d.has(16, d.u32(12))) {
            std::span<const uint8_t> bytes = d.b.subspan(16, d.u32(12));
            // WMF data goes through the standard metafile parser, any other type through
            // parseMetafile.
            auto parsed = d.u32(8) == MetafileDataTypeWmf ? parseStandardMetafile(bytes, 1000, 1000) : parseMetafile(bytes);
            if (parsed) o.metafile = std::make_shared<const Metafile>(std::move(parsed).value());
        }
    }
    return o.metafile;
}

Outcome EmfPlusPlayer::drawMetafile(const Metafile& picture, const RectF& source, const RectF& target)
{
    const double width = std::abs(double(picture.width())), height = std::abs(double(picture.height()));
    // The depth limit is checked first, before any size is looked at.
    if (tNesting >= kMaxNesting) return Outcome::NotPlayed;
    if (width == 0 || height == 0 || source.width() == 0 || source.height() == 0) return Outcome::Broken;
    // The source rectangle is in the picture's pixels: the whole picture lands around the target.
    const double sx = target.width() / source.width(), sy = target.height() / source.height();
    // Where the picture's full extent lands: a picture 200 wide, source left 50 and width 100 onto
    // a target at 0 wide 300 gives sx = 3 and whole from −150 to 450.
    const RectF whole{target.left - source.left * sx, target.top - source.top * sy,
                      target.left + (width - source.left) * sx, target.top + (height - source.top) * sy};
    // Whole pixels covered by the target, cut to the device area; nothing to show counts as
    // played.
    const IntRect box = coveringPixels(std::min(target.left, target.right), std::min(target.top, target.bottom),
                                       std::max(target.left, target.right), std::max(target.top, target.bottom))
                            .intersected(dc_.universe());
    if (box.empty()) return Outcome::Played;
    const uint64_t pixels = uint64_t(box.right - box.left) * uint64_t(box.bottom - box.top);
    // Charged 16 per byte of the nested file plus the pixels of its box.
    if (!spend(16 * uint64_t(picture.bytes().size()) + pixels)) return Outcome::NotPlayed;
    // The nested drawing is limited to the box within the current clip; too many rectangles to
    // combine stop the drawing.
    Region shown(box);
    if (dc_.state.clip) {
        auto both = Region::combine(shown, *dc_.state.clip, Region::Op::And, dc_.maxClipRects());
        if (!both) return Outcome::NotPlayed;
        shown = *both;
    }
    if (shown.empty()) return Outcome::Played;
    // The counter goes back down on every way out of this function.
    struct Nesting {
        Nesting() { ++tNesting; }
        ~Nesting() { --tNesting; }
    } nesting;
    {
        // The clipped canvas is scoped so it is gone before the real canvas's state is set again.
        ClippedCanvas canvas(dc_.canvas(), shown, dc_.maxClipRects());
        playMetafile(picture, canvas, whole, dc_.stats());
    }
    // The nested play set the canvas's clip and antialiasing directly, so the device's own are
    // applied again.
    dc_.canvasClipChanged();
    dc_.canvas().setAntialiasing(state_->antialias);
    return Outcome::Played;
}

}  // namespace formats::detail
