/*
 * Implements TLabel's caption, sizing and painting: while AutoSize is on, each caption, font or
 * AutoSize change resizes the label to its text.
 */
#include "vcl/StdCtrls.h"

#include "vcl/Graphics.h"

#include <QFontMetrics>
#include <QPainter>

namespace vcl {

TLabel::TLabel(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 65, 13); }

void TLabel::SetCaption(const String& caption)
{
    TControl::SetCaption(caption);
    adjustBounds();
}

void TLabel::SetAutoSize(bool v)
{
    autoSize_ = v;
    adjustBounds();
}

void TLabel::adjustBounds()
{
    // With AutoSize off, the bounds set by the owner stay as they are.
    if (!autoSize_) return;
    const QFontMetrics fm(Widget()->font());
    // The position is kept; the width is the caption's advance and the height is one line of the
    // current font.
    SetBounds(Left(), Top(), fm.horizontalAdvance(Caption()), fm.height());
}

void TLabel::Paint(QPainter& p)
{
    p.fillRect(0, 0, Width(), Height(), ToQColor(clBtnFace));
    p.setPen(Enabled() ? Widget()->palette().color(QPalette::WindowText) : ToQColor(clGrayText));
    p.setFont(Widget()->font());
    // TextShowMnemonic draws an ampersand as an underline under the next letter.
    p.drawText(QRect(0, 0, Width(), Height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic, Caption());
}

}  // namespace vcl
