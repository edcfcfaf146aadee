#include "vcl/Forms.h"

#include "vcl/Graphics.h"
#include "vcl/Menus.h"
#include "vcl/Windows.h"
#include "vcl/private/Accessible.h"
#include "vcl/private/FormStyle.h"
#include "vcl/private/Hints.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QIcon>
#include <QKeyEvent>
#include <QPixmap>
#include <QResizeEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QMoveEvent>
#include <QScreen>
#include <QStyle>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace vcl {

TApplication* Application = nullptr;
TScreen* Screen = nullptr;

namespace {

// The window a message box stands over: the active one, else the main
// window once it has been on screen. Before that (the error box of the first
// page fill) the box stands over the whole program, the client leader: a
// native window made early would be framed without the move that centres it.
// The main window, once it has been on screen (its native window made).
QWidget* shownMainWindow()
{
    TForm* main = Application ? Application->MainForm() : nullptr;
    return main && main->Widget()->testAttribute(Qt::WA_WState_Created) ? main->Widget() : nullptr;
}

QWidget* ownerWindow()
{
    if (QWidget* w = QApplication::activeWindow()) return w;
    return shownMainWindow();
}

xcb_atom_t internAtom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return atom;
}

// Task bars that name a program's entry after its client leader, the window
// all its windows point to in WM_CLIENT_LEADER, show the application's
// title there, as the platform's task bar does. Qt names the leader after
// the application's display name, which it would also append to every caption.
void nameClientLeader(QWidget* window, const String& title)
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !window->windowHandle() || QGuiApplication::platformName() != QLatin1String("xcb")) return;
    xcb_connection_t* c = x11->connection();
    if (!c) return;
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(c, 0, xcb_window_t(window->winId()), internAtom(c, "WM_CLIENT_LEADER"), XCB_ATOM_WINDOW, 0, 1);
    xcb_get_property_reply_t* r = xcb_get_property_reply(c, cookie, nullptr);
    xcb_window_t leader = 0;
    if (r && r->format == 32 && xcb_get_property_value_length(r) == 4)
        std::memcpy(&leader, xcb_get_property_value(r), sizeof leader);
    std::free(r);
    if (!leader) return;
    const QByteArray utf8 = title.toUtf8(), latin1 = title.toLatin1();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, leader, internAtom(c, "_NET_WM_NAME"), internAtom(c, "UTF8_STRING"), 8,
                        uint32_t(utf8.size()), utf8.constData());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, leader, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, uint32_t(latin1.size()),
                        latin1.constData());
    xcb_flush(c);
}

}  // namespace

std::unique_ptr<QMessageBox> MakeErrorBox(const String& caption, const String& text)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, caption, text, QMessageBox::Ok, ownerWindow());
    box->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                        Qt::MSWindowsFixedSizeDialogHint);
    return box;
}

Seams& seams()
{
    static Seams s = [] {
        Seams d;
        d.errorBox = [](const String& caption, const String& text) {
            const std::unique_ptr<QMessageBox> box = MakeErrorBox(caption, text);
            box->winId();
            if (Application) nameClientLeader(box.get(), Application->Title());
            box->exec();
        };
        d.beep = [](unsigned) { QApplication::beep(); };
        return d;
    }();
    return s;
}

void HandleEvent(const std::function<void()>& code)
{
    try {
        code();
    } catch (const std::exception& e) {
        if (Application) Application->HandleException(e);
    } catch (...) {
        if (Application) Application->ShowException(Exception(QStringLiteral("Unbekannter Fehler")));
    }
}

// ---- keys ----

unsigned short VirtualKey(int key, Qt::KeyboardModifiers modifiers)
{
    const bool keypad = modifiers & Qt::KeypadModifier;
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return (unsigned short)key;
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return (unsigned short)key;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return (unsigned short)(VK_F1 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Menu: return VK_APPS;
    case Qt::Key_Plus: return keypad ? VK_ADD : VK_OEM_PLUS;
    case Qt::Key_Minus: return keypad ? VK_SUBTRACT : VK_OEM_MINUS;
    default: return 0;
    }
}

TShiftState ShiftOf(Qt::KeyboardModifiers m)
{
    TShiftState s = 0;
    if (m & Qt::ShiftModifier) s |= ssShift;
    if (m & Qt::AltModifier) s |= ssAlt;
    if (m & Qt::ControlModifier) s |= ssCtrl;
    return s;
}

QWidget* FirstKeyReceiver(QWidget* window)
{
    if (QWidget* grabber = QWidget::keyboardGrabber()) return grabber;
    if (QWidget* focus = QApplication::focusWidget()) return focus;
    return window;
}

// A form's key preview: the keys of its window, offered to the form first.
class TForm::KeyFilter : public QObject {
public:
    explicit KeyFilter(TForm* form) : form_(form) {}

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !object->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(object);
        QWidget* window = form_->Widget();
        if (widget->window() != window || widget != FirstKeyReceiver(window)) return false;
        auto* e = static_cast<QKeyEvent*>(event);
        bool taken = false;
        TForm* f = form_;
        HandleEvent([&] {
            if (unsigned short key = VirtualKey(e->key(), e->modifiers()); key && f->OnKeyDown) {
                f->OnKeyDown(f, key, ShiftOf(e->modifiers()));
                taken = key == 0;
            }
            if (!taken && e->text().size() == 1 && e->text()[0].isPrint() && f->OnKeyPress) {
                QChar c = e->text()[0];
                f->OnKeyPress(f, c);
                taken = c.isNull();
            }
        });
        return taken;
    }

private:
    TForm* form_;
};

// ---- TForm ----

class TForm::Window : public QWidget {
public:
    TForm* form = nullptr;
    // Set at the first showing: a window manager frames the window only
    // after it is mapped, so the frame is centred once its size is known.
    bool centreOnFrame = false;

protected:
    void moveEvent(QMoveEvent* e) override
    {
        QWidget::moveEvent(e);
        if (!form) return;
        if (centreOnFrame && frameGeometry().size() != size()) {
            centreOnFrame = false;
            form->placeOnScreen();
            return;
        }
        // The user moved the window: the form's position follows.
        form->TControl::SetBounds(pos().x(), pos().y(), form->Width(), form->Height());
    }

    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        // A sizeable form the user resized: its client area follows.
        if (!form || (form->borderStyle_ != bsSizeable && form->borderStyle_ != bsSizeToolWin)) return;
        const int menuHeight = form->menuBar_ ? form->menuBar_->sizeHint().height() : 0;
        if (width() != form->clientWidth_ || height() - menuHeight != form->clientHeight_)
            form->setClientSize(width(), std::max(0, height() - menuHeight));
    }
    void closeEvent(QCloseEvent* e) override
    {
        // The close box, the system menu and Alt+F4 all take the way of Close.
        e->ignore();
        if (!form) return;
        TForm* f = form;
        HandleEvent([f] { f->Close(); });
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        // Enter and Escape that the focused control left are offered to the
        // form's controls: the default button takes Enter.
        const int key = e->key();
        if (form && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)) {
            bool taken = false;
            TForm* f = form;
            HandleEvent([&] { taken = offerDialogKey(f, key); });
            if (taken) return;
        }
        QWidget::keyPressEvent(e);
    }

private:
    static bool offerDialogKey(TWinControl* parent, int key)
    {
        for (int i = 0; i < parent->ControlCount(); ++i) {
            TControl* c = parent->Controls(i);
            if (!c->Visible() || !c->Enabled()) continue;
            if (c->DialogKey(key)) return true;
            if (auto* w = dynamic_cast<TWinControl*>(c); w && offerDialogKey(w, key)) return true;
        }
        return false;
    }
};

TForm::TForm(TComponent* owner) : TWinControl(owner, new Window)
{
    window_ = static_cast<Window*>(Widget());
    window_->form = this;
    client_ = new QWidget(window_);
    client_->setAutoFillBackground(true);
    QPalette pal = client_->palette();
    pal.setColor(QPalette::Window, ToQColor(clBtnFace));
    client_->setPalette(pal);
    SetVisible(false);
    setClientSize(300, 200);
}

TForm::~TForm()
{
    SetKeyPreview(false);
    window_->form = nullptr;
    if (Application && Application->mainForm_ == this) Application->mainForm_ = nullptr;
}

void TForm::SetKeyPreview(bool v)
{
    keyPreview_ = v;
    if (v && !keyFilter_) {
        keyFilter_ = new KeyFilter(this);
        qApp->installEventFilter(keyFilter_);
    } else if (!v && keyFilter_) {
        if (qApp) qApp->removeEventFilter(keyFilter_);
        delete keyFilter_;
        keyFilter_ = nullptr;
    }
}

TControl* TForm::ActiveControl() const
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus->window() != Widget()) return nullptr;
    TControl* c = TControl::FromWidget(focus);
    return c == this ? nullptr : c;
}

bool TForm::Showing() const { return window_->isVisible(); }

void TForm::SetBounds(int left, int top, int width, int height)
{
    TControl::SetBounds(left, top, width, height);
    window_->move(left, top);
}

void TForm::setClientSize(int w, int h)
{
    clientWidth_ = w;
    clientHeight_ = h;
    layoutWindow();
}

void TForm::layoutWindow()
{
    const int menuHeight = menuBar_ ? menuBar_->sizeHint().height() : 0;
    if (menuBar_) menuBar_->setGeometry(0, 0, clientWidth_, menuHeight);
    client_->setGeometry(0, menuHeight, clientWidth_, clientHeight_);
    const QSize size(clientWidth_, clientHeight_ + menuHeight);
    if (borderStyle_ == bsSingle || borderStyle_ == bsDialog)
        window_->setFixedSize(size);
    else
        window_->resize(size);
    TControl::SetBounds(Left(), Top(), size.width(), size.height());
    Realign();
}

void TForm::SetCaption(const String& caption)
{
    TControl::SetCaption(caption);
    window_->setWindowTitle(caption);
}

void TForm::SetBorderStyle(TBorderStyle s)
{
    borderStyle_ = s;
    Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint;
    if (s == bsSingle) flags |= Qt::WindowMinimizeButtonHint;
    if (s == bsSizeable) flags |= Qt::WindowMinMaxButtonsHint;
    if (s == bsDialog) flags |= Qt::Dialog;
    // A tool window stands over the main window (transient for it), resizable.
    if (s == bsSizeToolWin) flags = Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint;
    window_->setWindowFlags(flags);
    layoutWindow();
}

void TForm::SetMenu(TMainMenu* menu)
{
    menu_ = menu;
    delete menuBar_;
    menuBar_ = nullptr;
    if (menu) {
        menuBar_ = new QMenuBar(window_);
        menuBar_->setNativeMenuBar(false);
        menu->AttachTo(menuBar_);
    }
    layoutWindow();
}

void TForm::placeOnScreen()
{
    if (position_ != poScreenCenter) return;
    const QSize size = window_->frameGeometry().size();
    const int left = std::max(0, (Screen->Width() - size.width()) / 2);
    const int top = std::max(0, (Screen->Height() - size.height()) / 2);
    SetBounds(left, top, Width(), Height());
}

void TForm::SetVisible(bool visible)
{
    TControl::SetVisible(visible);
    if (visible) {
        // Centred the first time it is shown: by its own size now, by the
        // size with the frame once a window manager has framed it.
        const bool first = !placed_;
        placed_ = true;
        if (first) placeOnScreen();
        // The task bar shows the icon name: the application's title, as the caption stays the form's.
        if (Application) window_->setWindowIconText(Application->Title());
        // A form other than the main window stands over it once that is on
        // screen: the window manager keeps it above and minimises the two together.
        window_->winId();
        if (QWidget* main = shownMainWindow(); main && main != window_)
            window_->windowHandle()->setTransientParent(main->windowHandle());
        if (Application) nameClientLeader(window_, Application->Title());
        window_->centreOnFrame = first && position_ == poScreenCenter;
        window_->show();
    } else {
        window_->hide();
    }
}

void TForm::Create()
{
    LoadForm();
    // An exception in the creation handler is shown; the form is made all the same.
    try {
        if (OnCreate) OnCreate(this);
    } catch (const std::exception& e) {
        Application->HandleException(e);
    }
}

void TForm::Close()
{
    if (modal_) {
        modalResult_ = mrCancel;
        return;
    }
    Hide();
    if (Application && Application->MainForm() == this) Application->Terminate();
}

void TForm::BringToFront()
{
    window_->raise();
    window_->activateWindow();
}

int TForm::ShowModal()
{
    if (seams().showModal) return seams().showModal(*this);
    // The window active before gets the focus back when the form closes.
    const QPointer<QWidget> before = QApplication::activeWindow();
    modal_ = true;
    modalResult_ = mrNone;
    window_->setWindowModality(Qt::ApplicationModal);
    Show();
    window_->activateWindow();
    QEventLoop loop;
    while (modalResult_ == mrNone && window_->isVisible() && !Application->Terminated())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    Hide();
    modal_ = false;
    if (before) before->activateWindow();
    return modalResult_;
}

// ---- TApplication ----

QStringList TApplication::FormFaces()
{
    return {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans")};
}

TApplication::TApplication(TComponent* owner) : TComponent(owner)
{
    hintTimer_.setSingleShot(true);
    hideTimer_.setSingleShot(true);
    QObject::connect(&hintTimer_, &QTimer::timeout, [this] { showHintNow(); });
    QObject::connect(&hideTimer_, &QTimer::timeout, [this] {
        if (hintWindow_) hintWindow_->hide();
    });
    filter_ = new EventFilter(this);
    qApp->installEventFilter(filter_);
}

TApplication::~TApplication()
{
    if (qApp) qApp->removeEventFilter(filter_);
    delete filter_;
    delete hintWindow_;
}

void TApplication::Boot(int& argc, char** argv)
{
    if (!qApp) {
        new QApplication(argc, argv);
        QApplication::setStyle(MakeFormStyle());
        QPalette pal = QApplication::style()->standardPalette();
        pal.setColor(QPalette::Window, ToQColor(clBtnFace));
        pal.setColor(QPalette::Button, ToQColor(clBtnFace));
        pal.setColor(QPalette::Base, ToQColor(clWindow));
        pal.setColor(QPalette::Text, ToQColor(clWindowText));
        pal.setColor(QPalette::WindowText, ToQColor(clWindowText));
        pal.setColor(QPalette::Highlight, ToQColor(clHighlight));
        pal.setColor(QPalette::HighlightedText, ToQColor(clWhite));
        pal.setColor(QPalette::ToolTipBase, ToQColor(clInfoBk));
        pal.setColor(QPalette::Light, ToQColor(clBtnHighlight));
        pal.setColor(QPalette::Midlight, ToQColor(cl3DLight));
        pal.setColor(QPalette::Dark, ToQColor(clBtnShadow));
        pal.setColor(QPalette::Shadow, ToQColor(cl3DDkShadow));
        QApplication::setPalette(pal);
        // The form font, mapped to a similar installed face.
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), FormFaces());
        // Menus, hints and message boxes have no form around them: they show
        // the system's face, the forms' 8 point one, not Qt's default.
        QFont system(QStringLiteral("MS Sans Serif"));
        system.setPixelSize(11);
        QApplication::setFont(system);
        InstallAccessibleInterfaces();
    }
    // The desktop entry: the Wayland app id, and the entry task bars look up.
    QGuiApplication::setDesktopFileName(QStringLiteral(VCL_DESKTOP_FILE_NAME));
    if (!Application) Application = new TApplication(nullptr);
    if (!Screen) Screen = new TScreen(nullptr);
}

void TApplication::Shutdown()
{
    delete Application;
    Application = nullptr;
    delete Screen;
    Screen = nullptr;
}

void TApplication::Run()
{
    if (!mainForm_ || terminated_) return;
    mainForm_->Show();
    if (!terminated_) QApplication::exec();
}

void TApplication::Terminate()
{
    terminated_ = true;
    QCoreApplication::quit();
}

void TApplication::Minimize()
{
    if (mainForm_) mainForm_->Widget()->showMinimized();
}

void TApplication::SetIcon(const TBitmap& icon)
{
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(icon.Image())));
}

String TApplication::ErrorText(const String& message)
{
    String text = DisplayText(message);
    if (!text.isEmpty() && text.back() > QLatin1Char('.')) text += QLatin1Char('.');
    return text;
}

void TApplication::HandleException(const std::exception& e)
{
    if (dynamic_cast<const EAbort*>(&e)) return;
    if (auto* ex = dynamic_cast<const Exception*>(&e)) {
        ShowException(*ex);
        return;
    }
    if (dynamic_cast<const std::bad_alloc*>(&e)) {
        ShowException(Exception(QStringLiteral("Zu wenig Arbeitsspeicher")));
        return;
    }
    ShowException(Exception(String::fromUtf8(e.what())));
}

void TApplication::ShowException(const Exception& e)
{
    CancelHint();
    seams().errorBox(title_, ErrorText(e.Message));
}

// ---- TScreen ----

void TScreen::SetCursor(TCursor cursor)
{
    cursor_ = cursor;
    if (cursor == crDefault) {
        while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
    } else if (QGuiApplication::overrideCursor()) {
        QGuiApplication::changeOverrideCursor(ToQCursor(cursor));
    } else {
        QGuiApplication::setOverrideCursor(ToQCursor(cursor));
    }
    if (seams().cursorChanged) seams().cursorChanged(cursor);
}

int TScreen::Width() const
{
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().width() : 0;
}

int TScreen::Height() const
{
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 0;
}

}  // namespace vcl
