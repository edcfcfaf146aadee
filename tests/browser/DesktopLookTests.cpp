// What the main window shows outside its own frame: menus, hints and the
// error box in the window's face, and the windows that stand over it.
#include "browser/Unit2.h"
#include "tests/browser/MainWindowFixture.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QWindow>

using namespace vcl;

namespace {

// The hint window while it is shown.
QWidget* shownHintWindow()
{
    // Scans the top-level widgets for a visible tool-tip window that is a QLabel.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowType() == Qt::ToolTip && w->isVisible() && qobject_cast<QLabel*>(w)) return w;
    return nullptr;
}

}  // namespace

TEST_F(MainWindowTest, MenusHintsAndTheErrorBoxShowTheWindowsFace)
{
    writeGlyphs(1);
    openWindow();
    showWindow();
    const QFontInfo window(form->Widget()->font());
    // 8 point at 96 pixels per inch is 8 × 96 / 72 ≈ 10.67, which rounds to 11 pixels.
    ASSERT_EQ(window.pixelSize(), 11) << "8 point at 96 pixels per inch";

    // Opens the context menu and builds the error box, so that both have the fonts they get when
    // shown.
    form->PopupMenu1->Popup(10, 10);
    const auto box = MakeErrorBox(QStringLiteral("Orbisa V1.1"), QStringLiteral("Bitmap ist ungültig."));

    QWidget* w = form->sbPrev->Widget();
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), QPointF(w->mapToGlobal(QPoint(10, 10))), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    // Checks whether hit-testing at that point finds sbPrev. Where it does not, no hint can open,
    // and the test waits for none.
    const bool hits = QApplication::widgetAt(w->mapToGlobal(QPoint(10, 10))) == w;
    // Waits up to 2000 ms for the hint window, and only when the hit test found sbPrev.
    const bool shown = hits && QTest::qWaitFor([] { return shownHintWindow() != nullptr; }, 2000);
    EXPECT_EQ(shown, hits) << "the hint of sbPrev opens";

    struct Case {
        const char* what;
        const QWidget* widget;
    };
    const Case cases[] = {
        {"the context menu", form->PopupMenu1->Menu()},
        {"the main menu's \"&Datei\"", form->Datei1->Action()->menu()},
        {"the error box", box.get()},
        {"the error box's text", box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))},
        {"the hint window", shown ? shownHintWindow() : form->Widget()},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.widget, nullptr) << c.what;
        const QFontInfo face(c.widget->font());
        EXPECT_EQ(face.family().toStdString(), window.family().toStdString()) << c.what;
        EXPECT_EQ(face.pixelSize(), window.pixelSize()) << c.what;
        EXPECT_EQ(face.bold(), false) << c.what;
    }
    form->PopupMenu1->Menu()->close();
    // Closes the menu and cancels the hint, so that neither stays open into the next test.
    Application->CancelHint();
    if (!hits) GTEST_SKIP() << "no pointer hit-testing here: the hint window was not checked";
}

TEST_F(MainWindowTest, ErrorBoxAndAboutBoxStandOverTheMainWindowWithOnlyACloseButton)
{
    writeGlyphs(1);
    openWindow();
    Application->CreateForm(frmUeber);
    showWindow();
    frmUeber->Show();
    const auto error = MakeErrorBox(QStringLiteral("Orbisa V1.1"), QStringLiteral("Bitmap ist ungültig."));
    // Forces a native window, so that windowHandle() below is not null for a box that is never
    // shown.
    error->winId();

    struct Case {
        const char* what;
        QWidget* window;
    };
    for (const Case& c : {Case{"the error box", error.get()}, Case{"the about box", frmUeber->Widget()}}) {
        ASSERT_NE(c.window->windowHandle(), nullptr) << c.what;
        EXPECT_EQ(c.window->windowHandle()->transientParent(), form->Widget()->windowHandle()) << c.what;
        const Qt::WindowFlags flags = c.window->windowFlags();
        // Masks the flags down to the window type, so hint bits do not affect the Dialog
        // comparison.
        EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog) << c.what;
        EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)) << c.what;
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint) << c.what;
    }
    const Qt::WindowFlags main = form->Widget()->windowFlags();
    EXPECT_TRUE(main & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(main & Qt::WindowMaximizeButtonHint);
    // The main window stands over no other window.
    EXPECT_EQ(form->Widget()->windowHandle()->transientParent(), nullptr);
    delete frmUeber;
    // Deletes the about box and nulls the global pointer, so that later tests never reach the
    // deleted form through it.
    frmUeber = nullptr;
}
