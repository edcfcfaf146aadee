/*
 * Paints and drives a panel, a bevel, an image and a splitter. edge draws a frame of one-pixel
 * lines through FrameLines, one colour on the top and left, another on the bottom and right, for
 * the other three. TImage repaints when its picture changes and tells the picture the size it is
 * shown at. TSplitter's MouseDown picks the sibling on its aligned side and the size limits, and
 * MouseMove moves an inverted Bar over the window. MouseUp or Esc ends the drag through endDrag,
 * which resizes only on MouseUp.
 */
#include "vcl/ExtCtrls.h"

#include "vcl/private/PixelLine.h"

#include <QKeyEvent>
#include <QPainter>
#include <algorithm>

namespace vcl {

namespace {
// Lines end at x + w - 1 and y + h - 1, so a 10 by 4 box at 0,0 covers columns 0 to 9 and rows 0
// to 3.
void edge(const FrameLines& line, int x, int y, int w, int h, TColor topLeft, TColor bottomRight)
{
    line(topLeft, x, y, x + w - 1, y);
    line(topLeft, x, y, x, y + h - 1);
    line(bottomRight, x, y + h - 1, x + w - 1, y + h - 1);
    line(bottomRight, x + w - 1, y, x + w - 1, y + h - 1);
}
}  // namespace

// ---- TPanel ----

TPanel::TPanel(TComponent* owner) : TCustomControl(owner)
{
    SetBounds(0, 0, 185, 41);
}

TWinControl::Area TPanel::AlignArea() const
{
    const int b = BevelWidth();
    // Moves in by BevelWidth from each edge: a 185 by 41 panel gives 1, 1, 184, 40.
    return {b, b, Width() - b, Height() - b};
}

void TPanel::Paint(QPainter& p)
{
    p.fillRect(0, 0, Width(), Height(), ToQColor(clBtnFace));
    edge(FrameLines(p, Width(), Height()), 0, 0, Width(), Height(), clBtnHighlight, clBtnShadow);
    if (!Caption().isEmpty()) {
        p.setPen(ToQColor(clWindowText));
        p.drawText(QRect(0, 0, Width(), Height()), Qt::AlignCenter, Caption());
    }
}

// ---- TBevel ----

TBevel::TBevel(TComponent* owner) : TGraphicControl(owner)
{
    SetBounds(0, 0, 50, 50);
}

void TBevel::Paint(QPainter& p)
{
    // Lowered puts the shadow on the top and left, raised puts the highlight there.
    const TColor a = style_ == bsLowered ? clBtnShadow : clBtnHighlight;
    const TColor b = style_ == bsLowered ? clBtnHighlight : clBtnShadow;
    const int w = Width(), h = Height();
    const FrameLines line(p, w, h);
    switch (shape_) {
    case bsBox: edge(line, 0, 0, w, h, a, b); break;
    case bsFrame:
        // Two boxes one pixel apart, each w - 1 by h - 1: at w = 50 the first spans columns 0 to
        // 48, the second 1 to 49.
        edge(line, 0, 0, w - 1, h - 1, a, a);
        edge(line, 1, 1, w - 1, h - 1, b, b);
        break;
    case bsTopLine:
        line(a, 0, 0, w - 1, 0);
        line(b, 0, 1, w - 1, 1);
        break;
    case bsBottomLine:
        line(a, 0, h - 2, w - 1, h - 2);
        line(b, 0, h - 1, w - 1, h - 1);
        break;
    case bsLeftLine:
        line(a, 0, 0, 0, h - 1);
        line(b, 1, 0, 1, h - 1);
        break;
    case bsRightLine:
        line(a, w - 2, 0, w - 2, h - 1);
        line(b, w - 1, 0, w - 1, h - 1);
        break;
    }
}

// ---- TImage ----

TImage::TImage(TComponent* owner) : TGraphicControl(owner), picture_(std::make_unique<TPicture>())
{
    SetBounds(0, 0, 105, 105);
    picture_->OnChange = [this](TObject*) { Invalidate(); };
}

void TImage::SetStretch(bool v)
{
    stretch_ = v;
    keepOnlyWhatIsShown();
    Invalidate();
}

void TImage::Resize()
{
    keepOnlyWhatIsShown();
    TGraphicControl::Resize();
}

// Stretched, the picture gets the control's size, otherwise an empty QSize; Resize and SetStretch
// call this so it follows the control.
void TImage::keepOnlyWhatIsShown() { picture_->SetShrinkTo(stretch_ ? QSize(Width(), Height()) : QSize()); }

void TImage::Paint(QPainter& p)
{
    const TGraphic* g = picture_->Graphic();
    if (!g || g->Empty()) return;
    if (stretch_)
        g->StretchDraw(p, QRect(0, 0, Width(), Height()));
    else
        g->StretchDraw(p, QRect(0, 0, g->Width(), g->Height()));
}

// ---- TSplitter ----

// The inverted bar that follows the mouse: a strip of the window's own
// pixels, inverted, laid over the window.
class TSplitter::Bar : public QWidget {
public:
    Bar(QWidget* window, TSplitter* splitter) : QWidget(window), splitter_(splitter)
    {
        // Mouse events pass through the bar, which lies under the pointer while dragging.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::StrongFocus);
        // The window is captured once, when the bar is made, so the bar shows the window as it was
        // when the drag began.
        shot_ = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        shot_.invertPixels();
    }
    void place(const QRect& r)
    {
        setGeometry(r);
        show();
        raise();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const qreal dpr = shot_.devicePixelRatio();
        // The source is the bar's own place in the window, scaled by the pixel ratio. At ratio 2,
        // a 3 by 200 bar at 100,0 takes the 6 by 400 rect at 200,0 of the shot.
        p.drawImage(rect(), shot_, QRectF(geometry().topLeft() * dpr, size() * dpr));
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Escape) {
            TSplitter* s = splitter_;
            HandleEvent([s] { s->CancelDrag(); });
        }
    }

private:
    TSplitter* splitter_;
    QImage shot_;
};

TSplitter::TSplitter(TComponent* owner) : TGraphicControl(owner)
{
    SetBounds(0, 0, 3, 100);
    SetAlign(alLeft);
    SetCursor(crHSplit);
}

// Frees the bar if the splitter is destroyed during a drag.
TSplitter::~TSplitter() { delete bar_; }

void TSplitter::Paint(QPainter& p)
{
    p.fillRect(0, 0, Width(), Height(), ToQColor(clBtnFace));
    if (beveled_) edge(FrameLines(p, Width(), Height()), 0, 0, Width(), Height(), clBtnHighlight, clBtnShadow);
}

TControl* TSplitter::findControl() const
{
    if (!Parent()) return nullptr;
    int px = Left(), py = Top();
    // Probes one pixel beyond the aligned side, alTop the row above and alBottom the row just
    // below; any other alignment cannot drag.
    switch (Align()) {
    case alTop: py -= 1; break;
    case alBottom: py += Height(); break;
    case alLeft: px -= 1; break;
    case alRight: px += Width(); break;
    default: return nullptr;
    }
    for (int i = 0; i < Parent()->ControlCount(); ++i) {
        TControl* c = Parent()->Controls(i);
        if (c == this || !c->Visible()) continue;
        if (px >= c->Left() && px < c->Left() + c->Width() && py >= c->Top() && py < c->Top() + c->Height())
            return c;
    }
    return nullptr;
}

void TSplitter::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    TControl::MouseDown(button, shift, x, y);
    if (button != mbLeft || control_) return;
    TControl* c = findControl();
    if (!c) return;
    control_ = c;
    const bool v = vertical();
    startSize_ = newSize_ = v ? c->Width() : c->Height();
    downPos_ = v ? x : y;
    // The others keep at least MinSize between them.
    int taken = 0;
    for (int i = 0; i < Parent()->ControlCount(); ++i) {
        TControl* o = Parent()->Controls(i);
        if (!o->Visible()) continue;
        if (v ? (o->Align() == alLeft || o->Align() == alRight) : (o->Align() == alTop || o->Align() == alBottom))
            taken += v ? o->Width() : o->Height();
    }
    const int client = v ? Parent()->ClientWidth() : Parent()->ClientHeight();
    // taken counts every visible control on this axis, the splitter and the resized control
    // included. Take client 600, MinSize 30 and taken 253 (control 150, splitter 3, another 100):
    // max is 467, leaving 30 for the rest.
    maxSize_ = client - minSize_ - taken + startSize_;
    showBar();
}

void TSplitter::MouseMove(TShiftState shift, int x, int y)
{
    TControl::MouseMove(shift, x, y);
    if (!control_) return;
    const int delta = (vertical() ? x : y) - downPos_;
    // For alBottom and alRight the control lies past the splitter, so moving toward it shrinks it.
    const int sign = (Align() == alBottom || Align() == alRight) ? -1 : 1;
    // With start 150, moving 40 right gives 190 at alLeft and 110 at alRight; when maxSize_ is
    // below minSize_ the size stays at minSize_.
    newSize_ = std::clamp(startSize_ + sign * delta, minSize_, std::max(minSize_, maxSize_));
    showBar();
}

void TSplitter::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    TControl::MouseUp(button, shift, x, y);
    if (button == mbLeft && control_) endDrag(true);
}

void TSplitter::CancelDrag()
{
    if (control_) endDrag(false);
}

void TSplitter::showBar()
{
    QWidget* window = Widget()->window();
    if (!bar_) bar_ = new Bar(window, this);
    // Where the splitter would stand with the new size.
    const int shift = newSize_ - startSize_;
    QPoint origin = Widget()->mapTo(window, QPoint(0, 0));
    switch (Align()) {
    case alTop: origin.ry() += shift; break;
    case alBottom: origin.ry() -= shift; break;
    case alLeft: origin.rx() += shift; break;
    case alRight: origin.rx() -= shift; break;
    default: break;
    }
    bar_->place(QRect(origin, QSize(Width(), Height())));
    bar_->setFocus();
}

void TSplitter::endDrag(bool apply)
{
    TControl* c = control_;
    // control_ and the bar are cleared before resizing, so Dragging() is false while SetWidth,
    // SetHeight and OnMoved run.
    control_ = nullptr;
    delete bar_;
    bar_ = nullptr;
    if (apply && newSize_ != startSize_) {
        if (vertical())
            c->SetWidth(newSize_);
        else
            c->SetHeight(newSize_);
    }
    // Fires after a cancel and after an unchanged size too.
    if (OnMoved) OnMoved(this);
}

}  // namespace vcl
