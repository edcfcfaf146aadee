/*
 * Connects each control to its backing Qt widget. The control stores a pointer to itself on the
 * widget, so FromWidget can walk up from any widget to the control that owns it. ControlWidget
 * passes Qt paint and mouse events to the control's virtual entry points, each through
 * HandleEvent. TWinControl keeps its children in controls_, which SetParent and both destructors
 * keep in step. Bounds, visibility and alignment changes call the parent's Realign, which lays out
 * the aligned children in AlignControls and is guarded against re-entry by alignLevel_ and
 * alignPending_.
 */
#include "vcl/Controls.h"

#include "vcl/private/ControlWidget.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QDrag>
#include <QMimeData>
#include <QUrl>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <exception>

namespace vcl {

namespace {
// The key under which the control pointer is stored on its widget; the constructor, the destructor
// and FromWidget must all use this same key.
const char* const kControlProperty = "vclControl";

// Every button other than right and middle, extra buttons included, is reported as mbLeft.
TMouseButton buttonOf(Qt::MouseButton b)
{
    switch (b) {
    case Qt::RightButton: return mbRight;
    case Qt::MiddleButton: return mbMiddle;
    default: return mbLeft;
    }
}
}  // namespace

// Combines the keyboard modifiers and the held buttons into one set of bits; for example, Ctrl
// with the left button held gives ssCtrl|ssLeft = 4|8 = 12.
unsigned shiftOf(const QMouseEvent* e)
{
    unsigned s = 0;
    const auto m = e->modifiers();
    if (m & Qt::ShiftModifier) s |= ssShift;
    if (m & Qt::AltModifier) s |= ssAlt;
    if (m & Qt::ControlModifier) s |= ssCtrl;
    const auto b = e->buttons();
    if (b & Qt::LeftButton) s |= ssLeft;
    if (b & Qt::RightButton) s |= ssRight;
    if (b & Qt::MiddleButton) s |= ssMiddle;
    return s;
}

// ---- ControlWidget ----

ControlWidget::ControlWidget(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }

void ControlWidget::paintEvent(QPaintEvent*)
{
    if (!control_) return;
    std::exception_ptr failure;
    {
        // The painter lives in an inner block so it is destroyed, ending the paint, before the
        // failure is dealt with.
        QPainter p(this);
        try {
            control_->Paint(p);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // The error box waits until the paint is over: a modal loop must not run inside it.
    if (failure)
        QTimer::singleShot(0, QCoreApplication::instance(), [failure] { HandleEvent([&] { std::rethrow_exception(failure); }); });
}

void ControlWidget::mousePressEvent(QMouseEvent* e)
{
    if (!control_) return;
    const QPoint pos = e->position().toPoint();
    // Only a left press records pressedAt_, the point from which the drag distance is measured.
    if (e->button() == Qt::LeftButton) pressedAt_ = pos;
    TControl* c = control_;
    HandleEvent([&] { c->MouseDown(buttonOf(e->button()), shiftOf(e), pos.x(), pos.y()); });
}

void ControlWidget::mouseReleaseEvent(QMouseEvent* e)
{
    if (!control_) return;
    const QPoint pos = e->position().toPoint();
    // (-1, -1) marks that no left press is in progress; mouseMoveEvent tests this through x < 0.
    if (e->button() == Qt::LeftButton) pressedAt_ = QPoint(-1, -1);
    TControl* c = control_;
    HandleEvent([&] { c->MouseUp(buttonOf(e->button()), shiftOf(e), pos.x(), pos.y()); });
}

void ControlWidget::mouseMoveEvent(QMouseEvent* e)
{
    if (!control_) return;
    const QPoint pos = e->position().toPoint();
    // The QPointer becomes null if a move handler deletes this widget, so the check after the
    // handler never touches freed memory.
    const QPointer<ControlWidget> self(this);
    TControl* c = control_;
    HandleEvent([&] { c->MouseMove(shiftOf(e), pos.x(), pos.y()); });
    // Past the drag distance with the button held, after the move's handlers.
    if (!self || control_ != c || c->DragMode() != dmAutomatic || pressedAt_.x() < 0 || !(e->buttons() & Qt::LeftButton) ||
        (pos - pressedAt_).manhattanLength() < QApplication::startDragDistance())
        return;
    // Clearing the press first lets each press begin at most one drag, even though BeginDrag runs
    // its own event loop.
    pressedAt_ = QPoint(-1, -1);
    HandleEvent([&] { c->BeginDrag(); });
}

void ControlWidget::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (!control_) return;
    const QPoint pos = e->position().toPoint();
    TControl* c = control_;
    // A double click of any button but the left is passed on as a plain press marked ssDouble, so
    // the release that follows pairs with it.
    if (e->button() != Qt::LeftButton) {
        HandleEvent([&] { c->MouseDown(buttonOf(e->button()), shiftOf(e) | ssDouble, pos.x(), pos.y()); });
        return;
    }
    // MouseDoubleClick fires DblClick and then a left MouseDown, so the second release can still
    // produce a Click.
    HandleEvent([&] { c->MouseDoubleClick(shiftOf(e) | ssDouble, pos.x(), pos.y()); });
}

// ---- TControl ----

TControl::TControl(TComponent* owner, QWidget* widget) : TComponent(owner), widget_(widget)
{
    widget_->setProperty(kControlProperty, QVariant::fromValue(static_cast<void*>(this)));
    // Closing the widget must not delete it; the control deletes it in its own destructor.
    widget_->setAttribute(Qt::WA_DeleteOnClose, false);
    // Only a ControlWidget forwards events back to the control; other widget types keep their own
    // Qt behaviour.
    if (auto* cw = dynamic_cast<ControlWidget*>(widget)) cw->bind(this);
}

TControl::~TControl()
{
    // Removing the control from its parent's list keeps the parent from holding a dangling
    // pointer.
    if (parent_) {
        auto& list = parent_->controls_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    if (widget_) {
        // The property is cleared and the widget unbound before deletion, so no lookup or event
        // reaches a control that is being destroyed.
        widget_->setProperty(kControlProperty, QVariant());
        if (auto* cw = dynamic_cast<ControlWidget*>(widget_.data())) cw->bind(nullptr);
        // widget_ is a QPointer; it is already null when Qt deleted the widget together with its
        // parent widget.
        delete widget_.data();
    }
}

TControl* TControl::FromWidget(const QWidget* widget)
{
    // The nearest widget carrying the property wins, so a nested control is found before the
    // control that holds it.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kControlProperty);
        if (v.isValid()) return static_cast<TControl*>(v.value<void*>());
    }
    return nullptr;
}

void TControl::SetParent(TWinControl* parent)
{
    if (parent == parent_) return;
    // The control leaves the old parent's list before it joins the new one, so it never appears in
    // two lists.
    if (parent_) {
        auto& list = parent_->controls_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    parent_ = parent;
    if (!widget_) return;
    // Child widgets go into the parent's ClientWidget, which a container may make different from
    // its outer widget.
    widget_->setParent(parent ? parent->ClientWidget() : nullptr);
    if (parent) {
        parent->controls_.push_back(this);
        // The stored bounds are applied again because they are relative to the new parent widget.
        widget_->setGeometry(left_, top_, width_, height_);
        if (!IsWindowed()) {
            // Windowless controls are drawn beneath every windowed sibling.
            for (TControl* sibling : parent->controls_)
                if (sibling != this && sibling->IsWindowed() && sibling->widget_) {
                    // The control is stacked under the first windowed sibling found in the list,
                    // then the search stops.
                    widget_->stackUnder(sibling->widget_);
                    break;
                }
        }
    }
    // Qt hides a widget whose parent changes, so the stored visibility has to be applied again.
    applyVisibility();
    RequestAlign();
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    // Negative sizes are clamped to zero; for example, SetWidth(-5) stores a width of 0.
    width = std::max(width, 0);
    height = std::max(height, 0);
    // Returning early when nothing changed stops alignment passes from asking for further passes,
    // which is how Realign settles.
    if (left == left_ && top == top_ && width == width_ && height == height_) return;
    const bool sized = width != width_ || height != height_;
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    // A parentless top-level window is not moved; only its stored bounds change.
    if (widget_ && (parent_ || !widget_->isWindow())) widget_->setGeometry(left, top, width, height);
    // A move alone never fires OnResize.
    if (sized) Resize();
    RequestAlign();
}

void TControl::Resize()
{
    if (OnResize) OnResize(this);
}

void TControl::RequestAlign()
{
    // Only an aligned control changes its siblings' layout.
    if (parent_ && align_ != alNone) parent_->Realign();
}

void TControl::SetAlign(TAlign align)
{
    if (align == align_) return;
    align_ = align;
    if (parent_) parent_->Realign();
}

void TControl::applyVisibility()
{
    // The widget stays hidden until the control has a parent, so it never shows up as a stray
    // top-level window.
    if (!widget_ || !parent_) return;
    widget_->setVisible(visible_);
}

void TControl::SetVisible(bool visible)
{
    if (visible == visible_) return;
    visible_ = visible;
    applyVisibility();
    // A hidden aligned control gives up its space, because AlignControls skips controls that are
    // not visible.
    if (parent_ && align_ != alNone) parent_->Realign();
}

void TControl::SetEnabled(bool enabled)
{
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (widget_) widget_->setEnabled(enabled);
    Invalidate();
}

bool TControl::ShowHint() const
{
    // While ParentShowHint is set, the value comes from up the parent chain; a control without a
    // parent uses its own flag, which is false by default.
    if (parentShowHint_ && parent_) return parent_->ShowHint();
    return showHint_;
}

void TControl::SetShowHint(bool show)
{
    showHint_ = show;
    // Setting a value of its own stops the control from following its parent.
    parentShowHint_ = false;
}

void TControl::SetCursor(TCursor cursor)
{
    cursor_ = cursor;
    if (widget_) {
        // Unsetting the cursor makes the widget show its parent's cursor.
        if (cursor == crDefault)
            widget_->unsetCursor();
        else
            widget_->setCursor(ToQCursor(cursor));
    }
}

// A screen reader names a control by its caption or hint: it hears of a change.
void TControl::nameChanged()
{
    // Nothing is sent when no assistive client is listening.
    if (!widget_ || !QAccessible::isActive()) return;
    QAccessibleEvent e(widget_.data(), QAccessible::NameChanged);
    QAccessible::updateAccessibility(&e);
}

void TControl::SetHint(const String& hint)
{
    if (hint == hint_) return;
    hint_ = hint;
    nameChanged();
}

void TControl::SetCaption(const String& caption)
{
    caption_ = caption;
    nameChanged();
    Invalidate();
}

void TControl::SetFont(const String& name, int height, bool bold, bool italic, TColor color)
{
    if (!widget_) return;
    QFont f(name);
    // A pixel size is used, not a point size, because the height is given in pixels.
    f.setPixelSize(height);
    f.setBold(bold);
    f.setItalic(italic);
    widget_->setFont(f);
    QPalette pal = widget_->palette();
    // The font colour is carried by the palette's WindowText role; FontChanged then lets
    // subclasses react before the repaint.
    pal.setColor(QPalette::WindowText, ToQColor(color));
    widget_->setPalette(pal);
    FontChanged();
    Invalidate();
}

void TControl::Invalidate()
{
    if (widget_) widget_->update();
}

void TControl::Repaint()
{
    if (widget_) widget_->repaint();
}

bool TControl::BeginDrag()
{
    std::vector<String> files;
    if (OnStartDrag) OnStartDrag(this, files);
    // An empty file list means no drag is started and the call returns false.
    if (files.empty() || !widget_) return false;
    // The list of file URIs has the names' own bytes; the text names them as shown.
    QByteArray uris;
    QStringList paths;
    for (const String& f : files) {
        uris += "file://" + QByteArray::fromStdString(FileNameToBytes(f)).toPercentEncoding("/") + "\r\n";
        paths.push_back(DisplayText(f));
    }
    auto* data = new QMimeData;
    data->setData(QStringLiteral("text/uri-list"), uris);
    data->setText(paths.join(QLatin1Char('\n')));
    // This QPointer tells whether the widget still exists after the drag loop ends.
    QPointer<QWidget> widget = widget_;
    auto* drag = new QDrag(widget);
    drag->setMimeData(data);
    // exec blocks until the drop or a cancel, and offers only a copy.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    // The release went to where the files were dropped.
    if (widget) MouseUp(mbLeft, 0, -1, -1);
    return true;
}

void TControl::Click()
{
    if (OnClick) OnClick(this);
}

void TControl::DblClick()
{
    if (OnDblClick) OnDblClick(this);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    // pressed_ records that a left press began on this control, which MouseUp needs before it can
    // report a click.
    if (button == mbLeft) pressed_ = true;
    if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y)
{
    if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    // A click needs a left release inside the bounds after a left press; with a width of 100, a
    // release at x = 99 clicks and one at x = 100 does not, and BeginDrag's (-1, -1) never clicks.
    const bool click = button == mbLeft && pressed_ && x >= 0 && y >= 0 && x < width_ && y < height_;
    if (button == mbLeft) pressed_ = false;
    // OnMouseUp runs before OnClick.
    if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
    if (click) Click();
}

void TControl::MouseDoubleClick(TShiftState shift, int x, int y)
{
    // DblClick fires first; the MouseDown that follows sets pressed_, so the release can also
    // click.
    DblClick();
    MouseDown(mbLeft, shift, x, y);
}

// ---- TGraphicControl, TWinControl, TCustomControl ----

TGraphicControl::TGraphicControl(TComponent* owner) : TControl(owner, new ControlWidget) {}

TCustomControl::TCustomControl(TComponent* owner) : TWinControl(owner, new ControlWidget) {}

TWinControl::TWinControl(TComponent* owner, QWidget* widget) : TControl(owner, widget) {}

TWinControl::~TWinControl()
{
    // The children's widgets go with ours; the children stay with their owner.
    for (TControl* c : controls_) c->parent_ = nullptr;
    controls_.clear();
}

void TWinControl::SetFocus()
{
    if (Widget()) Widget()->setFocus(Qt::OtherFocusReason);
}

void TWinControl::Resize()
{
    // Children are realigned before OnResize, so the handlers see the new layout.
    Realign();
    TControl::Resize();
}

void TWinControl::Realign()
{
    // A call made during a layout pass, such as from a child's SetBounds, only asks for one more
    // pass.
    if (alignLevel_ > 0) {
        alignPending_ = true;
        return;
    }
    ++alignLevel_;
    // A handler that resizes a child asks for another pass; a few settle any layout.
    for (int pass = 0; pass < 8; ++pass) {
        alignPending_ = false;
        AlignControls();
        if (!alignPending_) break;
    }
    --alignLevel_;
}

void TWinControl::AlignControls()
{
    // The remaining area shrinks as each group takes its strip.
    Area r = AlignArea();
    auto take = [&](TAlign kind) {
        std::vector<TControl*> list;
        for (TControl* c : controls_)
            if (c->align_ == kind && c->visible_) list.push_back(c);
        auto by = [](auto key) { return [key](TControl* a, TControl* b) { return key(a) < key(b); }; };
        switch (kind) {
        // Top strips are sorted by their current top and bottom strips by their bottom edge,
        // lowest first, so the order on screen is kept; stable_sort keeps the list order when keys
        // are equal.
        case alTop: std::stable_sort(list.begin(), list.end(), by([](TControl* c) { return c->top_; })); break;
        case alBottom:
            std::stable_sort(list.begin(), list.end(), by([](TControl* c) { return -(c->top_ + c->height_); }));
            break;
        case alLeft: std::stable_sort(list.begin(), list.end(), by([](TControl* c) { return c->left_; })); break;
        case alRight:
            std::stable_sort(list.begin(), list.end(), by([](TControl* c) { return -(c->left_ + c->width_); }));
            break;
        default: break;
        }
        return list;
    };
    // Top and bottom strips span the full width, and left and right strips fill the height between
    // them; in a 200×100 area, a top of height 20 and a left of width 30 leave a client area at
    // (30,20) sized 170×80.
    for (TControl* c : take(alTop)) {
        c->SetBounds(r.left, r.top, r.right - r.left, c->height_);
        r.top += c->height_;
    }
    for (TControl* c : take(alBottom)) {
        c->SetBounds(r.left, r.bottom - c->height_, r.right - r.left, c->height_);
        r.bottom -= c->height_;
    }
    for (TControl* c : take(alLeft)) {
        c->SetBounds(r.left, r.top, c->width_, r.bottom - r.top);
        r.left += c->width_;
    }
    for (TControl* c : take(alRight)) {
        c->SetBounds(r.right - c->width_, r.top, c->width_, r.bottom - r.top);
        r.right -= c->width_;
    }
    // Every alClient child gets the same remaining area; if the strips overrun it, the sizes go
    // negative and SetBounds clamps them to 0.
    for (TControl* c : take(alClient)) c->SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

TControl* FindDragTarget(bool allowDisabled)
{
    // widgetAt returns null outside the program's windows.
    QWidget* w = QApplication::widgetAt(QCursor::pos());
    TControl* c = w ? TControl::FromWidget(w) : nullptr;
    if (!c || !c->Visible() || (!allowDisabled && !c->Enabled())) return nullptr;
    return c;
}

QCursor ToQCursor(TCursor cursor)
{
    switch (cursor) {
    case crHourGlass: return QCursor(Qt::WaitCursor);
    case crHSplit: return QCursor(Qt::SplitHCursor);
    case crVSplit: return QCursor(Qt::SplitVCursor);
    // Any cursor not listed, crArrow included, is shown as the arrow.
    default: return QCursor(Qt::ArrowCursor);
    }
}

}  // namespace vcl
