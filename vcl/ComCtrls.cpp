#include "vcl/ComCtrls.h"

#include "formats/Result.h"
#include "formats/rtf/Rtf.h"
#include "formats/text/Text.h"
#include "formats/text/TextSource.h"
#include "vcl/Graphics.h"
#include "vcl/private/PlainTextFile.h"
#include "vcl/private/PixelLine.h"
#include "vcl/private/PlainTextView.h"
#include "vcl/private/RichText.h"
#include "vcl/private/RichTextView.h"

#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>

#include <algorithm>
#include <memory>
#include <optional>
#include <variant>

namespace vcl {

void TStatusPanel::SetText(const String& text)
{
    if (text == text_) return;
    text_ = text;
    if (bar_) bar_->Invalidate();
}

void TStatusPanel::SetWidth(int w)
{
    width_ = w;
    if (bar_) bar_->Invalidate();
}

TStatusBar::TStatusBar(TComponent* owner) : TCustomControl(owner)
{
    SetBounds(0, 0, 200, 19);
    SetAlign(alBottom);
}

TStatusPanel* TStatusBar::AddPanel(const String& text, int width)
{
    auto panel = std::make_unique<TStatusPanel>();
    panel->bar_ = this;
    panel->text_ = text;
    panel->width_ = width;
    panels_.push_back(std::move(panel));
    Invalidate();
    return panels_.back().get();
}

int TStatusBar::PartRight(int index) const
{
    if (index >= PanelCount() - 1) return Width();
    int right = 0;
    for (int i = 0; i <= index; ++i) right += panels_[size_t(i)]->width_;
    return right;
}

void TStatusBar::Paint(QPainter& p)
{
    p.fillRect(0, 0, Width(), Height(), ToQColor(clBtnFace));
    p.setFont(Widget()->font());
    int left = 0;
    for (int i = 0; i < PanelCount(); ++i) {
        const int right = PartRight(i);
        // Each part is a sunken box with a two-pixel gap before the next.
        const QRect box(left, 2, std::max(0, right - left - 2), Height() - 2);
        const FrameLines line(p, box);
        line(clBtnShadow, box.left(), box.top(), box.right(), box.top());
        line(clBtnShadow, box.left(), box.top(), box.left(), box.bottom());
        line(clBtnHighlight, box.left(), box.bottom(), box.right(), box.bottom());
        line(clBtnHighlight, box.right(), box.top(), box.right(), box.bottom());
        p.setPen(ToQColor(clWindowText));
        p.drawText(box.adjusted(3, 1, -2, -1), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   DisplayText(panels_[size_t(i)]->text_));
        left = right;
    }
}

// The editor and the plain view share the control's widget, one shown at a time.
TRichEdit::TRichEdit(TComponent* owner) : TWinControl(owner, new QWidget)
{
    stack_ = new QStackedLayout(Widget());
    stack_->setContentsMargins(0, 0, 0, 0);
    editor_ = new RichTextView;
    plain_ = new PlainTextView;
    stack_->addWidget(editor_);
    stack_->addWidget(plain_);
    showWidget(plain_);
    SetBounds(0, 0, 185, 89);
    editor_->setAcceptRichText(true);
    editor_->setContextMenuPolicy(Qt::NoContextMenu);
    plain_->setContextMenuPolicy(Qt::NoContextMenu);
}

void TRichEdit::showWidget(QWidget* w)
{
    QWidget* old = stack_->currentWidget();
    const bool focused = old && old != w && old->hasFocus();
    stack_->setCurrentWidget(w);
    Widget()->setFocusProxy(w);
    if (focused) w->setFocus();
}

QTextEdit* TRichEdit::Editor() const { return editor_; }

bool TRichEdit::ShowsPlainText() const { return stack_->currentWidget() == plain_; }
bool TRichEdit::ReadOnly() const { return editor_->isReadOnly(); }
void TRichEdit::SetReadOnly(bool v) { editor_->setReadOnly(v); }
void TRichEdit::SetWordWrap(bool v) { editor_->setLineWrapMode(v ? QTextEdit::WidgetWidth : QTextEdit::NoWrap); }

void TRichEdit::SetScrollBars(TScrollStyle s, bool hide)
{
    auto policy = [hide](bool on) {
        return on ? (hide ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOn) : Qt::ScrollBarAlwaysOff;
    };
    for (QAbstractScrollArea* area : {static_cast<QAbstractScrollArea*>(editor_), static_cast<QAbstractScrollArea*>(plain_)}) {
        area->setHorizontalScrollBarPolicy(policy(s == ssHorizontal || s == ssBoth));
        area->setVerticalScrollBarPolicy(policy(s == ssVertical || s == ssBoth));
    }
}

void TRichEdit::Clear()
{
    editor_->clear();
    plain_->clear();
    showWidget(plain_);
}

void TRichEdit::LoadFromFile(const String& name)
{
    // RTF is read whole; plain text is shown from the file as the view reads it.
    auto file = std::make_shared<PlainTextFile>(name);
    uint8_t head[5];
    const int64_t got = file->read(0, head, sizeof head);
    if (got < 0) throw EReadError(QString::fromUtf8(formats::kStreamRead));
    if (formats::looksLikeRtf({head, size_t(got)})) {
        const FileBytes bytes = ReadFileBytes(name);
        LoadFromBytes(bytes.span());
        return;
    }
    loadPlain(std::move(file));
}

namespace {

// Characters of a paragraph past which its document is filled in the editor.
constexpr size_t kLongParagraph = 65536;

std::unique_ptr<QTextDocument> emptyDocument(const QFont& font, bool laidOut)
{
    auto doc = std::make_unique<QTextDocument>();
    doc->setUndoRedoEnabled(false);  // the view is read-only
    doc->setDefaultFont(font);
    if (laidOut) doc->documentLayout();  // made now, not when memory may have run out
    return doc;
}

}  // namespace

// The editor's document becomes `doc`; the one the last load made goes.
void TRichEdit::replaceDocument(QTextDocument* doc)
{
    doc->setParent(editor_);
    const QPointer<QTextDocument> old = editor_->document();
    editor_->setDocument(doc);
    if (old && old->parent() == editor_) delete old;
}

// A document filled apart and then handed to the editor is laid out lazily:
// what is on screen at once, the rest while the window waits for input. Its
// first block is laid out afresh at each of the editor's relayouts, which a
// block of a long paragraph makes dear: such a document goes to the editor
// empty and is filled in one change, laid out whole at its end. A spare takes
// its place if the filling fails: made beforehand, as Qt cannot make one once
// memory has run out, and handed over when the document read is freed.
bool TRichEdit::loadRtf(std::span<const uint8_t> bytes)
{
    std::exception_ptr failed;
    std::unique_ptr<QTextDocument> spare;
    {
        auto rtf = formats::rtf::parse(bytes);
        if (!rtf) return false;
        const bool longParagraph = std::any_of(rtf.value().blocks.begin(), rtf.value().blocks.end(), [](const auto& b) {
            const auto* p = std::get_if<formats::rtf::Paragraph>(&b);
            return p && p->text.size() > kLongParagraph;
        });
        if (!longParagraph) {
            auto doc = emptyDocument(editor_->font(), false);
            BuildRichText(*doc, rtf.value());
            replaceDocument(doc.release());
        } else {
            spare = emptyDocument(editor_->font(), true);
            auto doc = emptyDocument(editor_->font(), true);
            QTextDocument* filled = doc.get();
            replaceDocument(doc.release());
            try {
                BuildRichText(*filled, rtf.value());
            } catch (...) {
                failed = std::current_exception();
            }
            // The text went in before the editor's cursor, which so stands at the end.
            if (!failed) editor_->setTextCursor(QTextCursor(filled));
        }
    }
    if (failed) {
        replaceDocument(spare.release());
        std::rethrow_exception(failed);
    }
    plain_->clear();
    showWidget(editor_);
    return true;
}

void TRichEdit::loadPlain(std::shared_ptr<const formats::TextSource> source)
{
    // The old text goes before the new one is read.
    editor_->clear();
    plain_->clear();
    showWidget(plain_);
    plain_->load(std::move(source));
}

void TRichEdit::LoadFromBytes(std::span<const uint8_t> bytes)
{
    if (formats::looksLikeRtf(bytes) && loadRtf(bytes)) return;
    plain_->clear();
    loadPlain(std::make_shared<formats::MemoryTextSource>(bytes));
}

// Of plain text only as much as the clipboard takes: the view says so past
// that, and the command that asked for the text ends silently.
String TRichEdit::Text() const
{
    if (!ShowsPlainText()) return editor_->plainText();
    std::optional<QString> text = plain_->textUpTo(PlainTextView::kClipboardUnits);
    if (!text) {
        plain_->sayTooLargeForClipboard();
        throw EAbort();
    }
    return *text;
}

String TRichEdit::SelText() const
{
    if (!ShowsPlainText()) return editor_->selectedPlainText();
    std::optional<QString> text = plain_->selectedTextUpTo(PlainTextView::kClipboardUnits);
    if (!text) {
        plain_->sayTooLargeForClipboard();
        throw EAbort();
    }
    return *text;
}

String TRichEdit::LeadingText(int n) const
{
    if (ShowsPlainText()) return plain_->leadingText(size_t(std::max(0, n)));
    return editor_->plainText().left(n);
}

}  // namespace vcl
