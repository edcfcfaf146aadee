/*
 * Shows a text source read-only, as lines measured with TextMetrics. load finds where the text
 * starts, indexes a first part on the UI thread so that something shows at once, then passes the
 * indexer to a worker thread, or to an idle timer when no thread can be had. The worker posts
 * progress events. apply merges their checkpoints into blocks_, and generation numbers discard
 * events from an indexing that was stopped. A position is a UTF-16 unit index. An x offset is
 * found from the nearest checkpoint plus per-character advances. Caret, selection and copying go
 * through snap so that they stay off the middle of a surrogate pair.
 */
#include "vcl/private/PlainTextView.h"

#include "formats/Result.h"
#include "vcl/Forms.h"
#include "vcl/SysUtils.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <system_error>

namespace vcl {

using formats::TextMetrics;

// What the view and its worker share: the worker posts its progress to the
// view until the view lets go of it.
struct PlainTextIndexing {
    // Set by the view. The worker checks it before each window of the file.
    std::atomic<bool> stop{false};
    // Set by the worker as its last act, so the view can join it without waiting.
    std::atomic<bool> finished{false};
    std::mutex mutex;
    // Cleared under the mutex by stopIndexing. Once that returns, no further event is posted to
    // the view.
    QObject* receiver = nullptr;  // guarded by mutex
    // Copied into each event, so the view can tell which indexing sent it.
    int generation = 0;
};

namespace {

bool isWordChar(char16_t c) { return c == u'_' || QChar(c).isLetterOrNumber(); }
bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// A word is looked for this far at most each way.
constexpr uint64_t kWordReach = uint64_t(1) << 20;

// Registered once at static initialisation, so the type differs from Qt's and other registered
// ones.
const QEvent::Type kProgressEvent = QEvent::Type(QEvent::registerEventType());

struct ProgressEvent : QEvent {
    ProgressEvent(int generation, formats::TextIndexer::Progress&& p)
        : QEvent(kProgressEvent), generation(generation), progress(std::move(p))
    {
    }
    int generation;
    formats::TextIndexer::Progress progress;
};

void post(PlainTextIndexing& shared, formats::TextIndexer::Progress&& p)
{
    // Posting under the same lock that stopIndexing takes makes stopIndexing wait for a post
    // already under way.
    const std::lock_guard<std::mutex> lock(shared.mutex);
    if (shared.receiver) QCoreApplication::postEvent(shared.receiver, new ProgressEvent(shared.generation, std::move(p)));
}

// The worker: its own copy of the font, measuring as the view does, its
// progress posted some 40 times a second and at its end.
void indexOnWorker(std::shared_ptr<PlainTextIndexing> shared, std::shared_ptr<formats::TextIndexer> indexer,
                   QString fontDescription, QFont::StyleStrategy strategy, float boxWidth, double tabStop)
{
    try {
        // Rebuilt from its string form with the same kerning and strategy as the view's font, so
        // widths measured here match those measured on the UI thread.
        QFont font;
        font.fromString(fontDescription);
        font.setKerning(false);
        font.setStyleStrategy(strategy);
        const QFontMetricsF fm(font);
        TextMetrics metrics(
            [&fm](char32_t c) {
                // A character past the BMP is measured as a two-unit string made from UCS-4.
                if (c <= 0xFFFF) return float(fm.horizontalAdvance(QChar(char16_t(c))));
                const char32_t u[1] = {c};
                return float(fm.horizontalAdvance(QString::fromUcs4(u, 1)));
            },
            boxWidth, tabStop);
        indexer->setMetrics(&metrics);
        auto posted = std::chrono::steady_clock::now();
        while (!shared->stop) {
            // One window per step, so a stop request is seen within one window.
            const bool more = indexer->step(formats::kTextWindowBytes);
            const auto now = std::chrono::steady_clock::now();
            // A post when the text is done or 25 ms after the last one, some 40 times a second.
            if (!more || now - posted > std::chrono::milliseconds(25)) {
                post(*shared, indexer->take());
                posted = now;
            }
            if (!more) break;
        }
    } catch (...) {
        // Out of memory in Qt's font code or in a post: the index ends here.
        formats::TextIndexer::Progress p;
        // This post is guarded too, since a post can itself fail for lack of memory.
        p.done = true;
        p.failure = formats::TextFailure::Memory;
        try {
            post(*shared, std::move(p));
        } catch (...) {
        }
    }
    // Also reached after a failure, so the view can join the thread either way.
    shared->finished = true;
}

// As a rich edit's document gives its text: a no-break space as a space, a
// line or paragraph separator as a line end.
void asPlainText(char16_t* s, size_t n)
{
    for (char16_t* end = s + n; s < end; ++s)
        if (*s == 0x00A0) *s = u' ';
        else if (*s == 0x2028 || *s == 0x2029) *s = u'\n';
}

QString readFailedText() { return TApplication::ErrorText(QString::fromUtf8(formats::kStreamRead)); }

}  // namespace

PlainTextView::PlainTextView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // remeasure comes first: visibleLines, used by updateScrollBars, divides by the line height it
    // sets.
    remeasure();
    updateScrollBars();
}

PlainTextView::~PlainTextView()
{
    // stopIndexing clears the receiver, so nothing more is posted to this view. Every thread still
    // listed is then joined, including ones stopped by earlier loads.
    stopIndexing();
    // A worker stops within one window of the file.
    for (auto& [thread, shared] : threads_) thread.join();
}

// ---- Text ----

void PlainTextView::clear()
{
    // Stopped first, so no progress from the old text can be applied to the new state.
    stopIndexing();
    blocks_.clear();
    unitBlock_.reset();
    widest_ = 0;
    caret_ = anchor_ = 0;
    followEnd_ = false;
    goalX_ = -1;
    selecting_ = false;
    autoScroll_.stop();
    notice_.clear();
    copyNotice_ = false;
    top_ = 0;
    // The values are zeroed before updateScrollBars recomputes the ranges.
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    updateScrollBars();
    viewport()->update();
}

void PlainTextView::load(std::shared_ptr<const formats::TextSource> source)
{
    // A failure clears the view a second time, so no half-loaded text is left, and the exception
    // goes on to the caller.
    clear();
    try {
        const std::optional<formats::TextStart> start = formats::startOfText(*source);
        if (!start) throw EReadError(QString::fromUtf8(formats::kStreamRead));
        blocks_.reset(source, *start);
        auto indexer = std::make_shared<formats::TextIndexer>(source, *start);
        indexer->setMetrics(metrics_.get());
        // The first kFirstBytes are indexed here, on the UI thread, so the first screen is there
        // when load returns. A failure in them is thrown instead of shown as a notice.
        indexer->step(kFirstBytes);
        formats::TextIndexer::Progress first = indexer->take();
        if (first.failure == formats::TextFailure::Read) throw EReadError(QString::fromUtf8(formats::kStreamRead));
        if (first.failure == formats::TextFailure::Memory) throw std::bad_alloc();
        apply(std::move(first));
        // A worker starts only if text remains after the first part.
        if (!indexer->done()) startIndexing(std::move(indexer));
    } catch (...) {
        clear();
        throw;
    }
    // Reached only when loading succeeded.
    restartBlink();
}

void PlainTextView::startIndexing(std::shared_ptr<formats::TextIndexer> indexer)
{
    auto shared = std::make_shared<PlainTextIndexing>();
    shared->receiver = this;
    // A new generation for each indexing. Events carrying an older number are dropped in event().
    shared->generation = ++generation_;
    try {
        // The font goes as its string form and the widths as values, so the worker shares no font
        // object with the view.
        std::thread thread(indexOnWorker, shared, indexer, font_.toString(), font_.styleStrategy(), boxWidth_, tabStop_);
        threads_.emplace_back(std::move(thread), shared);
        indexing_ = std::move(shared);
    } catch (const std::system_error&) {
        // No thread to be had: the UI thread indexes while it waits for input.
        uiIndexer_ = std::move(indexer);
        // std::thread throws system_error when no thread can be started. A 0 ms timer fires
        // whenever the event loop is idle, and timerEvent indexes 256 KiB per tick.
        idle_.start(0, this);
    }
}

void PlainTextView::stopIndexing()
{
    if (indexing_) {
        // stop is set before the lock so the worker can end sooner. Taking the lock waits out any
        // post in progress.
        indexing_->stop = true;
        const std::lock_guard<std::mutex> lock(indexing_->mutex);
        indexing_->receiver = nullptr;
    }
    indexing_.reset();
    uiIndexer_.reset();
    idle_.stop();
    // Events posted before this point carry an older generation and are ignored.
    ++generation_;
    // The workers told to stop before that have ended by now, or soon will.
    for (auto it = threads_.begin(); it != threads_.end();) {
        // Only finished workers are joined, so the UI thread does not wait. Others stay listed for
        // a later call or the destructor.
        if (it->second->finished) {
            it->first.join();
            it = threads_.erase(it);
        } else {
            ++it;
        }
    }
}

void PlainTextView::apply(formats::TextIndexer::Progress&& p)
{
    // The indexer can settle on a different encoding as it reads more of the file.
    if (p.encoding != blocks_.encoding() || p.decided != blocks_.decided()) blocks_.setEncoding(p.encoding, p.decided);
    // The length before the new checkpoints, used below to tell whether the caret stood at the
    // end.
    const uint64_t before = blocks_.length();
    blocks_.append(p.checkpoints);
    widest_ = std::max(widest_, p.widest);
    counters_.measured += p.measured;
    // A failure during indexing becomes a notice at the bottom, not an exception.
    if (p.failure == formats::TextFailure::Read) say(readFailedText());
    else if (p.failure == formats::TextFailure::Memory) say(TApplication::ErrorText(EOutOfMemory().Message));
    if (p.done) {
        indexing_.reset();
        uiIndexer_.reset();
        idle_.stop();
    }
    updateScrollBars();
    // A caret at the old end, with followEnd_ set, moves to the new end: from 1000 units with 500
    // added, it moves to 1500. An anchor at the same place moves along. Otherwise the selection
    // grows to the new end.
    if (followEnd_ && caret_ == before && blocks_.length() != before) {
        if (anchor_ == caret_) anchor_ = size_t(blocks_.length());
        caret_ = size_t(blocks_.length());
        ensureCaretVisible();
    }
    viewport()->update();
}

bool PlainTextView::event(QEvent* e)
{
    if (e->type() == kProgressEvent) {
        auto* progress = static_cast<ProgressEvent*>(e);
        // Events from a stopped indexing, or after the indexing ended, are taken without effect.
        if (indexing_ && progress->generation == indexing_->generation) apply(std::move(progress->progress));
        return true;
    }
    return QAbstractScrollArea::event(e);
}

void PlainTextView::say(const QString& text)
{
    notice_ = text;
    copyNotice_ = false;
    viewport()->update();
}

void PlainTextView::sayTooLargeForClipboard()
{
    say(QStringLiteral("Zu viel Text für die Zwischenablage: sie nimmt höchstens %1 Zeichen.")
            .arg(QLocale(QLocale::German).toString(qulonglong(kClipboardUnits))));
    // Set after say, which clears it, so that only this notice is cleared by a later successful
    // copy.
    copyNotice_ = true;
}

std::optional<QString> PlainTextView::copyText(uint64_t from, uint64_t to, bool toEnd, size_t limit) const
{
    from = std::min(from, blocks_.length());
    // to lies in [from, length], unless toEnd takes the length as it stands.
    to = toEnd ? blocks_.length() : std::clamp(to, from, blocks_.length());
    const std::shared_ptr<const formats::TextSource>& source = blocks_.source();
    // When to does not reach to the end, or indexing is over, all the text lies in indexed blocks.
    const bool whole = !toEnd || !indexing();
    // Checked against the indexed part first; text read on later is counted in the sink.
    if (to - from > limit) return std::nullopt;
    QString s;
    if (whole) {
        s.resize(qsizetype(to - from));
        if (!blocks_.copy(from, to, reinterpret_cast<char16_t*>(s.data()))) throw EReadError(QString::fromUtf8(formats::kStreamRead));
    } else {
        // Past the index: the file read on from its last checkpoint.
        const formats::TextCheckpoint& end = blocks_.end();
        // The reservation counts the indexed units plus the bytes not yet indexed, and is capped
        // at limit.
        const uint64_t most = (to - from) + (source->size() - std::min(source->size(), end.byte));
        s.reserve(qsizetype(std::min<uint64_t>(most, limit)));
        s.resize(qsizetype(to - from));
        if (!blocks_.copy(from, to, reinterpret_cast<char16_t*>(s.data()))) throw EReadError(QString::fromUtf8(formats::kStreamRead));
        // A separate indexer reads on from the last checkpoint with the view's encoding, without
        // touching the view's index.
        formats::TextIndexer rest(source, blocks_.encoding(), blocks_.decided(), end);
        bool over = false;
        rest.setSink([&](const char16_t* units, size_t n) {
            // Going past limit stops the sink, and the copy gives nullopt.
            if (size_t(s.size()) + n > limit) {
                over = true;
                return false;
            }
            s.append(reinterpret_cast<const QChar*>(units), qsizetype(n));
            return true;
        });
        while (rest.step(formats::kTextWindowBytes)) {
        }
        if (over) return std::nullopt;
        if (rest.failure() == formats::TextFailure::Read) throw EReadError(QString::fromUtf8(formats::kStreamRead));
        if (rest.failure() == formats::TextFailure::Memory) throw std::bad_alloc();
    }
    // Applied to the whole text, both the indexed part and any text read on.
    asPlainText(reinterpret_cast<char16_t*>(s.data()), size_t(s.size()));
    return s;
}

// With SIZE_MAX as the limit no text can exceed it, so the optional holds a value.
QString PlainTextView::text() const { return *copyText(0, 0, true, SIZE_MAX); }

std::optional<QString> PlainTextView::textUpTo(size_t limit) const { return copyText(0, 0, true, limit); }

std::optional<QString> PlainTextView::selectedTextUpTo(size_t limit) const
{
    const size_t from = std::min(anchor_, caret_), to = std::max(anchor_, caret_);
    // Only a non-empty selection that follows the end and reaches it includes text the index has
    // not reached yet.
    return copyText(from, to, followEnd_ && to == blocks_.length() && from != to, limit);
}

QString PlainTextView::selectedText() const { return *selectedTextUpTo(SIZE_MAX); }

QString PlainTextView::leadingText(size_t n) const
{
    return *copyText(0, std::min<uint64_t>(n, blocks_.length()), false, SIZE_MAX);
}

bool PlainTextView::writeText(const std::function<void(const char16_t*, size_t)>& out) const
{
    // The whole file is read again from the start with a fresh indexer, apart from the view's
    // index, and each piece is passed on as soon as it is decoded. With no source there is nothing
    // to write, which counts as success; a read failure gives false.
    const std::shared_ptr<const formats::TextSource>& source = blocks_.source();
    if (!source) return true;
    const std::optional<formats::TextStart> start = formats::startOfText(*source);
    if (!start) return false;
    formats::TextIndexer all(source, *start);
    std::u16string piece;
    all.setSink([&](const char16_t* units, size_t n) {
        piece.assign(units, n);
        asPlainText(piece.data(), piece.size());
        out(piece.data(), piece.size());
        return true;
    });
    while (all.step(formats::kTextWindowBytes)) {
    }
    if (all.failure() == formats::TextFailure::Memory) throw std::bad_alloc();
    return all.failure() == formats::TextFailure::None;
}

int64_t PlainTextView::lineOf(size_t pos) const { return int64_t(blocks_.lineOf(pos)); }

char16_t PlainTextView::unitAt(uint64_t pos) const
{
    // Past the end reads as a line end, so word walks stop there.
    if (pos >= blocks_.length()) return u'\n';
    // Walks go unit by unit: the block of the last look first.
    if (!unitBlock_ || pos < unitBase_ || pos >= unitBase_ + unitBlock_->units.size()) {
        // The block found is kept, so a walk stays within it with no lookup.
        const size_t k = blocks_.blockOf(pos);
        unitBlock_ = blocks_.block(k);
        unitBase_ = blocks_.checkpoint(k).unit;
    }
    return unitBlock_->units[size_t(pos - unitBase_)];
}

size_t PlainTextView::snap(size_t pos) const
{
    pos = std::min<size_t>(pos, blocks_.length());
    // A position between a high and a low surrogate moves back to the high one: in units [A, high,
    // low], position 2 becomes 1.
    if (pos > 0 && pos < blocks_.length() && TextMetrics::isLow(unitAt(pos)) && TextMetrics::isHigh(unitAt(pos - 1))) --pos;
    return pos;
}

// ---- Measuring ----

float PlainTextView::measure(char32_t c) const
{
    const QFontMetricsF fm(font_);
    if (c <= 0xFFFF) return float(fm.horizontalAdvance(QChar(char16_t(c))));
    const char32_t u[1] = {c};
    return float(fm.horizontalAdvance(QString::fromUcs4(u, 1)));
}

void PlainTextView::remeasure()
{
    font_ = font();
    font_.setKerning(false);
    // Without kerning or shaping, painted text keeps to the widths measured one character at a
    // time.
    font_.setStyleStrategy(QFont::StyleStrategy(font_.styleStrategy() | QFont::PreferNoShaping));
    const QFontMetrics fm(font_);
    lineHeight_ = std::max(1, fm.height());
    ascent_ = fm.ascent();
    // Three fifths of the ascent, rounded, and at least 5: an ascent of 12 gives (36 + 4) / 5 = 8.
    boxWidth_ = float(std::max(5, (fm.ascent() * 3 + 4) / 5));
    tabStop_ = 80;
    // The measure callback reads font_. Earlier widths no longer hold, and changeEvent loads the
    // text again.
    metrics_ = std::make_unique<TextMetrics>([this](char32_t c) { return measure(c); }, boxWidth_, tabStop_);
}

double PlainTextView::xOfColumn(int64_t line, uint64_t column) const
{
    const uint64_t start = lineStart(line);
    const uint64_t pos = start + std::min(column, lineLength(line));
    // Column 0, or a column clamped to 0 on an empty line, is at x 0.
    if (pos == start || blocks_.blockCount() == 0) return 0;
    // From the line's start, or from the checkpoint inside the line before pos.
    const size_t k = blocks_.blockOf(pos - 1);
    // Starts from the checkpoint of the block holding pos - 1 when it lies inside the line,
    // otherwise from the line start at x 0. Either way every unit walked lies in block k.
    const formats::TextCheckpoint& c = blocks_.checkpoint(k);
    uint64_t at = std::max(start, c.unit);
    double x = at == start ? 0 : c.x;
    const std::shared_ptr<const formats::TextBlocks::Block> b = blocks_.block(k);
    const char16_t* units = b->units.data();
    const size_t n = b->units.size();
    // The current x goes to advance, as a tab's width depends on where it stands.
    for (; at < pos; ++at) x += metrics_->advance(units, size_t(at - c.unit), n, x);
    return x;
}

uint64_t PlainTextView::columnAt(int64_t line, double x, bool nearest, double* columnX) const
{
    const uint64_t start = lineStart(line);
    const uint64_t length = lineLength(line);
    if (length == 0) {
        if (columnX) *columnX = 0;
        return 0;
    }
    // The last checkpoint inside the line at or left of x.
    size_t k = blocks_.blockOf(start);
    double cx = 0;
    uint64_t at = start;
    // A binary search over the checkpoints after the line's first block that still lie in the
    // line. It finds the last one whose x is at or left of x.
    size_t lo = k + 1, hi = blocks_.blockOf(start + length - 1) + 1;  // checkpoints [lo, hi) lie inside the line
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (blocks_.checkpoint(mid).x <= x) lo = mid + 1;
        else hi = mid;
    }
    if (lo > k + 1) {
        k = lo - 1;
        at = blocks_.checkpoint(k).unit;
        cx = blocks_.checkpoint(k).x;
    }
    const std::shared_ptr<const formats::TextBlocks::Block> b = blocks_.block(k);
    const char16_t* units = b->units.data();
    const size_t n = b->units.size();
    const uint64_t base = blocks_.checkpoint(k).unit;
    const uint64_t end = std::min(start + length, base + n);
    for (; at < end; ++at) {
        const double a = metrics_->advance(units, size_t(at - base), n, cx);
        // With nearest, a point past half a character lands after it. For a character at 10 with
        // advance 8 and x = 15: 10 + 4 <= 15 passes it, while 10 + 8 > 15 does not.
        if (cx + (nearest ? a / 2 : a) > x) break;
        cx += a;
    }
    if (columnX) *columnX = cx;
    return at - start;
}

// ---- Scrolling ----

int PlainTextView::visibleLines() const
{
    // At least 1, even in a viewport shorter than a line.
    return std::max(1, (viewport()->height() - 2 * kMargin) / lineHeight_);
}

// The scroll value times hScale_ gives pixels of text.
double PlainTextView::scrollX() const { return horizontalScrollBar()->value() * hScale_; }

void PlainTextView::setTop(int64_t line)
{
    // Clamped so the last page is full. top_ holds the exact line, and the bar holds it divided by
    // vScale_.
    const int64_t most = std::max<int64_t>(0, lineCount() - visibleLines());
    top_ = std::clamp<int64_t>(line, 0, most);
    verticalScrollBar()->setValue(int(top_ / vScale_));
    viewport()->update();
}

void PlainTextView::updateScrollBars()
{
    // The ranges are ints: past 2^30 lines or pixels a step stands for more than one.
    QScrollBar* v = verticalScrollBar();
    const int page = visibleLines();
    const int64_t lines = std::max<int64_t>(0, lineCount() - page);
    // Past 2^30 lines the bar counts in steps of more than one line: for 3 * 2^30 lines, vScale_
    // is 4 and the range is 3 * 2^28.
    vScale_ = lines > (int64_t(1) << 30) ? (lines >> 30) + 1 : 1;
    top_ = std::min(top_, lines);
    // Setting the range or value can call scrollContentsBy, which would round top_ to a multiple
    // of vScale_. The exact line is kept and restored.
    const int64_t top = top_;
    v->setRange(0, int(lines / vScale_));
    v->setPageStep(std::max(1, int(page / vScale_)));
    v->setSingleStep(1);
    top_ = top;
    v->setValue(int(top_ / vScale_));

    // How far the widest line, with both margins and one pixel for the caret, exceeds the
    // viewport.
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

void PlainTextView::scrollContentsBy(int, int)
{
    // The bar moved by the user or by a range change: the top follows unless it already stands in that step.
    const int64_t value = verticalScrollBar()->value();
    // With vScale_ 4 and top_ 10, a value of 2 leaves top_ at 10. A drag to 3 sets it to 12.
    if (value != top_ / vScale_) top_ = std::min<int64_t>(value * vScale_, std::max<int64_t>(0, lineCount() - visibleLines()));
    viewport()->update();
}

// ---- Painting ----

QPoint PlainTextView::pointOf(size_t pos) const
{
    const int64_t line = lineOf(pos);
    // A position past the end is clamped to it.
    const double x = xOfColumn(line, std::min<uint64_t>(pos, blocks_.length()) - lineStart(line));
    return QPoint(int(std::floor(kMargin + x - scrollX())), int(kMargin + (line - top_) * lineHeight_));
}

size_t PlainTextView::positionAt(QPoint p) const
{
    const int64_t row = int64_t(std::floor(double(p.y() - kMargin) / lineHeight_));
    const int64_t line = std::clamp<int64_t>(top_ + row, 0, lineCount() - 1);
    const uint64_t column = columnAt(line, p.x() - kMargin + scrollX(), true);
    return snap(size_t(lineStart(line) + column));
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
    const int64_t first = top_;
    // One line past the count of full lines, for the partly visible line at the bottom.
    const int64_t last = std::min(lineCount() - 1, first + visibleLines() + 1);

    for (int64_t line = first; line <= last; ++line) {
        const int y = int(kMargin + (line - first) * lineHeight_);
        const uint64_t start = lineStart(line);
        const uint64_t length = lineLength(line);

        // The selected part of the line, its line end included.
        QRectF selected;
        // A selection running past the line's end also covers one box width for the line break.
        if (selFrom < selTo && selFrom <= start + length && selTo > start) {
            const double x0 = xOfColumn(line, std::max<uint64_t>(selFrom, start) - start);
            double x1 = xOfColumn(line, std::min<uint64_t>(selTo, start + length) - start);
            if (selTo > start + length) x1 += boxWidth_;
            // Clamped to one pixel beyond each side of the view, so a far-scrolled line gives a
            // small rectangle.
            const double a = std::max(x0 - left, -1.0), b = std::min(x1 - left, right - left + 1);
            if (b > a) {
                selected = QRectF(a, y, b - a, lineHeight_);
                p.fillRect(selected, highlight);
            }
        }

        // The characters from the first that reaches into the view to the
        // last that starts in it, in runs between tabs, boxes and blocks.
        double x = 0;
        // With nearest off, this is the first character that reaches into the view, and x is where
        // it starts.
        uint64_t k = columnAt(line, left, false, &x);
        // At most kMaxPaintedRun characters of a line are painted.
        const uint64_t end = std::min(length, k + kMaxPaintedRun);
        struct Run {
            const char16_t* from;
            qsizetype n;
            double x;
        };
        std::vector<QRectF> boxes;
        Run runs[64];
        int runCount = 0;
        auto drawRuns = [&](const QColor& colour) {
            p.setPen(colour);
            for (int r = 0; r < runCount; ++r)
                p.drawText(QPointF(runs[r].x - left, y + ascent_),
                           QString::fromRawData(reinterpret_cast<const QChar*>(runs[r].from), runs[r].n));
            for (const QRectF& box : boxes) p.drawRect(box);
        };
        auto flushRuns = [&] {
            drawRuns(ink);
            // The text is drawn again in the highlighted colour, clipped to the selection, so
            // selected characters show on the highlight.
            if (!selected.isEmpty()) {
                p.save();
                p.setClipRect(selected);
                drawRuns(highlightedInk);
                p.restore();
            }
            runCount = 0;
            boxes.clear();
        };
        // The runs point into these blocks' units, so the blocks are kept until they are drawn.
        std::vector<std::shared_ptr<const formats::TextBlocks::Block>> painted;  // kept until drawn
        uint64_t base = 0;
        size_t n = 0;
        const char16_t* units = nullptr;
        uint64_t from = k;
        double fromX = x;
        auto endRun = [&] {
            // A run points into the current block's storage. Because of this, a change of block
            // ends the run first.
            if (from < k) runs[runCount++] = {units + (start + from - base), qsizetype(k - from), fromX};
            from = k;
            fromX = x;
        };
        uint32_t count = 0;
        while (k < end && x < right) {
            const uint64_t pos = start + k;
            if (!units || pos >= base + n) {
                endRun();
                const size_t b = blocks_.blockOf(pos);
                painted.push_back(blocks_.block(b));
                base = blocks_.checkpoint(b).unit;
                units = painted.back()->units.data();
                n = painted.back()->units.size();
            }
            const size_t i = size_t(pos - base);
            const char16_t c = units[i];
            const double a = metrics_->advance(units, i, n, x);
            const bool pair = TextMetrics::isHigh(c) && i + 1 < n && TextMetrics::isLow(units[i + 1]);
            // Tabs, box characters and lone surrogates each end a run. All but tabs get a box
            // outline, and a tab only adds its advance.
            if (c == u'\t' || TextMetrics::isBox(c) || (!pair && (TextMetrics::isHigh(c) || TextMetrics::isLow(c)))) {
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
            ++count;
            // Runs are flushed two short of the array's end, since endRun can add one more. All
            // blocks but the current one can then be let go.
            if (runCount >= int(std::size(runs)) - 2 || boxes.size() >= 256) {
                endRun();
                flushRuns();
                painted.erase(painted.begin(), painted.end() - 1);
            }
        }
        endRun();
        flushRuns();
        counters_.painted += count;
    }

    // The caret, where the focus is.
    if (hasFocus() && caretShown_) {
        // The caret is drawn only when some of it lies in the view.
        const QPoint at = pointOf(caret_);
        if (at.y() + lineHeight_ > 0 && at.y() < viewport()->height())
            p.fillRect(QRect(at.x(), at.y(), 1, lineHeight_), ink);
    }

    // What the view has to say, over the text at its bottom.
    if (blocks_.readFailed() && notice_.isEmpty()) notice_ = readFailedText();
    // A read failure in the blocks shows as a notice unless another notice stands.
    if (!notice_.isEmpty()) {
        const QRect bar(0, viewport()->height() - lineHeight_ - 6, viewport()->width(), lineHeight_ + 6);
        p.fillRect(bar, pal.color(QPalette::ToolTipBase));
        p.setPen(pal.color(QPalette::ToolTipText));
        p.drawLine(bar.topLeft(), bar.topRight());
        p.drawText(bar.adjusted(kMargin, 0, -kMargin, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, notice_);
    }
}

// ---- Caret and selection ----

void PlainTextView::setSelection(size_t anchor, size_t caret)
{
    // Both ends are snapped, so neither splits a surrogate pair.
    anchor_ = snap(anchor);
    caret_ = snap(caret);
    followEnd_ = false;
    goalX_ = -1;
    ensureCaretVisible();
    viewport()->update();
}

void PlainTextView::selectAll()
{
    anchor_ = 0;
    caret_ = length();
    // While indexing goes on, the end of the selection follows the text as it grows (see apply).
    followEnd_ = indexing();
    viewport()->update();
}

void PlainTextView::moveCaret(size_t pos, bool extend)
{
    caret_ = snap(pos);
    if (!extend) anchor_ = caret_;
    followEnd_ = false;
    ensureCaretVisible();
    restartBlink();
    viewport()->update();
}

void PlainTextView::ensureCaretVisible()
{
    const int64_t line = lineOf(caret_);
    const int page = visibleLines();
    // Scrolls only as far as needed, with the caret's line at the top or at the bottom.
    if (line < top_) setTop(line);
    else if (line >= top_ + page) setTop(line - page + 1);

    const double x = xOfColumn(line, caret_ - lineStart(line));
    const double width = viewport()->width() - 2 * kMargin - 1;
    QScrollBar* h = horizontalScrollBar();
    // The same for x: the caret at the left edge, or at the right edge less the margins.
    if (x < scrollX()) h->setValue(int(std::floor(x / hScale_)));
    else if (x > scrollX() + width) h->setValue(int(std::ceil((x - width) / hScale_)));
}

size_t PlainTextView::wordStart(size_t pos) const
{
    // The walk goes back no further than the line's start or kWordReach units. Word characters
    // group together, blanks group together, and anything else stands alone. In "ab  cd", position
    // 3 is a blank and walks back to 2.
    const uint64_t begin = std::max(lineStart(lineOf(pos)), pos - std::min<uint64_t>(pos, kWordReach));
    if (pos >= length() || unitAt(pos) == u'\n') return pos;
    const char16_t c = unitAt(pos);
    auto same = [&](char16_t d) { return isWordChar(c) ? isWordChar(d) : isBlank(c) && isBlank(d); };
    while (pos > begin && same(unitAt(pos - 1))) --pos;
    return pos;
}

size_t PlainTextView::wordEnd(size_t pos) const
{
    if (pos >= length() || unitAt(pos) == u'\n') return pos;
    const uint64_t reach = pos + kWordReach;
    const char16_t c = unitAt(pos);
    auto same = [&](char16_t d) { return isWordChar(c) ? isWordChar(d) : isBlank(c) && isBlank(d); };
    // The first unit counts whatever it is, so a double click always selects at least one unit.
    ++pos;
    while (pos < length() && pos < reach && unitAt(pos) != u'\n' && same(unitAt(pos))) ++pos;
    // A low surrogate just past the end is taken in, so a pair is not split.
    return snap(pos + (pos < length() && TextMetrics::isLow(unitAt(pos)) ? 1 : 0));
}

void PlainTextView::copySelection()
{
    // An empty selection leaves the clipboard as it is.
    if (anchor_ == caret_) return;
    try {
        const std::optional<QString> text = selectedTextUpTo(kClipboardUnits);
        if (!text) {
            sayTooLargeForClipboard();
            return;
        }
        QGuiApplication::clipboard()->setText(*text);
        // Clears a standing notice only if it was the too-large one.
        if (copyNotice_) say(QString());
    } catch (const EReadError&) {
        say(readFailedText());
    } catch (const std::bad_alloc&) {
        say(TApplication::ErrorText(EOutOfMemory().Message));
    }
}

void PlainTextView::restartBlink()
{
    caretShown_ = true;
    const int flash = QApplication::cursorFlashTime();
    // The caret toggles at half the flash time. The timer stops without focus or with a flash time
    // of 0.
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
    // With Shift, the selection grows from the existing anchor.
    moveCaret(pos, e->modifiers() & Qt::ShiftModifier);
    selecting_ = true;
}

void PlainTextView::mouseMoveEvent(QMouseEvent* e)
{
    if (!selecting_ || !(e->buttons() & Qt::LeftButton)) return;
    lastMouse_ = e->position().toPoint();
    // Outside the view, a 50 ms timer scrolls and moves the caret while the mouse stands still.
    if (viewport()->rect().contains(lastMouse_)) autoScroll_.stop();
    else if (!autoScroll_.isActive()) autoScroll_.start(50, this);
    // positionAt already snaps.
    caret_ = positionAt(lastMouse_);
    followEnd_ = false;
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
    followEnd_ = false;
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
    const int64_t line = lineOf(caret_);
    auto vertical = [&](int64_t lines) {
        // goalX_ is kept across up and down moves, so the caret goes back to its column after
        // passing a short line. moveCaret resets it, so it is restored after each move.
        if (goalX_ < 0) goalX_ = xOfColumn(line, caret_ - lineStart(line));
        const int64_t to = std::clamp<int64_t>(line + lines, 0, lineCount() - 1);
        const double goal = goalX_;
        moveCaret(size_t(lineStart(to) + columnAt(to, goal, true)), shift);
        goalX_ = goal;
    };
    size_t pos = caret_;
    switch (e->key()) {
    case Qt::Key_Left:
        if (!shift && anchor_ != caret_) {
            pos = std::min(anchor_, caret_);  // a selection collapses to its start
        } else if (ctrl) {
            // Ctrl+Left skips blanks backwards, at most kWordReach units, then goes to the start
            // of the word before.
            const size_t reach = pos - std::min<size_t>(pos, kWordReach);
            while (pos > reach && isBlank(unitAt(pos - 1))) --pos;
            pos = pos > 0 ? wordStart(pos - 1) : 0;
        } else if (pos > 0) {
            pos = snap(pos - 1);
        }
        break;
    case Qt::Key_Right:
        if (!shift && anchor_ != caret_) {
            pos = std::max(anchor_, caret_);
        } else if (ctrl) {
            // At least one unit forward, then past any blanks.
            pos = std::max(wordEnd(pos), std::min(pos + 1, length()));
            const size_t reach = pos + kWordReach;
            while (pos < length() && pos < reach && isBlank(unitAt(pos))) ++pos;
        } else if (pos < length()) {
            pos += pos + 1 < length() && TextMetrics::isHigh(unitAt(pos)) && TextMetrics::isLow(unitAt(pos + 1)) ? 2 : 1;
        }
        break;
    case Qt::Key_Up: vertical(-1); return;
    case Qt::Key_Down: vertical(1); return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        // The view moves by a page first, then the caret moves by the same number of lines.
        const int page = visibleLines() * (e->key() == Qt::Key_PageUp ? -1 : 1);
        setTop(top_ + page);
        vertical(page);
        return;
    }
    case Qt::Key_Home: pos = ctrl ? 0 : size_t(lineStart(line)); break;
    case Qt::Key_End: pos = ctrl ? length() : size_t(lineStart(line) + lineLength(line)); break;
    default:
        // Read-only: every other key goes on to the window.
        e->ignore();
        return;
    }
    goalX_ = -1;
    // moveCaret clears followEnd_, so Ctrl+End sets it afterwards.
    moveCaret(pos, shift);
    // At the end while the index grows, the caret stays at the end.
    if (ctrl && e->key() == Qt::Key_End) followEnd_ = indexing();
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
        // The widths are the font's: the file is measured anew.
        if (std::shared_ptr<const formats::TextSource> source = blocks_.source()) {
            // load clears the caret and anchor, so they are saved and restored, clamped to the new
            // length.
            const size_t caret = caret_, anchor = anchor_;
            try {
                load(source);
            } catch (const std::exception&) {
                say(readFailedText());
            }
            anchor_ = snap(std::min(anchor, length()));
            caret_ = snap(std::min(caret, length()));
        }
        updateScrollBars();
        viewport()->update();
    }
}

void PlainTextView::timerEvent(QTimerEvent* e)
{
    if (e->timerId() == blink_.timerId()) {
        caretShown_ = !caretShown_;
        viewport()->update();
    } else if (e->timerId() == idle_.timerId()) {
        if (uiIndexer_) {
            // 256 KiB per tick keeps each pause of the UI thread short.
            uiIndexer_->step(size_t(256) << 10);
            apply(uiIndexer_->take());
        }
    } else if (e->timerId() == autoScroll_.timerId()) {
        // The caret follows the mouse past the view's edges.
        const QRect r = viewport()->rect();
        QScrollBar* h = horizontalScrollBar();
        // Each tick scrolls one line or one horizontal step towards the mouse, then puts the caret
        // under it.
        if (lastMouse_.y() < r.top()) setTop(top_ - 1);
        else if (lastMouse_.y() > r.bottom()) setTop(top_ + 1);
        if (lastMouse_.x() < r.left()) h->setValue(h->value() - h->singleStep());
        else if (lastMouse_.x() > r.right()) h->setValue(h->value() + h->singleStep());
        caret_ = positionAt(lastMouse_);
        viewport()->update();
    } else {
        QAbstractScrollArea::timerEvent(e);
    }
}

}  // namespace vcl
