#pragma once
// The rich edit's view of plain text: read-only, without wrap, in the
// widget's font. It keeps the text and where its lines start, and measures
// and paints only what is on screen, so that a file of millions of lines or
// of one line of millions of characters costs its text and a few bytes a
// line. The vertical scroll bar counts lines, the horizontal one pixels.
#include "formats/text/Text.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QFont>

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace vcl {

class PlainTextView : public QAbstractScrollArea {
public:
    explicit PlainTextView(QWidget* parent = nullptr);

    // Replaces the text; the caret goes to the start, the view to the top
    // left. Throws std::bad_alloc, and is empty then.
    void setText(formats::TextLines lines);
    void clear();

    QString text() const;  // lines joined by '\n'
    QString selectedText() const;
    size_t length() const { return text_.size(); }
    int lineCount() const { return int(starts_.size()); }

    // Positions are offsets into the text, 0 to length().
    size_t caret() const { return caret_; }
    size_t anchor() const { return anchor_; }
    void setSelection(size_t anchor, size_t caret);
    void selectAll();
    int lineOf(size_t pos) const;
    int firstVisibleLine() const;
    // Where the caret stands before `pos`: the top left of its line's cell,
    // in viewport coordinates.
    QPoint pointOf(size_t pos) const;
    size_t positionAt(QPoint viewportPoint) const;
    // The widest line, in pixels, as the horizontal range takes it.
    double widestLine() const { return widest_; }

    // The work done since the last reset: characters measured (every
    // character once a load or font change) and characters painted.
    struct Counters {
        uint64_t measured = 0;
        uint64_t painted = 0;
    };
    const Counters& counters() const { return counters_; }
    void resetCounters() { counters_ = {}; }

    // The blank around the text, as a rich edit's document keeps it.
    static constexpr int kMargin = 4;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

private:
    // A line longer than this keeps the x of every kStride-th character, so
    // that finding a column or an x in it walks at most kStride characters.
    static constexpr uint32_t kStride = 4096;
    // At most this many characters of a line are painted (a run of
    // characters without width would otherwise be painted whole).
    static constexpr uint32_t kMaxPaintedRun = 8192;

    struct LongLine {
        uint32_t line;
        uint32_t firstMark;  // marks_[firstMark + k] is the x of column (k + 1) * kStride
    };

    uint32_t lineStart(int line) const { return starts_[size_t(line)]; }
    uint32_t lineLength(int line) const;
    // Advance of the character at `i` when it starts at x (tabs go to the next stop).
    double advance(size_t i, double x) const;
    double slowAdvance(size_t i, double x) const;
    float measure(char32_t c) const;
    bool isBox(char16_t c) const;
    void remeasure();
    const LongLine* longLine(int line) const;
    double xOfColumn(int line, uint32_t column) const;
    // The column whose cell holds x (nearest boundary with `nearest`), with its x.
    uint32_t columnAt(int line, double x, bool nearest, double* columnX = nullptr) const;
    int visibleLines() const;
    double scrollX() const;
    void updateScrollBars();
    void moveCaret(size_t pos, bool extend);
    void ensureCaretVisible();
    size_t wordStart(size_t pos) const;
    size_t wordEnd(size_t pos) const;
    size_t snap(size_t pos) const;  // off the second half of a surrogate pair
    void copySelection() const;
    void restartBlink();

    std::u16string text_;
    std::vector<uint32_t> starts_{0};
    std::vector<LongLine> longLines_;
    std::vector<double> marks_;
    double widest_ = 0;
    double hScale_ = 1;  // pixels a step of the horizontal scroll bar

    // Advances of the characters of the BMP, measured as first needed, and
    // of the characters above it by code point.
    QFont font_;  // the widget's, without kerning, so that advances add up
    mutable std::vector<float> advances_;
    mutable std::unordered_map<char32_t, float> wideAdvances_;
    float boxWidth_ = 6;
    double tabStop_ = 80;
    int lineHeight_ = 13;
    int ascent_ = 10;

    size_t caret_ = 0;
    size_t anchor_ = 0;
    double goalX_ = -1;  // the x Up and Down keep to
    bool selecting_ = false;
    QPoint lastMouse_;
    QBasicTimer autoScroll_;
    QBasicTimer blink_;
    bool caretShown_ = true;
    mutable Counters counters_;
};

}  // namespace vcl
