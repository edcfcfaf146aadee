/*
 * Loads a bitmap, glyph, icon or metafile file and renders any part of it at a zoom, never
 * building more than kMostPixels at once. LoadFromFile fills a fresh Data and swaps it in at the
 * end; Render, GlyphImage and GlyphImages then read it. Small bitmaps and icon strips are held
 * whole in Data::whole and cut by sample(). A larger bitmap is decoded again through TileSink for
 * each tile, keeping only the source rows and columns the tile samples, and the last tile is
 * cached in lastTile. Metafiles are parsed once and played into each tile.
 */
#include "vcl/FullSizePicture.h"

#include "formats/bitmap/Bitmap.h"
#include "formats/metafile/Metafile.h"
#include "vcl/MetafileCanvas.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>
#include <new>
#include <optional>

namespace vcl {

namespace {

using formats::ShrinkSink;

// What a tile of a bitmap is: the part `window` of the picture zoomed to
// `zoomed`, of which `tile` is kept; and source pixels kept besides.
struct TileRequest {
    // The source rectangle mapped onto the whole of `zoomed`; begin clips it to the picture.
    QRect window;
    QSize zoomed;
    // In zoomed pixels; begin clips it to the zoomed picture, so a tile past its edge keeps only
    // the overlap.
    QRect tile;
    // Source pixels wanted besides the tile, read back with pixel(); points outside the picture
    // are dropped in begin. GlyphImage uses one for its key colour.
    std::vector<QPoint> extra;
};

// The pixel of the window that zoomed pixel i of `zoomed` takes: the one
// nearest its centre, as a cell's shrunk picture takes them.
int sourceOf(int i, int zoomed, int windowStart, int windowLength)
{
    // ShrinkSink::sourceOf works within a window of `windowLength` pixels; adding `windowStart`
    // turns its answer into a picture coordinate.
    return windowStart + ShrinkSink::sourceOf(i, zoomed, windowLength);
}

// Decodes a tile: only the source rows and columns it samples are kept, in
// a compact grid no larger than the tile, so that a picture of any size costs
// the tile and one row.
class TileSink : public formats::RowSink {
public:
    using Choose = std::function<TileRequest(int width, int height)>;
    // The callback is asked once, from begin, when the picture's size is known, so a request may
    // depend on that size.
    explicit TileSink(Choose choose) : choose_(std::move(choose)) {}

    bool begin(int width, int height, bool hasAlpha) override
    {
        width_ = width;
        height_ = height;
        alpha_ = hasAlpha;
        // An empty picture leaves every list empty: row then gives null for each y and image() is
        // null.
        if (width <= 0 || height <= 0) return true;
        // The request is clipped to the picture and to the zoomed size, so every sampled index
        // stays inside the source.
        request_ = choose_(width, height);
        request_.window &= QRect(0, 0, width, height);
        request_.tile &= QRect(QPoint(0, 0), request_.zoomed);
        // Nothing to sample: as with an empty picture, no rows are kept.
        if (request_.window.isEmpty() || request_.tile.isEmpty()) return true;
        const QRect& w = request_.window;
        const QRect& t = request_.tile;
        // At first one entry per tile row and column, in tile order and possibly repeated: when
        // zooming in, tile rows might sample source rows 0, 0, 1, 1.
        for (int j = 0; j < t.height(); ++j) rows_.push_back(sourceOf(t.top() + j, request_.zoomed.height(), w.top(), w.height()));
        for (int i = 0; i < t.width(); ++i) cols_.push_back(sourceOf(t.left() + i, request_.zoomed.width(), w.left(), w.width()));
        // Copied before the extras are added and the lists sorted; the copies are turned into
        // indices below.
        tileRows_ = rows_;
        tileCols_ = cols_;
        for (const QPoint& p : request_.extra)
            if (p.x() >= 0 && p.y() >= 0 && p.x() < width && p.y() < height) {
                rows_.push_back(p.y());
                cols_.push_back(p.x());
            }
        // Sorted and deduplicated so indexIn can binary-search them; in the example above rows_
        // becomes {0, 1} and tileRows_ becomes {0, 0, 1, 1} after mapping.
        for (auto* v : {&rows_, &cols_}) {
            std::sort(v->begin(), v->end());
            v->erase(std::unique(v->begin(), v->end()), v->end());
        }
        for (int& r : tileRows_) r = indexIn(rows_, r);
        for (int& c : tileCols_) c = indexIn(cols_, c);
        // One cell per kept row and column, so memory follows the tile and extras, not the
        // picture; cells start opaque black, so rows the decoder never delivers stay filled.
        compact_.assign(rows_.size() * cols_.size(), 0xFF000000u);
        // Sampling is needed only when some column is dropped; otherwise cols_ holds every column
        // from 0 to width - 1 and a kept row is decoded straight into compact_.
        sampled_ = int(cols_.size()) < width;
        return true;
    }
    uint32_t* row(int y) override
    {
        // Rows that are not kept get null.
        const int r = indexIn(rows_, y);
        if (r < 0) return nullptr;
        if (!sampled_) return compact_.data() + size_t(r) * cols_.size();
        // When sampling, the decoder writes the full row into scratch_, of the picture's width,
        // and rowDone picks the kept columns out of it.
        scratch_.resize(size_t(width_));
        return scratch_.data();
    }
    void rowDone(int y) override
    {
        // Without sampling the row was already written in place.
        if (!sampled_) return;
        uint32_t* out = compact_.data() + size_t(indexIn(rows_, y)) * cols_.size();
        for (size_t k = 0; k < cols_.size(); ++k) out[k] = scratch_[size_t(cols_[k])];
    }
    bool blankRows(int top, int count) override
    {
        // In 64 bits so top + count cannot overflow int.
        const int64_t end = int64_t(top) + count;
        // Only kept rows in [top, end) are reset to the starting fill; other rows have no storage.
        for (auto it = std::lower_bound(rows_.begin(), rows_.end(), top); it != rows_.end() && *it < end; ++it)
            std::fill_n(compact_.data() + size_t(it - rows_.begin()) * cols_.size(), cols_.size(), 0xFF000000u);
        return true;
    }
    int nextRow(int y) override
    {
        // The next kept row at or after y; height_ means none remains.
        const auto it = std::lower_bound(rows_.begin(), rows_.end(), y);
        return it == rows_.end() ? height_ : *it;
    }
    // Kept columns are offered only when sampling; sampledRow gives the compact row their values
    // belong in.
    const std::vector<int>* columns() const override { return sampled_ ? &cols_ : nullptr; }
    uint32_t* sampledRow(int y) override
    {
        const int r = indexIn(rows_, y);
        return r < 0 ? nullptr : compact_.data() + size_t(r) * cols_.size();
    }
    // A decoder of whole pictures (JPEG and PNG bits) may make the picture at
    // about the zoom, and never larger than a screen's worth.
    formats::PictureSize reducedSize() const override
    {
        // Example: a 40000 x 30000 picture whose window is all of it, zoomed to 4000 x 3000, gives
        // 4000 x 3000; that is more than kMostPixels (8388608), so both sides shrink by about
        // 0.836 to 3344 x 2508.
        if (width_ <= 0 || height_ <= 0 || request_.window.isEmpty()) return {};
        const double zx = double(request_.zoomed.width()) / request_.window.width();
        const double zy = double(request_.zoomed.height()) / request_.window.height();
        double w = std::min<double>(width_, std::ceil(width_ * zx)), h = std::min<double>(height_, std::ceil(height_ * zy));
        if (w * h > double(FullSizePicture::kMostPixels)) {
            const double s = std::sqrt(double(FullSizePicture::kMostPixels) / (w * h));
            w = std::max(1.0, std::floor(w * s));
            h = std::max(1.0, std::floor(h * s));
        }
        // Empty when neither side would shrink.
        if (int(w) == width_ && int(h) == height_) return {};
        return {int(w), int(h)};
    }

    QSize size() const { return {width_, height_}; }
    // The tile; null when the picture or the tile is empty.
    QImage image() const
    {
        if (tileRows_.empty() || tileCols_.empty()) return QImage();
        // Each tile pixel is looked up through tileRows_ and tileCols_ in the compact grid; the
        // format carries alpha only when the picture has it.
        QImage out(int(tileCols_.size()), int(tileRows_.size()), alpha_ ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        // A null QImage means its allocation failed; that is raised as bad_alloc rather than
        // returned as an empty tile.
        if (out.isNull()) throw std::bad_alloc();
        for (int j = 0; j < out.height(); ++j) {
            const uint32_t* from = compact_.data() + size_t(tileRows_[size_t(j)]) * cols_.size();
            auto* to = reinterpret_cast<QRgb*>(out.scanLine(j));
            for (int i = 0; i < out.width(); ++i) to[i] = from[tileCols_[size_t(i)]];
        }
        return out;
    }
    // A source pixel asked for as extra.
    QRgb pixel(QPoint p) const
    {
        const int r = indexIn(rows_, p.y()), c = indexIn(cols_, p.x());
        // 0 for a point that was not kept, such as an extra outside the picture.
        return r < 0 || c < 0 ? 0 : compact_[size_t(r) * cols_.size() + size_t(c)];
    }

private:
    // Position of `value` in a sorted vector, or -1 when absent.
    static int indexIn(const std::vector<int>& v, int value)
    {
        const auto it = std::lower_bound(v.begin(), v.end(), value);
        return it != v.end() && *it == value ? int(it - v.begin()) : -1;
    }

    Choose choose_;
    TileRequest request_;
    int width_ = 0, height_ = 0;
    bool alpha_ = false;
    bool sampled_ = false;
    std::vector<int> rows_, cols_;          // distinct source rows and columns kept, rising
    std::vector<int> tileRows_, tileCols_;  // for each tile row and column, its place among them
    // The kept pixels, row-major: one row of cols_.size() for each entry of rows_.
    std::vector<uint32_t> compact_;
    // One full source row, used only when sampling.
    std::vector<uint32_t> scratch_;
};

// The same sampling from a picture held whole.
QImage sample(const QImage& source, const QRect& window, QSize zoomed, const QRect& tile)
{
    if (tile.isEmpty() || window.isEmpty()) return QImage();
    // A window and zoom equal to the picture's own make a plain copy of the tile.
    if (window == source.rect() && zoomed == source.size()) return source.copy(tile);
    QImage out(tile.size(), source.format());
    if (out.isNull()) throw std::bad_alloc();
    // Source columns are worked out once and reused for every row.
    std::vector<int> cols(size_t(tile.width()));
    for (int i = 0; i < tile.width(); ++i) cols[size_t(i)] = sourceOf(tile.left() + i, zoomed.width(), window.left(), window.width());
    for (int j = 0; j < tile.height(); ++j) {
        const int y = sourceOf(tile.top() + j, zoomed.height(), window.top(), window.height());
        const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(out.scanLine(j));
        for (int i = 0; i < tile.width(); ++i) to[i] = from[cols[size_t(i)]];
    }
    return out;
}

QSize zoomedSize(QSize own, double zoom)
{
    // Each side is rounded and kept at least 1, so a 3-pixel side at zoom 0.1 is 1 pixel, not 0;
    // an empty size stays 0 x 0.
    if (own.isEmpty()) return {0, 0};
    return {std::max(1, int(std::lround(own.width() * zoom))), std::max(1, int(std::lround(own.height() * zoom)))};
}

// Every pixel of the key colour transparent, as a button shows its glyph.
QImage keyedOut(QImage image, QRgb key)
{
    // Converted first so there is alpha to clear; only RGB is compared, so the key matches
    // whatever its alpha.
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF)) line[x] = 0;
    }
    return image;
}

// Pixels left between images in the icon strip.
constexpr int kIconGap = 8;
// An icon's images are drawn no larger than the largest its directory can
// state, as a cell decodes them.
constexpr int kLargestIconSide = 256;

QImage decodePngIconImage(std::span<const uint8_t> png)
{
    // Wraps the bytes without copying; `png` stays alive until read() returns within this call.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(png.data()), qsizetype(png.size()));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return QImage();
    QImageReader reader(&buffer, "png");
    const QSize size = reader.size();
    // The header's size is read before decoding; an unreadable or empty one gives a null image,
    // which the caller skips.
    if (!size.isValid() || size.isEmpty()) return QImage();
    if (size.width() > kLargestIconSide || size.height() > kLargestIconSide)
        reader.setScaledSize(size.scaled(kLargestIconSide, kLargestIconSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return reader.read().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

// Everything a loaded picture holds; each load replaces it as a whole.
struct FullSizePicture::Data {
    Kind kind = Bitmap;
    String name;
    QSize size;
    // A bitmap of at most kMostPixels, and an icon's images side by side:
    // held whole. A larger bitmap is decoded again for each tile, and the
    // last one kept.
    QImage whole;
    // Zoom, tile and image of the last tile decoded; mutable because Render, a const method, fills
    // it.
    mutable std::optional<std::tuple<double, QRect, QImage>> lastTile;
    std::optional<formats::Metafile> metafile;
    std::vector<formats::IconEntry> iconImages;

    // Decodes the file afresh for one request; `key`, when given, receives the first extra pixel's
    // colour, 0 if it lay outside the picture.
    QImage decode(const TileRequest& request, QRgb* key = nullptr) const
    {
        // The request ignores the size found: begin clips it to that size.
        TileSink sink([&](int, int) { return request; });
        DecodeBitmapFile(name, sink);
        if (key && !request.extra.empty()) *key = sink.pixel(request.extra.front());
        return sink.image();
    }
};

FullSizePicture::FullSizePicture() : d_(std::make_unique<Data>()) {}
FullSizePicture::~FullSizePicture() = default;

FullSizePicture::Kind FullSizePicture::kind() const { return d_->kind; }
QSize FullSizePicture::Size() const { return d_->size; }
const std::vector<formats::IconEntry>& FullSizePicture::IconImages() const { return d_->iconImages; }

void FullSizePicture::LoadFromFile(const String& name, bool glyph)
{
    // Everything is built in a new Data and moved into d_ only at the end of each branch, so a
    // load that throws leaves the previous picture in place.
    auto d = std::make_unique<Data>();
    d->name = name;
    // The extension without its dot, compared lower-case; `ext` keeps its own case for the error
    // message.
    const String ext = ExtractFileExt(name).mid(1);
    const String kind = ext.toLower();
    if (glyph || kind == QLatin1String("bmp")) {
        d->kind = glyph ? Glyph : Bitmap;
        // One pass: a picture small enough is kept whole; of a larger one the
        // header gives the size and the pass makes the picture shrunk to fit.
        QImage first;
        const QSize size = [&] {
            // For a picture of at most kMostPixels the whole is asked at its own size, else the
            // whole at the zoom that fits, so `first` is the full picture at one of those sizes.
            TileSink sink([&](int w, int h) {
                const QSize own(w, h);
                const bool whole = int64_t(w) * h <= kMostPixels;
                const QSize zoomed = whole ? own : zoomedSize(own, FitZoomOf(own));
                return TileRequest{QRect(0, 0, w, h), zoomed, QRect(QPoint(0, 0), zoomed), {}};
            });
            const QSize s = DecodeBitmapFile(name, sink);
            first = sink.image();
            return s;
        }();
        d->size = size;
        // Decided from the returned size, as the sink decided it.
        if (int64_t(size.width()) * size.height() <= kMostPixels)
            d->whole = first;
        else if (!first.isNull())
            d->lastTile.emplace(0.0, first.rect(), first);
        d_ = std::move(d);
        // FitZoom reads the size through d_, so it can only be asked once the new Data is in
        // place; Render at that zoom over the same rect then reuses the image.
        if (d_->lastTile) std::get<0>(*d_->lastTile) = FitZoom();
        return;
    }
    if (kind == QLatin1String("ico")) {
        d->kind = Icon;
        const FileBytes bytes = ReadFileBytes(name, formats::kIconHeadBytes, formats::iconFileExtent);
        // What a cell would fail on fails here too, with its message.
        TIcon cell;
        cell.LoadFromBytes(bytes.span());
        // The directory lists every entry, including those whose images cannot be decoded.
        auto entries = formats::listIcon(bytes.span());
        if (!entries) RaiseReaderError(entries.error());
        d->iconImages = entries.value();
        std::vector<QImage> images;
        int width = 0, height = 0;
        for (size_t i = 0; i < d->iconImages.size(); ++i) {
            // Each image is decoded at the cell's standard size; PNG-stored ones come back as
            // bytes and go through decodePngIconImage.
            auto picture = formats::decodeIconImage(bytes.span(), i, TIcon::kStandardSize);
            if (!picture) continue;  // shown by its entry in the list alone
            QImage image = picture.value().png.empty() ? ToQImage(std::move(picture.value().image)).convertToFormat(QImage::Format_ARGB32)
                                                       : decodePngIconImage(picture.value().png);
            if (image.isNull()) continue;
            // Width grows by the image plus a gap before every image but the first: images 16 and
            // 32 wide give 16 + 8 + 32 = 56.
            const int w = width + (images.empty() ? 0 : kIconGap) + image.width();
            const int h = std::max(height, image.height());
            // Side by side as far as a screen's worth holds them.
            if (w > kLongestSide || int64_t(w) * h > kMostPixels) break;
            // The first image that would pass the bounds ends the strip; later ones are left out
            // even if smaller.
            width = w;
            height = h;
            images.push_back(std::move(image));
        }
        // At least 1 x 1 so the strip can be allocated with no images; such a strip is discarded
        // below.
        QImage strip(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32);
        if (strip.isNull()) throw std::bad_alloc();
        strip.fill(Qt::transparent);
        {
            QPainter p(&strip);
            // Source mode copies each image's pixels, alpha included, instead of blending them
            // over the transparent fill.
            p.setCompositionMode(QPainter::CompositionMode_Source);
            int x = 0;
            for (const QImage& image : images) {
                p.drawImage(x, 0, image);
                x += image.width() + kIconGap;
            }
        }
        // With no decodable image the size is invalid and the picture null, so Render gives null
        // tiles.
        d->size = images.empty() ? QSize() : strip.size();
        d->whole = images.empty() ? QImage() : strip;
        d_ = std::move(d);
        return;
    }
    if (kind == QLatin1String("wmf") || kind == QLatin1String("emf")) {
        const FileBytes bytes = ReadFileBytes(name);
        auto parsed = formats::parseMetafile(bytes.span());
        if (!parsed) RaiseReaderError(parsed.error());
        d->metafile = std::move(parsed).value();
        d->kind = d->metafile->enhanced() ? EnhancedMetafile : Metafile;
        // Sign dropped: the metafile's width and height may be negative.
        d->size = QSize(std::abs(d->metafile->width()), std::abs(d->metafile->height()));
        d_ = std::move(d);
        return;
    }
    throw EInvalidGraphic(FormatMessage("Unbekannte Bilddateierweiterung (.%s)", ext));
}

QSizeF FullSizePicture::FrameMillimetres() const
{
    // Zero size for anything but a metafile.
    if (!d_->metafile) return {};
    const formats::MetafileHeader& h = d_->metafile->header();
    const double w = std::abs(double(h.right) - h.left), hh = std::abs(double(h.bottom) - h.top);
    // An enhanced metafile's bounds are taken as hundredths of a millimetre; a placeable WMF's as
    // `inch` units per inch, 96 when the header gives none, so 1440 units at 1440 an inch are 25.4
    // mm.
    if (d_->metafile->enhanced()) return {w / 100, hh / 100};
    const double inch = h.inch > 0 ? h.inch : 96;
    return {w * 25.4 / inch, hh * 25.4 / inch};
}

double FullSizePicture::FitZoomOf(QSize s, QSize box)
{
    // An empty picture needs no shrinking.
    if (s.isEmpty()) return 1;
    const double w = s.width(), h = s.height();
    // First the longest side is held to kLongestSide, then the area to kMostPixels, then the box.
    // Example: 40000 x 30000 gives 0.4096, still about 201 million pixels, so zoom becomes
    // sqrt(8388608 / 1.2e9), about 0.0836, making 3344 x 2508.
    double zoom = std::min(1.0, kLongestSide / std::max(w, h));
    if (w * h * zoom * zoom > double(kMostPixels)) zoom = std::sqrt(double(kMostPixels) / (w * h));
    if (box.isValid() && !box.isEmpty()) zoom = std::min({zoom, box.width() / w, box.height() / h});
    // Rounded to whole pixels, the zoomed picture may not pass the bounds either.
    auto fits = [&](double z) {
        const QSize zs = zoomedSize(s, z);
        return int64_t(zs.width()) * zs.height() <= kMostPixels && zs.width() <= kLongestSide && zs.height() <= kLongestSide &&
               (!box.isValid() || box.isEmpty() || (zs.width() <= std::max(1, box.width()) && zs.height() <= std::max(1, box.height())));
    };
    while (!fits(zoom) && zoom > 1e-9) zoom *= 0.999;
    return zoom;
}

double FullSizePicture::MostZoom() const
{
    const QSize s = d_->size;
    if (s.isEmpty()) return 1;
    // Example: a 4000-pixel longest side allows 32768 / 4000 = 8.192; a 1000-pixel one is held to
    // kMostZoom, 16. Never below FitZoom, so a picture already shrunk to fit can still be shown at
    // that zoom.
    return std::max(FitZoom(), std::min(kMostZoom, double(kLongestZoomedSide) / std::max(s.width(), s.height())));
}

QSize FullSizePicture::ZoomedSize(double zoom) const { return zoomedSize(d_->size, zoom); }

QImage FullSizePicture::Render(double zoom, QRect tile) const
{
    const Data& d = *d_;
    // Clamped first, so the cache key and the zoomed size use the zoom actually drawn.
    zoom = std::min(zoom, MostZoom());
    const QSize zoomed = ZoomedSize(zoom);
    tile &= QRect(QPoint(0, 0), zoomed);
    if (tile.isEmpty()) return QImage();
    // Cut so that, for instance, a tile 16384 wide is at most 512 high (8388608 / 16384), holding
    // it to kMostPixels.
    tile.setWidth(std::min(tile.width(), kLongestSide));
    tile.setHeight(int(std::min<int64_t>({tile.height(), kLongestSide, kMostPixels / tile.width()})));
    const QRect all(QPoint(0, 0), d.size);
    switch (d.kind) {
    case Glyph:
    case Bitmap: {
        // A bitmap held whole is sampled in memory; otherwise a repeat of the same zoom and tile
        // reuses lastTile, and any other request decodes the file again for that tile only.
        if (!d.whole.isNull()) return sample(d.whole, all, zoomed, tile);
        if (d.lastTile && std::get<0>(*d.lastTile) == zoom && std::get<1>(*d.lastTile) == tile) return std::get<2>(*d.lastTile);
        QImage image = d.decode({all, zoomed, tile, {}});
        d.lastTile.emplace(zoom, tile, image);
        return image;
    }
    case Icon: return sample(d.whole, all, zoomed, tile);
    case Metafile:
    case EnhancedMetafile: {
        // Premultiplied for painting; converted to plain ARGB32 on return, like the other kinds.
        QImage out(tile.size(), QImage::Format_ARGB32_Premultiplied);
        if (out.isNull()) throw std::bad_alloc();
        out.fill(Qt::transparent);
        {
            QPainter p(&out);
            p.setClipRect(out.rect());
            // The whole zoomed picture is drawn shifted by the tile's top-left, so the tile's part
            // lands at the image origin and the clip drops the rest.
            drawMetafile(p, *d.metafile, QRect(-tile.left(), -tile.top(), zoomed.width(), zoomed.height()));
        }
        return out.convertToFormat(QImage::Format_ARGB32);
    }
    }
    return QImage();
}

QImage FullSizePicture::GlyphImage(int index, int count, double zoom) const
{
    const Data& d = *d_;
    // Each image is an equal slice of the width: a 64 x 16 glyph with count 4 gives slices 16
    // wide, image 2 spanning x 32 to 47, with its key pixel at (32, 15).
    const int w = count > 0 ? d.size.width() / count : 0;
    if (w <= 0 || d.size.height() <= 0 || index < 0 || index >= count) return QImage();
    const QRect window(index * w, 0, w, d.size.height());
    const QPoint key(index * w, d.size.height() - 1);
    const QSize zoomed = zoomedSize(window.size(), zoom);
    QRect tile(QPoint(0, 0), zoomed);
    // The same cuts Render applies to a tile.
    tile.setWidth(std::min(tile.width(), kLongestSide));
    tile.setHeight(int(std::min<int64_t>({tile.height(), kLongestSide, kMostPixels / tile.width()})));
    // Held whole, the key colour is read straight from the picture; otherwise it is decoded along
    // with the tile as an extra pixel.
    if (!d.whole.isNull()) return keyedOut(sample(d.whole, window, zoomed, tile), d.whole.pixel(key));
    QRgb keyColour = 0;
    const QImage image = d.decode({window, zoomed, tile, {key}}, &keyColour);
    return keyedOut(image, keyColour);
}

std::vector<QImage> FullSizePicture::GlyphImages(int count) const
{
    std::vector<QImage> images;
    const int w = count > 0 ? d_->size.width() / count : 0;
    // Only a glyph held whole gives images, each at zoom 1, and only when each slice and the
    // height are within kLargestGlyphImage; otherwise the list is empty.
    if (d_->whole.isNull() || w <= 0 || w > kLargestGlyphImage || d_->size.height() > kLargestGlyphImage) return images;
    for (int i = 0; i < count; ++i) images.push_back(GlyphImage(i, count, 1));
    return images;
}

}  // namespace vcl
