// The about box as the user meets it: from the help menu, in its own modal
// loop, over the main window.
#include "browser/Maker.h"
#include "browser/Unit2.h"
#include "tests/browser/MainWindowFixture.h"

#include <QApplication>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace vcl;

namespace {

// Drops the alpha byte so pixels compare directly with plain 0xRRGGBB colour constants.
QRgb at(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

// The bounding box of the pixels of one colour within `area`.
QRect ink(const QImage& img, const QRect& area, QRgb colour)
{
    // Starts as a null rectangle and grows by each matching pixel. It stays null when no pixel
    // matches, so two empty searches compare equal.
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (at(img, x, y) == colour) box |= QRect(x, y, 1, 1);
    return box;
}

QRect boundsOf(const TControl* c) { return QRect(c->Left(), c->Top(), c->Width(), c->Height()); }

// Where a control's centre lies in its window.
QPoint centreInWindow(const TControl* c)
{
    // Maps through the widget tree to window coordinates, because QTest clicks are sent to the
    // window handle, not to the control.
    return c->Widget()->mapTo(c->Widget()->window(), QPoint(c->Width() / 2, c->Height() / 2));
}

bool activeIs(QWidget* window)
{
    // Polls for up to two seconds, because window activation happens asynchronously in the window
    // system.
    return QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, 2000);
}

}  // namespace

class AboutBoxTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        // The box is created through Application as the program creates it. The main form is shown
        // and activated first, so every test starts with the main window active.
        MainWindowTest::SetUp();
        openWindow();
        Application->CreateForm(frmUeber);
        box = frmUeber;
        form->Show();
        form->Widget()->activateWindow();
        ASSERT_TRUE(activeIs(form->Widget()));
    }
    void TearDown() override
    {
        // Clears the global frmUeber as well, so the next test's CreateForm never meets a deleted
        // box.
        delete box;
        box = frmUeber = nullptr;
        MainWindowTest::TearDown();
    }

    // Chooses "&Über..." as the user does; `whileUp` runs once the box is up
    // and active. A box that nothing closes is closed after a while, as a failure.
    void showFromMenu(const std::function<void()>& whileUp)
    {
        // Triggering the menu item runs the box's modal loop, so trigger returns only once the box
        // closes. The zero-delay timer fires inside that loop, while the box is up. The guard ends
        // a stuck loop after five seconds with result -1. If shown is still false, trigger
        // returned without ever running an event loop.
        bool shown = false;
        QTimer up, guard;
        up.setSingleShot(true);
        guard.setSingleShot(true);
        QObject::connect(&up, &QTimer::timeout, [&] {
            shown = true;
            EXPECT_TRUE(activeIs(box->Widget())) << "the box is the active window";
            whileUp();
        });
        QObject::connect(&guard, &QTimer::timeout, [&] {
            ADD_FAILURE() << "the box did not close";
            box->SetModalResult(-1);
        });
        up.start(0);
        guard.start(5000);
        form->ber1->Action()->trigger();
        EXPECT_TRUE(shown) << "the menu item shows the box modally";
    }

    QWindow* boxWindow() const { return box->Widget()->windowHandle(); }
    QWindow* mainWindow() const { return form->Widget()->windowHandle(); }

    TfrmUeber* box = nullptr;
};

TEST_F(AboutBoxTest, ShowsItsTextsInAFixedDialogFrame)
{
    EXPECT_EQ(box->Caption(), QStringLiteral("Über..."));
    EXPECT_EQ(box->ClientWidth(), 384);
    EXPECT_EQ(box->ClientHeight(), 183);
    EXPECT_FALSE(box->Visible()) << "created hidden";
    EXPECT_EQ(box->Widget()->minimumSize(), box->Widget()->maximumSize()) << "not resizable";
    const Qt::WindowFlags flags = box->Widget()->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

    struct Text {
        TLabel* label;
        int left, top;
        QString caption;
    };
    const Text texts[] = {
        {box->Label1, 37, 26, QStringLiteral("Orbisa V1.2")},
        {box->Label2, 237, 34, QStringLiteral("Version 08.06.98")},
        {box->Label3, 237, 58, QString::fromUtf8(ORBISA_MAKER)},
        {box->Label6, 37, 82, QStringLiteral("Sollte dieses Programm Ihnen gefallen, so senden Sie")},
        {box->Label7, 37, 106, QStringLiteral("mir bitte eine E-Mail unter ") + QString::fromUtf8(ORBISA_CONTACT)},
    };
    for (const Text& t : texts) {
        SCOPED_TRACE(t.label->Name().toStdString());
        EXPECT_EQ(t.label->Caption(), t.caption);
        EXPECT_EQ(t.label->Left(), t.left);
        EXPECT_EQ(t.label->Top(), t.top);
        // Labels size themselves to their caption, so the width must equal the caption's advance
        // in the label's font.
        EXPECT_EQ(t.label->Width(), QFontMetrics(t.label->Widget()->font()).horizontalAdvance(t.caption))
            << "sized to its text";
        EXPECT_LE(t.label->Left() + t.label->Width(), box->V->Left() + box->V->Width()) << "inside the frame";
    }
    EXPECT_EQ(boundsOf(box->BitBtn1), QRect(155, 153, 86, 25));
    EXPECT_EQ(box->BitBtn1->Caption(), QStringLiteral("OK"));
    EXPECT_EQ(box->BitBtn1->ModalResult(), mrOk);
    EXPECT_TRUE(box->BitBtn1->Default());
}

TEST_F(AboutBoxTest, PaintsTheSunkenFrameTheHeadingAndTheCheckGlyph)
{
    // Renders the client area off screen, which gives an image of the client size.
    const QImage img = box->ClientWidget()->grab().toImage();
    ASSERT_EQ(img.size(), QSize(384, 183));

    // The lowered box: shadow along the top and left, highlight along the bottom and right.
    EXPECT_EQ(at(img, 200, 9), clBtnShadow);
    EXPECT_EQ(at(img, 20, 70), clBtnShadow);
    EXPECT_EQ(at(img, 200, 136), clBtnHighlight);
    EXPECT_EQ(at(img, 376, 70), clBtnHighlight);
    EXPECT_EQ(at(img, 200, 10), clBtnFace);

    // The heading in its own font, teal, bold and italic at 19 pixels; nothing
    // else in teal.
    const QRect heading = boundsOf(box->Label1);
    // When the teal box of the whole image equals the teal box inside the heading, no teal pixel
    // lies outside the heading.
    EXPECT_EQ(ink(img, img.rect(), clTeal), ink(img, heading, clTeal));
    // A reference drawn in the expected font and colour on the button face. Pixel-for-pixel
    // equality requires the label to draw its text at its top left and nothing else.
    QImage expected(heading.size(), QImage::Format_RGB32);
    expected.fill(ToQColor(clBtnFace));
    {
        QPainter p(&expected);
        QFont f(QStringLiteral("MS Sans Serif"));
        f.setPixelSize(19);
        f.setBold(true);
        f.setItalic(true);
        p.setFont(f);
        p.setPen(ToQColor(clTeal));
        p.drawText(QRect(QPoint(0, 0), heading.size()), Qt::AlignLeft | Qt::AlignTop, box->Label1->Caption());
    }
    EXPECT_EQ(img.copy(heading).convertToFormat(QImage::Format_RGB32), expected);
    const QRect small = ink(img, boundsOf(box->Label2), clBlack);
    EXPECT_GT(ink(img, heading, clTeal).height(), small.height() * 3 / 2) << "taller than the form font";

    // The button: the black frame of the default button, the green check
    // left of the caption.
    const QRect button = boundsOf(box->BitBtn1);
    EXPECT_EQ(at(img, button.left(), button.center().y()), clBlack);
    EXPECT_EQ(at(img, button.right(), button.center().y()), clBlack);
    EXPECT_EQ(at(img, button.center().x(), button.top()), clBlack);
    EXPECT_EQ(at(img, button.center().x(), button.bottom()), clBlack);
    // The check glyph is found by its green colour inside the button; a 13 x 11 box means no part
    // of it was clipped.
    const QRect check = ink(img, button, 0x008000);
    EXPECT_EQ(check.size(), QSize(13, 11)) << "the whole check is drawn";
    // The 3-pixel inset leaves out the black frame, so the black ink found here is the caption
    // alone.
    const QRect caption = ink(img, button.adjusted(3, 3, -3, -3), clBlack);
    EXPECT_LT(check.right(), caption.left());
    EXPECT_GT(caption.width(), 10);
}

TEST_F(AboutBoxTest, OkEnterAndTheCloseBoxCloseItAlikeEscapeDoesNot)
{
    struct Case {
        const char* how;
        std::function<void()> act;
    };
    // Every case first presses Escape to show that it changes nothing, then closes the box its own
    // way. Each way must end with mrCancel, even OK, whose own result is mrOk.
    const Case cases[] = {
        {"a click on OK", [&] { QTest::mouseClick(boxWindow(), Qt::LeftButton, {}, centreInWindow(box->BitBtn1)); }},
        {"Return", [&] { QTest::keyClick(boxWindow(), Qt::Key_Return); }},
        {"Enter", [&] { QTest::keyClick(boxWindow(), Qt::Key_Enter); }},
        {"the close box", [&] { box->Widget()->close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        bool stayedOpen = false;
        showFromMenu([&] {
            EXPECT_EQ(QApplication::focusWidget(), box->BitBtn1->Widget()) << "the button has the focus";
            QTest::keyClick(boxWindow(), Qt::Key_Escape);
            // The wait lets the Escape key be handled before the box's state is read.
            QTest::qWait(50);
            stayedOpen = box->Widget()->isVisible() && box->ModalResult() == mrNone;
            c.act();
        });
        EXPECT_TRUE(stayedOpen) << "Escape leaves it open";
        EXPECT_FALSE(box->Widget()->isVisible());
        EXPECT_EQ(box->ModalResult(), mrCancel) << "closing replaces the button's result";
        EXPECT_TRUE(activeIs(form->Widget())) << "the main window is active again";
        EXPECT_FALSE(Application->Terminated());
    }
}

TEST_F(AboutBoxTest, MainWindowTakesNoInputWhileTheBoxIsUp)
{
    // Taken before the box opens, so the same point is clicked while the box is modal and again
    // after it closes.
    const QPoint exitButton = centreInWindow(form->SpeedButton3);
    showFromMenu([&] {
        EXPECT_EQ(QApplication::activeModalWidget(), box->Widget());
        QTest::mouseClick(mainWindow(), Qt::LeftButton, {}, exitButton);
        QTest::qWait(50);
        EXPECT_FALSE(Application->Terminated()) << "the exit button ignored the click";
        EXPECT_TRUE(box->Widget()->isVisible());
        box->BitBtn1->Click();
    });
    ASSERT_TRUE(activeIs(form->Widget()));
    QTest::mouseClick(mainWindow(), Qt::LeftButton, {}, exitButton);
    EXPECT_TRUE(Application->Terminated()) << "after the box, the same click ends the program";
}

TEST_F(AboutBoxTest, CentredTheFirstTimeThenReopensWhereItWasLeft)
{
    const int sw = Screen->Width(), sh = Screen->Height();
    QPoint first;
    showFromMenu([&] {
        const QRect frame = box->Widget()->frameGeometry();
        first = frame.topLeft();
        // The first show centres the frame in the free screen space, clamped at 0 for a frame
        // larger than the screen. A 1024-pixel-wide screen and a 400-pixel frame give x = 312.
        EXPECT_EQ(first, QPoint(std::max(0, (sw - frame.width()) / 2), std::max(0, (sh - frame.height()) / 2)));
        EXPECT_EQ(QPoint(box->Left(), box->Top()), first);
        // The user drags it elsewhere.
        box->Widget()->move(first + QPoint(-150, 70));
        // The move must reach the form before Left and Top are read back.
        QTest::qWait(50);
        EXPECT_EQ(QPoint(box->Left(), box->Top()), first + QPoint(-150, 70));
        box->BitBtn1->Click();
    });
    // Opened a second time, the box keeps the dragged position. This time it closes through its
    // close box.
    showFromMenu([&] {
        EXPECT_EQ(box->Widget()->frameGeometry().topLeft(), first + QPoint(-150, 70));
        EXPECT_EQ(QPoint(box->Left(), box->Top()), first + QPoint(-150, 70));
        box->Widget()->close();
    });
}
