#include "vcl/ComCtrls.h"

#include "formats/Rtf.h"
#include "formats/Text.h"
#include "vcl/Graphics.h"
#include "vcl/private/RichText.h"

#include <QPainter>
#include <QPointer>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>

#include <climits>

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
        p.setPen(ToQColor(clBtnShadow));
        p.drawLine(box.left(), box.top(), box.right(), box.top());
        p.drawLine(box.left(), box.top(), box.left(), box.bottom());
        p.setPen(ToQColor(clBtnHighlight));
        p.drawLine(box.left(), box.bottom(), box.right(), box.bottom());
        p.drawLine(box.right(), box.top(), box.right(), box.bottom());
        p.setPen(ToQColor(clWindowText));
        p.drawText(box.adjusted(3, 1, -2, -1), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   DisplayText(panels_[size_t(i)]->text_));
        left = right;
    }
}

TRichEdit::TRichEdit(TComponent* owner) : TWinControl(owner, new QTextEdit)
{
    SetBounds(0, 0, 185, 89);
    Editor()->setAcceptRichText(true);
    Editor()->setContextMenuPolicy(Qt::NoContextMenu);
}

QTextEdit* TRichEdit::Editor() const { return static_cast<QTextEdit*>(Widget()); }
bool TRichEdit::ReadOnly() const { return Editor()->isReadOnly(); }
void TRichEdit::SetReadOnly(bool v) { Editor()->setReadOnly(v); }
void TRichEdit::SetWordWrap(bool v) { Editor()->setLineWrapMode(v ? QTextEdit::WidgetWidth : QTextEdit::NoWrap); }

void TRichEdit::SetScrollBars(TScrollStyle s, bool hide)
{
    auto policy = [hide](bool on) {
        return on ? (hide ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOn) : Qt::ScrollBarAlwaysOff;
    };
    Editor()->setHorizontalScrollBarPolicy(policy(s == ssHorizontal || s == ssBoth));
    Editor()->setVerticalScrollBarPolicy(policy(s == ssVertical || s == ssBoth));
}

void TRichEdit::Clear() { Editor()->clear(); }

void TRichEdit::LoadFromFile(const String& name)
{
    const FileBytes bytes = ReadFileBytes(name);
    LoadFromBytes(bytes.span());
}

void TRichEdit::LoadFromBytes(std::span<const uint8_t> bytes)
{
    QTextEdit* editor = Editor();
    // A fresh document, filled apart from the editor and then handed to it:
    // Qt lays it out once, lazily, instead of after every change.
    auto doc = std::make_unique<QTextDocument>();
    doc->setUndoRedoEnabled(false);  // the view is read-only
    doc->setDefaultFont(editor->font());
    bool rich = false;
    if (formats::looksLikeRtf(bytes)) {
        auto rtf = formats::rtf::parse(bytes);
        if (rtf) {
            BuildRichText(*doc, rtf.value());
            rich = true;
        }
    }
    if (!rich) {
        // Qt's text positions are ints.
        if (bytes.size() >= size_t(INT_MAX)) throw EStreamError(String::fromUtf8(formats::kStreamLoad));
        QString text(qsizetype(bytes.size()), Qt::Uninitialized);
        text.truncate(qsizetype(formats::decodeTextInto(bytes, reinterpret_cast<char16_t*>(text.data()))));
        doc->setPlainText(text);
    }
    doc->setParent(editor);
    const QPointer<QTextDocument> old = editor->document();
    editor->setDocument(doc.release());
    if (old && old->parent() == editor) delete old;  // the one the last load made
}

String TRichEdit::Text() const { return Editor()->toPlainText(); }
String TRichEdit::SelText() const { return Editor()->textCursor().selection().toPlainText(); }

}  // namespace vcl
