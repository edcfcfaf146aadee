#include "vcl/private/RichTextPictures.h"

#include "formats/bitmap/Bitmap.h"
#include "formats/metafile/Metafile.h"
#include "vcl/Graphics.h"
#include "vcl/MetafileCanvas.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

namespace vcl {
namespace {

using namespace formats::rtf;

constexpr double kTwipsPerPixel = 15;  // 1440 per inch at 96 pixels per inch
// Pictures are shown at most this many pixels along an edge.
constexpr int kMaxPictureEdge = 8192;

bool isMetafile(const Picture& p) { return p.kind == PictureKind::Wmf || p.kind == PictureKind::Emf; }

int64_t areaOf(QSize s) { return int64_t(std::max(s.width(), 0)) * std::max(s.height(), 0); }

// Bits that do not begin as the format does are not handed to its decoder,
// which would complain of each on the console.
bool hasSignature(const Picture& p, std::string_view signature)
{
    return std::string_view(reinterpret_cast<const char*>(p.data.data()), std::min(p.data.size(), signature.size())) ==
           signature;
}

const char* rasterFormat(const Picture& p)
{
    if (p.kind == PictureKind::Png && hasSignature(p, "\x89PNG\r\n\x1a\n")) return "PNG";
    if (p.kind == PictureKind::Jpeg && hasSignature(p, "\xff\xd8\xff")) return "JPEG";
    return nullptr;
}

// A reader of PNG or JPEG bits, which it reads in place.
class RasterReader {
public:
    RasterReader(const Picture& p, const char* format)
        : data_(QByteArray::fromRawData(reinterpret_cast<const char*>(p.data.data()), qsizetype(p.data.size())))
    {
        buffer_.setData(data_);
        buffer_.open(QIODevice::ReadOnly);
        reader_.setDevice(&buffer_);
        reader_.setFormat(format);
    }
    QImageReader& reader() { return reader_; }

private:
    QByteArray data_;
    QBuffer buffer_;
    QImageReader reader_;
};

// A device-dependent bitmap: rows of `widthBytes`, top row first, padded to
// 16 bits; monochrome ones are black on white. Given to the DIB reader with
// its rows padded to 32 bits.
QImage readDeviceBitmap(const Picture& p)
{
    const int bpp = p.bitsPerPixel * std::max(p.planes, 1);
    if ((bpp != 1 && bpp != 24 && bpp != 32) || p.width <= 0 || p.height <= 0) return QImage();
    const size_t rowBytes = (size_t(p.width) * size_t(bpp) + 7) / 8;
    const size_t inStride = p.widthBytes > 0 ? size_t(p.widthBytes) : (rowBytes + 1) / 2 * 2;
    if (inStride < rowBytes || p.data.size() / inStride < size_t(p.height)) return QImage();
    const size_t outStride = (rowBytes + 3) / 4 * 4;
    std::vector<uint8_t> dib;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) dib.push_back(uint8_t(v >> (8 * i)));
    };
    put32(40);
    put32(uint32_t(p.width));
    put32(uint32_t(-p.height));  // top-down
    put32(1u | uint32_t(bpp) << 16);  // planes, bit count
    for (int i = 0; i < 6; ++i) put32(0);
    if (bpp == 1) {
        put32(0x000000);
        put32(0xFFFFFF);
    }
    const size_t bitsAt = dib.size();
    dib.resize(bitsAt + outStride * size_t(p.height));
    for (int y = 0; y < p.height; ++y)
        std::copy_n(p.data.data() + size_t(y) * inStride, rowBytes, dib.data() + bitsAt + size_t(y) * outStride);
    auto image = formats::decodePackedDib(dib);
    return image ? ToQImage(std::move(image).value()) : QImage();
}

// A bitmap's size as its own header gives it, its pixels not decoded.
QSize headerSize(const Picture& p)
{
    switch (p.kind) {
    case PictureKind::Png:
    case PictureKind::Jpeg: {
        const char* format = rasterFormat(p);
        if (!format) return QSize();
        RasterReader r(p, format);
        return r.reader().size();
    }
    case PictureKind::Dib: {
        auto layout = formats::readDibLayout(p.data);
        return layout ? QSize(layout.value().width, layout.value().height) : QSize();
    }
    case PictureKind::DeviceBitmap: return QSize(p.width, p.height);
    default: return QSize();
    }
}

// The bitmap decoded, at `size` where its decoder can reduce it while decoding.
QImage readBitmap(const Picture& p, QSize size)
{
    switch (p.kind) {
    case PictureKind::Png:
    case PictureKind::Jpeg: {
        const char* format = rasterFormat(p);
        if (!format) return QImage();
        RasterReader r(p, format);
        if (p.kind == PictureKind::Jpeg && areaOf(size) < areaOf(r.reader().size())) r.reader().setScaledSize(size);
        return r.reader().read();
    }
    case PictureKind::Dib: {
        auto image = formats::decodePackedDib(p.data);
        return image ? ToQImage(std::move(image).value()) : QImage();
    }
    case PictureKind::DeviceBitmap: return readDeviceBitmap(p);
    default: return QImage();
    }
}

formats::Result<formats::Metafile> readMetafile(const Picture& p)
{
    if (p.kind == PictureKind::Emf) return formats::parseMetafile(p.data);
    return formats::parseStandardMetafile(p.data, p.width, p.height);
}

// The goal size, or else the picture's own (\picw is pixels for bitmaps and
// 0.01 mm for metafiles, the decoded size when it is missing), then scaled.
QSize displaySize(const Picture& p, QSize natural)
{
    auto edge = [&](int32_t goal, int32_t own, int decoded, int32_t scale) {
        double twips = goal;
        if (twips <= 0) twips = isMetafile(p) ? own * 1440.0 / 2540 : own * kTwipsPerPixel;
        if (twips <= 0) twips = std::max(decoded, 0) * kTwipsPerPixel;
        return std::clamp(int(std::lround(twips * scale / 100 / kTwipsPerPixel)), 0, kMaxPictureEdge);
    };
    return {edge(p.goalWidth, p.width, natural.width(), p.scaleX), edge(p.goalHeight, p.height, natural.height(), p.scaleY)};
}

}  // namespace

RichTextPictures::RichTextPictures(uint64_t fileBytes)
    : budget_(kBasePicturePixels + int64_t(std::min<uint64_t>(fileBytes, uint64_t(1) << 40)) * kPicturePixelsPerByte)
{
}

QTextImageFormat RichTextPictures::format(const Picture& p, QTextDocument& doc)
{
    std::optional<formats::Metafile> metafile;
    QSize natural;
    if (isMetafile(p)) {
        auto m = readMetafile(p);
        if (m) {
            natural = QSize(std::abs(m.value().width()), std::abs(m.value().height()));
            metafile = std::move(m).value();
        }
    } else {
        natural = headerSize(p);
    }
    const QSize size = displaySize(p, natural);
    if (size.isEmpty()) return QTextImageFormat();
    const int64_t area = areaOf(size);
    QImage image;
    if (area <= budget_ && metafile) {
        image = QImage(size, QImage::Format_ARGB32_Premultiplied);
        if (!image.isNull()) {
            image.fill(Qt::transparent);
            QPainter painter(&image);
            drawMetafile(painter, *metafile, QRect(QPoint(0, 0), size));
        }
    } else if (area <= budget_ && natural.isValid()) {
        // Decoded whole, a bitmap takes its own size for a while: that too
        // must be left in the share, unless JPEG's decoder reduces it.
        const bool reduced = p.kind == PictureKind::Jpeg && 4 * area <= budget_;
        if (reduced || areaOf(natural) <= budget_) image = readBitmap(p, size);
        if (!image.isNull() && areaOf(image.size()) > area)
            image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (!image.isNull()) budget_ -= areaOf(image.size());
    if (image.isNull()) {
        // A blank of the picture's size: one transparent pixel, stretched.
        image = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    }
    const QString name = QStringLiteral("rtfpicture:%1").arg(++count_);
    doc.addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat f;
    f.setName(name);
    f.setWidth(size.width());
    f.setHeight(size.height());
    return f;
}

}  // namespace vcl
