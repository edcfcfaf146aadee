// vcl::PainterCanvas's text: runs of characters in the Qt face a file's
// font comes nearest to, and runs of glyph numbers in the file's own face.
#include "vcl/MetafileCanvas.h"

#include "formats/text/SymbolFonts.h"
#include "vcl/Graphics.h"
#include "vcl/private/PainterCanvasConversions.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QString>
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

namespace vcl {

using detail::colour;
using detail::toQt;

namespace {

constexpr double kLargestCachedGlyph = 256;

// The kind of face a file's LOGFONT asks for when its own is not there.
QFont::StyleHint styleHintFor(uint8_t pitchAndFamily)
{
    switch (pitchAndFamily >> 4) {
    case 1: return QFont::Serif;       // FF_ROMAN
    case 2: return QFont::SansSerif;   // FF_SWISS
    case 3: return QFont::Monospace;   // FF_MODERN
    case 4: return QFont::Cursive;     // FF_SCRIPT
    case 5: return QFont::Decorative;  // FF_DECORATIVE
    default: return (pitchAndFamily & 3) == 1 ? QFont::Monospace : QFont::SansSerif;  // FIXED_PITCH
    }
}

// The character height per unit of cell height (ascent plus descent).
double emPerCellHeight(const QFont& font)
{
    static std::unordered_map<QString, double> cache;
    auto it = cache.find(font.family());
    if (it != cache.end()) return it->second;
    QFont probe(font);
    probe.setPixelSize(100);
    QFontMetricsF m(probe);
    double cell = m.ascent() + m.descent();
    double ratio = cell > 0 ? 100 / cell : 1;
    if (cache.size() > 1024) cache.clear();
    cache.emplace(font.family(), ratio);
    return ratio;
}

}  // namespace

// The installed family Qt's matching, that is fontconfig's, gives for a face:
// its own, a substitute of the same metrics (Liberation Sans for Arial,
// Carlito for Calibri), or one of the kind asked for. A lookup takes a good
// part of a millisecond and a file may name thousands of faces, so each
// canvas looks up a few dozen it has not seen and gives the others a face of
// their kind.
QString PainterCanvas::familyFor(const std::string& face, QFont::StyleHint hint)
{
    static std::unordered_map<std::string, QString> cache;
    auto lookUp = [](const QString& name, QFont::StyleHint h) {
        QFont f(name);
        f.setStyleHint(h);
        return QFontInfo(f).family();
    };
    const std::string key = face + '\0' + char('0' + int(hint));
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    if (lookupsLeft_ <= 0) {
        static std::unordered_map<int, QString> generic;
        auto it = generic.find(int(hint));
        if (it == generic.end()) it = generic.emplace(int(hint), lookUp(QString(), hint)).first;
        return it->second;
    }
    --lookupsLeft_;
    QString family = lookUp(QString::fromStdString(face), hint);
    // Text in Symbol or Wingdings comes as the characters of their shapes,
    // which an installed font of symbol codes does not have.
    if (formats::hasUnicodeLayout(face) && QFontDatabase::writingSystems(family).contains(QFontDatabase::Symbol))
        family = lookUp(QString(), hint);
    if (cache.size() > 1024) cache.clear();
    cache.emplace(key, family);
    return family;
}

std::optional<QFont> PainterCanvas::qtFont(const formats::Font& font, double& em)
{
    const QFont::StyleHint hint = styleHintFor(font.pitchAndFamily);
    QFont f(familyFor(font.face, hint));
    f.setStyleHint(hint);
    em = std::abs(font.height);
    if (font.height > 0) em *= emPerCellHeight(f);
    if (!(em >= 0.5) || em > 1e5) return std::nullopt;
    f.setPixelSize(std::max(1, int(std::lround(em))));
    f.setWeight(QFont::Weight(std::clamp(font.weight, 1, 1000)));
    f.setItalic(font.italic);
    f.setUnderline(font.underline);
    f.setStrikeOut(font.strikeOut);
    if (font.width > 0) {
        double natural = QFontMetricsF(f).averageCharWidth();
        if (natural > 0) f.setStretch(std::clamp(int(std::lround(font.width / natural * 100)), 1, 4000));
    }
    return f;
}

double PainterCanvas::measureText(const std::u16string& text, const formats::Font& font)
{
    double em = 0;
    auto f = qtFont(font, em);
    if (!f || text.empty()) return 0;
    return QFontMetricsF(*f).horizontalAdvance(QString::fromUtf16(text.data(), qsizetype(text.size())));
}

std::optional<QPointF> PainterCanvas::beginRun(const formats::TextRun& run, const formats::Font& font, double width,
                                               double ascent, double descent)
{
    const double x = run.halign == formats::TextRun::Center ? -width / 2 : run.halign == formats::TextRun::Right ? -width : 0;
    const double y = run.valign == formats::TextRun::Top ? ascent : run.valign == formats::TextRun::Bottom ? -descent : 0;
    p_.save();
    p_.translate(toQt(run.origin));
    if (font.angle != 0 && std::isfinite(font.angle)) p_.rotate(-font.angle);
    const QRectF box(x, y - ascent, width, ascent + descent);
    // What the run's box covers of the bounds, in the canvas's own coordinates.
    const QRectF covered = (p_.transform() * base_.inverted()).mapRect(box) & QRectF(bounds_.boundingRect());
    const double area = covered.isValid() ? covered.width() * covered.height() : 0;
    if (!(area > 0) || area > textAreaLeft_) {
        p_.restore();
        return std::nullopt;
    }
    textAreaLeft_ -= area;
    if (run.opaque) p_.fillRect(box, ToQColor(run.background));
    return QPointF(x, y);
}

double PainterCanvas::drawText(const formats::TextRun& run, const formats::Font& font)
{
    if (run.text.empty()) return 0;
    double em = 0;
    auto qf = qtFont(font, em);
    if (!qf) return 0;
    const QFont& f = *qf;
    QFontMetricsF m(f);
    QString text = QString::fromUtf16(run.text.data(), qsizetype(run.text.size()));

    double width = 0;
    bool placed = run.advances.size() == run.text.size();
    if (placed)
        for (double a : run.advances) width += a;
    else
        width = m.horizontalAdvance(text);

    const std::optional<QPointF> start = beginRun(run, font, width, m.ascent(), m.descent());
    if (!start) return width;
    double x = start->x();
    const double y = start->y();
    p_.setFont(f);
    p_.setPen(colour(run.color, run.alpha));
    // Large characters go as outlines: the painter would keep an image of
    // each in its glyph cache, as large as the character for the boxes it
    // draws when no face has one.
    // A stretch of 0 is the face's own width, 100 percent.
    const int stretch = f.stretch() > 0 ? f.stretch() : 100;
    const bool outlines = em * stretch / 100 > kLargestCachedGlyph;
    auto draw = [&](QPointF at, const QString& s) {
        if (!outlines) {
            p_.drawText(at, s);
            return;
        }
        QPainterPath path;
        path.addText(at, f, s);
        p_.fillPath(path, colour(run.color, run.alpha));
    };
    if (placed) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            // A surrogate pair is one character with two advances.
            qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            draw(QPointF(x, y), text.mid(i, n));
            for (qsizetype k = 0; k < n; ++k) x += run.advances[size_t(i + k)];
            i += n - 1;
        }
    } else {
        draw(QPointF(x, y), text);
    }
    p_.restore();
    penSet_ = brushSet_ = false;
    return width;
}

bool PainterCanvas::drawGlyphs(const formats::TextRun& run, const formats::Font& font)
{
    double em = 0;
    auto qf = qtFont(font, em);
    if (!qf || run.text.empty()) return true;  // nothing a cell could show
    // Runs come one glyph at a time as often as whole: the face is looked up once.
    if (!glyphFace_ || glyphFace_->face != font.face || !(glyphFace_->font == *qf)) {
        GlyphFace g{font.face, *qf, {}, 0};
        if (QFontInfo(*qf).family().compare(QString::fromStdString(font.face), Qt::CaseInsensitive) == 0) {
            g.raw = QRawFont::fromFont(*qf);
            // Numbers past the face's last glyph draw nothing.
            const QByteArray maxp = g.raw.fontTable("maxp");
            g.count = maxp.size() >= 6 ? quint32(uchar(maxp[4]) << 8 | uchar(maxp[5])) : 0xFFFF;
        }
        glyphFace_ = std::move(g);
    }
    const QRawFont& raw = glyphFace_->raw;
    const quint32 count = glyphFace_->count;
    if (!raw.isValid()) return false;
    QList<quint32> ids;
    ids.reserve(qsizetype(run.text.size()));
    for (char16_t g : run.text) ids.push_back(g < count ? g : 0);
    QList<QPointF> advances;
    if (run.advances.size() == run.text.size()) {
        for (double a : run.advances) advances.push_back(QPointF(a, 0));
    } else {
        advances = raw.advancesForGlyphIndexes(ids);
    }
    QList<QPointF> positions;
    double width = 0;
    for (const QPointF& a : advances) {
        positions.push_back(QPointF(width, 0));
        width += a.x();
    }
    const std::optional<QPointF> start = beginRun(run, font, width, raw.ascent(), raw.descent());
    if (!start) return true;
    const double x = start->x(), y = start->y();
    if (em > kLargestCachedGlyph) {
        QPainterPath outlines;
        for (qsizetype i = 0; i < ids.size(); ++i)
            outlines.addPath(raw.pathForGlyph(ids[i]).translated(positions[i] + QPointF(x, y)));
        p_.fillPath(outlines, colour(run.color, run.alpha));
    } else {
        QGlyphRun glyphs;
        glyphs.setRawFont(raw);
        glyphs.setGlyphIndexes(ids);
        glyphs.setPositions(positions);
        glyphs.setUnderline(font.underline);
        glyphs.setStrikeOut(font.strikeOut);
        p_.setPen(colour(run.color, run.alpha));
        p_.drawGlyphRun(QPointF(x, y), glyphs);
    }
    p_.restore();
    penSet_ = brushSet_ = false;
    return true;
}

}  // namespace vcl
