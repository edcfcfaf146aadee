#include "vcl/private/PlainTextView.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace vcl {

namespace {

// Table entries that stand for no width of their own: tabs and surrogates.
constexpr float kSpecial = -2;
constexpr float kUnmeasured = -1;

bool isHigh(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool isLow(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

bool isWordChar(char16_t c) { return c == u'_' || QChar(c).isLetterOrNumber(); }
bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

PlainTextView::PlainTextView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    remeasure();
    updateScrollBars();
}

// ---- Text ----

void PlainTextView::clear()
{
    std::u16string().swap(text_);
    std::vector<uint32_t>{0}.swap(starts_);
    std::vector<LongLine>().swap(longLines_);
    std::vector<double>().swap(marks_);
    widest_ = 0;
    caret_ = anchor_ = 0;
    goalX_ = -1;
    selecting_ = false;
    autoScroll_.stop();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    updateScrollBars();
    viewport()->update();
}

void PlainTextView::setText(formats::TextLines lines)
{
    clear();
    try {
        text_ = std::move(lines.text);
        starts_ = std::move(lines.starts);
        if (starts_.empty()) starts_.push_back(0);
        remeasure();
    } catch (...) {
        clear();
        throw;
    }
    updateScrollBars();
    restartBlink();
    viewport()->update();
}

namespace {

// As a rich edit's document gives its text: a no-break space as a space, a
// line or paragraph separator as a line end.
QString asPlainText(const char16_t* from, size_t n)
{
    QString s(reinterpret_cast<const QChar*>(from), qsizetype(n));
    s.replace(QChar(0x00A0), QLatin1Char(' '));
    s.replace(QChar(0x2028), QLatin1Char('\n'));
    s.replace(QChar(0x2029), QLatin1Char('\n'));
    return s;
}

}  // namespace

QString PlainTextView::text() const { return asPlainText(text_.data(), text_.size()); }

QString PlainTextView::selectedText() const
{
    const size_t from = std::min(anchor_, caret_), to = std::max(anchor_, caret_);
    return asPlainText(text_.data() + from, to - from);
}

uint32_t PlainTextView::lineLength(int line) const
{
    const size_t next = size_t(line) + 1;
    const size_t end = next < starts_.size() ? starts_[next] - 1 : text_.size();
    return uint32_t(end - starts_[size_t(line)]);
}

int PlainTextView::lineOf(size_t pos) const
{
    return int(std::upper_bound(starts_.begin(), starts_.end(), uint32_t(std::min(pos, text_.size()))) -
               starts_.begin()) - 1;
}

size_t PlainTextView::snap(size_t pos) const
{
    pos = std::min(pos, text_.size());
    if (pos > 0 && pos < text_.size() && isLow(text_[pos]) && isHigh(text_[pos - 1])) --pos;
    return pos;
}

// ---- Measuring ----

bool PlainTextView::isBox(char16_t c) const
{
    return (c < 0x20 && c != u'\t') || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

float PlainTextView::measure(char32_t c) const
{
    const QFontMetricsF fm(font_);
    if (c <= 0xFFFF) return float(fm.horizontalAdvance(QChar(char16_t(c))));
    const char16_t pair[2] = {char16_t(0xD800 + ((c - 0x10000) >> 10)), char16_t(0xDC00 + ((c - 0x10000) & 0x3FF))};
    return float(fm.horizontalAdvance(QString(reinterpret_cast<const QChar*>(pair), 2)));
}

double PlainTextView::slowAdvance(size_t i, double x) const
{
    const char16_t c = text_[i];
    if (c == u'\t') return (std::floor(x / tabStop_) + 1) * tabStop_ - x;
    if (isHigh(c) && i + 1 < text_.size() && isLow(text_[i + 1])) {
        const char32_t cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (text_[i + 1] - 0xDC00);
        auto it = wideAdvances_.find(cp);
        if (it == wideAdvances_.end()) it = wideAdvances_.emplace(cp, measure(cp)).first;
        return it->second;
    }
    if (isLow(c) && i > 0 && isHigh(text_[i - 1])) return 0;  // the pair's width went to its first half
    if (isHigh(c) || isLow(c)) return boxWidth_;               // unpaired
    const float a = isBox(c) ? boxWidth_ : measure(c);
    advances_[c] = a;
    return a;
}

inline double PlainTextView::advance(size_t i, double x) const
{
    const float a = advances_[text_[i]];
    return a >= 0 ? a : slowAdvance(i, x);
}

void PlainTextView::remeasure()
{
    font_ = font();
    font_.setKerning(false);
    font_.setStyleStrategy(QFont::StyleStrategy(font_.styleStrategy() | QFont::PreferNoShaping));
    const QFontMetrics fm(font_);
    lineHeight_ = std::max(1, fm.height());
    ascent_ = fm.ascent();
    boxWidth_ = float(std::max(5, (fm.ascent() * 3 + 4) / 5));
    tabStop_ = 80;
    advances_.assign(0x10000, kUnmeasured);
    advances_[u'\t'] = kSpecial;
    std::fill(advances_.begin() + 0xD800, advances_.begin() + 0xE000, kSpecial);
    wideAdvances_.clear();

    // One pass over the text: the widest line, and the marks of long lines.
    std::vector<LongLine> longLines;
    std::vector<double> marks;
    double widest = 0;
    const int lines = lineCount();
    for (int line = 0; line < lines; ++line) {
        const size_t start = starts_[size_t(line)];
        const uint32_t length = lineLength(line);
        if (length > kStride) longLines.push_back({uint32_t(line), uint32_t(marks.size())});
        double x = 0;
        for (uint32_t k = 0; k < length; ++k) {
            if (k % kStride == 0 && k) marks.push_back(x);
            x += advance(start + k, x);
        }
        widest = std::max(widest, x);
    }
    counters_.measured += text_.size();
    longLines_ = std::move(longLines);
    marks_ = std::move(marks);
    widest_ = widest;
}

const PlainTextView::LongLine* PlainTextView::longLine(int line) const
{
    auto it = std::lower_bound(longLines_.begin(), longLines_.end(), uint32_t(line),
                               [](const LongLine& l, uint32_t n) { return l.line < n; });
    return it != longLines_.end() && it->line == uint32_t(line) ? &*it : nullptr;
}

double PlainTextView::xOfColumn(int line, uint32_t column) const
{
    const uint32_t length = lineLength(line);
    column = std::min(column, length);
    uint32_t k = 0;
    double x = 0;
    if (const LongLine* l = longLine(line)) {
        const uint32_t m = std::min(column / kStride, (length - 1) / kStride);
        if (m > 0) {
            k = m * kStride;
            x = marks_[l->firstMark + m - 1];
        }
    }
    const size_t start = lineStart(line);
    for (; k < column; ++k) x += advance(start + k, x);
    return x;
}

uint32_t PlainTextView::columnAt(int line, double x, bool nearest, double* columnX) const
{
    const uint32_t length = lineLength(line);
    uint32_t k = 0;
    double cx = 0;
    if (const LongLine* l = longLine(line)) {
        const auto first = marks_.begin() + l->firstMark;
        const auto last = first + (length - 1) / kStride;
        const auto after = std::upper_bound(first, last, x);
        if (after != first) {
            k = uint32_t(after - first) * kStride;
            cx = *(after - 1);
        }
    }
    const size_t start = lineStart(line);
    for (; k < length; ++k) {
        const double a = advance(start + k, cx);
        if (cx + (nearest ? a / 2 : a) > x) break;
        cx += a;
    }
    if (columnX) *columnX = cx;
    return k;
}

// ---- Scrolling ----

int PlainTextView::visibleLines() const
{
    return std::max(1, (viewport()->height() - 2 * kMargin) / lineHeight_);
}

int PlainTextView::firstVisibleLine() const { return verticalScrollBar()->value(); }

double PlainTextView::scrollX() const { return horizontalScrollBar()->value() * hScale_; }

void PlainTextView::updateScrollBars()
{
    QScrollBar* v = verticalScrollBar();
    const int page = visibleLines();
    v->setRange(0, std::max(0, lineCount() - page));
    v->setPageStep(page);
    v->setSingleStep(1);

    // The range is an int: past 2^30 pixels a step stands for more than one.
    const double over = std::max(0.0, std::ceil(widest_ + 2 * kMargin + 1 - viewport()->width()));
    hScale_ = over > double(1 << 30) ? std::ceil(over / double(1 << 30)) : 1;
    QScrollBar* h = horizontalScrollBar();
    h->setRange(0, int(std::ceil(over / hScale_)));
    h->setPageStep(std::max(1, int(viewport()->width() / hScale_)));
    h->setSingleStep(std::max(1, int(20 / hScale_)));
}

void PlainTextView::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    updateScrollBars();
}

void PlainTextView::scrollContentsBy(int, int) { viewport()->update(); }

// ---- Painting ----

QPoint PlainTextView::pointOf(size_t pos) const
{
    const int line = lineOf(pos);
    const double x = xOfColumn(line, uint32_t(std::min(pos, text_.size()) - lineStart(line)));
    return QPoint(int(std::floor(kMargin + x - scrollX())), kMargin + (line - firstVisibleLine()) * lineHeight_);
}

size_t PlainTextView::positionAt(QPoint p) const
{
    const int row = int(std::floor(double(p.y() - kMargin) / lineHeight_));
    const int line = int(std::clamp<int64_t>(int64_t(firstVisibleLine()) + row, 0, lineCount() - 1));
    const uint32_t column = columnAt(line, p.x() - kMargin + scrollX(), true);
    return snap(lineStart(line) + column);
}

void PlainTextView::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    p.setFont(font_);
    const QPalette& pal = palette();
    const QColor ink = pal.color(QPalette::Text);
    const QColor highlight = pal.color(QPalette::Highlight);
    const QColor highlightedInk = pal.color(QPalette::HighlightedText);
    const double left = scrollX() - kMargin;  // the text's x at the viewport's left edge
    const double right = left + viewport()->width();
    const size_t selFrom = std::min(anchor_, caret_), selTo = std::max(anchor_, caret_);
    const int first = firstVisibleLine();
    const int last = std::min(lineCount() - 1, first + visibleLines() + 1);

    for (int line = first; line <= last; ++line) {
        const int y = kMargin + (line - first) * lineHeight_;
        const size_t start = lineStart(line);
        const uint32_t length = lineLength(line);

        // The selected part of the line, its line end included.
        QRectF selected;
        if (selFrom < selTo && selFrom <= start + length && selTo > start) {
            const double x0 = xOfColumn(line, uint32_t(std::max(selFrom, start) - start));
            double x1 = xOfColumn(line, uint32_t(std::min<size_t>(selTo, start + length) - start));
            if (selTo > start + length) x1 += boxWidth_;
            const double a = std::max(x0 - left, -1.0), b = std::min(x1 - left, right - left + 1);
            if (b > a) {
                selected = QRectF(a, y, b - a, lineHeight_);
                p.fillRect(selected, highlight);
            }
        }

        // The characters from the first that reaches into the view to the
        // last that starts in it, in runs between tabs and boxes.
        double x = 0;
        uint32_t k = columnAt(line, left, false, &x);
        const uint32_t end = std::min(length, k + kMaxPaintedRun);
        struct Run {
            uint32_t from, to;
            double x;
        };
        std::vector<QRectF> boxes;
        Run runs[64];
        int runCount = 0;
        auto drawRuns = [&](const QColor& colour) {
            p.setPen(colour);
            for (int r = 0; r < runCount; ++r)
                p.drawText(QPointF(runs[r].x - left, y + ascent_),
                           QString::fromRawData(reinterpret_cast<const QChar*>(text_.data() + start + runs[r].from),
                                                qsizetype(runs[r].to - runs[r].from)));
            for (const QRectF& box : boxes) p.drawRect(box);
        };
        auto flushRuns = [&] {
            drawRuns(ink);
            if (!selected.isEmpty()) {
                p.save();
                p.setClipRect(selected);
                drawRuns(highlightedInk);
                p.restore();
            }
            runCount = 0;
            boxes.clear();
        };
        uint32_t from = k;
        double fromX = x;
        auto endRun = [&] {
            if (from < k) runs[runCount++] = {from, k, fromX};
            from = k;
            fromX = x;
        };
        uint32_t painted = 0;
        while (k < end && x < right) {
            const char16_t c = text_[start + k];
            const double a = advance(start + k, x);
            const bool pair = isHigh(c) && k + 1 < length && isLow(text_[start + k + 1]);
            if (c == u'\t' || isBox(c) || (!pair && (isHigh(c) || isLow(c)))) {
                endRun();
                if (c != u'\t') boxes.emplace_back(x - left + 1, y + 2, boxWidth_ - 3, lineHeight_ - 5);
                x += a;
                ++k;
                from = k;
                fromX = x;
            } else {
                x += a;
                k += pair ? 2 : 1;
            }
            ++painted;
            if (runCount >= int(std::size(runs)) - 2 || boxes.size() >= 256) {
                endRun();
                flushRuns();
            }
        }
        endRun();
        flushRuns();
        counters_.painted += painted;
    }

    // The caret, where the focus is.
    if (hasFocus() && caretShown_) {
        const QPoint at = pointOf(caret_);
        if (at.y() + lineHeight_ > 0 && at.y() < viewport()->height())
            p.fillRect(QRect(at.x(), at.y(), 1, lineHeight_), ink);
    }
}

// ---- Caret and selection ----

void PlainTextView::setSelection(size_t anchor, size_t caret)
{
    anchor_ = snap(anchor);
    caret_ = snap(caret);
    goalX_ = -1;
    ensureCaretVisible();
    viewport()->update();
}

void PlainTextView::selectAll()
{
    anchor_ = 0;
    caret_ = text_.size();
    viewport()->update();
}

void PlainTextView::moveCaret(size_t pos, bool extend)
{
    caret_ = snap(pos);
    if (!extend) anchor_ = caret_;
    ensureCaretVisible();
    restartBlink();
    viewport()->update();
}

void PlainTextView::ensureCaretVisible()
{
    const int line = lineOf(caret_);
    QScrollBar* v = verticalScrollBar();
    const int page = visibleLines();
    if (line < v->value()) v->setValue(line);
    else if (line >= v->value() + page) v->setValue(line - page + 1);

    const double x = xOfColumn(line, uint32_t(caret_ - lineStart(line)));
    const double width = viewport()->width() - 2 * kMargin - 1;
    QScrollBar* h = horizontalScrollBar();
    if (x < scrollX()) h->setValue(int(std::floor(x / hScale_)));
    else if (x > scrollX() + width) h->setValue(int(std::ceil((x - width) / hScale_)));
}

size_t PlainTextView::wordStart(size_t pos) const
{
    const size_t begin = lineStart(lineOf(pos));
    if (pos >= text_.size() || text_[pos] == u'\n') return pos;
    const char16_t c = text_[pos];
    auto same = [&](char16_t d) { return isWordChar(c) ? isWordChar(d) : isBlank(c) && isBlank(d); };
    while (pos > begin && same(text_[pos - 1])) --pos;
    return pos;
}

size_t PlainTextView::wordEnd(size_t pos) const
{
    if (pos >= text_.size() || text_[pos] == u'\n') return pos;
    const char16_t c = text_[pos];
    auto same = [&](char16_t d) { return isWordChar(c) ? isWordChar(d) : isBlank(c) && isBlank(d); };
    ++pos;
    while (pos < text_.size() && text_[pos] != u'\n' && same(text_[pos])) ++pos;
    return snap(pos + (pos < text_.size() && isLow(text_[pos]) ? 1 : 0));
}

void PlainTextView::copySelection() const
{
    if (anchor_ == caret_) return;
    QGuiApplication::clipboard()->setText(selectedText());
}

void PlainTextView::restartBlink()
{
    caretShown_ = true;
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0) blink_.start(flash / 2, this);
    else blink_.stop();
}

// ---- Input ----

void PlainTextView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    lastMouse_ = e->position().toPoint();
    const size_t pos = positionAt(lastMouse_);
    goalX_ = -1;
    moveCaret(pos, e->modifiers() & Qt::ShiftModifier);
    selecting_ = true;
}

void PlainTextView::mouseMoveEvent(QMouseEvent* e)
{
    if (!selecting_ || !(e->buttons() & Qt::LeftButton)) return;
    lastMouse_ = e->position().toPoint();
    if (viewport()->rect().contains(lastMouse_)) autoScroll_.stop();
    else if (!autoScroll_.isActive()) autoScroll_.start(50, this);
    caret_ = positionAt(lastMouse_);
    viewport()->update();
}

void PlainTextView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    selecting_ = false;
    autoScroll_.stop();
}

void PlainTextView::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    const size_t pos = positionAt(e->position().toPoint());
    anchor_ = wordStart(pos);
    caret_ = wordEnd(pos);
    goalX_ = -1;
    selecting_ = false;
    ensureCaretVisible();
    restartBlink();
    viewport()->update();
}

void PlainTextView::keyPressEvent(QKeyEvent* e)
{
    if (e == QKeySequence::Copy) {
        copySelection();
        return;
    }
    if (e == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    const int line = lineOf(caret_);
    auto vertical = [&](int lines) {
        if (goalX_ < 0) goalX_ = xOfColumn(line, uint32_t(caret_ - lineStart(line)));
        const int to = int(std::clamp<int64_t>(int64_t(line) + lines, 0, lineCount() - 1));
        const double goal = goalX_;
        moveCaret(lineStart(to) + columnAt(to, goal, true), shift);
        goalX_ = goal;
    };
    size_t pos = caret_;
    switch (e->key()) {
    case Qt::Key_Left:
        if (!shift && anchor_ != caret_) {
            pos = std::min(anchor_, caret_);  // a selection collapses to its start
        } else if (ctrl) {
            while (pos > 0 && isBlank(text_[pos - 1])) --pos;
            pos = pos > 0 ? wordStart(pos - 1) : 0;
        } else if (pos > 0) {
            pos = snap(pos - 1);
        }
        break;
    case Qt::Key_Right:
        if (!shift && anchor_ != caret_) {
            pos = std::max(anchor_, caret_);
        } else if (ctrl) {
            pos = std::max(wordEnd(pos), std::min(pos + 1, text_.size()));
            while (pos < text_.size() && isBlank(text_[pos])) ++pos;
        } else if (pos < text_.size()) {
            pos += pos + 1 < text_.size() && isHigh(text_[pos]) && isLow(text_[pos + 1]) ? 2 : 1;
        }
        break;
    case Qt::Key_Up: vertical(-1); return;
    case Qt::Key_Down: vertical(1); return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const int page = visibleLines() * (e->key() == Qt::Key_PageUp ? -1 : 1);
        verticalScrollBar()->setValue(verticalScrollBar()->value() + page);
        vertical(page);
        return;
    }
    case Qt::Key_Home: pos = ctrl ? 0 : lineStart(line); break;
    case Qt::Key_End: pos = ctrl ? text_.size() : lineStart(line) + lineLength(line); break;
    default:
        // Read-only: every other key goes on to the window.
        e->ignore();
        return;
    }
    goalX_ = -1;
    moveCaret(pos, shift);
}

void PlainTextView::focusInEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusInEvent(e);
    restartBlink();
    viewport()->update();
}

void PlainTextView::focusOutEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusOutEvent(e);
    blink_.stop();
    selecting_ = false;
    autoScroll_.stop();
    viewport()->update();
}

void PlainTextView::changeEvent(QEvent* e)
{
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        remeasure();
        updateScrollBars();
        viewport()->update();
    }
}

void PlainTextView::timerEvent(QTimerEvent* e)
{
    if (e->timerId() == blink_.timerId()) {
        caretShown_ = !caretShown_;
        viewport()->update();
    } else if (e->timerId() == autoScroll_.timerId()) {
        // The caret follows the mouse past the view's edges.
        const QRect r = viewport()->rect();
        QScrollBar* v = verticalScrollBar();
        QScrollBar* h = horizontalScrollBar();
        if (lastMouse_.y() < r.top()) v->setValue(v->value() - 1);
        else if (lastMouse_.y() > r.bottom()) v->setValue(v->value() + 1);
        if (lastMouse_.x() < r.left()) h->setValue(h->value() - h->singleStep());
        else if (lastMouse_.x() > r.right()) h->setValue(h->value() + h->singleStep());
        caret_ = positionAt(lastMouse_);
        viewport()->update();
    } else {
        QAbstractScrollArea::timerEvent(e);
    }
}

}  // namespace vcl
