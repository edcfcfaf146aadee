#pragma once
// Colours, graphics (bitmap, icon, metafile) and the picture that holds one.
// The readers in formats/ decode; this unit turns their output into Qt images
// and their errors into the platform's exceptions.
#include "vcl/Classes.h"

#include <QImage>
#include <QRect>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class QPainter;

namespace formats {
struct Image;
struct Error;
class ByteSource;
class RowSink;
}

namespace vcl {

class TFileReader;
class TPageReadAhead;

using TColor = uint32_t;  // 0x00RRGGBB
// The 16 colours of the standard palette, in palette order.
inline constexpr TColor clBlack = 0x000000, clMaroon = 0x800000, clGreen = 0x008000, clOlive = 0x808000,
                        clNavy = 0x000080, clPurple = 0x800080, clTeal = 0x008080, clSilver = 0xC0C0C0,
                        clGray = 0x808080, clRed = 0xFF0000, clLime = 0x00FF00, clYellow = 0xFFFF00,
                        clBlue = 0x0000FF, clFuchsia = 0xFF00FF, clAqua = 0x00FFFF, clWhite = 0xFFFFFF;
// The system colours as the program's windows show them.
inline constexpr TColor clBtnFace = 0xC0C0C0, clBtnShadow = 0x808080, clBtnHighlight = 0xFFFFFF,
                        cl3DDkShadow = 0x000000, cl3DLight = 0xDFDFDF, clWindow = 0xFFFFFF,
                        clWindowText = 0x000000, clInfoBk = 0xFFFFE1, clHighlight = 0x000080,
                        clGrayText = 0x808080;
inline QColor ToQColor(TColor c) { return QColor(int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)); }

// Throws the platform exception that carries a reader's message.
[[noreturn]] void RaiseReaderError(const formats::Error& error);
// Hands a decoded image to Qt without copying its pixels.
QImage ToQImage(formats::Image&& image);
// Decodes a bitmap file into a sink of the caller's, reading the file as a
// bitmap reads it (only the rows the sink wants); gives the picture's size
// and raises the reader's error as TBitmap's load does.
QSize DecodeBitmapFile(const String& name, formats::RowSink& sink);

class TGraphic : public TObject {
public:
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual bool Empty() const = 0;
    // Reads the file, then decodes it as LoadFromBytes does.
    virtual void LoadFromFile(const String& name);
    virtual void LoadFromBytes(std::span<const uint8_t> bytes) = 0;

protected:
    // What of a file the decoder can use, judged from its first HeadBytes();
    // none: the whole file.
    virtual size_t HeadBytes() const { return 0; }
    virtual FileExtent Extent() const { return nullptr; }

public:
    // Draws into `dest` as a stretched picture cell does.
    virtual void StretchDraw(QPainter& p, const QRect& dest) const = 0;
    TNotifyEvent OnChange;

protected:
    void Changed()
    {
        if (OnChange) OnChange(this);
    }
};

// What a bitmap keeps of a large picture it loads, so that a cell holds what
// it can show and not the whole picture. A picture of at most kWholePixels is
// always kept whole.
struct TBitmapKeep {
    static constexpr int64_t kWholePixels = int64_t(1) << 14;
    // Not empty: reduced to at most this size while decoding, for drawing
    // stretched into it.
    QSize shrinkTo;
    // Set: only these parts of a picture of the given size are kept. May be
    // called on a page read-ahead's worker thread while the fill runs: it
    // only reads.
    std::function<std::vector<QRect>(int width, int height)> regions;
};

class TBitmap : public TGraphic {
public:
    // Files up to this size are read whole, front to back, and asked of the
    // disk whole by the page's read-ahead; of larger ones the read-ahead asks
    // for the head, as a cell of a huge picture reads only part of it.
    static constexpr uint64_t kWholeFile = uint64_t(8) << 20;

    // The picture's own size, whatever is kept of it.
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    bool Empty() const override { return width_ == 0 || height_ == 0; }
    void SetKeep(TBitmapKeep keep) { keep_ = std::move(keep); }
    const TBitmapKeep& Keep() const { return keep_; }
    // Every pixel of the picture is in Image().
    bool Whole() const { return !image_.isNull() && image_.width() == width_ && image_.height() == height_; }
    // The pixels of `r`, from the whole picture or from the kept part that
    // holds all of `r`; null when none does.
    QImage Copy(const QRect& r) const;
    // Takes everything another bitmap holds.
    void Assign(const TBitmap& source);
    // Reads only the rows of the file that it keeps.
    void LoadFromFile(const String& name) override;
    // As LoadFromFile(name), taking the picture or the open file the page's
    // read-ahead made for the name: the picture when it was kept as this
    // bitmap keeps it.
    void LoadFromFile(const String& name, TPageReadAhead& readAhead);
    // From a file already open, read in small windows: for a worker thread.
    void LoadFromReader(TFileReader& file);
    void LoadFromBytes(std::span<const uint8_t> bytes) override;
    void StretchDraw(QPainter& p, const QRect& dest) const override;
    void Clear();
    void SetImage(QImage image);
    // Pixels 0xAARRGGBB, row by row from the top.
    void SetPixels(int width, int height, const std::vector<uint32_t>& argb);
    // The whole picture, or the reduced one a shrinking load kept; null when
    // only parts are kept.
    const QImage& Image() const { return image_; }

private:
    QImage image_;
    int width_ = 0, height_ = 0;
    struct Part {
        QRect rect;
        QImage pixels;
    };
    std::vector<Part> parts_;
    TBitmapKeep keep_;
    // What the last load kept, as its keep chose.
    struct Kept {
        enum { Whole, Shrunk, Parts } how = Whole;
        QSize shrunkTo;
        std::vector<QRect> regions;
    } kept_;
    class KeepSink;
    void load(formats::ByteSource& source);
    // Whether a load with `keep` would have kept what the last load kept.
    bool keptAs(const TBitmapKeep& keep) const;
    // Takes what another bitmap loaded.
    void take(TBitmap& made);
};

class TIcon : public TGraphic {
public:
    // Every icon reports the standard icon size, whatever the file holds.
    static constexpr int kStandardSize = 32;
    int Width() const override { return image_.isNull() ? 0 : kStandardSize; }
    int Height() const override { return image_.isNull() ? 0 : kStandardSize; }
    bool Empty() const override { return image_.isNull(); }
    void LoadFromBytes(std::span<const uint8_t> bytes) override;

protected:
    size_t HeadBytes() const override;
    FileExtent Extent() const override;

public:
    // Icons are not stretched: drawn at the standard size from the top-left corner.
    void StretchDraw(QPainter& p, const QRect& dest) const override;
    const QImage& Image() const { return image_; }  // as drawn, kStandardSize square

private:
    QImage image_;
};

class TMetafile : public TGraphic {
public:
    TMetafile();
    ~TMetafile() override;
    int Width() const override;
    int Height() const override;
    bool Empty() const override;
    void LoadFromBytes(std::span<const uint8_t> bytes) override;
    void StretchDraw(QPainter& p, const QRect& dest) const override;
    bool Enhanced() const;

private:
    struct Data;
    std::unique_ptr<Data> d_;
};

class TPicture : public TObject {
public:
    // A bitmap loaded from then on is reduced to at most this size while
    // decoding (a stretched picture cell); empty: kept whole.
    void SetShrinkTo(QSize size) { shrinkTo_ = size; }
    // How a bitmap that LoadFromFile(name) makes is kept; none when the name
    // is not loaded as a bitmap.
    std::optional<TBitmapKeep> BitmapKeep(const String& name) const;
    // Chooses the kind by extension, without regard to case; the old picture
    // is replaced only when the new one loaded.
    void LoadFromFile(const String& name);
    // As LoadFromFile(name), taking what the page's read-ahead made for it.
    void LoadFromFile(const String& name, TPageReadAhead& readAhead);
    void Clear();
    TGraphic* Graphic() const { return graphic_.get(); }
    int Width() const { return graphic_ ? graphic_->Width() : 0; }
    int Height() const { return graphic_ ? graphic_->Height() : 0; }
    TNotifyEvent OnChange;

private:
    std::unique_ptr<TGraphic> graphic_;
    QSize shrinkTo_;
    void load(const String& name, TPageReadAhead* readAhead);
};

}  // namespace vcl
