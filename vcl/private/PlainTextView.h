#pragma once
// The rich edit's view of plain text: read-only, without wrap, in the
// widget's font. It reads its file in windows: the start at once, the rest
// indexed on a worker thread while the view is shown (the scroll bars grow as
// it goes), and keeps the index (a checkpoint every 64 KiB of the file) and a
// few megabytes of decoded blocks, so that a file of any size, of millions of
// lines or of one line of millions of characters, costs a few bytes a
// kilobyte. It measures and paints only what is on screen. The vertical
// scroll bar counts lines, the horizontal one pixels.
#include "formats/text/TextBlocks.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QFont>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace vcl {

struct PlainTextIndexing;

class PlainTextView : public QAbstractScrollArea {
public:
    explicit PlainTextView(QWidget* parent = nullptr);
    ~PlainTextView() override;

    // Shows the text of `source`; the caret goes to the start, the view to
    // the top left. Throws EReadError when its start cannot be read, and
    // std::bad_alloc; the view is empty then.
    void load(std::shared_ptr<const formats::TextSource> source);
    void clear();
    // Whether the rest of the file is still being indexed.
    bool indexing() const { return indexing_ != nullptr || uiIndexer_ != nullptr; }

    // The whole text and the selection, lines joined by '\n', read from the
    // file anew (the whole text also past what is indexed so far). Throw
    // EReadError, std::bad_alloc.
    QString text() const;
    QString selectedText() const;
    // The same, or nothing when longer than `limit` units.
    std::optional<QString> textUpTo(size_t limit) const;
    std::optional<QString> selectedTextUpTo(size_t limit) const;
    // The start of the text, at most `n` units.
    QString leadingText(size_t n) const;
    // The whole text in pieces, as far as the file reads; false on a read error.
    bool writeText(const std::function<void(const char16_t*, size_t)>& out) const;

    size_t length() const { return size_t(blocks_.length()); }
    int64_t lineCount() const { return int64_t(blocks_.lineCount()); }
    formats::TextEncoding encoding() const { return blocks_.encoding(); }

    // Positions are offsets into the text, 0 to length().
    size_t caret() const { return caret_; }
    size_t anchor() const { return anchor_; }
    void setSelection(size_t anchor, size_t caret);
    void selectAll();
    int64_t lineOf(size_t pos) const;
    int64_t firstVisibleLine() const { return top_; }
    // Where the caret stands before `pos`: the top left of its line's cell,
    // in viewport coordinates.
    QPoint pointOf(size_t pos) const;
    size_t positionAt(QPoint viewportPoint) const;
    // The widest line so far, in pixels, as the horizontal range takes it.
    double widestLine() const { return widest_; }

    // What the view says over its text: a read that failed, memory that ran
    // out, a copy too large for the clipboard. Empty when it says nothing.
    const QString& notice() const { return notice_; }
    void sayTooLargeForClipboard();
    // The most a copy puts on the clipboard, in UTF-16 units.
    static constexpr size_t kClipboardUnits = size_t(1) << 28;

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
    bool event(QEvent* e) override;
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
    // At most this many characters of a line are painted (a run of
    // characters without width would otherwise be painted whole).
    static constexpr uint32_t kMaxPaintedRun = 8192;
    // What a load indexes before it returns.
    static constexpr size_t kFirstBytes = size_t(1) << 20;

    void startIndexing(std::shared_ptr<formats::TextIndexer> indexer);
    void stopIndexing();
    void apply(formats::TextIndexer::Progress&& p);
    void say(const QString& text);

    uint64_t lineStart(int64_t line) const { return blocks_.lineStart(uint64_t(line)); }
    uint64_t lineLength(int64_t line) const { return blocks_.lineLength(uint64_t(line)); }
    char16_t unitAt(uint64_t pos) const;
    float measure(char32_t c) const;
    void remeasure();
    double xOfColumn(int64_t line, uint64_t column) const;
    // The column whose cell holds x (nearest boundary with `nearest`), with its x.
    uint64_t columnAt(int64_t line, double x, bool nearest, double* columnX = nullptr) const;
    int visibleLines() const;
    double scrollX() const;
    void setTop(int64_t line);
    void updateScrollBars();
    void moveCaret(size_t pos, bool extend);
    void ensureCaretVisible();
    size_t wordStart(size_t pos) const;
    size_t wordEnd(size_t pos) const;
    size_t snap(size_t pos) const;  // off the second half of a surrogate pair
    std::optional<QString> copyText(uint64_t from, uint64_t to, bool toEnd, size_t limit) const;
    void copySelection();
    void restartBlink();

    mutable formats::TextBlocks blocks_;
    mutable std::shared_ptr<const formats::TextBlocks::Block> unitBlock_;  // unitAt's last
    mutable uint64_t unitBase_ = 0;
    double widest_ = 0;
    double hScale_ = 1;   // pixels a step of the horizontal scroll bar
    int64_t vScale_ = 1;  // lines a step of the vertical one
    int64_t top_ = 0;     // the first line in view

    QFont font_;  // the widget's, without kerning, so that advances add up
    std::unique_ptr<formats::TextMetrics> metrics_;
    float boxWidth_ = 6;
    double tabStop_ = 80;
    int lineHeight_ = 13;
    int ascent_ = 10;

    // The indexing of the rest of the file: on a worker, or in slices of the
    // UI thread's idle time where no thread could be started.
    std::shared_ptr<PlainTextIndexing> indexing_;
    std::shared_ptr<formats::TextIndexer> uiIndexer_;
    QBasicTimer idle_;
    std::vector<std::pair<std::thread, std::shared_ptr<PlainTextIndexing>>> threads_;
    int generation_ = 0;

    size_t caret_ = 0;
    size_t anchor_ = 0;
    bool followEnd_ = false;  // the caret stays at the end while the index grows
    double goalX_ = -1;       // the x Up and Down keep to
    bool selecting_ = false;
    QPoint lastMouse_;
    QBasicTimer autoScroll_;
    QBasicTimer blink_;
    bool caretShown_ = true;
    QString notice_;
    bool copyNotice_ = false;
    mutable Counters counters_;
};

}  // namespace vcl
