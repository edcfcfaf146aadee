#include "vcl/Buttons.h"

#include "vcl/private/PixelLine.h"

#include <QPainter>
#include <QPushButton>
#include <algorithm>

namespace vcl {

namespace {

// A two-pixel button frame: outer and inner edges, top-left and bottom-right colours.
void drawFrame(QPainter& p, int w, int h, TColor outerTL, TColor outerBR, TColor innerTL, TColor innerBR)
{
    const FrameLines line(p, w, h);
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

// Every pixel of the key colour transparent.
QImage keyedOut(QImage img, QRgb key)
{
    img = img.convertToFormat(QImage::Format_ARGB32);
    key &= 0xFFFFFF;
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((line[x] & 0xFFFFFF) == key) line[x] = 0;
    }
    return img;
}

// Image `index` of a glyph cut into `count` equal images, every pixel of the
// colour of its bottom-left pixel transparent; null when there is none.
QImage glyphImage(const QImage& bmp, int index, int count)
{
    const int w = bmp.isNull() ? 0 : bmp.width() / count;
    if (w <= 0 || bmp.height() <= 0 || index >= count) return QImage();
    const QImage out = bmp.copy(index * w, 0, w, bmp.height());
    return keyedOut(out, out.pixel(0, out.height() - 1));
}

// The columns (or rows) of an image `image` long that a face `face` long shows
// when the image is centred on it, up or moved one pixel by a push.
std::pair<int, int> visibleSpan(int image, int face)
{
    const int at = (face - image + 1) / 2;
    const int first = std::max(0, -at - 1), last = std::min(image, face - at);
    return {first, std::max(first, last)};
}

}  // namespace

TSpeedButton::TSpeedButton(TComponent* owner) : TGraphicControl(owner), glyph_(std::make_unique<TBitmap>())
{
    SetBounds(0, 0, 23, 22);
    glyph_->SetKeep({{}, [this](int w, int h) { return visibleParts(w, h); }});
    glyph_->OnChange = [this](TObject*) {
        cached_.fill(false);
        Invalidate();
    };
}

void TSpeedButton::SetGlyph(const TBitmap* source)
{
    if (source)
        glyph_->Assign(*source);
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

std::vector<QRect> TSpeedButton::visibleParts(int width, int height) const
{
    std::vector<QRect> parts;
    const auto [top, bottom] = visibleSpan(height, Height());
    for (int n = 1; n <= 4; ++n) {
        const int w = width / n;
        if (w <= 0) continue;
        const auto [left, right] = visibleSpan(w, Width());
        for (int k = 0; k < n; ++k) {
            parts.emplace_back(k * w + left, top, right - left, bottom - top);
            parts.emplace_back(k * w, height - 1, 1, 1);
        }
    }
    return parts;
}

QImage TSpeedButton::stateImage(int index) const
{
    if (cached_[size_t(index)]) return cache_[size_t(index)];
    // Every pixel of the colour of the image's bottom-left pixel shows the face.
    QImage out;
    QPoint origin;
    if (glyph_->Whole() || glyph_->Empty()) {
        out = glyphImage(glyph_->Image(), index, numGlyphs_);
    } else if (const int w = glyph_->Width() / numGlyphs_; w > 0 && index < numGlyphs_) {
        const auto [left, right] = visibleSpan(w, Width());
        const auto [top, bottom] = visibleSpan(glyph_->Height(), Height());
        const QImage key = glyph_->Copy(QRect(index * w, glyph_->Height() - 1, 1, 1));
        const QImage part = glyph_->Copy(QRect(index * w + left, top, right - left, bottom - top));
        if (!key.isNull() && !part.isNull()) {
            out = keyedOut(part, key.pixel(0, 0));
            origin = QPoint(left, top);
        }
    }
    cache_[size_t(index)] = out;
    origin_[size_t(index)] = origin;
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
    origin_[4] = origin_[0];
    cached_[4] = true;
    return out;
}

int TSpeedButton::shownImage() const
{
    if (!Enabled()) return numGlyphs_ >= 2 ? 1 : 4;
    switch (state_) {
    case bsDown: return numGlyphs_ >= 3 ? 2 : 0;
    case bsExclusive: return numGlyphs_ >= 4 ? 3 : 0;
    default: return 0;
    }
}

QImage TSpeedButton::CurrentImage() const
{
    const int index = shownImage();
    return index == 4 ? disabledImage() : stateImage(index);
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
    // Centred by the whole image's size; a large glyph keeps only a part of it.
    const QPoint origin = origin_[size_t(shownImage())];
    const bool whole = glyph_->Whole();
    const int fullW = whole ? img.width() : glyph_->Width() / numGlyphs_;
    const int fullH = whole ? img.height() : glyph_->Height();
    const int iw = Enabled() || numGlyphs_ >= 2 || !whole ? fullW : fullW - 1;
    const int ih = Enabled() || numGlyphs_ >= 2 || !whole ? fullH : fullH - 1;
    p.drawImage((w - iw + 1) / 2 + offset + origin.x(), (h - ih + 1) / 2 + offset + origin.y(), img);
}

// ---- TBitBtn ----

namespace {

// The OK kind's glyph: a green check, and beside it the same check in grey
// and white relief for the disabled look. 18 x 18 each, on the face colour.
void drawOkGlyph(TBitmap& glyph)
{
    const int w = 36, h = 18;
    std::vector<uint32_t> px(size_t(w) * h, 0xFF000000u | clBtnFace);
    auto set = [&](int x, int y, uint32_t c) { px[size_t(y) * w + size_t(x)] = 0xFF000000u | c; };
    // Three pixels thick: down from (3,8) to (7,12), then up to (15,4).
    auto stroke = [&](int dx, int dy, uint32_t c) {
        for (int x = 3; x <= 15; ++x) {
            const int top = x <= 7 ? 8 + (x - 3) : 12 - (x - 7);
            for (int y = top; y < top + 3; ++y) set(x + dx, y + dy, c);
        }
    };
    stroke(0, 0, 0x008000);
    stroke(19, 1, clBtnHighlight);
    stroke(18, 0, clBtnShadow);
    glyph.SetPixels(w, h, px);
}

// Qt's push button for focus, keys and clicks; the control paints it.
class BitBtnWidget : public QPushButton {
public:
    TBitBtn* control = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!control) return;
        QPainter p(this);
        control->Paint(p);
    }
};

}  // namespace

TBitBtn::TBitBtn(TComponent* owner) : TWinControl(owner, new BitBtnWidget), glyph_(std::make_unique<TBitmap>())
{
    static_cast<BitBtnWidget*>(button())->control = this;
    SetBounds(0, 0, 75, 25);
    button()->setAutoDefault(true);  // a focused button takes Enter itself
    glyph_->OnChange = [this](TObject*) { Invalidate(); };
    QObject::connect(button(), &QPushButton::clicked, button(), [this] { HandleEvent([this] { Click(); }); });
}

TBitBtn::~TBitBtn()
{
    // The widget may have gone with its parent's already.
    if (auto* w = static_cast<BitBtnWidget*>(button())) w->control = nullptr;
}

QPushButton* TBitBtn::button() const { return static_cast<QPushButton*>(Widget()); }

void TBitBtn::SetKind(TBitBtnKind kind)
{
    kind_ = kind;
    if (kind != bkOK) return;
    drawOkGlyph(*glyph_);
    SetNumGlyphs(2);
    SetCaption(QStringLiteral("OK"));
    SetDefault(true);
    SetModalResult(mrOk);
}

void TBitBtn::SetNumGlyphs(int n)
{
    numGlyphs_ = std::clamp(n, 1, 2);
    Invalidate();
}

void TBitBtn::SetCaption(const String& caption)
{
    TControl::SetCaption(caption);
    button()->setText(caption);
}

void TBitBtn::SetDefault(bool v)
{
    default_ = v;
    button()->setDefault(v);
    Invalidate();
}

void TBitBtn::Paint(QPainter& p)
{
    const int w = Width(), h = Height();
    const bool pushed = button()->isDown();
    const FrameLines line(p, w, h);
    auto box = [&](TColor c, int x1, int y1, int x2, int y2) {
        line(c, x1, y1, x2, y1);
        line(c, x1, y2, x2, y2);
        line(c, x1, y1, x1, y2);
        line(c, x2, y1, x2, y2);
    };
    p.fillRect(0, 0, w, h, ToQColor(clBtnFace));
    // The default button, and the focused one, wear a black frame around the bevel.
    int in = 0;
    if (default_ || button()->hasFocus()) {
        box(cl3DDkShadow, 0, 0, w - 1, h - 1);
        in = 1;
    }
    if (pushed) {
        box(clBtnShadow, in, in, w - 1 - in, h - 1 - in);
    } else {
        line(clBtnHighlight, in, in, w - 2 - in, in);
        line(clBtnHighlight, in, in, in, h - 2 - in);
        line(cl3DDkShadow, in, h - 1 - in, w - 1 - in, h - 1 - in);
        line(cl3DDkShadow, w - 1 - in, in, w - 1 - in, h - 1 - in);
        line(cl3DLight, in + 1, in + 1, w - 3 - in, in + 1);
        line(cl3DLight, in + 1, in + 1, in + 1, h - 3 - in);
        line(clBtnShadow, in + 1, h - 2 - in, w - 2 - in, h - 2 - in);
        line(clBtnShadow, w - 2 - in, in + 1, w - 2 - in, h - 2 - in);
    }

    // Glyph and caption side by side, four pixels apart, centred together;
    // one pixel right and down while pushed. Without a second image the
    // disabled button shows the first.
    const bool enabled = Enabled();
    QImage glyph = glyphImage(glyph_->Image(), enabled ? 0 : 1, numGlyphs_);
    if (glyph.isNull()) glyph = glyphImage(glyph_->Image(), 0, numGlyphs_);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic;
    p.setFont(Widget()->font());
    const int textWidth = Caption().isEmpty() ? 0 : p.fontMetrics().size(flags, Caption()).width();
    const int spacing = !glyph.isNull() && textWidth > 0 ? 4 : 0;
    const int off = pushed ? 1 : 0;
    int x = (w - glyph.width() - spacing - textWidth + 1) / 2 + off;
    if (!glyph.isNull()) p.drawImage(x, (h - glyph.height() + 1) / 2 + off, glyph);
    x += glyph.width() + spacing;
    const QRect text(x, off, textWidth, h);
    if (enabled) {
        p.setPen(ToQColor(clWindowText));
        p.drawText(text, flags, Caption());
    } else {
        p.setPen(ToQColor(clBtnHighlight));
        p.drawText(text.translated(1, 1), flags, Caption());
        p.setPen(ToQColor(clBtnShadow));
        p.drawText(text, flags, Caption());
    }

    // The focus: a dotted rectangle four pixels inside.
    if (!button()->hasFocus()) return;
    p.setPen(ToQColor(clBlack));
    for (int y = 4; y <= h - 5; ++y)
        for (int fx = 4; fx <= w - 5; ++fx)
            if ((y == 4 || y == h - 5 || fx == 4 || fx == w - 5) && (fx + y) % 2 == 0) p.drawPoint(fx, y);
}

void TBitBtn::Click()
{
    if (modalResult_ != mrNone)
        for (TControl* c = this; c; c = c->Parent())
            if (auto* form = dynamic_cast<TForm*>(c)) {
                form->SetModalResult(modalResult_);
                break;
            }
    TControl::Click();
}

bool TBitBtn::DialogKey(int key)
{
    if (!default_ || (key != Qt::Key_Return && key != Qt::Key_Enter)) return false;
    Click();
    return true;
}

}  // namespace vcl
