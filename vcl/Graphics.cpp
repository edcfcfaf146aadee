#include "vcl/Graphics.h"

#include "formats/bitmap/Bitmap.h"
#include "formats/icon/Icon.h"
#include "formats/metafile/Metafile.h"
#include "vcl/MetafileCanvas.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vcl {

void RaiseReaderError(const formats::Error& error)
{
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
    uint32_t* pixels = image.pixels.release();
    return QImage(reinterpret_cast<uchar*>(pixels), image.width, image.height, image.width * 4,
                  image.hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32,
                  [](void* p) { delete[] static_cast<uint32_t*>(p); }, pixels);
}

// ---- TGraphic ----

void TGraphic::LoadFromFile(const String& name)
{
    const FileBytes bytes = Extent() ? ReadFileBytes(name, HeadBytes(), Extent()) : ReadFileBytes(name);
    LoadFromBytes(bytes.span());
}

// ---- TBitmap ----

// Decodes into what the bitmap keeps, chosen once the picture's size is known.
class KeepSink : public formats::RowSink {
public:
    explicit KeepSink(const TBitmapKeep& keep) : keep_(keep) {}

    bool begin(int width, int height, bool hasAlpha) override
    {
        begun_ = true;
        width_ = width;
        height_ = height;
        const int64_t pixels = int64_t(width) * height;
        if (pixels <= TBitmapKeep::kWholePixels || (!keep_.regions && keep_.shrinkTo.isEmpty())) {
            chosen_ = &whole;
        } else if (keep_.regions) {
            asked_ = keep_.regions(width, height);
            std::vector<formats::PixelRect> rects;
            for (const QRect& r : asked_) rects.push_back({r.x(), r.y(), r.width(), r.height()});
            regions = std::make_unique<formats::RegionSink>(std::move(rects));
            chosen_ = regions.get();
        } else {
            shrink = std::make_unique<formats::ShrinkSink>(keep_.shrinkTo.width(), keep_.shrinkTo.height());
            shrunkTo_ = keep_.shrinkTo;
            chosen_ = shrink.get();
        }
        return chosen_->begin(width, height, hasAlpha);
    }
    // Whether a sink for `keep` would have kept the same of this picture.
    bool keepsAs(const TBitmapKeep& keep) const
    {
        if (!begun_) return true;  // nothing chosen
        const int64_t pixels = int64_t(width_) * height_;
        if (pixels <= TBitmapKeep::kWholePixels || (!keep.regions && keep.shrinkTo.isEmpty())) return chosen_ == &whole;
        if (keep.regions) return regions && keep.regions(width_, height_) == asked_;
        return shrink && keep.shrinkTo == shrunkTo_;
    }
    uint32_t* row(int y) override { return chosen_->row(y); }
    void rowDone(int y) override { chosen_->rowDone(y); }
    bool blankRows(int top, int count) override { return chosen_->blankRows(top, count); }
    int nextRow(int y) override { return chosen_->nextRow(y); }
    const std::vector<int>* columns() const override { return chosen_->columns(); }
    uint32_t* sampledRow(int y) override { return chosen_->sampledRow(y); }
    formats::PictureSize reducedSize() const override { return chosen_->reducedSize(); }

    formats::ImageSink whole;
    std::unique_ptr<formats::ShrinkSink> shrink;
    std::unique_ptr<formats::RegionSink> regions;

private:
    const TBitmapKeep& keep_;
    formats::RowSink* chosen_ = nullptr;
    bool begun_ = false;
    int width_ = 0, height_ = 0;
    std::vector<QRect> asked_;
    QSize shrunkTo_;
};

struct TBitmap::Decoded {
    std::unique_ptr<KeepSink> sink;
    int width = 0, height = 0;
};

namespace {

// Files up to this size are read whole, front to back, and asked of the
// disk whole by the page's read-ahead; of larger ones the read-ahead asks
// for the head, as a cell of a huge picture reads only part of it.
constexpr uint64_t kWholeFile = uint64_t(8) << 20;

// A file read in windows as the decoder asks for its bytes, so that a large
// picture is never in memory whole.
class FileSource : public formats::ByteSource {
public:
    // `wholeFile`: the largest file read whole at its first read; larger
    // ones are read in windows of `window` bytes.
    explicit FileSource(TFileReader& file, uint64_t wholeFile = kWholeFile, size_t window = kWindow)
        : file_(file), wholeFile_(wholeFile), window_(window)
    {
    }
    uint64_t size() const override { return file_.Size(); }
    const uint8_t* read(uint64_t offset, size_t n) override
    {
        if (offset > size() || n > size() - offset) return nullptr;
        if (offset >= start_ && offset + n <= start_ + filled_) return buffer_.get() + (offset - start_);
        // A file of a few windows is read whole at once, front to back as the
        // disk likes it, whatever order its rows come in.
        size_t window = size() <= wholeFile_ ? size_t(size()) : std::max(n, window_);
        // The rows of a bottom-up picture come in falling order: then the
        // window ends where this read ends.
        uint64_t start = size() <= wholeFile_ ? 0 : offset;
        if (offset < start_) start = offset + n > window ? offset + n - window : 0;
        const size_t length = size_t(std::min<uint64_t>(window, size() - start));
        if (length > capacity_) {
            buffer_ = std::make_unique_for_overwrite<uint8_t[]>(length);
            capacity_ = length;
        }
        start_ = start;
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

constexpr size_t kWorkerWindow = size_t(256) << 10;

// BI_JPEG and BI_PNG bits, read by Qt's readers. The size their header gives
// is checked before any pixel is decoded; a JPEG whose picture is kept shrunk
// is decoded at about the kept size (its reader scales while decoding), so a
// header of 100000 x 100000 costs no more than what the cell keeps.
bool decodeEmbedded(const formats::EmbeddedPicture& p, formats::Image& out)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(p.bytes.data()), qsizetype(p.bytes.size()));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return false;
    QImageReader reader(&buffer, p.compression == 5 ? "png" : "jpeg");
    reader.setAutoTransform(false);  // the rows as stored, like every other bitmap
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return false;
    auto pixels = [](QSize s) { return uint64_t(s.width()) * uint64_t(s.height()); };
    QSize decoded = size;
    if ((p.keepWidth < size.width() || p.keepHeight < size.height()) && p.keepWidth > 0 && p.keepHeight > 0 &&
        reader.supportsOption(QImageIOHandler::ScaledSize)) {
        // Scaling while decoding goes down by powers of two to no less than
        // the kept size, at most to an eighth: that much is held for a moment.
        const QSize kept(std::min(p.keepWidth, size.width()), std::min(p.keepHeight, size.height()));
        const QSize held(std::min(size.width(), std::max(2 * kept.width(), (size.width() + 7) / 8)),
                         std::min(size.height(), std::max(2 * kept.height(), (size.height() + 7) / 8)));
        if (pixels(held) > p.maxPixels) return false;
        reader.setScaledSize(kept);
        decoded = kept;
    }
    if (pixels(decoded) > p.maxPixels) return false;
    QImage image = reader.read();
    if (image.isNull() || pixels(image.size()) > p.maxPixels) return false;
    image = image.convertToFormat(QImage::Format_ARGB32);
    out = formats::makeImage(image.width(), image.height());
    out.hasAlpha = image.hasAlphaChannel();
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(out.pixels.get() + size_t(y) * size_t(image.width()), image.constScanLine(y), size_t(image.width()) * 4);
    return true;
}

}  // namespace

// ---- TPageReadAhead ----

namespace {

// Worker threads for the read-ahead, started at the first page and kept to
// the end of the process.
class WorkerPool {
public:
    // Opening: two rounds for a page of 50 files, most of them waiting on the disk.
    static WorkerPool& opening()
    {
        static WorkerPool* pool = new WorkerPool(25);  // never destroyed: its threads wait to the end
        return *pool;
    }
    // Decoding: a thread a core.
    static WorkerPool& decoding()
    {
        static WorkerPool* pool = new WorkerPool(int(std::max(1u, std::thread::hardware_concurrency())));
        return *pool;
    }
    void post(std::function<void()> job)
    {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

private:
    explicit WorkerPool(int threads)
    {
        for (int i = 0; i < threads; ++i) std::thread([this] { run(); }).detach();
    }
    void run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !jobs_.empty(); });
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
};

// The read-ahead that bitmaps take their files from; the UI thread's alone.
TPageReadAhead::State* current = nullptr;

}  // namespace

struct TPageReadAhead::State {
    struct Slot {
        std::string path;
        std::optional<TBitmapKeep> keep;  // set: decoded here
        int fd = -1;
        uint64_t size = 0;
        bool done = false, taken = false, decoding = false, tried = false;
        std::unique_ptr<TBitmap::Decoded> picture;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Slot> files;
    bool closed = false;
    int decoding = 0;

    void open(const std::shared_ptr<State>& self, size_t i)
    {
        int fd = -1;
        uint64_t size = 0;
        bool skip;
        {
            std::lock_guard lock(mutex);
            skip = closed;
        }
        struct stat st {};
        // Only plain files: nothing else is opened ahead of the fill, as
        // opening a device may do something.
        if (!skip && ::stat(files[i].path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            fd = OpenRegularFile(files[i].path, size);
            if (fd >= 0)
                ::posix_fadvise(fd, 0, off_t(size <= kWholeFile ? size : formats::kFileHeadBytes), POSIX_FADV_WILLNEED);
        }
        bool decode;
        {
            std::lock_guard lock(mutex);
            if (closed && fd >= 0) {
                ::close(fd);
                fd = -1;
            }
            files[i].fd = fd;
            files[i].size = size;
            files[i].done = true;
            decode = fd >= 0 && files[i].keep && !files[i].taken;
        }
        changed.notify_all();
        if (!decode) return;
        try {
            WorkerPool::decoding().post([self, i] { self->decode(i); });
        } catch (const std::bad_alloc&) {
            // Left to the bitmap, which decodes it itself.
            std::lock_guard lock(mutex);
            files[i].tried = true;
            changed.notify_all();
        }
    }

    // Decodes file `i` unless the fill took it or ended first. A picture
    // that fails here keeps its file, for the bitmap to fail on as it would.
    void decode(size_t i)
    {
        Slot& slot = files[i];
        {
            std::lock_guard lock(mutex);
            slot.tried = true;
            if (closed || slot.taken || slot.fd < 0) {
                changed.notify_all();
                return;
            }
            slot.decoding = true;
            ++decoding;
        }
        std::unique_ptr<TBitmap::Decoded> picture;
        bool ok = false;
        try {
            picture = std::make_unique<TBitmap::Decoded>();
            // In small windows, from the page cache the read-ahead filled: a
            // whole file a thread would hold a page's worth of memory at once.
            TFileReader file(slot.fd, slot.size, false);
            FileSource source(file, 0, kWorkerWindow);
            picture->sink = std::make_unique<KeepSink>(*slot.keep);
            auto decoded = formats::decodeBitmap(source, *picture->sink, decodeEmbedded);
            if (decoded) {
                picture->width = decoded.value().width;
                picture->height = decoded.value().height;
                ok = true;
            }
        } catch (...) {
        }
        {
            std::lock_guard lock(mutex);
            slot.decoding = false;
            --decoding;
            if (ok) {
                slot.picture = std::move(picture);
                ::close(std::exchange(slot.fd, -1));
            }
        }
        changed.notify_all();
        // Freed outside the lock when the picture failed.
        picture.reset();
    }

    void settle()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] {
            return std::all_of(files.begin(), files.end(), [](const Slot& slot) {
                return slot.done && !slot.decoding && (slot.tried || slot.taken || !slot.keep || slot.fd < 0);
            });
        });
    }

    // The picture or the file made ahead for `name`; the file to be closed
    // by the caller, -1 when there is neither.
    int take(const String& name, uint64_t& size, std::unique_ptr<TBitmap::Decoded>& picture)
    {
        const std::string path = FileNameToBytes(name);
        std::unique_lock lock(mutex);
        for (Slot& slot : files) {
            if (slot.taken || slot.path != path) continue;
            changed.wait(lock, [&] { return slot.done && !slot.decoding; });
            slot.taken = true;
            size = slot.size;
            picture = std::move(slot.picture);
            return std::exchange(slot.fd, -1);
        }
        return -1;
    }
};

bool& TPageReadAhead::Enabled()
{
    static bool enabled = true;
    return enabled;
}

bool& TPageReadAhead::Decoding()
{
    static bool decoding = true;
    return decoding;
}

TPageReadAhead::TPageReadAhead(const std::vector<String>& names, std::vector<std::optional<TBitmapKeep>> keeps)
{
    if (!Enabled() || names.empty()) return;
    state_ = std::make_shared<State>();
    state_->files.resize(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        state_->files[i].path = FileNameToBytes(names[i]);
        if (Decoding() && i < keeps.size()) state_->files[i].keep = std::move(keeps[i]);
    }
    for (size_t i = 0; i < names.size(); ++i)
        WorkerPool::opening().post([state = state_, i] { state->open(state, i); });
    outer_ = current;
    current = state_.get();
}

void TPageReadAhead::Settle() const
{
    if (state_) state_->settle();
}

TPageReadAhead::~TPageReadAhead()
{
    if (!state_) return;
    current = outer_;
    std::vector<std::unique_ptr<TBitmap::Decoded>> untaken;
    {
        // A keep may read the control it belongs to: no decode outlives the fill.
        std::unique_lock lock(state_->mutex);
        state_->closed = true;
        state_->changed.wait(lock, [&] { return state_->decoding == 0; });
        for (State::Slot& slot : state_->files) {
            if (slot.fd >= 0) ::close(std::exchange(slot.fd, -1));
            if (slot.picture) untaken.push_back(std::move(slot.picture));
        }
    }
}

void TBitmap::LoadFromFile(const String& name)
{
    uint64_t size = 0;
    std::unique_ptr<Decoded> picture;
    const int fd = current ? current->take(name, size, picture) : -1;
    if (picture && picture->sink->keepsAs(keep_)) {
        adopt(*picture);
        return;
    }
    if (fd >= 0) {
        TFileReader file(fd, size, true);
        FileSource source(file);
        load(source);
        return;
    }
    TFileReader file(name);
    FileSource source(file);
    load(source);
}

QSize DecodeBitmapFile(const String& name, formats::RowSink& sink)
{
    TFileReader file(name);
    FileSource source(file);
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
    Decoded picture;
    picture.sink = std::make_unique<KeepSink>(keep_);
    auto decoded = formats::decodeBitmap(source, *picture.sink, decodeEmbedded);
    if (!decoded) RaiseReaderError(decoded.error());
    picture.width = decoded.value().width;
    picture.height = decoded.value().height;
    adopt(picture);
}

void TBitmap::adopt(Decoded& picture)
{
    KeepSink& sink = *picture.sink;
    parts_.clear();
    if (sink.regions) {
        image_ = QImage();
        for (size_t i = 0; i < sink.regions->parts.size(); ++i) {
            const formats::PixelRect& r = sink.regions->regions[i];
            parts_.push_back({QRect(r.left, r.top, r.width, r.height), ToQImage(std::move(sink.regions->parts[i]))});
        }
    } else {
        image_ = ToQImage(std::move(sink.shrink ? sink.shrink->image : sink.whole.image));
    }
    width_ = picture.width;
    height_ = picture.height;
    Changed();
}

QImage TBitmap::Copy(const QRect& r) const
{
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
    Changed();
}

void TBitmap::SetImage(QImage image)
{
    image_ = std::move(image);
    width_ = image_.width();
    height_ = image_.height();
    parts_.clear();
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
    if (Empty() && image_.isNull()) return;
    image_ = QImage();
    width_ = height_ = 0;
    parts_.clear();
    Changed();
}

void TBitmap::StretchDraw(QPainter& p, const QRect& dest) const
{
    if (image_.isNull()) return;
    p.drawImage(dest, image_);
}

// ---- TPicture ----

void TPicture::LoadFromFile(const String& name)
{
    const String ext = ExtractFileExt(name).mid(1);
    const String kind = ext.toLower();
    std::unique_ptr<TGraphic> graphic;
    if (kind == QLatin1String("bmp"))
        graphic = std::make_unique<TBitmap>();
    else if (kind == QLatin1String("ico"))
        graphic = std::make_unique<TIcon>();
    else if (kind == QLatin1String("wmf") || kind == QLatin1String("emf"))
        graphic = std::make_unique<TMetafile>();
    else
        throw EInvalidGraphic(FormatMessage("Unbekannte Bilddateierweiterung (.%s)", ext));
    if (auto* bitmap = dynamic_cast<TBitmap*>(graphic.get())) bitmap->SetKeep(*BitmapKeep(name));
    graphic->LoadFromFile(name);
    graphic_ = std::move(graphic);
    if (OnChange) OnChange(this);
}

std::optional<TBitmapKeep> TPicture::BitmapKeep(const String& name) const
{
    if (ExtractFileExt(name).mid(1).toLower() != QLatin1String("bmp")) return std::nullopt;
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
    auto decoded = formats::decodeIcon(bytes, kStandardSize);
    if (!decoded) RaiseReaderError(decoded.error());
    formats::IconPicture& icon = decoded.value();
    QImage image;
    if (!icon.png.empty()) {
        image = QImage::fromData(icon.png.data(), int(icon.png.size()), "PNG");
        if (image.isNull()) throw EInvalidGraphic(String::fromUtf8(formats::kInvalidIcon));
    } else {
        image = ToQImage(std::move(icon.image));
    }
    if (image.isNull()) throw EInvalidGraphic(String::fromUtf8(formats::kInvalidIcon));
    // Kept as drawn: the standard size, scaled when the best image has another.
    if (image.width() != kStandardSize || image.height() != kStandardSize)
        image = image.scaled(kStandardSize, kStandardSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image_ = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    Changed();
}

void TIcon::StretchDraw(QPainter& p, const QRect& dest) const
{
    if (image_.isNull()) return;
    p.drawImage(dest.topLeft(), image_);
}

// ---- TMetafile ----

struct TMetafile::Data {
    formats::Metafile metafile;
    bool loaded = false;
    // Played once for the place it is drawn at, not again on every paint:
    // the part of `dest` that can show, at the device's pixel ratio.
    QRect dest, shown;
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
    const qreal ratio = p.device() ? p.device()->devicePixelRatio() : 1;
    QRect area = p.transform().inverted().mapRect(p.window());
    if (p.hasClipping()) area &= p.clipBoundingRect().toAlignedRect();
    const QRect shown = dest & area;
    if (shown.isEmpty()) return;
    if (p.transform().type() > QTransform::TxTranslate ||
        qint64(shown.width()) * shown.height() * ratio * ratio > kMostPixels) {
        drawMetafile(p, d_->metafile, dest);
        return;
    }
    Data& d = *d_;
    if (d.dest != dest || d.shown != shown || d.ratio != ratio) {
        d.dest = dest;
        d.shown = shown;
        d.ratio = ratio;
        d.failed = false;
        d.picture = QImage();
        QImage picture(shown.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        try {
            if (picture.isNull()) throw std::bad_alloc();
            picture.setDevicePixelRatio(ratio);
            picture.fill(Qt::transparent);
            QPainter painter(&picture);
            drawMetafile(painter, d.metafile, dest.translated(-shown.topLeft()));
        } catch (...) {
            d.failed = true;
            throw;
        }
        d.picture = std::move(picture);
    }
    if (!d.failed) p.drawImage(shown.topLeft(), d.picture);
}

}  // namespace vcl
