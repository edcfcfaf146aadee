#include "vcl/Buttons.h"

#include <QPainter>
#include <algorithm>

namespace vcl {

namespace {

// A two-pixel button frame: outer and inner edges, top-left and bottom-right colours.
void drawFrame(QPainter& p, int w, int h, TColor outerTL, TColor outerBR, TColor innerTL, TColor innerBR)
{
    auto line = [&](TColor c, int x1, int y1, int x2, int y2) {
        p.setPen(ToQColor(c));
        p.drawLine(x1, y1, x2, y2);
    };
    line(outerTL, 0, 0, w - 2, 0);
    line(outerTL, 0, 0, 0, h - 2);
    line(outerBR, 0, h - 1, w - 1, h - 1);
    line(outerBR, w - 1, 0, w - 1, h - 1);
    line(innerTL, 1, 1, w - 3, 1);
    line(innerTL, 1, 1, 1, h - 3);
    line(innerBR, 1, h - 2, w - 2, h - 2);
    line(innerBR, w - 2, 1, w - 2, h - 2);
}

// The face of a button that stays down: alternating face and highlight pixels.
QBrush checkerBrush()
{
    QImage pattern(8, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            pattern.setPixel(x, y, 0xFF000000u | ((x + y) % 2 ? clBtnHighlight : clBtnFace));
    return QBrush(pattern);
}

}  // namespace

TSpeedButton::TSpeedButton(TComponent* owner) : TGraphicControl(owner), glyph_(std::make_unique<TBitmap>())
{
    SetBounds(0, 0, 23, 22);
    glyph_->OnChange = [this](TObject*) {
        cached_.fill(false);
        Invalidate();
    };
}

void TSpeedButton::SetGlyph(const TBitmap* source)
{
    if (source)
        glyph_->SetImage(source->Image());
    else
        glyph_->Clear();
}

void TSpeedButton::SetNumGlyphs(int n)
{
    n = std::clamp(n, 1, 4);
    if (n == numGlyphs_) return;
    numGlyphs_ = n;
    cached_.fill(false);
    Invalidate();
}

void TSpeedButton::SetDown(bool down)
{
    if (groupIndex_ == 0) down = false;
    if (down == down_) return;
    // The selected button of a group without AllowAllUp only goes up when
    // another one of the group goes down.
    if (down_ && !allowAllUp_) return;
    down_ = down;
    state_ = down ? bsExclusive : bsUp;
    if (down && Parent())
        for (int i = 0; i < Parent()->ControlCount(); ++i) {
            auto* b = dynamic_cast<TSpeedButton*>(Parent()->Controls(i));
            if (b && b != this && b->groupIndex_ == groupIndex_ && b->down_) {
                b->down_ = false;
                b->state_ = bsUp;
                b->Invalidate();
            }
        }
    Invalidate();
}

void TSpeedButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    TControl::MouseDown(button, shift, x, y);
    if (button != mbLeft || !Enabled()) return;
    if (!down_) state_ = bsDown;
    dragging_ = true;
    Invalidate();
}

void TSpeedButton::MouseMove(TShiftState shift, int x, int y)
{
    TControl::MouseMove(shift, x, y);
    if (!dragging_) return;
    const TButtonState s = down_ ? bsExclusive : (inside(x, y) ? bsDown : bsUp);
    if (s != state_) {
        state_ = s;
        Invalidate();
    }
}

void TSpeedButton::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    if (button != mbLeft || !dragging_) {
        TControl::MouseUp(button, shift, x, y);
        return;
    }
    dragging_ = false;
    const bool click = inside(x, y);
    if (click && groupIndex_ != 0) {
        if (down_ && allowAllUp_)
            SetDown(false);
        else if (!down_)
            SetDown(true);
    }
    state_ = down_ ? bsExclusive : bsUp;
    Invalidate();
    // The base turns press and release inside into OnClick.
    TControl::MouseUp(button, shift, x, y);
}

void TSpeedButton::MouseDoubleClick(TShiftState shift, int x, int y)
{
    MouseDown(mbLeft, shift, x, y);
    // Passed on only while the button is down.
    if (down_) DblClick();
}

QImage TSpeedButton::stateImage(int index) const
{
    if (cached_[size_t(index)]) return cache_[size_t(index)];
    const QImage& bmp = glyph_->Image();
    QImage out;
    const int w = bmp.isNull() ? 0 : bmp.width() / numGlyphs_;
    if (w > 0 && bmp.height() > 0 && index < numGlyphs_) {
        out = bmp.copy(index * w, 0, w, bmp.height()).convertToFormat(QImage::Format_ARGB32);
        // Every pixel of the colour of the image's bottom-left pixel shows the face.
        const QRgb key = out.pixel(0, out.height() - 1) & 0xFFFFFF;
        for (int y = 0; y < out.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < w; ++x)
                if ((line[x] & 0xFFFFFF) == key) line[x] = 0;
        }
    }
    cache_[size_t(index)] = out;
    cached_[size_t(index)] = true;
    return out;
}

QImage TSpeedButton::disabledImage() const
{
    if (numGlyphs_ >= 2) return stateImage(1);
    if (cached_[4]) return cache_[4];
    // One image only: an embossed grey version of it. Its dark pixels stand
    // out in shadow grey with a highlight one pixel down and right.
    const QImage src = stateImage(0);
    QImage out;
    if (!src.isNull()) {
        out = QImage(src.width() + 1, src.height() + 1, QImage::Format_ARGB32);
        out.fill(0);
        auto dark = [&](int x, int y) {
            const QRgb c = src.pixel(x, y);
            return qAlpha(c) != 0 && qGray(c) < 192;
        };
        for (int y = 0; y < src.height(); ++y)
            for (int x = 0; x < src.width(); ++x)
                if (dark(x, y)) out.setPixel(x + 1, y + 1, 0xFF000000u | clBtnHighlight);
        for (int y = 0; y < src.height(); ++y)
            for (int x = 0; x < src.width(); ++x)
                if (dark(x, y)) out.setPixel(x, y, 0xFF000000u | clBtnShadow);
    }
    cache_[4] = out;
    cached_[4] = true;
    return out;
}

QImage TSpeedButton::CurrentImage() const
{
    if (!Enabled()) return disabledImage();
    switch (state_) {
    case bsDown: return stateImage(numGlyphs_ >= 3 ? 2 : 0);
    case bsExclusive: return stateImage(numGlyphs_ >= 4 ? 3 : 0);
    default: return stateImage(0);
    }
}

void TSpeedButton::Paint(QPainter& p)
{
    const int w = Width(), h = Height();
    const bool pushed = Enabled() && (state_ == bsDown || state_ == bsExclusive);
    p.fillRect(0, 0, w, h, ToQColor(clBtnFace));
    if (pushed && state_ == bsExclusive) p.fillRect(2, 2, w - 4, h - 4, checkerBrush());
    if (pushed)
        drawFrame(p, w, h, clBtnShadow, clBtnHighlight, cl3DDkShadow, cl3DLight);
    else
        drawFrame(p, w, h, clBtnHighlight, cl3DDkShadow, cl3DLight, clBtnShadow);
    const QImage img = CurrentImage();
    if (img.isNull()) return;
    const int offset = pushed ? 1 : 0;
    const int iw = Enabled() || numGlyphs_ >= 2 ? img.width() : img.width() - 1;
    const int ih = Enabled() || numGlyphs_ >= 2 ? img.height() : img.height() - 1;
    p.drawImage((w - iw + 1) / 2 + offset, (h - ih + 1) / 2 + offset, img);
}

}  // namespace vcl
