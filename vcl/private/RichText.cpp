#include "vcl/private/RichText.h"

#include "formats/text/SymbolFonts.h"
#include "vcl/private/RichTextPictures.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLocale>
#include <QPen>
#include <QRawFont>
#include <QSet>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace vcl {

RichTextExtras::RichTextExtras(QTextDocument* doc) : QObject(doc) {}
RichTextExtras::~RichTextExtras() = default;

const RichTextExtras* RichTextExtras::of(const QTextDocument* doc)
{
    return doc ? doc->findChild<RichTextExtras*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

namespace {

using namespace formats::rtf;

constexpr double kTwipsPerPixel = 15;  // 1440 per inch at 96 pixels per inch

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
// Automatic text is light on a background darker than this (its luma, 0 to 255).
constexpr double kDarkBackground = 74;

double px(double twips) { return twips / kTwipsPerPixel; }

QColor rgb(int32_t c) { return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

bool isDark(int32_t c)
{
    if (c == kAutoColor) return false;
    const QColor q = rgb(c);
    return 0.299 * q.red() + 0.587 * q.green() + 0.114 * q.blue() < kDarkBackground;
}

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

struct CharFormatHash {
    size_t operator()(const CharFormat& f) const
    {
        const uint64_t flags = uint64_t(f.bold) | uint64_t(f.italic) << 1 | uint64_t(f.underline) << 2 |
                               uint64_t(f.strikeOut) << 6 | uint64_t(f.doubleStrike) << 7 | uint64_t(f.vertical) << 8 |
                               uint64_t(uint16_t(f.halfPoints)) << 10 | uint64_t(uint32_t(f.font)) << 26 |
                               uint64_t(f.caps) << 58 | uint64_t(f.effects & 0xF) << 60;
        return std::hash<uint64_t>()(flags) ^ std::hash<uint64_t>()(uint64_t(uint32_t(f.foreground)) << 32 | uint32_t(f.background)) ^
               std::hash<uint64_t>()(uint64_t(uint32_t(f.link)) << 32 | uint64_t(uint16_t(f.raise)) << 16 | uint16_t(f.spacing));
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

uint16_t bigEndian16(const QByteArray& table, int at)
{
    return at + 1 < table.size() ? uint16_t(uint8_t(table[at]) << 8 | uint8_t(table[at + 1])) : 0;
}

// A font's single line as a word processor lays it out: its ascent, descent
// and line gap from the font's horizontal header (or the OS/2 table's
// typographic metrics when the font asks for those), where Qt adds the line
// gap to the larger Windows ascent and descent. Some faces (Calibri's
// metric twin Carlito) are a fifth taller so in Qt.
double wordProcessorLineHeight(const QFont& font)
{
    const QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid() || raw.unitsPerEm() <= 0) return 0;
    const QByteArray hhea = raw.fontTable("hhea"), os2 = raw.fontTable("OS/2");
    double units = 0;
    if (os2.size() >= 74 && bigEndian16(os2, 62) & 0x80)
        units = int16_t(bigEndian16(os2, 68)) - int16_t(bigEndian16(os2, 70)) + int16_t(bigEndian16(os2, 72));
    if (units <= 0 && hhea.size() >= 10)
        units = int16_t(bigEndian16(hhea, 4)) - int16_t(bigEndian16(hhea, 6)) + int16_t(bigEndian16(hhea, 8));
    if (units <= 0 && os2.size() >= 78) units = bigEndian16(os2, 74) + bigEndian16(os2, 76);
    return units > 0 ? units * raw.pixelSize() / raw.unitsPerEm() : 0;
}

// How Qt and a word processor lay out a line of one format.
struct LineMetrics {
    double qt = 0;    // Qt's single line: its ascent, descent and leading, rounded up
    double word = 0;  // the word processor's
    double spacing = 0;  // QFontMetricsF's line spacing, for the document's height bound
};

QTextCharFormat charFormat(const CharFormat& f, const Document& doc, FaceNames& faces)
{
    QTextCharFormat c;
    if (f.bold) c.setFontWeight(QFont::Bold);
    if (f.italic) c.setFontItalic(true);
    switch (f.underline) {
    case Underline::None:
    case Underline::Double: break;  // a double line is the view's to draw
    case Underline::Single:
    case Underline::Words:
    case Underline::Thick: c.setUnderlineStyle(QTextCharFormat::SingleUnderline); break;
    case Underline::Dotted: c.setUnderlineStyle(QTextCharFormat::DotLine); break;
    case Underline::Dashed: c.setUnderlineStyle(QTextCharFormat::DashUnderline); break;
    case Underline::DashDot: c.setUnderlineStyle(QTextCharFormat::DashDotLine); break;
    case Underline::DashDotDot: c.setUnderlineStyle(QTextCharFormat::DashDotDotLine); break;
    case Underline::Wave:
    case Underline::DoubleWave: c.setUnderlineStyle(QTextCharFormat::WaveUnderline); break;
    }
    if (f.strikeOut && !f.doubleStrike) c.setFontStrikeOut(true);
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
    if (f.spacing != 0) {
        c.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        c.setFontLetterSpacing(px(f.spacing));
    }
    int effects = 0;
    if (f.underline == Underline::Double) effects |= kDoubleUnderline;
    if (f.doubleStrike) effects |= kDoubleStrike;
    if (f.effects & kShadow) effects |= kShadowEffect;
    if (f.effects & (kEmboss | kEngrave)) {
        // Raised or sunk letters: light, with a dark copy of them beside.
        effects |= f.effects & kEmboss ? kEmbossEffect : kEngraveEffect;
        c.setForeground(QColor(0xE8, 0xE8, 0xE8));
    } else if (f.effects & kOutline) {
        // Hollow letters: their outline in the text's colour.
        c.setTextOutline(QPen(f.foreground == kAutoColor ? QColor(Qt::black) : rgb(f.foreground), 1));
        c.setForeground(Qt::transparent);
    }
    if (effects) c.setProperty(kEffectProperty, effects);
    // The target goes with the text, to the view and into copied HTML; the
    // read-only view does not follow it.
    if (f.link >= 0 && size_t(f.link) < doc.links.size()) {
        c.setAnchor(true);
        c.setAnchorHref(QString::fromStdString(doc.links[size_t(f.link)]));
    }
    return c;
}

const LineLayout& lineLayoutOf(const ParaFormat& p, const Document& doc)
{
    static const LineLayout none;
    return p.lineLayout >= 0 && size_t(p.lineLayout) < doc.lineLayouts.size() ? doc.lineLayouts[size_t(p.lineLayout)] : none;
}

// A tab stop as Qt takes it, from where the first line starts, in pixels.
struct Stop {
    double at = 0;
    TabStop tab;
};

// RTF tab stops count from the text's left edge, Qt's from where the line
// starts: the first line's, at the left and first-line indents. A hanging
// first line also stops at the left indent, where a list's text starts after
// its marker.
std::vector<Stop> stopsOf(const ParaFormat& p, const Document& doc)
{
    std::vector<TabStop> tabs = lineLayoutOf(p, doc).tabs;
    if (p.firstIndent < 0) {
        const TabStop hanging{p.leftIndent, TabKind::Left, TabLeader::None};
        const auto at = std::lower_bound(tabs.begin(), tabs.end(), hanging);
        if (at == tabs.end() || at->position != hanging.position) tabs.insert(at, hanging);
    }
    const int32_t origin = p.leftIndent + p.firstIndent;
    std::vector<Stop> stops;
    for (const TabStop& t : tabs)
        if (t.position > origin) stops.push_back({px(t.position - origin), t});
    return stops;
}

QTextFrameFormat::BorderStyle qtBorderStyle(BorderStyle s)
{
    switch (s) {
    case BorderStyle::Dotted: return QTextFrameFormat::BorderStyle_Dotted;
    case BorderStyle::Dashed: return QTextFrameFormat::BorderStyle_Dashed;
    case BorderStyle::DotDash: return QTextFrameFormat::BorderStyle_DotDash;
    case BorderStyle::Double:
    case BorderStyle::Triple: return QTextFrameFormat::BorderStyle_Double;
    case BorderStyle::Inset: return QTextFrameFormat::BorderStyle_Inset;
    case BorderStyle::Outset: return QTextFrameFormat::BorderStyle_Outset;
    default: return QTextFrameFormat::BorderStyle_Solid;
    }
}

// A border's width as drawn: a thick one twice its width, a double one two
// lines of its width and the gap between them.
double borderWidth(const Border& b)
{
    const double w = std::max(1.0, px(b.width));
    switch (b.style) {
    case BorderStyle::Thick: return 2 * w;
    case BorderStyle::Double:
    case BorderStyle::Triple: return std::max(3.0, 3 * w);
    case BorderStyle::Hairline: return 1;
    default: return w;
    }
}

// A cell's shading, the borders the document gives it and the space inside
// them. A cell without a look keeps no borders, as the table has none of its own.
void applyCellLook(QTextTableCell cell, const Cell& rtf, const Row& row, const Document& doc)
{
    QTextTableCellFormat f;
    const double gap = row.gap > 0 ? px(row.gap) : 2;
    f.setLeftPadding(gap);
    f.setRightPadding(gap);
    f.setTopPadding(1);
    f.setBottomPadding(1);
    if (rtf.look >= 0 && size_t(rtf.look) < doc.cellLooks.size()) {
        const CellLook& c = doc.cellLooks[size_t(rtf.look)];
        if (c.background != kAutoColor) f.setBackground(rgb(c.background));
        auto color = [](const Border& b) { return b.color == kAutoColor ? QColor(Qt::black) : rgb(b.color); };
        const auto none = QTextFrameFormat::BorderStyle_None;
        f.setTopBorderStyle(c.top.width ? qtBorderStyle(c.top.style) : none);
        f.setLeftBorderStyle(c.left.width ? qtBorderStyle(c.left.style) : none);
        f.setBottomBorderStyle(c.bottom.width ? qtBorderStyle(c.bottom.style) : none);
        f.setRightBorderStyle(c.right.width ? qtBorderStyle(c.right.style) : none);
        if (c.top.width) {
            f.setTopBorder(borderWidth(c.top));
            f.setTopBorderBrush(color(c.top));
        }
        if (c.left.width) {
            f.setLeftBorder(borderWidth(c.left));
            f.setLeftBorderBrush(color(c.left));
        }
        if (c.bottom.width) {
            f.setBottomBorder(borderWidth(c.bottom));
            f.setBottomBorderBrush(color(c.bottom));
        }
        if (c.right.width) {
            f.setRightBorder(borderWidth(c.right));
            f.setRightBorderBrush(color(c.right));
        }
    }
    cell.setFormat(f);
}

template <class Blocks>
const Paragraph* paragraphAt(const Blocks& blocks, size_t i)
{
    return i < blocks.size() ? std::get_if<Paragraph>(&blocks[i]) : nullptr;
}

// Where the builder is: the blocks of the document, a cell or a shape's text,
// and whether automatic text is light there.
struct Place {
    bool dark = false;
};

class Builder {
public:
    struct Shared {
        explicit Shared(const QFont& font, uint64_t fileBytes) : defaultFont(font), fonts(font), pictures(fileBytes) {}
        QFont defaultFont;
        Coverage fonts;
        FaceNames faces;
        RichTextPictures pictures;
        MemoryProbe memory;
        std::unordered_map<CharFormat, QTextCharFormat, CharFormatHash> charFormats;
        std::unordered_map<CharFormat, QTextCharFormat, CharFormatHash> unmergedFormats;
        std::unordered_map<CharFormat, LineMetrics, CharFormatHash> lineMetrics;
        double height = 0;  // of all that was built
    };

    Builder(QTextDocument& doc, const Document& rtf, Shared& shared, RichTextExtras* extras)
        : doc_(doc), rtf_(rtf), s_(shared), extras_(extras), cursor_(&doc)
    {
    }

    // The blocks of the document (a deque) or a cell (a vector), in order.
    template <class Blocks>
    void blocks(const Blocks& blocks, Place place)
    {
        for (size_t i = 0; i < blocks.size(); ++i) {
            if (full()) return;
            if (const auto* p = std::get_if<Paragraph>(&blocks[i])) {
                const Paragraph* before = i > 0 ? paragraphAt(blocks, i - 1) : nullptr;
                const Paragraph* after = paragraphAt(blocks, i + 1);
                paragraph(*p, place, before ? before->format.frame : -1, after ? after->format.frame : -1);
            } else {
                table(std::get<Table>(blocks[i]));
            }
        }
    }

    // A shape's text.
    void paragraphs(const std::vector<Paragraph>& ps, Place place)
    {
        for (size_t i = 0; i < ps.size() && !full(); ++i)
            paragraph(ps[i], place, i > 0 ? ps[i - 1].format.frame : -1, i + 1 < ps.size() ? ps[i + 1].format.frame : -1);
    }

    void documentBlocks() { blocks(rtf_.blocks, Place{}); }

private:
    // The cursor's block is empty and takes the next paragraph: the
    // document's first block, a cell's, the one after a table.
    void paragraph(const Paragraph& p, Place place, int32_t frameBefore, int32_t frameAfter)
    {
        const ParaFrame* frame =
            p.format.frame >= 0 && size_t(p.format.frame) < rtf_.paraFrames.size() ? &rtf_.paraFrames[size_t(p.format.frame)] : nullptr;
        if (frame && frame->background != kAutoColor) place.dark = isDark(frame->background);
        light_ = place.dark;
        QTextBlockFormat block = blockFormat(p, frame, frameBefore, frameAfter);
        // The paragraph mark's font, which sets an empty paragraph's height. A
        // cell's first block keeps the cell's format with its own char format:
        // only font properties are merged into it.
        QTextCharFormat mark;
        mark.setFont(charFormatOf(p.mark).font(), QTextCharFormat::FontPropertiesSpecifiedOnly);
        if (fresh_) {
            cursor_.setBlockFormat(block);
            cursor_.mergeBlockCharFormat(mark);
        } else {
            cursor_.insertBlock(block, mark);
            afterTable_ = false;
        }
        fresh_ = false;
        lines_ = 0;
        s_.memory.need(kBlockBytes);
        // Every line as high as the paragraph's highest format makes one.
        lineHeight_ = metricsOf(p.mark).spacing;
        for (const Span& s : p.spans) lineHeight_ = std::max(lineHeight_, metricsOf(s.format).spacing);
        s_.height += lineHeight_ + px(p.format.spaceBefore + p.format.spaceAfter);
        anchorShapes(p);
        const std::vector<TabLeader> leaders = tabLeaders_;
        size_t tab = 0;  // the paragraph's tabs so far
        for (const Span& s : p.spans) {
            if (full()) return;
            const QTextCharFormat& format = charFormatOf(s.format);
            if (s.picture >= 0) {
                const QTextImageFormat image = s_.pictures.format(rtf_.pictures[size_t(s.picture)], doc_);
                s_.height += image.height();
                if (!image.name().isEmpty()) {  // a picture of no size is not shown
                    QTextImageFormat f = image;
                    f.merge(format);
                    f.setName(image.name());
                    cursor_.insertImage(f);
                }
                continue;
            }
            const std::u16string_view t = std::u16string_view(p.text).substr(s.start, s.length);
            if (leaders.empty()) {
                text(t, s.format, format);
                continue;
            }
            // A tab that reaches a stop with a leader draws it, as its underline.
            size_t from = 0;
            for (size_t i = 0; i < t.size(); ++i) {
                if (t[i] != u'\t' || tab >= leaders.size()) continue;
                const TabLeader leader = leaders[tab++];
                if (leader == TabLeader::None) continue;
                text(t.substr(from, i - from), s.format, format);
                text(t.substr(i, 1), s.format, leaderFormat(format, leader));
                from = i + 1;
            }
            text(t.substr(from), s.format, format);
        }
    }

    static QTextCharFormat leaderFormat(QTextCharFormat f, TabLeader leader)
    {
        switch (leader) {
        case TabLeader::None: break;
        case TabLeader::Dots: f.setUnderlineStyle(QTextCharFormat::DotLine); break;
        case TabLeader::Hyphens: f.setUnderlineStyle(QTextCharFormat::DashUnderline); break;
        case TabLeader::Underline:
        case TabLeader::ThickLine:
        case TabLeader::Equals: f.setUnderlineStyle(QTextCharFormat::SingleUnderline); break;
        }
        return f;
    }

    QTextBlockFormat blockFormat(const Paragraph& para, const ParaFrame* frame, int32_t frameBefore, int32_t frameAfter)
    {
        const ParaFormat& p = para.format;
        QTextBlockFormat b;
        // Alignment as the word processor gives it, left and right as they
        // stand whatever the paragraph's direction.
        const Qt::Alignment absolute = p.rightToLeft ? Qt::AlignAbsolute : Qt::Alignment();
        switch (p.align) {
        case Align::Left: b.setAlignment(Qt::AlignLeft | absolute); break;
        case Align::Center: b.setAlignment(Qt::AlignHCenter); break;
        case Align::Right: b.setAlignment(Qt::AlignRight | absolute); break;
        case Align::Justify: b.setAlignment(Qt::AlignJustify); break;
        }
        b.setLayoutDirection(p.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        b.setLeftMargin(px(p.leftIndent));
        b.setRightMargin(px(p.rightIndent));
        b.setTextIndent(px(p.firstIndent));
        double top = px(p.spaceBefore), bottom = px(p.spaceAfter);
        // Raised and lowered text makes the line taller by as much.
        int raised = 0, lowered = 0;
        bool picture = false;
        const LineMetrics* tallest = &metricsOf(para.mark);
        for (const Span& s : para.spans) {
            raised = std::max<int>(raised, s.format.raise);
            lowered = std::max<int>(lowered, -s.format.raise);
            picture |= s.picture >= 0;
            const LineMetrics& m = metricsOf(s.format);
            if (m.qt > tallest->qt) tallest = &m;
        }
        top += raised * 2 / 3.0;  // half-points in pixels
        bottom += lowered * 2 / 3.0;
        // A frame's borders and the space inside them: above its first paragraph, below its last.
        if (frame) {
            b.setProperty(kFrameProperty, p.frame);
            if (frameBefore != p.frame && frame->top.width) top += px(frame->top.space) + borderWidth(frame->top);
            if (frameAfter != p.frame && frame->bottom.width)
                bottom += px(frame->bottom.space) + borderWidth(frame->bottom);
            if (frameAfter == p.frame && frame->between.width)
                bottom += 2 * px(frame->between.space) + borderWidth(frame->between);
        }
        b.setTopMargin(top);
        b.setBottomMargin(bottom);
        // \sl: 240ths of a line with \slmult1, else twips, at least (or
        // exactly, when negative). A single line is the word processor's,
        // which Qt's proportional height gives; lines of pictures keep Qt's.
        const LineSpacing& sl = lineLayoutOf(p, rtf_).spacing;
        const double single = picture || tallest->word <= 0 || tallest->qt <= 0 ? 1.0 : tallest->word / tallest->qt;
        const double minimum = px(sl.value);
        if (sl.multiple && sl.value > 0)
            b.setLineHeight(sl.value * 100.0 / 240 * single, QTextBlockFormat::ProportionalHeight);
        else if (!sl.multiple && sl.value > 0 && minimum >= tallest->qt)
            b.setLineHeight(minimum, QTextBlockFormat::MinimumHeight);
        else if (!sl.multiple && sl.value > 0 && !picture && tallest->qt > 0)
            b.setLineHeight(100 * std::max(minimum, tallest->word) / tallest->qt, QTextBlockFormat::ProportionalHeight);
        else if (!sl.multiple && sl.value < 0)
            b.setLineHeight(-minimum, QTextBlockFormat::FixedHeight);
        else if (std::abs(single - 1) > 0.005)
            b.setLineHeight(100 * single, QTextBlockFormat::ProportionalHeight);
        tabs(para, b);
        return b;
    }

    // The paragraph's tab stops, and the leader of each tab: where a tab goes
    // depends on the text before it, so the first line's text is measured
    // when a stop has a leader or aligns on the decimal point. A decimal stop
    // whose text has no point aligns that text's end, as a right stop does.
    void tabs(const Paragraph& para, QTextBlockFormat& b)
    {
        tabLeaders_.clear();
        const std::vector<Stop> stops = stopsOf(para.format, rtf_);
        if (stops.empty()) return;
        const QString point = QLocale().decimalPoint();
        const QChar decimal = point.isEmpty() ? QLatin1Char('.') : point.at(0);
        std::vector<bool> asRight(stops.size(), false);
        const bool measure = std::any_of(stops.begin(), stops.end(), [](const Stop& s) {
            return s.tab.leader != TabLeader::None || s.tab.kind == TabKind::Decimal;
        });
        if (measure) {
            std::vector<bool> pointed(stops.size(), false), pointless(stops.size(), false);
            // The first line's text between its tabs, each piece's width and its width up to a decimal point.
            struct Piece {
                double width = 0, beforePoint = -1;
            };
            std::vector<Piece> pieces(1);
            for (const Span& s : para.spans) {
                if (pieces.size() > kMaxTabStops + 1) break;
                if (s.picture >= 0) continue;
                const QFontMetricsF metrics(charFormatOf(s.format).font().resolve(s_.defaultFont));
                std::u16string_view t = std::u16string_view(para.text).substr(s.start, s.length);
                bool lineEnd = false;
                while (!t.empty() && !lineEnd && pieces.size() <= kMaxTabStops + 1) {
                    const size_t cut = std::min(t.find_first_of(u"\t\u2028"), t.size());
                    const QString piece = QString::fromRawData(reinterpret_cast<const QChar*>(t.data()), qsizetype(cut));
                    Piece& last = pieces.back();
                    const qsizetype dot = piece.indexOf(decimal);
                    if (last.beforePoint < 0 && dot >= 0) last.beforePoint = last.width + metrics.horizontalAdvance(piece.left(dot));
                    last.width += metrics.horizontalAdvance(piece);
                    if (cut < t.size() && t[cut] == u'\t') pieces.emplace_back();
                    lineEnd = cut < t.size() && t[cut] == kLineSeparator;
                    t.remove_prefix(std::min(cut + 1, t.size()));
                }
                if (lineEnd) break;
            }
            double x = pieces[0].width;
            const double deftab = std::max(1.0, px(rtf_.defaultTab));
            for (size_t i = 1; i < pieces.size(); ++i) {
                const Piece& next = pieces[i];
                const auto stop = std::find_if(stops.begin(), stops.end(), [&](const Stop& s) { return s.at > x + 0.5; });
                if (stop == stops.end()) {
                    tabLeaders_.push_back(TabLeader::None);
                    x = (std::floor(x / deftab) + 1) * deftab + next.width;
                    continue;
                }
                const size_t k = size_t(stop - stops.begin());
                tabLeaders_.push_back(stop->tab.leader);
                switch (stop->tab.kind) {
                case TabKind::Left: x = stop->at + next.width; break;
                case TabKind::Center: x = std::max(x, stop->at - next.width / 2) + next.width; break;
                case TabKind::Right: x = std::max(x, stop->at - next.width) + next.width; break;
                case TabKind::Decimal:
                    (next.beforePoint >= 0 ? pointed : pointless)[k] = true;
                    x = std::max(x, stop->at - (next.beforePoint >= 0 ? next.beforePoint : next.width)) + next.width;
                    break;
                }
            }
            for (size_t k = 0; k < stops.size(); ++k) asRight[k] = pointless[k] && !pointed[k];
            if (std::all_of(tabLeaders_.begin(), tabLeaders_.end(), [](TabLeader l) { return l == TabLeader::None; }))
                tabLeaders_.clear();
        }
        QList<QTextOption::Tab> list;
        for (size_t k = 0; k < stops.size(); ++k) {
            const Stop& s = stops[k];
            switch (s.tab.kind) {
            case TabKind::Left: list.append(QTextOption::Tab(s.at, QTextOption::LeftTab)); break;
            case TabKind::Center: list.append(QTextOption::Tab(s.at, QTextOption::CenterTab)); break;
            case TabKind::Right: list.append(QTextOption::Tab(s.at, QTextOption::RightTab)); break;
            case TabKind::Decimal:
                list.append(asRight[k] ? QTextOption::Tab(s.at, QTextOption::RightTab)
                                       : QTextOption::Tab(s.at, QTextOption::DelimiterTab, decimal));
                break;
            }
        }
        b.setTabPositions(list);
    }

    // The paragraph's shapes, placed from the block it starts.
    void anchorShapes(const Paragraph& p)
    {
        if (!extras_ || p.shapeCount == 0 || p.firstShape < 0) return;
        for (uint32_t i = 0; i < p.shapeCount && size_t(p.firstShape) + i < rtf_.shapes.size(); ++i) {
            const Shape& shape = rtf_.shapes[size_t(p.firstShape) + i];
            RichTextExtras::Shape made;
            made.shape = shape;
            made.shape.text.clear();
            made.anchor = cursor_.block();
            if (!shape.text.empty()) {
                made.text = std::make_unique<QTextDocument>();
                made.text->setUndoRedoEnabled(false);
                made.text->setDefaultFont(s_.defaultFont);
                made.text->setDocumentMargin(0);
                QTextOption option = made.text->defaultTextOption();
                option.setTabStopDistance(px(rtf_.defaultTab));
                made.text->setDefaultTextOption(option);
                made.text->setTextWidth(std::max(1.0, px(shape.right - shape.left - 2 * kShapeInset)));
                Builder inside(*made.text, rtf_, s_, nullptr);
                QTextCursor edit(made.text.get());
                edit.beginEditBlock();
                inside.paragraphs(shape.text, Place{isDark(shape.filled ? shape.fillColor : kAutoColor)});
                edit.endEditBlock();
            }
            extras_->shapes.push_back(std::move(made));
        }
    }

public:
    // A shape's text from its edges, left and right.
    static constexpr int32_t kShapeInset = 144;

private:
    // A span's text; the runs of characters that no installed font has are
    // kept from Qt's fallback search, which it would run for each of them
    // at every layout, and drawn by the view as boxes.
    // A block holds at most kMaxLinesPerBlock lines: Qt's layout of a block
    // grows faster than its lines. The line separator that would pass that
    // starts a new block in the same format, which copies as the same line end.
    void text(std::u16string_view t, const CharFormat& f, const QTextCharFormat& format)
    {
        size_t run = 0;  // where the run in the current coverage starts
        bool covered = true;
        auto flush = [&](size_t end) {
            insert(t.substr(run, end - run), covered ? format : missingFormatOf(f));
            run = end;
        };
        for (size_t i = 0; i < t.size();) {
            const size_t at = i;
            char32_t c = t[i++];
            if (c == kLineSeparator) s_.memory.need(kLineBytes);
            if (c == kLineSeparator && (s_.height += lineHeight_) >= kMaxHeight) {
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
            const bool has = c < 0x80 || c == kLineSeparator || c == u'\t' || s_.fonts.covers(c);
            if (has == covered) continue;
            flush(at);
            covered = has;
        }
        flush(t.size());
    }

    void insert(std::u16string_view t, const QTextCharFormat& format)
    {
        s_.memory.need(t.size() * kCharBytes);
        if (!t.empty())
            cursor_.insertText(QString::fromRawData(reinterpret_cast<const QChar*>(t.data()), qsizetype(t.size())), format);
    }

    void table(const Table& t)
    {
        size_t columns = t.columns;
        for (const Row& r : t.rows) columns = std::max(columns, r.cells.size());
        if (columns == 0 || t.rows.empty()) return;
        // An empty paragraph between two tables would have no height in Qt's layout.
        if (!fresh_ && afterTable_ && cursor_.block().length() <= 1) {
            QTextBlockFormat f = cursor_.blockFormat();
            f.setTopMargin(f.topMargin() + lineHeight_);
            cursor_.setBlockFormat(f);
        }
        QTextTableFormat format;
        format.setBorder(0);  // the cells' own borders, when the document gives them
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        // Collapsed borders cost Qt's layout about three times as much a
        // cell: a larger table has each cell's border drawn on its own.
        format.setBorderCollapse(size_t(t.rows.size()) * columns <= kCollapsedCells);
        format.setCellSpacing(0);
        format.setCellPadding(0);
        // The grid's columns between its edges; a table of left-aligned rows
        // starts at its first edge, no further left than the view's margin.
        if (t.edges.size() == columns + 1) {
            QList<QTextLength> widths;
            for (size_t i = 0; i < columns; ++i)
                widths.append(QTextLength(QTextLength::FixedLength, std::max(1.0, px(t.edges[i + 1] - t.edges[i]))));
            format.setColumnWidthConstraints(widths);
            if (t.align == RowAlign::Left) format.setLeftMargin(std::max(px(t.edges[0]), -doc_.documentMargin()));
        }
        if (t.align == RowAlign::Center) format.setAlignment(Qt::AlignHCenter);
        if (t.align == RowAlign::Right) format.setAlignment(Qt::AlignRight);
        s_.memory.need(t.rows.size() * columns * kCellBytes);
        QTextTable* table = cursor_.insertTable(int(t.rows.size()), int(columns), format);
        // The merges first: Qt moves what merged cells hold into the first.
        for (size_t r = 0; r < t.rows.size(); ++r)
            for (const Cell& c : t.rows[r].cells)
                if (!c.covered && (c.columns > 1 || c.rows > 1) && c.column < columns)
                    table->mergeCells(int(r), int(c.column), int(c.rows), int(c.columns));
        for (size_t r = 0; r < t.rows.size() && !full(); ++r)
            for (size_t i = 0; i < t.rows[r].cells.size() && !full(); ++i) {
                const Cell& c = t.rows[r].cells[i];
                const uint32_t column = t.edges.empty() ? uint32_t(i) : c.column;
                if (c.covered || column >= columns) continue;
                QTextTableCell cell = table->cellAt(int(r), int(column));
                applyCellLook(cell, c, t.rows[r], rtf_);
                cursor_ = cell.firstCursorPosition();
                fresh_ = true;
                afterTable_ = false;
                const bool dark = c.look >= 0 && size_t(c.look) < rtf_.cellLooks.size() && isDark(rtf_.cellLooks[size_t(c.look)].background);
                blocks(c.blocks, Place{dark});
            }
        // On to the block Qt keeps after every table.
        cursor_ = table->lastCursorPosition();
        cursor_.movePosition(QTextCursor::NextBlock);
        fresh_ = true;
        afterTable_ = true;
    }

    // A document has few distinct formats; Qt keeps the hash of each format
    // object, so reusing them saves building and hashing one per span.
    // Automatic text on a dark background is light.
    CharFormat shown(CharFormat f) const
    {
        if (light_ && f.foreground == kAutoColor && !(f.effects & (kEmboss | kEngrave))) f.foreground = 0xFFFFFF;
        return f;
    }

    const QTextCharFormat& charFormatOf(const CharFormat& given)
    {
        const CharFormat f = shown(given);
        auto it = s_.charFormats.find(f);
        if (it == s_.charFormats.end()) it = s_.charFormats.emplace(f, charFormat(f, rtf_, s_.faces)).first;
        return it->second;
    }

    // Qt's layout slows to a crawl once a document is some 8 million pixels
    // high: what is built is counted by its lines' heights (a cell's as if
    // below the one before) and cut where it reaches kMaxHeight.
    bool full() const { return s_.height >= kMaxHeight; }

    const LineMetrics& metricsOf(const CharFormat& f)
    {
        auto it = s_.lineMetrics.find(f);
        if (it == s_.lineMetrics.end()) {
            const QFont font = charFormatOf(f).font().resolve(s_.defaultFont);
            const QFontMetricsF m(font);
            LineMetrics lm;
            lm.qt = std::ceil(m.ascent() + m.descent() + m.leading());
            lm.word = wordProcessorLineHeight(font);
            lm.spacing = m.lineSpacing();
            it = s_.lineMetrics.emplace(f, lm).first;
        }
        return it->second;
    }

    // Characters no installed font has: the font's own missing glyph left
    // undrawn in a box's width, for the view to draw the box.
    const QTextCharFormat& missingFormatOf(const CharFormat& given)
    {
        const CharFormat f = shown(given);
        auto it = s_.unmergedFormats.find(f);
        if (it == s_.unmergedFormats.end()) {
            QTextCharFormat c = charFormatOf(f);
            c.setFontStyleStrategy(QFont::NoFontMerging);
            const QFont font = c.font().resolve(s_.defaultFont);
            const QRawFont raw = QRawFont::fromFont(font);
            const QList<QPointF> advances = raw.isValid() ? raw.advancesForGlyphIndexes(QList<quint32>{0}) : QList<QPointF>();
            const double missing = advances.isEmpty() ? 0 : advances[0].x();
            const double box = QFontMetricsF(font).averageCharWidth();
            c.setFontLetterSpacingType(QFont::AbsoluteSpacing);
            c.setFontLetterSpacing(std::max(0.0, box - missing) + (f.spacing ? px(f.spacing) : 0));
            c.setForeground(Qt::transparent);
            c.setTextOutline(QPen(Qt::NoPen));
            c.setProperty(kEffectProperty, c.intProperty(kEffectProperty) | kMissingGlyph);
            c.setProperty(kBoxColorProperty, f.foreground == kAutoColor ? 0 : f.foreground);
            if (extras_) extras_->effects = true;
            it = s_.unmergedFormats.emplace(f, c).first;
        }
        return it->second;
    }

    QTextDocument& doc_;
    const Document& rtf_;
    Shared& s_;
    RichTextExtras* extras_;
    QTextCursor cursor_;
    bool fresh_ = true;
    bool afterTable_ = false;  // the cursor's block is the one after a table
    bool light_ = false;       // automatic text is light in the paragraph being built
    size_t lines_ = 0;         // line separators in the cursor's block
    double lineHeight_ = 0;    // of the paragraph being built
    std::vector<TabLeader> tabLeaders_;  // of the paragraph being built, a tab each
};

// Whether any run of the document has an effect the view draws.
bool hasEffect(const Paragraph& p)
{
    return std::any_of(p.spans.begin(), p.spans.end(), [](const Span& s) {
        return s.format.underline == Underline::Double || s.format.doubleStrike || (s.format.effects & (kShadow | kEmboss | kEngrave));
    });
}

template <class Blocks>
bool hasEffects(const Blocks& blocks)
{
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (const auto* p = std::get_if<Paragraph>(&blocks[i])) {
            if (hasEffect(*p)) return true;
            continue;
        }
        for (const Row& r : std::get<Table>(blocks[i]).rows)
            for (const Cell& c : r.cells)
                if (hasEffects(c.blocks)) return true;
    }
    return false;
}

}  // namespace

void BuildRichText(QTextDocument& doc, const Document& rtf)
{
    doc.clear();
    for (RichTextExtras* old : doc.findChildren<RichTextExtras*>(QString(), Qt::FindDirectChildrenOnly)) delete old;
    QTextOption option = doc.defaultTextOption();
    option.setTabStopDistance(rtf.defaultTab / kTwipsPerPixel);
    doc.setDefaultTextOption(option);
    auto* extras = new RichTextExtras(&doc);
    extras->frames = rtf.paraFrames;
    extras->marginLeft = rtf.marginLeft;
    extras->marginTop = rtf.marginTop;
    extras->effects = hasEffects(rtf.blocks);
    Builder::Shared shared(doc.defaultFont(), rtf.fileBytes);
    Builder builder(doc, rtf, shared, extras);
    // One change for the document's layout, at the end.
    QTextCursor edit(&doc);
    edit.beginEditBlock();
    builder.documentBlocks();
    shared.memory.needLayout();
    edit.endEditBlock();
}

}  // namespace vcl
