// Hints: their timing and window, and the application's event filter, which
// tracks the mouse for them and opens context menus on the right button's
// release.
#include "vcl/private/Hints.h"

#include "vcl/Graphics.h"
#include "vcl/Menus.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

namespace vcl {

// A top-level tooltip window with no parent, no frame decoration and a one-pixel plain box, black
// text on the info background colour. Plain text format keeps any markup in a hint from being
// rendered as rich text.
TApplication::HintWindow::HintWindow() : QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ToQColor(clInfoBk));
    pal.setColor(QPalette::WindowText, ToQColor(clBlack));
    setPalette(pal);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setMargin(1);
    setTextFormat(Qt::PlainText);
}

// Sees the application's events before their receivers, so every event below arrives once for each
// object it reaches as it propagates. Returning true swallows the event; every other path returns
// false and lets it go on.
bool TApplication::EventFilter::eventFilter(QObject* object, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        const QPoint global = e->globalPosition().toPoint();
        // A position already seen, such as the same move reaching a parent, is skipped, so it
        // doesn't restart the hint's timer through mouseOver.
        if (global == lastMove_) break;
        lastMove_ = global;
        // Moving with a button held hides any hint and tracks nothing until the buttons are up.
        if (e->buttons() != Qt::NoButton) {
            app_->CancelHint();
            break;
        }
        QWidget* w = QApplication::widgetAt(global);
        // The control under the cursor, not the receiver; a null control makes mouseOver cancel
        // the hint and wait for none.
        app_->mouseOver(w ? TControl::FromWidget(w) : nullptr, global);
        break;
    }
    case QEvent::KeyPress: {
        app_->CancelHint();
        // The context-menu key and Shift+F10: the focused control's context menu.
        auto* e = static_cast<QKeyEvent*>(event);
        // The menu key counts without Ctrl or Alt; F10 counts only with Shift alone, the keypad
        // flag ignored, so Ctrl+Shift+F10 opens nothing.
        const bool menuKey = e->key() == Qt::Key_Menu && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        const bool shiftF10 = e->key() == Qt::Key_F10 && (e->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier;
        if (!(menuKey || shiftF10) || !object->isWidgetType()) break;
        auto* widget = static_cast<QWidget*>(object);
        // Only the widget FirstKeyReceiver gives for its window acts, so a key seen again at each
        // parent opens one menu.
        if (widget != FirstKeyReceiver(widget->window())) break;
        for (TControl* c = TControl::FromWidget(widget); c; c = c->Parent())
            if (c->PopupMenu()) {
                // At the focused control, as no mouse position goes with a key.
                const QPoint at = widget->mapToGlobal(QPoint(widget->width() / 2, widget->height() / 2));
                TPopupMenu* menu = c->PopupMenu();
                HandleEvent([&] { menu->Popup(at.x(), at.y()); });
                return true;
            }
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        app_->CancelHint();
        break;
    case QEvent::Leave:
        // Leaving a top-level window resets hintActive_, so the next hint waits the full pause,
        // and clears hintControl_, so coming back to the same control starts a new wait.
        if (object->isWidgetType() && static_cast<QWidget*>(object)->isWindow()) {
            app_->CancelHint();
            app_->hintActive_ = false;
            app_->hintControl_ = nullptr;
        }
        break;
    case QEvent::ContextMenu:
        // Context menus come from the right button's release, below.
        if (object->isWidgetType() && TControl::FromWidget(static_cast<QWidget*>(object))) return true;
        break;
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::RightButton || !object->isWidgetType()) break;
        const QPoint global = e->globalPosition().toPoint();
        if (global == lastRightRelease_ && object != lastRightReceiver_) break;  // propagated copy
        lastRightRelease_ = global;
        lastRightReceiver_ = object;
        QWidget* w = QApplication::widgetAt(global);
        // Falls back to the receiver when no widget is found at the position.
        if (!w) w = static_cast<QWidget*>(object);
        for (TControl* c = TControl::FromWidget(w); c; c = c->Parent())
            if (c->PopupMenu()) {
                TPopupMenu* menu = c->PopupMenu();
                HandleEvent([&] { menu->Popup(global.x(), global.y()); });
                return true;
            }
        break;
    }
    default: break;
    }
    return false;
}

// The nearest control, from this one up through its parents, with a non-empty hint gives the text,
// or it is empty if none has one. Only the part before the first '|' is kept ("Save|Saves the
// file" gives "Save"), and both CR LF and a lone CR become LF.
String TApplication::HintFor(const TControl* control)
{
    String text;
    for (const TControl* c = control; c; c = c->Parent())
        if (!c->Hint().isEmpty()) {
            text = c->Hint();
            break;
        }
    const int bar = text.indexOf(QLatin1Char('|'));
    if (bar >= 0) text.truncate(bar);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

void TApplication::mouseOver(TControl* control, const QPoint& globalPos)
{
    hintPos_ = globalPos;
    // Still over the same control: the timer restarts only while no hint shows, so moving within a
    // control doesn't hide a visible one but delays one still to come.
    if (control == hintControl_ && hintControlWidget_) {
        if (!hintWindow_ || !hintWindow_->isVisible()) hintTimer_.start(hintActive_ ? HintShortPause() : HintPause());
        return;
    }
    CancelHint();
    hintControl_ = control;
    hintControlWidget_ = control ? control->Widget() : nullptr;
    // hintActive_ stays true after a hint has shown, so moving to the next control waits only the
    // short pause.
    if (control && showHint_) hintTimer_.start(hintActive_ ? HintShortPause() : HintPause());
}

void TApplication::showHintNow()
{
    if (!hintControl_ || !hintControlWidget_ || !hintControl_->ShowHint()) return;
    const String text = HintFor(hintControl_);
    if (text.isEmpty()) return;
    if (!hintWindow_) hintWindow_ = new HintWindow;
    hintWindow_->setText(DisplayText(text));
    hintWindow_->adjustSize();
    // Placed 20 pixels below the cursor position the last move recorded.
    hintWindow_->move(hintPos_ + QPoint(0, 20));
    hintWindow_->show();
    hintActive_ = true;
    hideTimer_.start(HintHidePause());
}

String TApplication::ShownHint() const
{
    return hintWindow_ && hintWindow_->isVisible() ? hintWindow_->text() : String();
}

void TApplication::CancelHint()
{
    // Leaves hintControl_ and hintActive_ alone, so a later move over the same control waits for
    // the hint again.
    hintTimer_.stop();
    hideTimer_.stop();
    if (hintWindow_) hintWindow_->hide();
}

}  // namespace vcl
