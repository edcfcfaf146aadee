/*
 * Loads the cell graphics, bitmaps, icons and metafiles, from files, byte spans or a read-ahead,
 * turning decoder errors into the exceptions a load raises. A bitmap load runs
 * formats::decodeBitmap from a ByteSource (a FileSource reading the file in windows, or a span)
 * into KeepSink, which picks whole, region or shrunk storage once the header's size is known; load
 * then moves the chosen result into the TBitmap. JPEG and PNG bits inside a bitmap go through
 * decodeEmbedded, which checks sizes before decoding. TPicture picks the graphic by extension, and
 * TMetafile caches one rendering for the place it was last drawn.
 */
#include "vcl/Graphics.h"

#include "formats/bitmap/Bitmap.h"
#include "formats/icon/Icon.h"
#include "formats/metafile/Metafile.h"
#include "vcl/MetafileCanvas.h"
#include "vcl/PageReadAhead.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vcl {

void RaiseReaderError(const formats::Error& error)
{
    // Always throws: stream read and load failures map to their own exceptions; every other kind,
    // the three invalid ones included, falls past the switch to EInvalidGraphic.
    const String message = String::fromStdString(error.message());
    switch (error.kind) {
    case formats::ErrorKind::StreamRead: throw EReadError(message);
    case formats::ErrorKind::StreamLoad: throw EStreamError(message);
    case formats::ErrorKind::InvalidBitmap:
    case formats::ErrorKind::InvalidIcon:
    case formats::ErrorKind::InvalidMetafile: break;
    }
    throw EInvalidGraphic(message);
}

QImage ToQImage(formats::Image&& image)
{
    if (image.empty()) return QImage();
    // The pixel buffer is handed to the QImage without copying; the cleanup function deletes it
    // when the last QImage sharing it goes away.
    uint32_t* pixels = image.pixels.release();
    // Rows are taken as width * 4 bytes apart.
    return QImage(reinterpret_cast<uchar*>(pixels), image.width, image.height, image.width * 4,
                  image.hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32,
                  [](void* p) { delete[] static_cast<uint32_t*>(p); }, pixels);
}

// ---- TGraphic ----

void TGraphic::LoadFromFile(const String& name)
{
    // A graphic stating an extent, such as TIcon, passes it with HeadBytes so only the bytes they
    // name are read.
    const FileBytes bytes = Extent() ? ReadFileBytes(name, HeadBytes(), Extent()) : ReadFileBytes(name);
    LoadFromBytes(bytes.span());
}

// ---- TBitmap ----

// Decodes into what the bitmap keeps, chosen once the picture's size is known.
class TBitmap::KeepSink : public formats::RowSink {
public:
    // `keep` is held by reference and must outlive the sink.
    explicit KeepSink(const TBitmapKeep& keep) : keep_(keep) {}

    bool begin(int width, int height, bool hasAlpha) override
    {
        const int64_t pixels = int64_t(width) * height;
        // The same three-way choice keptAs makes, and the two must stay in step: at most
        // kWholePixels, or no keep instruction, is kept whole; else regions when a callback is
        // given; else shrunk to shrinkTo.
        if (pixels <= TBitmapKeep::kWholePixels || (!keep_.regions && keep_.shrinkTo.isEmpty())) {
            chosen_ = &whole;
        } else if (keep_.regions) {
            kept.how = Kept::Parts;
            // The callback gets the real size; its regions are recorded in `kept` for later
            // comparison.
            kept.regions = keep_.regions(width, height);
            std::vector<formats::PixelRect> rects;
            for (const QRect& r : kept.regions) rects.push_back({r.x(), r.y(), r.width(), r.height()});
            regions = std::make_unique<formats::RegionSink>(std::move(rects));
            chosen_ = regions.get();
        } else {
            kept.how = Kept::Shrunk;
            kept.shrunkTo = keep_.shrinkTo;
            shrink = std::make_unique<formats::ShrinkSink>(keep_.shrinkTo.width(), keep_.shrinkTo.height());
            chosen_ = shrink.get();
        }
        // The chosen sink sees the same begin, and every later call is forwarded to it.
        return chosen_->begin(width, height, hasAlpha);
    }
    uint32_t* row(int y) override { return chosen_->row(y); }
    void rowDone(int y) override { chosen_->rowDone(y); }
    bool blankRows(int top, int count) override { return chosen_->blankRows(top, count); }
    int nextRow(int y) override { return chosen_->nextRow(y); }
    const std::vector<int>* columns() const override { return chosen_->columns(); }
    uint32_t* sampledRow(int y) override { return chosen_->sampledRow(y); }
    formats::PictureSize reducedSize() const override { return chosen_->reducedSize(); }

    // Public so load can take whichever result was filled; shrink and regions stay null unless
    // chosen.
    formats::ImageSink whole;
    std::unique_ptr<formats::ShrinkSink> shrink;
    std::unique_ptr<formats::RegionSink> regions;
    Kept kept;

private:
    const TBitmapKeep& keep_;
    formats::RowSink* chosen_ = nullptr;
};

namespace {

// A file read in windows as the decoder asks for its bytes, so that a large
// picture is never in memory whole.
class FileSource : public formats::ByteSource {
public:
    // `wholeFile`: the largest file read whole at its first read; larger
    // ones are read in windows of `window` bytes.
    explicit FileSource(TFileReader& file, uint64_t wholeFile = TBitmap::kWholeFile, size_t window = kWindow)
        : file_(file), wholeFile_(wholeFile), window_(window)
    {
    }
    uint64_t size() const override { return file_.Size(); }
    const uint8_t* read(uint64_t offset, size_t n) override
    {
        // Written as n > size - offset so offset + n cannot overflow; a read past the end gives
        // null.
        if (offset > size() || n > size() - offset) return nullptr;
        // A read inside the buffered window is served without touching the file.
        if (offset >= start_ && offset + n <= start_ + filled_) return buffer_.get() + (offset - start_);
        // A file of a few windows is read whole at once, front to back as the
        // disk likes it, whatever order its rows come in.
        size_t window = size() <= wholeFile_ ? size_t(size()) : std::max(n, window_);
        // The rows of a bottom-up picture come in falling order: then the
        // window ends where this read ends.
        uint64_t start = size() <= wholeFile_ ? 0 : offset;
        // Reading before the buffer means rows are going backwards: with 1 MiB windows, a
        // 4096-byte read at 4 MiB after a window starting at 5 MiB starts the new one at 4 MiB +
        // 4096 - 1 MiB, so the rows that come next are already in it.
        if (offset < start_) start = offset + n > window ? offset + n - window : 0;
        // Clipped to the end of the file.
        const size_t length = size_t(std::min<uint64_t>(window, size() - start));
        if (length > capacity_) {
            // Reallocated only to grow, and without zero-filling since ReadAt overwrites it.
            buffer_ = std::make_unique_for_overwrite<uint8_t[]>(length);
            capacity_ = length;
        }
        start_ = start;
        // ReadAt returns how much it filled; a read still past the filled bytes gives null.
        filled_ = file_.ReadAt(start, buffer_.get(), length);
        return offset + n <= start_ + filled_ ? buffer_.get() + (offset - start_) : nullptr;
    }

private:
    static constexpr size_t kWindow = size_t(1) << 20;
    TFileReader& file_;
    uint64_t wholeFile_;
    size_t window_;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t capacity_ = 0;
    uint64_t start_ = 0;
    size_t filled_ = 0;
};

// Window for worker-thread loads: 256 KiB.
constexpr size_t kWorkerWindow = size_t(256) << 10;

// BI_JPEG and BI_PNG bits, read by Qt's readers. The size their header gives
// is checked before any pixel is decoded; a JPEG whose picture is kept shrunk
// is decoded at about the kept size (its reader scales while decoding), so a
// header of 100000 x 100000 costs no more than what the cell keeps.
bool decodeEmbedded(const formats::EmbeddedPicture& p, formats::Image& out)
{
    // Wraps the bytes without copying; they live in `p` for the whole call.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(p.bytes.data()), qsizetype(p.bytes.size()));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return false;
    QImageReader reader(&buffer, p.compression == formats::kBiPng ? "png" : "jpeg");
    reader.setAutoTransform(false);  // the rows as stored, like every other bitmap
    const QSize size = reader.size();
    // Size from the header alone; nothing is decoded when it is invalid or empty.
    if (!size.isValid() || size.isEmpty()) return false;
    auto pixels = [](QSize s) { return uint64_t(s.width()) * uint64_t(s.height()); };
    QSize decoded = size;
    // Scaled decoding only when a smaller kept size is asked for and the reader can scale.
    if ((p.keepWidth < size.width() || p.keepHeight < size.height()) && p.keepWidth > 0 && p.keepHeight > 0 &&
        reader.supportsOption(QImageIOHandler::ScaledSize)) {
        // Scaling while decoding goes down by powers of two to no less than
        // the kept size, at most to an eighth: that much is held for a moment.
        const QSize kept(std::min(p.keepWidth, size.width()), std::min(p.keepHeight, size.height()));
        // The reader's intermediate picture is what gets checked. Example: a 100000 x 100000 JPEG
        // kept at 1000 x 1000 gives held = max(2000, 12500) = 12500 a side, 156250000 pixels,
        // which must be within maxPixels.
        const QSize held(std::min(size.width(), std::max(2 * kept.width(), (size.width() + 7) / 8)),
                         std::min(size.height(), std::max(2 * kept.height(), (size.height() + 7) / 8)));
        if (pixels(held) > p.maxPixels) return false;
        reader.setScaledSize(kept);
        decoded = kept;
    }
    // Also covers an unscaled decode, at the header's size.
    if (pixels(decoded) > p.maxPixels) return false;
    QImage image = reader.read();
    // Checked again after decoding, since the decoded size can differ from what was asked.
    if (image.isNull() || pixels(image.size()) > p.maxPixels) return false;
    image = image.convertToFormat(QImage::Format_ARGB32);
    // Copied a scanline at a time into a packed buffer of width pixels per row.
    out = formats::makeImage(image.width(), image.height());
    out.hasAlpha = image.hasAlphaChannel();
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(out.pixels.get() + size_t(y) * size_t(image.width()), image.constScanLine(y), size_t(image.width()) * 4);
    return true;
}

}  // namespace

void TBitmap::LoadFromFile(const String& name)
{
    TFileReader file(name);
    FileSource source(file);
    load(source);
}

void TBitmap::LoadFromFile(const String& name, TPageReadAhead& readAhead)
{
    // A read-ahead may hold a finished bitmap, an opened file, or neither for this name.
    TPageReadAhead::Made made = readAhead.Take(name);
    // The finished bitmap is used only if it was kept the way this bitmap's keep asks; otherwise
    // the file is decoded here.
    if (made.bitmap && made.bitmap->keptAs(keep_)) {
        take(*made.bitmap);
        return;
    }
    if (made.file) {
        FileSource source(*made.file);
        load(source);
        return;
    }
    LoadFromFile(name);
}

void TBitmap::LoadFromReader(TFileReader& file)
{
    // In small windows, from the page cache the read-ahead filled: a whole
    // file a thread would hold a page's worth of memory at once.
    FileSource source(file, 0, kWorkerWindow);
    load(source);
}

QSize DecodeBitmapFile(const String& name, formats::RowSink& sink)
{
    TFileReader file(name);
    FileSource source(file);
    // Decodes into the caller's sink; the returned size is the picture's own from its header,
    // whatever the sink kept.
    auto decoded = formats::decodeBitmap(source, sink, decodeEmbedded);
    if (!decoded) RaiseReaderError(decoded.error());
    return QSize(decoded.value().width, decoded.value().height);
}

void TBitmap::LoadFromBytes(std::span<const uint8_t> bytes)
{
    formats::SpanSource source(bytes);
    load(source);
}

void TBitmap::load(formats::ByteSource& source)
{
    // keep_ is consulted once the header gives the size.
    KeepSink sink(keep_);
    auto decoded = formats::decodeBitmap(source, sink, decodeEmbedded);
    if (!decoded) RaiseReaderError(decoded.error());
    // Reached only after a successful decode, since RaiseReaderError throws: a failed load leaves
    // the old pixels.
    parts_.clear();
    if (sink.regions) {
        image_ = QImage();
        // parts[i] was decoded for regions[i]; they are paired by index.
        for (size_t i = 0; i < sink.regions->parts.size(); ++i) {
            const formats::PixelRect& r = sink.regions->regions[i];
            parts_.push_back({QRect(r.left, r.top, r.width, r.height), ToQImage(std::move(sink.regions->parts[i]))});
        }
    } else {
        // With no regions, the shrunk image if one was made, else the whole one.
        image_ = ToQImage(std::move(sink.shrink ? sink.shrink->image : sink.whole.image));
    }
    // The picture's own size, even when the kept image is smaller.
    width_ = decoded.value().width;
    height_ = decoded.value().height;
    kept_ = std::move(sink.kept);
    Changed();
}

bool TBitmap::keptAs(const TBitmapKeep& keep) const
{
    const int64_t pixels = int64_t(width_) * height_;
    // Mirrors KeepSink::begin on the stored size, so a bitmap made under one keep is reused only
    // under a keep that would choose the same storage; regions are compared by asking the callback
    // again.
    if (pixels <= TBitmapKeep::kWholePixels || (!keep.regions && keep.shrinkTo.isEmpty())) return kept_.how == Kept::Whole;
    if (keep.regions) return kept_.how == Kept::Parts && keep.regions(width_, height_) == kept_.regions;
    return kept_.how == Kept::Shrunk && keep.shrinkTo == kept_.shrunkTo;
}

void TBitmap::take(TBitmap& made)
{
    image_ = std::move(made.image_);
    parts_ = std::move(made.parts_);
    width_ = made.width_;
    height_ = made.height_;
    kept_ = std::move(made.kept_);
    Changed();
}

QImage TBitmap::Copy(const QRect& r) const
{
    // Whole: copied straight. Otherwise the first part wholly containing r serves it in the part's
    // own coordinates: a part at (100, 200) serves r = (110, 210, 5, 5) as (10, 10, 5, 5). A rect
    // spanning parts gives null.
    if (Whole()) return image_.copy(r);
    for (const Part& part : parts_)
        if (part.rect.contains(r)) return part.pixels.copy(r.translated(-part.rect.topLeft()));
    return QImage();
}

void TBitmap::Assign(const TBitmap& source)
{
    image_ = source.image_;
    width_ = source.width_;
    height_ = source.height_;
    parts_ = source.parts_;
    kept_ = source.kept_;
    Changed();
}

void TBitmap::SetImage(QImage image)
{
    image_ = std::move(image);
    // Size taken from the image; any parts and kept state are dropped.
    width_ = image_.width();
    height_ = image_.height();
    parts_.clear();
    kept_ = {};
    Changed();
}

void TBitmap::SetPixels(int width, int height, const std::vector<uint32_t>& argb)
{
    QImage img(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) img.setPixel(x, y, argb.at(size_t(y) * size_t(width) + size_t(x)));
    SetImage(std::move(img));
}

void TBitmap::Clear()
{
    // Already empty: returns without calling Changed.
    if (Empty() && image_.isNull()) return;
    image_ = QImage();
    width_ = height_ = 0;
    parts_.clear();
    kept_ = {};
    Changed();
}

void TBitmap::StretchDraw(QPainter& p, const QRect& dest) const
{
    if (image_.isNull()) return;
    // Scaled to fill dest; a bitmap kept in parts has a null image_ and draws nothing.
    p.drawImage(dest, image_);
}

// ---- TPicture ----

void TPicture::LoadFromFile(const String& name) { load(name, nullptr); }

void TPicture::LoadFromFile(const String& name, TPageReadAhead& readAhead) { load(name, &readAhead); }

void TPicture::load(const String& name, TPageReadAhead* readAhead)
{
    const String ext = ExtractFileExt(name).mid(1);
    const String kind = ext.toLower();
    std::unique_ptr<TGraphic> graphic;
    // Chosen by the lower-cased extension; anything else raises before any file is read.
    if (kind == QLatin1String("bmp"))
        graphic = std::make_unique<TBitmap>();
    else if (kind == QLatin1String("ico"))
        graphic = std::make_unique<TIcon>();
    else if (kind == QLatin1String("wmf") || kind == QLatin1String("emf"))
        graphic = std::make_unique<TMetafile>();
    else
        throw EInvalidGraphic(FormatMessage("Unbekannte Bilddateierweiterung (.%s)", ext));
    if (auto* bitmap = dynamic_cast<TBitmap*>(graphic.get())) {
        // BitmapKeep gives a value for each .bmp name, the only names reaching this branch.
        bitmap->SetKeep(*BitmapKeep(name));
        if (readAhead)
            bitmap->LoadFromFile(name, *readAhead);
        else
            bitmap->LoadFromFile(name);
    } else {
        graphic->LoadFromFile(name);
    }
    // Replaced only after the load returns, so a failing load keeps the previous graphic.
    graphic_ = std::move(graphic);
    if (OnChange) OnChange(this);
}

std::optional<TBitmapKeep> TPicture::BitmapKeep(const String& name) const
{
    if (ExtractFileExt(name).mid(1).toLower() != QLatin1String("bmp")) return std::nullopt;
    // Only a shrink size; no regions are asked for here.
    return TBitmapKeep{shrinkTo_, {}};
}

void TPicture::Clear()
{
    if (!graphic_) return;
    graphic_.reset();
    if (OnChange) OnChange(this);
}

}  // namespace vcl

// ---- TIcon ----

namespace vcl {

size_t TIcon::HeadBytes() const { return formats::kIconHeadBytes; }
FileExtent TIcon::Extent() const { return formats::iconFileExtent; }

void TIcon::LoadFromBytes(std::span<const uint8_t> bytes)
{
    // The icon's image at the standard size, or PNG bytes when that image is stored as PNG.
    auto decoded = formats::decodeIcon(bytes, kStandardSize);
    if (!decoded) RaiseReaderError(decoded.error());
    formats::IconPicture& icon = decoded.value();
    QImage image;
    if (!icon.png.empty()) {
        image = QImage::fromData(icon.png.data(), int(icon.png.size()), "PNG");
        if (image.isNull()) RaiseReaderError(formats::fail(formats::ErrorKind::InvalidIcon));
    } else {
        image = ToQImage(std::move(icon.image));
    }
    // Also catches a non-PNG image that came back empty.
    if (image.isNull()) RaiseReaderError(formats::fail(formats::ErrorKind::InvalidIcon));
    // Kept as drawn: the standard size, scaled when the best image has another.
    if (image.width() != kStandardSize || image.height() != kStandardSize)
        image = image.scaled(kStandardSize, kStandardSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Premultiplied, the form it is drawn in.
    image_ = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    Changed();
}

void TIcon::StretchDraw(QPainter& p, const QRect& dest) const
{
    if (image_.isNull()) return;
    // Drawn at its stored size at dest's top-left, not stretched to dest.
    p.drawImage(dest.topLeft(), image_);
}

// ---- TMetafile ----

struct TMetafile::Data {
    formats::Metafile metafile;
    bool loaded = false;
    // Played once for the place it is drawn at, not again on every paint:
    // the part of `dest` that can show, at the device's pixel ratio.
    QRect dest, shown;
    // 0 until the first cached draw, so that draw never matches the cache.
    qreal ratio = 0;
    QImage picture;
    bool failed = false;  // could not be drawn there: stays blank
};

TMetafile::TMetafile() : d_(std::make_unique<Data>()) {}
TMetafile::~TMetafile() = default;

int TMetafile::Width() const { return d_->loaded ? std::abs(d_->metafile.width()) : 0; }
int TMetafile::Height() const { return d_->loaded ? std::abs(d_->metafile.height()) : 0; }
bool TMetafile::Empty() const { return !d_->loaded; }
bool TMetafile::Enhanced() const { return d_->loaded && d_->metafile.enhanced(); }

void TMetafile::LoadFromBytes(std::span<const uint8_t> bytes)
{
    auto parsed = formats::parseMetafile(bytes);
    if (!parsed) RaiseReaderError(parsed.error());
    *d_ = Data();
    d_->metafile = std::move(parsed).value();
    d_->loaded = true;
    Changed();
}

void TMetafile::StretchDraw(QPainter& p, const QRect& dest) const
{
    if (!d_->loaded || dest.isEmpty()) return;
    // Larger than a page of cells, or drawn turned or scaled: played straight
    // onto the painter, which needs no second picture of that size.
    constexpr qint64 kMostPixels = 4096 * 4096;
    // Device pixels per logical pixel; 1 when the painter has no device.
    const qreal ratio = p.device() ? p.device()->devicePixelRatio() : 1;
    // The painter's window mapped back through its transform gives the visible area in dest's
    // coordinates; the clip narrows it further.
    QRect area = p.transform().inverted().mapRect(p.window());
    if (p.hasClipping()) area &= p.clipBoundingRect().toAlignedRect();
    const QRect shown = dest & area;
    if (shown.isEmpty()) return;
    // Example for the cached path: at ratio 2, 2048 x 2048 shown needs 2048 * 2048 * 4 = 16777216
    // pixels, exactly kMostPixels, and is cached; one more column plays straight.
    if (p.transform().type() > QTransform::TxTranslate ||
        qint64(shown.width()) * shown.height() * ratio * ratio > kMostPixels) {
        drawMetafile(p, d_->metafile, dest);
        return;
    }
    Data& d = *d_;
    // The cache is keyed on dest, the shown part and the ratio; any change plays the metafile
    // again.
    if (d.dest != dest || d.shown != shown || d.ratio != ratio) {
        d.dest = dest;
        d.shown = shown;
        d.ratio = ratio;
        d.failed = false;
        // Cleared first so an exception below leaves no stale picture.
        d.picture = QImage();
        // Sized in device pixels; setDevicePixelRatio lets drawImage place it at shown's logical
        // size.
        QImage picture(shown.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        try {
            if (picture.isNull()) throw std::bad_alloc();
            picture.setDevicePixelRatio(ratio);
            picture.fill(Qt::transparent);
            QPainter painter(&picture);
            // dest shifted by shown's top-left so the visible part lands at the picture's origin.
            drawMetafile(painter, d.metafile, dest.translated(-shown.topLeft()));
        } catch (...) {
            // Marked failed and rethrown: later paints at the same place draw nothing instead of
            // retrying.
            d.failed = true;
            throw;
        }
        d.picture = std::move(picture);
    }
    if (!d.failed) p.drawImage(shown.topLeft(), d.picture);
}

}  // namespace vcl
