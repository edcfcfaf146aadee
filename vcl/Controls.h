#pragma once
// TControl and TWinControl: bounds, alignment, visibility, hints, mouse events.
// Every control is backed by a QWidget; windowless controls stack beneath
// their windowed siblings as the platform draws them.
#include "vcl/Classes.h"
#include "vcl/Graphics.h"

#include <QPointer>
#include <QWidget>

class QPainter;

namespace vcl {

class TWinControl;
class TPopupMenu;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

using TCursor = int;
inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crArrow = -2;
inline constexpr TCursor crHourGlass = -11;
inline constexpr TCursor crHSplit = -14;
inline constexpr TCursor crVSplit = -15;

enum TMouseButton { mbLeft, mbRight, mbMiddle };
using TShiftState = unsigned;
inline constexpr TShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32,
                             ssDouble = 64;

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
// Key is a virtual key code (vcl/Windows.h); set to 0, the key is taken.
using TKeyEvent = std::function<void(TObject* Sender, unsigned short& Key, TShiftState Shift)>;
// Key is the character typed; set to 0, it is taken.
using TKeyPressEvent = std::function<void(TObject* Sender, QChar& Key)>;

// dmAutomatic: a press of the left button and a move past the platform's
// drag distance begin a drag of files out of the program, as a file
// manager drags them; OnStartDrag names the files (none: no drag).
enum TDragMode { dmManual, dmAutomatic };
using TStartDragEvent = std::function<void(TObject* Sender, std::vector<String>& Files)>;

// Runs program code on behalf of a window-system event: an exception that
// leaves it is shown by the application's error display, never passed to Qt.
void HandleEvent(const std::function<void()>& code);

class TControl : public TComponent {
public:
    ~TControl() override;

    QWidget* Widget() const { return widget_; }
    // The control a widget belongs to: the widget's own or its nearest ancestor's.
    static TControl* FromWidget(const QWidget* widget);

    TWinControl* Parent() const { return parent_; }
    void SetParent(TWinControl* parent);

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
    void SetTop(int v) { SetBounds(left_, v, width_, height_); }
    void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
    void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
    // The one way bounds change: store, fire OnResize when the size changed,
    // then have the parent lay out its aligned children again.
    virtual void SetBounds(int left, int top, int width, int height);
    virtual int ClientWidth() const { return width_; }
    virtual int ClientHeight() const { return height_; }

    TAlign Align() const { return align_; }
    void SetAlign(TAlign align);

    bool Visible() const { return visible_; }
    virtual void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    bool Enabled() const { return enabled_; }
    virtual void SetEnabled(bool enabled);

    const String& Hint() const { return hint_; }
    void SetHint(const String& hint);
    bool ShowHint() const;  // as the parent shows hints while ParentShowHint
    void SetShowHint(bool show);
    bool ParentShowHint() const { return parentShowHint_; }
    void SetParentShowHint(bool v) { parentShowHint_ = v; }

    TPopupMenu* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(TPopupMenu* menu) { popupMenu_ = menu; }
    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor cursor);

    const String& Caption() const { return caption_; }
    virtual void SetCaption(const String& caption);

    // A font of the control's own, height in pixels; until one is set the
    // control shows its parent's.
    void SetFont(const String& name, int height, bool bold = false, bool italic = false,
                 TColor color = clWindowText);

    virtual bool IsWindowed() const { return false; }
    void Invalidate();
    void Repaint();

    TDragMode DragMode() const { return dragMode_; }
    void SetDragMode(TDragMode mode) { dragMode_ = mode; }
    TStartDragEvent OnStartDrag;
    // Drags the files OnStartDrag names out, until the drop; then the press
    // that began it ends as a release outside the control. True when a drag ran.
    bool BeginDrag();

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnResize;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;

    virtual void Click();
    virtual void DblClick();

    // Entry points for the backing widget.
    virtual void Paint(QPainter&) {}
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseMove(TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseDoubleClick(TShiftState shift, int x, int y);
    // Enter or Escape (a Qt key) that no control of the form took; true when
    // this control acts on it.
    virtual bool DialogKey(int) { return false; }

protected:
    TControl(TComponent* owner, QWidget* widget);
    virtual void Resize();
    virtual void FontChanged() {}
    void RequestAlign();

private:
    friend class TWinControl;
    void applyVisibility();
    void nameChanged();

    QPointer<QWidget> widget_;
    TWinControl* parent_ = nullptr;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    TAlign align_ = alNone;
    bool visible_ = true;
    bool enabled_ = true;
    String hint_;
    bool showHint_ = false;
    bool parentShowHint_ = true;
    TPopupMenu* popupMenu_ = nullptr;
    TCursor cursor_ = crDefault;
    String caption_;
    bool pressed_ = false;
    TDragMode dragMode_ = dmManual;
};

// A control without a window of its own.
class TGraphicControl : public TControl {
protected:
    explicit TGraphicControl(TComponent* owner);
};

class TWinControl : public TControl {
public:
    ~TWinControl() override;
    bool IsWindowed() const override { return true; }

    int ControlCount() const { return int(controls_.size()); }
    TControl* Controls(int index) const { return controls_.at(size_t(index)); }

    // The widget that holds the children's widgets.
    virtual QWidget* ClientWidget() const { return Widget(); }
    // Gives the control the keyboard.
    void SetFocus();
    // The area the aligned children share: left, top, right, bottom (exclusive).
    struct Area { int left, top, right, bottom; };
    virtual Area AlignArea() const { return {0, 0, ClientWidth(), ClientHeight()}; }
    void Realign();

protected:
    TWinControl(TComponent* owner, QWidget* widget);
    void Resize() override;
    virtual void AlignControls();

private:
    friend class TControl;
    std::vector<TControl*> controls_;
    int alignLevel_ = 0;
    bool alignPending_ = false;
};

// A windowed control that paints itself (panels, status bars).
class TCustomControl : public TWinControl {
protected:
    explicit TCustomControl(TComponent* owner);
};

QCursor ToQCursor(TCursor cursor);

// The control under the mouse pointer, windowless ones included; none
// outside the program's windows or over a hidden or disabled one.
TControl* FindDragTarget(bool allowDisabled = false);

}  // namespace vcl
