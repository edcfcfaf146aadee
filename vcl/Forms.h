#pragma once
// Forms, the application object, the screen object, and the seams through
// which tests watch what would otherwise need a person.
#include "vcl/Controls.h"

#include <QTimer>

#include <memory>

class QMenuBar;
class QMessageBox;
class QApplication;

namespace vcl {

class TMainMenu;
class TForm;

enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsSizeToolWin };
enum TPosition { poDesigned, poScreenCenter };

// What leaves the program for the user, replaceable in tests.
struct Seams {
    // The error box: caption, text. Default: a modal message box with the stop icon.
    std::function<void(const String& caption, const String& text)> errorBox;
    // The system beep. Default: the window system's beep.
    std::function<void(unsigned type)> beep;
    // Told of every change of Screen->Cursor.
    std::function<void(TCursor cursor)> cursorChanged;
    // A modal form: returns its modal result. Default: the form's own loop.
    std::function<int(TForm& form)> showModal;
};
Seams& seams();
// The error box as the default seam shows it, not yet shown: the stop icon,
// one OK button, over the active window or else the main window once that
// has been on screen.
std::unique_ptr<QMessageBox> MakeErrorBox(const String& caption, const String& text);

inline constexpr int mrNone = 0, mrOk = 1, mrCancel = 2;

class TForm : public TWinControl {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    QWidget* ClientWidget() const override { return client_; }
    int ClientWidth() const override { return clientWidth_; }
    int ClientHeight() const override { return clientHeight_; }
    void SetClientWidth(int w) { setClientSize(w, clientHeight_); }
    void SetClientHeight(int h) { setClientSize(clientWidth_, h); }
    void SetBounds(int left, int top, int width, int height) override;
    void SetCaption(const String& caption) override;
    void SetVisible(bool visible) override;

    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle s);
    TPosition Position() const { return position_; }
    void SetPosition(TPosition p) { position_ = p; }
    TMainMenu* Menu() const { return menu_; }
    void SetMenu(TMainMenu* menu);
    QMenuBar* MenuBar() const { return menuBar_; }

    void Close();
    int ShowModal();
    // Raises the form's window and gives it the keyboard.
    void BringToFront();
    int ModalResult() const { return modalResult_; }
    void SetModalResult(int r) { modalResult_ = r; }

    TNotifyEvent OnCreate;

    // With KeyPreview the form's OnKeyDown and OnKeyPress see every key
    // pressed in its window before the focused control does; a key they set
    // to 0 the control never sees.
    bool KeyPreview() const { return keyPreview_; }
    void SetKeyPreview(bool v);
    TKeyEvent OnKeyDown;
    TKeyPressEvent OnKeyPress;
    // The control that has the keyboard focus in the form; none when no
    // control of the form has it.
    TControl* ActiveControl() const;
    // A form that is not the main window: whether it is on screen now.
    bool Showing() const;

    // Called by the application after the form object exists and its variable
    // is set: loads the form's controls, then runs OnCreate.
    void Create();

protected:
    // The form description: creates the controls with their settings and bindings.
    virtual void LoadForm() {}

private:
    class Window;
    class KeyFilter;
    friend class Window;
    void setClientSize(int w, int h);
    void layoutWindow();
    void placeOnScreen();

    Window* window_;
    QWidget* client_;
    QMenuBar* menuBar_ = nullptr;
    TMainMenu* menu_ = nullptr;
    int clientWidth_ = 0, clientHeight_ = 0;
    TBorderStyle borderStyle_ = bsSizeable;
    TPosition position_ = poDesigned;
    bool placed_ = false;
    int modalResult_ = mrNone;
    bool modal_ = false;
    bool keyPreview_ = false;
    KeyFilter* keyFilter_ = nullptr;
};

// The virtual key code of a Qt key, 0 for one without.
unsigned short VirtualKey(int qtKey, Qt::KeyboardModifiers modifiers);
// The shift state of Qt's keyboard modifiers.
TShiftState ShiftOf(Qt::KeyboardModifiers modifiers);
// The widget a key event goes to first: the keyboard grabber, the focus
// widget or else `window`. Filters of the application see the event again
// at each parent it travels to; they act on it at this one.
QWidget* FirstKeyReceiver(QWidget* window);

class TApplication : public TComponent {
public:
    // Makes the window-system application, `Application` and `Screen`.
    static void Boot(int& argc, char** argv);
    static void Shutdown();
    // The installed faces that stand for the form font, the first one found.
    static QStringList FormFaces();

    void Initialize() {}
    const String& Title() const { return title_; }
    void SetTitle(const String& title) { title_ = title; }
    // Arguments after the reference go to the form's constructor, after its owner.
    template <class T, class... Args>
    void CreateForm(T*& reference, Args&&... args)
    {
        T* form = new T(this, std::forward<Args>(args)...);
        reference = form;
        if (!mainForm_) mainForm_ = form;
        form->Create();
    }
    TForm* MainForm() const { return mainForm_; }
    void Run();
    void Terminate();
    bool Terminated() const { return terminated_; }
    // Lets the message loop run again after a Terminate (a test's next program run).
    void ClearTerminated() { terminated_ = false; }
    void Minimize();
    // The program's icon, shown by windows that have none of their own.
    void SetIcon(const class TBitmap& icon);

    void HandleException(const std::exception& e);
    void ShowException(const Exception& e);
    // The message as the error box shows it.
    static String ErrorText(const String& message);

    // Hints: texts, timing, and the window that shows them.
    bool ShowHint() const { return showHint_; }
    void SetShowHint(bool v) { showHint_ = v; }
    int HintPause() const { return 500; }
    int HintShortPause() const { return 50; }
    int HintHidePause() const { return 2500; }
    // The hint a control shows: its own or its nearest parent's, up to the
    // form; the part before "|"; CR taken as a line break.
    static String HintFor(const TControl* control);
    // The hint window's text while it is shown, else empty.
    String ShownHint() const;
    // The pause before the next hint opens, and before the one shown closes;
    // -1 while none is pending.
    int PendingHintPause() const { return hintTimer_.isActive() ? hintTimer_.interval() : -1; }
    int PendingHintClose() const { return hideTimer_.isActive() ? hideTimer_.interval() : -1; }
    void CancelHint();

private:
    friend class TForm;
    explicit TApplication(TComponent* owner);
    ~TApplication() override;
    class EventFilter;
    friend class EventFilter;
    void mouseOver(TControl* control, const QPoint& globalPos);
    void showHintNow();

    String title_;
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
    bool showHint_ = true;
    EventFilter* filter_ = nullptr;
    QTimer hintTimer_, hideTimer_;
    QPointer<QWidget> hintControlWidget_;
    TControl* hintControl_ = nullptr;
    QPoint hintPos_;
    bool hintActive_ = false;  // a hint was shown since the mouse entered the window
    class HintWindow;
    HintWindow* hintWindow_ = nullptr;
};

class TScreen : public TComponent {
public:
    explicit TScreen(TComponent* owner) : TComponent(owner) {}
    TCursor Cursor() const { return cursor_; }
    // crHourGlass shows the hourglass over every window of the program;
    // crDefault gives each window its own pointer back.
    void SetCursor(TCursor cursor);
    int Width() const;
    int Height() const;

private:
    TCursor cursor_ = crDefault;
};

extern TApplication* Application;
extern TScreen* Screen;

}  // namespace vcl
