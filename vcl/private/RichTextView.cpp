/*
 * Paints what a QTextEdit leaves out of a document built from RTF: the shading and borders of
 * paragraph frames, character effects Qt lacks, and shapes. paintEvent paints once before Qt's own
 * painting (behind-text shapes, shading, offset glyph copies) and once after it (borders, double
 * lines, missing-glyph boxes, front shapes), both in document coordinates shifted by the scroll
 * offset. The blocks to paint come from blocksIn, which starts a little above the view so that
 * frames and table rows reaching into it are seen. Each block's work reads the frame index, effect
 * bits and box colour that the builder stored in its formats, together with the RichTextExtras
 * attached to the document. plainText and selectedPlainText return raw text with pictures dropped
 * and separators made newlines.
 */
#include "vcl/private/RichTextView.h"

#include "vcl/private/RichText.h"

#include <QAbstractTextDocumentLayout>
#include <QGlyphRun>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTextTable>

#include <algorithm>
#include <cmath>

namespace vcl {
namespace {

using formats::rtf::Border;
using formats::rtf::BorderStyle;
using formats::rtf::kAutoColor;
using formats::rtf::ParaFrame;

// px divides by this, so 1440 twips (an inch) become 96 pixels.
constexpr double kTwipsPerPixel = 15;
// Blocks looked at for one paint at most, whatever a table row holds.
constexpr int kMaxPaintedBlocks = 1 << 16;

double px(double twips) { return twips / kTwipsPerPixel; }

// Unpacks 0xRRGGBB into an opaque colour, so 0xFF8000 gives (255, 128, 0); bits above the low 24
// are masked off.
QColor rgb(int32_t c) { return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

// Removes picture characters (U+FFFC) and turns paragraph and line separators, and the
// U+FDD0/U+FDD1 marks that Qt's raw text puts at frame bounds such as table cells, into '\n'.
QString copied(QString text)
{
    // Compacted in place: out never passes i, so each write lands on a character already read.
    qsizetype out = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == 0xFFFC) continue;  // a picture
        text[out++] = c == 0x2029 || c == 0x2028 || c == 0xFDD0 || c == 0xFDD1 ? QChar(u'\n') : QChar(c);
    }
    text.truncate(out);
    return text;
}

// The table whose cell holds `position`: the innermost, or the outermost.
QTextTable* tableAt(const QTextDocument* doc, int position, bool outermost)
{
    // Walks from the innermost frame up toward the root. Unless outermost is set, the first table
    // found wins; otherwise the last one, nearest the root, does. Returns null outside any table.
    QTextTable* found = nullptr;
    for (QTextFrame* f = doc->frameAt(position); f && f != doc->rootFrame(); f = f->parentFrame())
        if (auto* t = qobject_cast<QTextTable*>(f)) {
            found = t;
            if (!outermost) break;
        }
    return found;
}

QTextTableCell cellOf(const QTextDocument* doc, int position, bool outermost)
{
    QTextTable* t = tableAt(doc, position, outermost);
    // An invalid cell stands for "not in a table".
    return t ? t->cellAt(position) : QTextTableCell();
}

// True when both blocks share a frame and also share the same innermost cell, or are both outside
// any cell.
bool sameContainer(const QTextDocument* doc, const QTextBlock& a, const QTextBlock& b)
{
    if (doc->frameAt(a.position()) != doc->frameAt(b.position())) return false;
    const QTextTableCell ca = cellOf(doc, a.position(), false), cb = cellOf(doc, b.position(), false);
    return ca.isValid() == cb.isValid() && (!ca.isValid() || ca == cb);
}

// -1 when the builder gave the block no frame index.
int frameOf(const QTextBlock& b)
{
    const QTextBlockFormat f = b.blockFormat();
    return f.hasProperty(kFrameProperty) ? f.intProperty(kFrameProperty) : -1;
}

// Whether `b` and `other` are paragraphs of one frame.
bool sameFrame(const QTextDocument* doc, const QTextBlock& b, const QTextBlock& other)
{
    // A missing neighbour, at either end of the document, counts as another frame, which makes b
    // first or last. Matching indents are required too, so adjacent paragraphs with one frame
    // index but different margins get separate boxes.
    if (!other.isValid() || frameOf(other) != frameOf(b) || !sameContainer(doc, b, other)) return false;
    const QTextBlockFormat f = b.blockFormat(), g = other.blockFormat();
    return f.leftMargin() == g.leftMargin() && f.rightMargin() == g.rightMargin();
}

// Thickness in pixels, at least 1 from the width. Thick doubles it, and Double and Triple are at
// least 3 so their bands have room. For example, 15 twips gives 1 pixel, and as Double it gives 3.
double borderPixels(const Border& b)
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

// The room a side takes outside the text: its border and the space inside it.
double sideRoom(const Border& b) { return b.width ? px(b.space) + borderPixels(b) : 0; }

// A border along the rectangle's long side, drawn in the whole rectangle: one
// line, two (double) or three (triple), dots or dashes.
void drawBorder(QPainter& p, const QRectF& r, const Border& b)
{
    // An automatic colour is drawn black.
    const QColor color = b.color == kAutoColor ? QColor(Qt::black) : rgb(b.color);
    // Orientation follows the rectangle's shape, so callers pass one whose long side runs along
    // the border; a square counts as horizontal.
    const bool horizontal = r.width() >= r.height();
    const double thick = horizontal ? r.height() : r.width();
    auto band = [&](double from, double size) {
        return horizontal ? QRectF(r.left(), r.top() + from, r.width(), size) : QRectF(r.left() + from, r.top(), size, r.height());
    };
    switch (b.style) {
    case BorderStyle::Double:
        p.fillRect(band(0, thick / 3), color);
        p.fillRect(band(thick * 2 / 3, thick / 3), color);
        return;
    case BorderStyle::Triple:
        // Fifths 0, 2 and 4 are filled: at 5 pixels, three 1-pixel lines with 1-pixel gaps.
        for (int i = 0; i < 3; ++i) p.fillRect(band(thick * 2 * i / 5, thick / 5), color);
        return;
    case BorderStyle::Dotted:
    case BorderStyle::Dashed:
    case BorderStyle::DotDash: {
        // One pen line, as thick as the band, runs through its centre; the flat cap keeps the
        // dashes from running past the ends.
        QPen pen(color, thick, b.style == BorderStyle::Dotted ? Qt::DotLine : b.style == BorderStyle::Dashed ? Qt::DashLine : Qt::DashDotLine,
                 Qt::FlatCap);
        p.setPen(pen);
        const QPointF c = r.center();
        if (horizontal)
            p.drawLine(QPointF(r.left(), c.y()), QPointF(r.right(), c.y()));
        else
            p.drawLine(QPointF(c.x(), r.top()), QPointF(c.x(), r.bottom()));
        // Leaves the painter without a pen, as paintFrames set it before drawing.
        p.setPen(Qt::NoPen);
        return;
    }
    default: p.fillRect(r, color); return;
    }
}

}  // namespace

RichTextView::RichTextView(QWidget* parent) : QTextEdit(parent) {}

QString RichTextView::plainText() const { return copied(document()->toRawText()); }

QString RichTextView::selectedPlainText() const { return copied(textCursor().selection().toRawText()); }

// The blocks on screen, from the start of the table row the first is in (so
// that its neighbour cells are seen) and one before it (whose frame may
// reach down into view).
std::vector<QTextBlock> RichTextView::blocksIn(const QRectF& visible) const
{
    std::vector<QTextBlock> out;
    const QTextDocument* doc = document();
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    // hitTest may give -1 where nothing is hit; clamping keeps findBlock on a real position.
    const int at = std::max(0, layout->hitTest(QPointF(visible.left(), visible.top()), Qt::FuzzyHit));
    QTextBlock b = doc->findBlock(at);
    // Steps back to column 0 of the outermost table's row, so that cells to the left of the first
    // visible one are painted too.
    if (QTextTable* t = tableAt(doc, b.position(), true)) {
        const QTextTableCell cell = t->cellAt(b.position());
        if (cell.isValid()) b = t->cellAt(cell.row(), 0).firstCursorPosition().block();
    }
    if (b.previous().isValid()) b = b.previous();
    // Capped so that a huge row cannot make one paint visit every block.
    for (int n = 0; b.isValid() && n < kMaxPaintedBlocks; b = b.next(), ++n) {
        const QRectF r = layout->blockBoundingRect(b);
        // A block is past the view only once its top is more than its own height below it. Later
        // cells of a row do not end the loop, because each one starts again at the row's top even
        // after an earlier cell ran below the view.
        if (r.top() > visible.bottom() + r.height()) {
            // Past the view: a paragraph of the document, or the first cell of a row, ends the look.
            const QTextTableCell cell = cellOf(doc, b.position(), true);
            if (!cell.isValid() || cell.column() == 0) break;
        }
        out.push_back(b);
    }
    return out;
}

void RichTextView::paintEvent(QPaintEvent* event)
{
    const RichTextExtras* extras = RichTextExtras::of(document());
    // A document without extras, or with nothing extra to draw, gets Qt's painting alone.
    if (!extras || (extras->frames.empty() && extras->shapes.empty() && !extras->effects)) {
        QTextEdit::paintEvent(event);
        return;
    }
    // Painting happens in document coordinates: the visible rectangle is moved by the scroll
    // offset and the painters are moved back by it.
    const QPointF offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QRectF visible = QRectF(event->rect()).translated(offset);
    // Only frames and effects need blocks; shapes are placed from their anchors and the visible
    // rectangle.
    const std::vector<QTextBlock> blocks =
        extras->frames.empty() && !extras->effects ? std::vector<QTextBlock>() : blocksIn(visible);
    {
        QPainter p(viewport());
        p.translate(-offset);
        // Below Qt's text, from lowest to highest: behind-text shapes, then shading, then shadow
        // and emboss copies.
        paintShapes(p, *extras, visible, true);
        paintFrames(p, *extras, blocks, true);
        paintEffects(p, blocks, true);
    }
    QTextEdit::paintEvent(event);
    QPainter p(viewport());
    p.translate(-offset);
    // Over Qt's text: borders, then double lines and boxes, then the shapes not behind text, which
    // end on top of everything.
    paintFrames(p, *extras, blocks, false);
    paintEffects(p, blocks, false);
    paintShapes(p, *extras, visible, false);
}

// A frame's shading under the text, its borders over it: each paragraph
// draws its part, the top above the first of the frame, the bottom below
// the last, the sides and the shading on through the space between them.
void RichTextView::paintFrames(QPainter& p, const RichTextExtras& extras, const std::vector<QTextBlock>& blocks, bool under) const
{
    if (extras.frames.empty()) return;
    const QTextDocument* doc = document();
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    // At least the viewport's width, so frames in the root frame reach the view's right edge even
    // when the document is narrower.
    const double width = std::max(doc->size().width(), double(viewport()->width()));
    p.setPen(Qt::NoPen);
    for (const QTextBlock& b : blocks) {
        const int index = frameOf(b);
        if (index < 0 || size_t(index) >= extras.frames.size()) continue;
        const ParaFrame& frame = extras.frames[size_t(index)];
        const QRectF r = layout->blockBoundingRect(b);
        const QTextLayout* tl = b.layout();
        const QTextBlockFormat format = b.blockFormat();
        // The text's edges: the view's or the cell's, within the paragraph's
        // indents. The block's rectangle starts where its layout does.
        const double origin = r.left();
        // For a paragraph of the root frame, the right edge is the view's width less the document
        // margin. Inside a cell or other frame, it is taken from the end of the first line plus
        // the right indent.
        double right = width - doc->documentMargin();
        if (doc->frameAt(b.position()) != doc->rootFrame() && tl->lineCount() > 0)
            right = origin + tl->lineAt(0).x() + tl->lineAt(0).width() + format.rightMargin();
        const double textLeft = origin + format.leftMargin(), textRight = right - format.rightMargin();
        const bool first = !sameFrame(doc, b, b.previous()), last = !sameFrame(doc, b, b.next());
        // The lines' bottom: where the next block's margin starts, as Qt's
        // proportional line heights leave the block's own rectangle taller.
        double linesBottom = r.bottom();
        // Only a following block in the same frame and cell can bound the lines; otherwise the
        // block's own bottom is used.
        if (b.next().isValid() && sameContainer(doc, b, b.next()))
            linesBottom = std::min(linesBottom, layout->blockBoundingRect(b.next()).top() - b.next().blockFormat().topMargin() -
                                                    format.bottomMargin());
        // The first paragraph reaches up by the top side's room: a 15-twip border with 60 twips of
        // space adds 4 + 1 = 5 pixels. Other paragraphs reach down to the next block's top, so
        // shading and side borders bridge the gaps.
        const double top = first ? r.top() - sideRoom(frame.top) : r.top();
        const double bottom = last ? linesBottom + sideRoom(frame.bottom) : layout->blockBoundingRect(b.next()).top();
        // Borders outside the text, as far out as the view reaches.
        const double left = std::max(0.0, textLeft - sideRoom(frame.left));
        const double rightEdge = std::min(width - 1, textRight + sideRoom(frame.right));
        if (under) {
            if (frame.background == kAutoColor) continue;
            // Shading stops inside the borders. On a side with a border it covers the space up to
            // that border; on a side without one it stops at the text edge.
            const double inTop = first && frame.top.width ? top + borderPixels(frame.top) : top;
            const double inBottom = last && frame.bottom.width ? bottom - borderPixels(frame.bottom) : bottom;
            const double inLeft = frame.left.width ? left + borderPixels(frame.left) : textLeft;
            const double inRight = frame.right.width ? rightEdge - borderPixels(frame.right) : textRight;
            p.fillRect(QRectF(QPointF(inLeft, inTop), QPointF(inRight, inBottom)), rgb(frame.background));
            continue;
        }
        // The top band begins at top, and the bottom band ends at bottom.
        if (first && frame.top.width) drawBorder(p, QRectF(left, top, rightEdge - left, borderPixels(frame.top)), frame.top);
        if (last && frame.bottom.width)
            drawBorder(p, QRectF(left, bottom - borderPixels(frame.bottom), rightEdge - left, borderPixels(frame.bottom)), frame.bottom);
        // Drawn under each paragraph of a frame but its last, the between side's space below the
        // lines.
        if (!last && frame.between.width)
            drawBorder(p, QRectF(left, linesBottom + px(frame.between.space), rightEdge - left, borderPixels(frame.between)), frame.between);
        // The sides span each paragraph's whole top to bottom, so together they join down the
        // frame.
        if (frame.left.width) drawBorder(p, QRectF(left, top, borderPixels(frame.left), bottom - top), frame.left);
        if (frame.right.width)
            drawBorder(p, QRectF(rightEdge - borderPixels(frame.right), top, borderPixels(frame.right), bottom - top), frame.right);
    }
}

// What Qt does not draw of characters: double underlines and strike-outs,
// the dark copy beside raised and sunk letters and a shadow under them, and
// a box for each character no font has.
void RichTextView::paintEffects(QPainter& p, const std::vector<QTextBlock>& blocks, bool under) const
{
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    for (const QTextBlock& b : blocks) {
        const QTextLayout* tl = b.layout();
        const QRectF r = layout->blockBoundingRect(b);
        const QPointF origin = r.topLeft();
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            // 0 when the fragment has no effect property.
            const int effects = format.intProperty(kEffectProperty);
            if (!effects) continue;
            // Made relative to the block, as QTextLine's text positions are.
            const int from = fragment.position() - b.position(), to = from + fragment.length();
            const QFontMetricsF metrics(format.font());
            // The character's own colour, unless it has none or it is fully transparent; then
            // black.
            const QColor color = format.foreground().style() != Qt::NoBrush && format.foreground().color().alpha() > 0
                                     ? format.foreground().color()
                                     : QColor(Qt::black);
            for (int i = 0; i < tl->lineCount(); ++i) {
                const QTextLine line = tl->lineAt(i);
                // The fragment is clipped to each line, so wrapped text gets its effect line by
                // line.
                const int start = std::max(from, line.textStart()), end = std::min(to, line.textStart() + line.textLength());
                if (start >= end) continue;
                const double x0 = origin.x() + line.cursorToX(start), x1 = origin.x() + line.cursorToX(end);
                const double baseline = origin.y() + line.y() + line.ascent();
                const double thickness = std::max(1.0, metrics.lineWidth());
                if (under && (effects & (kShadowEffect | kEmbossEffect | kEngraveEffect))) {
                    // Engrave puts the copy up-left, emboss down-right, and shadow 1.5 pixels
                    // down-right; engrave wins when several bits are set. The copy is light grey
                    // for shadow, dark grey otherwise.
                    const QPointF shift = effects & kEngraveEffect ? QPointF(-1, -1) : effects & kEmbossEffect ? QPointF(1, 1) : QPointF(1.5, 1.5);
                    p.setPen(effects & kShadowEffect ? QColor(0xA0, 0xA0, 0xA0) : QColor(0x60, 0x60, 0x60));
                    for (const QGlyphRun& run : line.glyphRuns(start, end - start)) p.drawGlyphRun(origin + shift, run);
                }
                if (under) continue;
                if (effects & kDoubleUnderline) {
                    // The second line sits two thicknesses below the first, leaving one thickness
                    // of gap.
                    const double y = baseline + metrics.underlinePos();
                    p.fillRect(QRectF(x0, y, x1 - x0, thickness), color);
                    p.fillRect(QRectF(x0, y + 2 * thickness, x1 - x0, thickness), color);
                }
                if (effects & kDoubleStrike) {
                    // strikeOutPos is a height above the baseline. The lines cover y - 1.5t to y -
                    // 0.5t and y + 0.5t to y + 1.5t, so the gap between them is centred on it.
                    const double y = baseline - metrics.strikeOutPos();
                    p.fillRect(QRectF(x0, y - 1.5 * thickness, x1 - x0, thickness), color);
                    p.fillRect(QRectF(x0, y + 0.5 * thickness, x1 - x0, thickness), color);
                }
                if (effects & kMissingGlyph) {
                    const QColor box = rgb(format.intProperty(kBoxColorProperty));
                    p.setPen(QPen(box, 1));
                    p.setBrush(Qt::NoBrush);
                    const QString text = b.text();
                    for (int c = start; c < end;) {
                        // A surrogate pair is stepped over as one character, so it gets one box.
                        const int next = c + (c + 1 < end && text.at(c).isHighSurrogate() ? 2 : 1);
                        const double a = origin.x() + line.cursorToX(c), z = origin.x() + line.cursorToX(next);
                        // Only characters at least 3 pixels wide get a box: inset 1 pixel, 70% of
                        // the ascent high, standing on the baseline.
                        if (z - a >= 3)
                            p.drawRect(QRectF(a + 1, baseline - metrics.ascent() * 0.7, z - a - 3, metrics.ascent() * 0.7));
                        c = next;
                    }
                }
            }
        }
    }
    p.setPen(Qt::NoPen);
}

// Shapes at their place from their anchor: behind the text those that ask to
// be, the others over it, each filled, outlined and with its text inside.
void RichTextView::paintShapes(QPainter& p, const RichTextExtras& extras, const QRectF& visible, bool under) const
{
    using formats::rtf::ShapeKind;
    using formats::rtf::ShapeOrigin;
    const QTextDocument* doc = document();
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    const double margin = doc->documentMargin();
    for (const RichTextExtras::Shape& made : extras.shapes) {
        const formats::rtf::Shape& s = made.shape;
        // Each pass draws only its side of the text; shapes without a valid anchor paragraph are
        // never drawn.
        if (s.behindText != under || !made.anchor.isValid()) continue;
        // Across is measured from the text's left edge, or, for the page, from a page margin
        // marginLeft further left (1800 twips by default, which is 120 pixels).
        const double x = margin + px(s.across == ShapeOrigin::Page ? -extras.marginLeft : 0);
        double y = margin;
        // Down is measured from the anchor paragraph's top, from the page a marginTop above the
        // document margin, or else from the document margin.
        if (s.down == ShapeOrigin::Paragraph) y = layout->blockBoundingRect(made.anchor).top();
        if (s.down == ShapeOrigin::Page) y -= px(extras.marginTop);
        const QRectF box(QPointF(x + px(s.left), y + px(s.top)), QPointF(x + px(s.right), y + px(s.bottom)));
        const double pen = s.lined ? std::max(1.0, px(s.lineWidth)) : 0;
        // Only shapes with positive size are culled when off view, so zero-width or zero-height
        // boxes such as straight lines are always drawn.
        if (!box.adjusted(-pen, -pen, pen, pen).intersects(visible) && box.width() > 0 && box.height() > 0) continue;
        p.save();
        // Rectangles stay unantialiased, so their axis-aligned edges stay crisp.
        p.setRenderHint(QPainter::Antialiasing, s.kind != ShapeKind::Rectangle);
        p.setBrush(s.filled && s.kind != ShapeKind::Line ? QBrush(rgb(s.fillColor)) : QBrush(Qt::NoBrush));
        p.setPen(s.lined ? QPen(rgb(s.lineColor), pen, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin) : QPen(Qt::NoPen));
        switch (s.kind) {
        case ShapeKind::Rectangle: p.drawRect(box); break;
        case ShapeKind::RoundRectangle: {
            // The corner radius is a sixth of the shorter side.
            const double radius = std::min(box.width(), box.height()) / 6;
            p.drawRoundedRect(box, radius, radius);
            break;
        }
        case ShapeKind::Ellipse: p.drawEllipse(box); break;
        case ShapeKind::Line:
            // A line flipped on exactly one axis runs from the top-right to the bottom-left.
            if (s.flipX != s.flipY)
                p.drawLine(box.topRight(), box.bottomLeft());
            else
                p.drawLine(box.topLeft(), box.bottomRight());
            break;
        case ShapeKind::Polyline: {
            QPolygonF points;
            // Points are pairs of twip offsets from the box's top-left; an odd last value is
            // ignored.
            for (size_t i = 0; i + 1 < s.points.size(); i += 2)
                points.append(box.topLeft() + QPointF(px(s.points[i]), px(s.points[i + 1])));
            p.drawPolyline(points);
            break;
        }
        }
        if (made.text) {
            // The text inside the box's edges, as the text box's insets keep it.
            const QRectF inside = box.adjusted(px(144), px(72), -px(144), -px(72));
            p.setClipRect(box);
            p.translate(inside.topLeft());
            made.text->drawContents(&p, QRectF(QPointF(0, 0), inside.size()));
        }
        p.restore();
    }
}

}  // namespace vcl
