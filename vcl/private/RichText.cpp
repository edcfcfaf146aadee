#include "vcl/private/RichText.h"

#include "formats/bitmap/Bitmap.h"
#include "formats/metafile/Metafile.h"
#include "formats/text/SymbolFonts.h"
#include "vcl/Graphics.h"
#include "vcl/MetafileCanvas.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImageReader>
#include <QLocale>
#include <QPainter>
#include <QSet>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vcl {
namespace {

using namespace formats::rtf;

constexpr double kTwipsPerPixel = 15;  // 1440 per inch at 96 pixels per inch
// Pictures are kept as shown, at most this many pixels along an edge and in
// all together (256 MB); past that they are blanks of their size.
constexpr int kMaxPictureEdge = 8192;
constexpr int64_t kMaxPicturePixels = int64_t(1) << 26;

// Tables of more cells than this are laid out without collapsed borders.
constexpr size_t kCollapsedCells = 1024;
constexpr size_t kMaxLinesPerBlock = 4096;
constexpr double kMaxHeight = 4'000'000;  // pixels
constexpr char16_t kLineSeparator = 0x2028;
// What Qt takes to hold and lay out a document, as measured: bytes a
// character, a line, a block and a table cell.
constexpr size_t kCharBytes = 40;
constexpr size_t kLineBytes = 64;
constexpr size_t kBlockBytes = 768;
constexpr size_t kCellBytes = 2048;
// The heap is asked ahead by this, or by a quarter of the estimate.
constexpr size_t kProbeStep = size_t(1) << 20;

int pixels(double twips) { return int(std::lround(twips / kTwipsPerPixel)); }

QColor rgb(int32_t c) { return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

// A document may name thousands of faces, and each one that is not installed
// costs the font system a search for a substitute whenever text in it is laid
// out. Installed faces are taken as named and the first kMaxSubstituted
// others left to the font system's substitution; the rest are shown in the
// view's own font.
class FaceNames {
public:
    static constexpr int kMaxSubstituted = 32;

    // The family to ask for, or empty for the view's own font.
    QString family(const Document& doc, int32_t font)
    {
        if (font < 0 || size_t(font) >= doc.fonts.size() || doc.fonts[size_t(font)].name.empty()) return {};
        auto [it, added] = families_.try_emplace(doc.fonts[size_t(font)].name);
        if (!added) return it->second;
        const QString name = QString::fromStdString(it->first);
        // Text in Symbol or Wingdings is read as the characters of their
        // shapes, which an installed font of symbol codes does not have.
        if (formats::hasUnicodeLayout(it->first) &&
            QFontDatabase::writingSystems(QFontInfo(QFont(name)).family()).contains(QFontDatabase::Symbol))
            return {};
        if (installed_.isEmpty())
            for (const QString& f : QFontDatabase::families()) installed_.insert(f.toCaseFolded());
        if (installed_.contains(name.toCaseFolded()) || substituted_++ < kMaxSubstituted) it->second = name;
        return it->second;
    }

private:
    QSet<QString> installed_;
    std::unordered_map<std::string, QString> families_;
    int substituted_ = 0;
};

QTextCharFormat charFormat(const CharFormat& f, const Document& doc, FaceNames& faces)
{
    QTextCharFormat c;
    if (f.bold) c.setFontWeight(QFont::Bold);
    if (f.italic) c.setFontItalic(true);
    if (f.underline) c.setFontUnderline(true);
    if (f.strikeOut) c.setFontStrikeOut(true);
    if (f.vertical == VerticalAlign::Superscript) c.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    if (f.vertical == VerticalAlign::Subscript) c.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    c.setFontPointSize(f.halfPoints / 2.0);
    const QString family = faces.family(doc, f.font);
    if (!family.isEmpty()) c.setFontFamilies({family});
    if (f.foreground != kAutoColor) c.setForeground(rgb(f.foreground));
    if (f.background != kAutoColor) c.setBackground(rgb(f.background));
    if (f.caps != Caps::None)
        c.setFontCapitalization(f.caps == Caps::All ? QFont::AllUppercase : QFont::SmallCaps);
    // \up and \dn in half-points, Qt's offset in percent of the font's size.
    if (f.raise != 0) c.setBaselineOffset(100.0 * f.raise / std::max<int>(f.halfPoints, 1));
    // A tab's leader is drawn as the tab's underline.
    switch (f.leader) {
    case TabLeader::None: break;
    case TabLeader::Dots: c.setUnderlineStyle(QTextCharFormat::DotLine); break;
    case TabLeader::Hyphens: c.setUnderlineStyle(QTextCharFormat::DashUnderline); break;
    case TabLeader::Underline:
    case TabLeader::ThickLine:
    case TabLeader::Equals: c.setUnderlineStyle(QTextCharFormat::SingleUnderline); break;
    }
    // The target goes with the text, to the view and into copied HTML; the
    // read-only view does not follow it.
    if (f.link >= 0 && size_t(f.link) < doc.links.size()) {
        c.setAnchor(true);
        c.setAnchorHref(QString::fromStdString(doc.links[size_t(f.link)]));
    }
    return c;
}

// RTF tab stops count from the text's left edge, Qt's from where the line
// starts: the first line's, at the left and first-line indents. A hanging
// first line also stops at the left indent, where a list's text starts after
// its marker.
const LineLayout& lineLayoutOf(const ParaFormat& p, const Document& doc)
{
    static const LineLayout none;
    return p.lineLayout >= 0 && size_t(p.lineLayout) < doc.lineLayouts.size() ? doc.lineLayouts[size_t(p.lineLayout)] : none;
}

QList<QTextOption::Tab> tabPositions(const ParaFormat& p, const Document& doc)
{
    std::vector<TabStop> stops = lineLayoutOf(p, doc).tabs;
    if (p.firstIndent < 0) {
        const TabStop hanging{p.leftIndent, TabKind::Left, TabLeader::None};
        const auto at = std::lower_bound(stops.begin(), stops.end(), hanging);
        if (at == stops.end() || at->position != hanging.position) stops.insert(at, hanging);
    }
    const int32_t origin = p.leftIndent + p.firstIndent;
    const QString point = QLocale().decimalPoint();
    const QChar decimal = point.isEmpty() ? QLatin1Char('.') : point.at(0);
    QList<QTextOption::Tab> tabs;
    for (const TabStop& t : stops) {
        if (t.position <= origin) continue;
        const qreal at = (t.position - origin) / kTwipsPerPixel;
        switch (t.kind) {
        case TabKind::Left: tabs.append(QTextOption::Tab(at, QTextOption::LeftTab)); break;
        case TabKind::Center: tabs.append(QTextOption::Tab(at, QTextOption::CenterTab)); break;
        case TabKind::Right: tabs.append(QTextOption::Tab(at, QTextOption::RightTab)); break;
        case TabKind::Decimal: tabs.append(QTextOption::Tab(at, QTextOption::DelimiterTab, decimal)); break;
        }
    }
    return tabs;
}

QTextBlockFormat blockFormat(const ParaFormat& p, const Document& doc)
{
    QTextBlockFormat b;
    switch (p.align) {
    case Align::Left: b.setAlignment(Qt::AlignLeft); break;
    case Align::Center: b.setAlignment(Qt::AlignHCenter); break;
    case Align::Right: b.setAlignment(Qt::AlignRight); break;
    case Align::Justify: b.setAlignment(Qt::AlignJustify); break;
    }
    b.setLeftMargin(p.leftIndent / kTwipsPerPixel);
    b.setRightMargin(p.rightIndent / kTwipsPerPixel);
    b.setTextIndent(p.firstIndent / kTwipsPerPixel);
    b.setTopMargin(p.spaceBefore / kTwipsPerPixel);
    b.setBottomMargin(p.spaceAfter / kTwipsPerPixel);
    // \sl: 240ths of a line with \slmult1, else twips, at least (or exactly, when negative).
    const LineSpacing& sl = lineLayoutOf(p, doc).spacing;
    if (sl.multiple && sl.value > 0)
        b.setLineHeight(sl.value * 100.0 / 240, QTextBlockFormat::ProportionalHeight);
    else if (!sl.multiple && sl.value > 0)
        b.setLineHeight(sl.value / kTwipsPerPixel, QTextBlockFormat::MinimumHeight);
    else if (!sl.multiple && sl.value < 0)
        b.setLineHeight(-sl.value / kTwipsPerPixel, QTextBlockFormat::FixedHeight);
    const QList<QTextOption::Tab> tabs = tabPositions(p, doc);
    if (!tabs.isEmpty()) b.setTabPositions(tabs);
    return b;
}

// A cell's shading and the borders the document gives it. A cell without
// a look keeps Qt's format: no borders, as the table has none of its own.
void applyCellLook(QTextTableCell cell, const Cell& rtf, const Document& doc)
{
    if (rtf.look < 0 || size_t(rtf.look) >= doc.cellLooks.size()) return;
    const CellLook& c = doc.cellLooks[size_t(rtf.look)];
    QTextTableCellFormat f;
    if (c.background != kAutoColor) f.setBackground(rgb(c.background));
    auto color = [](const Border& b) { return b.color == kAutoColor ? QColor(Qt::black) : rgb(b.color); };
    auto width = [](const Border& b) { return std::max(1.0, b.width / kTwipsPerPixel); };
    const auto none = QTextFrameFormat::BorderStyle_None, solid = QTextFrameFormat::BorderStyle_Solid;
    const Border& top = c.top;
    const Border& left = c.left;
    const Border& bottom = c.bottom;
    const Border& right = c.right;
    f.setTopBorderStyle(top.width ? solid : none);
    f.setLeftBorderStyle(left.width ? solid : none);
    f.setBottomBorderStyle(bottom.width ? solid : none);
    f.setRightBorderStyle(right.width ? solid : none);
    if (top.width) {
        f.setTopBorder(width(top));
        f.setTopBorderBrush(color(top));
    }
    if (left.width) {
        f.setLeftBorder(width(left));
        f.setLeftBorderBrush(color(left));
    }
    if (bottom.width) {
        f.setBottomBorder(width(bottom));
        f.setBottomBorderBrush(color(bottom));
    }
    if (right.width) {
        f.setRightBorder(width(right));
        f.setRightBorderBrush(color(right));
    }
    cell.setFormat(f);
}

// ---- pictures ----

bool isMetafile(const Picture& p) { return p.kind == PictureKind::Wmf || p.kind == PictureKind::Emf; }

QImage readRaster(const Picture& p, const char* format, std::string_view signature)
{
    // Bits that do not begin as the format does are not handed to its decoder,
    // which would complain of each on the console.
    if (std::string_view(reinterpret_cast<const char*>(p.data.data()), std::min(p.data.size(), signature.size())) !=
        signature)
        return QImage();
    const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(p.data.data()), qsizetype(p.data.size()));
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    const QSize size = reader.size();
    if (size.isValid() && int64_t(size.width()) * size.height() > kMaxPicturePixels) return QImage();
    return reader.read();
}

// A device-dependent bitmap: rows of `widthBytes`, top row first, padded to
// 16 bits; monochrome ones are black on white. Given to the DIB reader with
// its rows padded to 32 bits.
QImage readDeviceBitmap(const Picture& p)
{
    const int bpp = p.bitsPerPixel * std::max(p.planes, 1);
    if ((bpp != 1 && bpp != 24 && bpp != 32) || p.width <= 0 || p.height <= 0) return QImage();
    if (int64_t(p.width) * p.height > kMaxPicturePixels) return QImage();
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

QImage readBitmap(const Picture& p)
{
    switch (p.kind) {
    case PictureKind::Png: return readRaster(p, "PNG", "\x89PNG\r\n\x1a\n");
    case PictureKind::Jpeg: return readRaster(p, "JPEG", "\xff\xd8\xff");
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
        if (twips <= 0) twips = decoded * kTwipsPerPixel;
        return std::clamp(pixels(twips * scale / 100), 0, kMaxPictureEdge);
    };
    return {edge(p.goalWidth, p.width, natural.width(), p.scaleX),
            edge(p.goalHeight, p.height, natural.height(), p.scaleY)};
}

class PictureMaker {
public:
    explicit PictureMaker(QTextDocument& doc) : doc_(doc) {}

    // The picture as an image format at its display size; null when it has no size.
    QTextImageFormat format(const Picture& p)
    {
        QImage image;
        QSize natural;
        formats::Result<formats::Metafile> metafile = formats::fail(formats::ErrorKind::InvalidMetafile);
        if (isMetafile(p)) {
            metafile = readMetafile(p);
            if (metafile) natural = QSize(std::abs(metafile.value().width()), std::abs(metafile.value().height()));
        } else {
            image = readBitmap(p);
            natural = image.size();
        }
        const QSize size = displaySize(p, natural);
        if (size.isEmpty()) return QTextImageFormat();
        const int64_t area = int64_t(size.width()) * size.height();
        if (area > budget_) {
            image = QImage();
        } else if (metafile) {
            image = QImage(size, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            drawMetafile(painter, metafile.value(), QRect(QPoint(0, 0), size));
        } else if (!image.isNull() && int64_t(image.width()) * image.height() > area) {
            image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        if (!image.isNull()) budget_ -= int64_t(image.width()) * image.height();
        if (image.isNull()) {
            // A blank of the picture's size: one transparent pixel, stretched.
            image = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
        }
        const QString name = QStringLiteral("rtfpicture:%1").arg(++count_);
        doc_.addResource(QTextDocument::ImageResource, QUrl(name), image);
        QTextImageFormat f;
        f.setName(name);
        f.setWidth(size.width());
        f.setHeight(size.height());
        return f;
    }

private:
    QTextDocument& doc_;
    int count_ = 0;
    int64_t budget_ = kMaxPicturePixels;
};

// ---- text ----

struct CharFormatHash {
    size_t operator()(const CharFormat& f) const
    {
        const uint64_t flags = uint64_t(f.bold) | uint64_t(f.italic) << 1 | uint64_t(f.underline) << 2 |
                               uint64_t(f.strikeOut) << 3 | uint64_t(f.vertical) << 4 | uint64_t(uint16_t(f.halfPoints)) << 8 |
                               uint64_t(uint32_t(f.font)) << 24 | uint64_t(f.caps) << 56 | uint64_t(f.leader) << 59;
        return std::hash<uint64_t>()(flags) ^ std::hash<uint64_t>()(uint64_t(uint32_t(f.foreground)) << 32 | uint32_t(f.background)) ^
               std::hash<uint64_t>()(uint64_t(uint32_t(f.link)) << 16 | uint16_t(f.raise));
    }
};

// Whether any installed font has a character, asked of the font system once
// for each character (through the document's default font and its fallbacks).
class Coverage {
public:
    explicit Coverage(const QFont& font) : metrics_(font) {}

    bool covers(char32_t c)
    {
        auto [it, added] = known_.try_emplace(c, false);
        if (added) it->second = metrics_.inFontUcs4(c);
        return it->second;
    }

private:
    QFontMetrics metrics_;
    std::unordered_map<char32_t, bool> known_;
};

// Qt does not survive running out of memory while it builds or lays out a
// document. Ahead of what it will take, the heap is asked for that much
// and more as one block, given back at once; when the heap cannot give it,
// the load fails with std::bad_alloc before Qt runs short.
class MemoryProbe {
public:
    void need(size_t bytes)
    {
        need_ += bytes;
        if (need_ > granted_) ask(need_ + std::max(need_ / 4, kProbeStep));
    }

    // For the layout, which comes after the filling.
    void needLayout() { ask(need_); }

private:
    void ask(size_t bytes)
    {
        ::operator delete(::operator new(bytes));  // a call, not an expression the compiler may drop
        granted_ = std::max(granted_, bytes);
    }

    size_t need_ = 0;
    size_t granted_ = 0;
};

class Builder {
public:
    Builder(QTextDocument& doc, const Document& rtf)
        : rtf_(rtf), defaultFont_(doc.defaultFont()), fonts_(doc.defaultFont()), cursor_(&doc), pictures_(doc)
    {
    }

    MemoryProbe& memory() { return memory_; }

    void blocks()
    {
        for (const Block& b : rtf_.blocks) {
            if (full()) return;
            if (const auto* p = std::get_if<Paragraph>(&b))
                paragraph(*p);
            else
                table(std::get<Table>(b));
        }
    }

private:
    // The cursor's block is empty and takes the next paragraph: the
    // document's first block, a cell's, the one after a table.
    void paragraph(const Paragraph& p)
    {
        if (fresh_)
            cursor_.setBlockFormat(blockFormat(p.format, rtf_));
        else
            cursor_.insertBlock(blockFormat(p.format, rtf_));
        fresh_ = false;
        lines_ = 0;
        memory_.need(kBlockBytes);
        // Every line as high as the paragraph's highest format makes one.
        lineHeight_ = lineSpacingOf(CharFormat{});
        for (const Span& s : p.spans) lineHeight_ = std::max(lineHeight_, lineSpacingOf(s.format));
        height_ += lineHeight_ + (p.format.spaceBefore + p.format.spaceAfter) / kTwipsPerPixel;
        for (const Span& s : p.spans) {
            if (full()) return;
            const QTextCharFormat& format = charFormatOf(s.format);
            if (s.picture >= 0) {
                const QTextImageFormat image = pictures_.format(rtf_.pictures[size_t(s.picture)]);
                height_ += image.height();
                if (!image.name().isEmpty()) {  // a picture of no size is not shown
                    QTextImageFormat f = image;
                    f.merge(format);
                    f.setName(image.name());
                    cursor_.insertImage(f);
                }
                continue;
            }
            text(std::u16string_view(p.text).substr(s.start, s.length), s.format, format);
        }
    }

    // A span's text; the runs of characters that no installed font has are
    // kept from Qt's fallback search, which it would run for each of them
    // at every layout: they show as the font's box for a missing glyph either way.
    // A block holds at most kMaxLinesPerBlock lines: Qt's layout of a block
    // grows faster than its lines. The line separator that would pass that
    // starts a new block in the same format, which copies as the same line end.
    void text(std::u16string_view t, const CharFormat& f, const QTextCharFormat& format)
    {
        size_t run = 0;  // where the run in the current coverage starts
        bool covered = true;
        auto flush = [&](size_t end) {
            insert(t.substr(run, end - run), covered ? format : unmergedFormatOf(f));
            run = end;
        };
        for (size_t i = 0; i < t.size();) {
            const size_t at = i;
            char32_t c = t[i++];
            if (c == kLineSeparator) memory_.need(kLineBytes);
            if (c == kLineSeparator && (height_ += lineHeight_) >= kMaxHeight) {
                flush(at);
                return;
            }
            if (c == kLineSeparator && ++lines_ >= kMaxLinesPerBlock) {
                flush(at);
                cursor_.insertBlock(cursor_.blockFormat(), format);
                lines_ = 0;
                run = i;
                continue;
            }
            if (QChar::isHighSurrogate(c) && i < t.size() && QChar::isLowSurrogate(t[i]))
                c = QChar::surrogateToUcs4(char16_t(c), t[i++]);
            const bool has = c < 0x80 || c == kLineSeparator || fonts_.covers(c);
            if (has == covered) continue;
            flush(at);
            covered = has;
        }
        flush(t.size());
    }

    void insert(std::u16string_view t, const QTextCharFormat& format)
    {
        memory_.need(t.size() * kCharBytes);
        if (!t.empty())
            cursor_.insertText(QString::fromRawData(reinterpret_cast<const QChar*>(t.data()), qsizetype(t.size())), format);
    }

    void table(const Table& t)
    {
        size_t columns = 0;
        const Row* widest = nullptr;
        for (const Row& r : t.rows)
            if (r.cells.size() > columns) {
                columns = r.cells.size();
                widest = &r;
            }
        if (columns == 0) return;
        QTextTableFormat format;
        format.setBorder(0);  // the cells' own borders, when the document gives them
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        // Collapsed borders cost Qt's layout about three times as much a
        // cell: a larger table has each cell's border drawn on its own.
        format.setBorderCollapse(size_t(t.rows.size()) * columns <= kCollapsedCells);
        format.setCellSpacing(0);
        format.setCellPadding(2);
        // Column widths from the cells' right edges, when they rise.
        QList<QTextLength> widths;
        int32_t left = 0;
        for (const Cell& c : widest->cells) {
            if (c.right <= left) {
                widths.clear();
                break;
            }
            widths.append(QTextLength(QTextLength::FixedLength, (c.right - left) / kTwipsPerPixel));
            left = c.right;
        }
        if (!widths.isEmpty()) format.setColumnWidthConstraints(widths);
        memory_.need(t.rows.size() * columns * kCellBytes);
        QTextTable* table = cursor_.insertTable(int(t.rows.size()), int(columns), format);
        for (size_t r = 0; r < t.rows.size() && !full(); ++r)
            for (size_t c = 0; c < t.rows[r].cells.size() && !full(); ++c) {
                applyCellLook(table->cellAt(int(r), int(c)), t.rows[r].cells[c], rtf_);
                cursor_ = table->cellAt(int(r), int(c)).firstCursorPosition();
                fresh_ = true;
                for (const Paragraph& p : t.rows[r].cells[c].paragraphs) paragraph(p);
            }
        // On to the block Qt keeps after every table.
        cursor_ = table->lastCursorPosition();
        cursor_.movePosition(QTextCursor::NextBlock);
        fresh_ = true;
    }

    // A document has few distinct formats; Qt keeps the hash of each format
    // object, so reusing them saves building and hashing one per span.
    const QTextCharFormat& charFormatOf(const CharFormat& f)
    {
        auto it = charFormats_.find(f);
        if (it == charFormats_.end()) it = charFormats_.emplace(f, charFormat(f, rtf_, faces_)).first;
        return it->second;
    }

    // Qt's layout slows to a crawl once a document is some 8 million pixels
    // high: what is built is counted by its lines' heights (a cell's as if
    // below the one before) and cut where it reaches kMaxHeight.
    bool full() const { return height_ >= kMaxHeight; }

    double lineSpacingOf(const CharFormat& f)
    {
        auto it = lineSpacings_.find(f);
        if (it == lineSpacings_.end())
            it = lineSpacings_.emplace(f, QFontMetricsF(charFormatOf(f).font().resolve(defaultFont_)).lineSpacing()).first;
        return it->second;
    }

    const QTextCharFormat& unmergedFormatOf(const CharFormat& f)
    {
        auto it = unmergedFormats_.find(f);
        if (it == unmergedFormats_.end()) {
            QTextCharFormat c = charFormatOf(f);
            c.setFontStyleStrategy(QFont::NoFontMerging);
            it = unmergedFormats_.emplace(f, c).first;
        }
        return it->second;
    }

    const Document& rtf_;
    std::unordered_map<CharFormat, QTextCharFormat, CharFormatHash> charFormats_;
    std::unordered_map<CharFormat, QTextCharFormat, CharFormatHash> unmergedFormats_;
    std::unordered_map<CharFormat, double, CharFormatHash> lineSpacings_;
    QFont defaultFont_;
    Coverage fonts_;
    FaceNames faces_;
    QTextCursor cursor_;
    PictureMaker pictures_;
    MemoryProbe memory_;
    bool fresh_ = true;
    size_t lines_ = 0;  // line separators in the cursor's block
    double lineHeight_ = 0;  // of the paragraph being built
    double height_ = 0;      // of all that was built
};

}  // namespace

void BuildRichText(QTextDocument& doc, const Document& rtf)
{
    doc.clear();
    QTextOption option = doc.defaultTextOption();
    option.setTabStopDistance(rtf.defaultTab / kTwipsPerPixel);
    doc.setDefaultTextOption(option);
    Builder builder(doc, rtf);
    // One change for the document's layout, at the end.
    QTextCursor edit(&doc);
    edit.beginEditBlock();
    builder.blocks();
    builder.memory().needLayout();
    edit.endEditBlock();
}

}  // namespace vcl
